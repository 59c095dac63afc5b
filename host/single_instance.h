// One program a data folder: the first start holds a lock on a file in the folder and
// listens on an abstract UNIX socket named from the folder's path; a later start on the
// same folder finds the lock taken and asks the first one, through the socket, to raise
// its window. The kernel drops both with the process, so a killed program leaves nothing
// that stops the next start.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace host {

class SingleInstance {
 public:
  enum class Outcome {
    First,          // this start runs; Poll() serves the later ones
    RaisedOther,    // another program runs on the folder and was asked to raise its window
    OtherUnreached  // another program holds the folder but did not answer
  };

  // Takes the folder's lock or reaches the program that holds it. A lock that cannot be
  // had for another reason (a folder without write access) runs this start on its own.
  static std::unique_ptr<SingleInstance> Claim(const std::string& data_dir, Outcome* outcome);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Answers the later starts that asked since the last call; true when one of them wants
  // the window raised. Never blocks.
  bool Poll();
  // Once the program is ending: later starts then wait for the lock rather than an answer.
  void StopListening();

  // The socket's name in the abstract namespace, without its leading zero byte.
  static std::string SocketName(const std::string& data_dir);

 private:
  SingleInstance() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  struct Caller {
    int fd;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Caller> pending_;  // accepted, their request not yet read
};

}  // namespace host

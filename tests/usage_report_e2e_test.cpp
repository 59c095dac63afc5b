// The real application, headless, reporting its start to the real content server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "content_server_process.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using testing_support::ContentServerProcess;
using testing_support::RawGet;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// Starts the content server and the application as separate processes on one scratch folder, then
// follows the report by its key: the application leaves an identifier in data/device-id, and the
// server returns the log kept under that identifier.
TEST(UsageReportEndToEnd, TheStartReportReachesTheContentServer) {
  ScratchDir d("e2e");
  std::filesystem::create_directories(d.path / "root");
  ContentServerProcess server(d / "root", d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";

  const auto run = RunProcess({VELTRANO_BIN, "--headless", "--frames", "30", "--data-dir",
                               d / "data", "--set", "ContentServerBase=" + server.Base()});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::string id;
  std::ifstream(d / "data/device-id") >> id;
  ASSERT_FALSE(id.empty()) << "no device identifier in the data folder";
  const auto log = RawGet(server.Port(), "/android/veltrano/" + id);
  ASSERT_EQ(log.status, 200) << "nothing arrived for " << id << "\n" << run.err;
  // Only the first line has to be the start report, so lines logged after it do no harm; with no
  // newline, find gives npos and substr keeps the whole body.
  const std::string first = log.body.substr(0, log.body.find('\n'));
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(Started-\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} (AM|PM))")))
      << first;
}

// A listener that only counts the connections made to it and closes each at once.
class ConnectionCounter {
 public:
  ConnectionCounter() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++count_;
        close(c);
      }
    });
  }
  ~ConnectionCounter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/android/veltrano/";
  }
  int Count() const { return count_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// Past the first run, an emission started and stopped with YES, the experience form filled in
// and sent, then quit with the back key: every place that reports.
constexpr char kEveryReportScript[] =
    "at 0.3 touches 5 0.2\n"
    "at 1.0 tap 270 921\n"  // start
    "at 3.0 tap 270 921\n"  // stop: the dialog
    "at 4.6 tap 135 890\n"  // YES
    "at 6.0 tap 30 30\n"    // the top menu's button
    "at 7.0 tap 487 96\n"   // top-menu entry 5
    "at 7.4 tap 270 921\n"  // share
    "at 7.7 tap 487 96\n"   // the selected entry hides the menu
    "at 8.6 tap 364 110\n"
    "at 8.7 type Ann Lee\n"
    "at 9.4 tap 270 921\n"  // send
    "at 10.0 key escape\n"
    "at 11.0 key escape\n";  // quits

TEST(UsageReportEndToEnd, SwitchedOffNothingConnectsToTheServer) {
  for (const bool reports : {true, false}) {
    ScratchDir d("no-reports");
    d.Write("every.txt", kEveryReportScript);
    ConnectionCounter server;
    ASSERT_NE(server.Base(), "http://127.0.0.1:0/android/veltrano/");
    const auto run = RunProcess({VELTRANO_BIN, "--headless", "--log-level", "debug", "--frames",
                                 "780", "--data-dir", d / "data", "--input", d / "every.txt",
                                 "--set", "ContentServerBase=" + server.Base(), "--set",
                                 std::string("UsageReports=") + (reports ? "true" : "false")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The run went where the reports are made: the mail link of the form was opened.
    EXPECT_NE(run.err.find("open URL: mailto:"), std::string::npos) << run.err;
    // Start, three first-run screens, the emission, its elapsed time, the record, the quit.
    if (reports)
      EXPECT_GE(server.Count(), 8) << run.err;
    else
      EXPECT_EQ(server.Count(), 0) << run.err;
  }
}

}  // namespace

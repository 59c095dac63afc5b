// A sound file a tool writes: under a temporary name beside its path until it is complete,
// so that a failure leaves any earlier file as it was and no file cut short.
#pragma once

#include <sndfile.h>

#include <string>

namespace tools {

class PartialFile {
 public:
  ~PartialFile() { Discard(); }
  // A path that holds something other than a regular file (a device, a FIFO) is refused:
  // a sound file seeks back to finish its header, and the path is never replaced.
  bool Open(const std::string& target, SF_INFO* info, std::string* error);
  bool Write(const float* stereo, int frames) {
    return sf_writef_float(file_, stereo, frames) == frames;
  }
  std::string Error() const { return sf_strerror(file_); }
  SNDFILE* Handle() const { return file_; }
  // Closes it under the target's name; false (and nothing left) when that fails.
  bool Finish(std::string* error);
  void Discard();

 private:
  std::string target_, temp_;
  SNDFILE* file_ = nullptr;
};

}  // namespace tools

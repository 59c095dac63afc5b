// A capture of the output as a stereo 32-bit float WAV at the output's rate. A path that
// holds something other than a regular file is refused (the header is finished last, at
// the start of the file); the file is written beside its path until Close, so a failure
// leaves what was at the path as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/audio_device.h"

namespace platform {

class WavCapture : public AudioSink {
 public:
  // Null with *error set when the file cannot be created.
  static std::unique_ptr<WavCapture> Open(const std::string& path, int rate, std::string* error);
  ~WavCapture() override;  // closes
  WavCapture(const WavCapture&) = delete;
  WavCapture& operator=(const WavCapture&) = delete;

  // A write that fails is one error line; nothing more is kept after it.
  void Take(const float* stereo, std::size_t frames) override;
  // Finishes the header and puts the file at its path; idempotent. False when the capture
  // could not be written whole: nothing is then left of it.
  bool Close();
  // Nothing is left of it, and what was at the path stays.
  void Discard();
  const std::string& Path() const { return path_; }

 private:
  WavCapture(std::string path, int rate) : path_(std::move(path)), rate_(rate) {}

  std::string path_;
  int rate_;
  std::FILE* file_ = nullptr;
  std::string temp_;  // written under this name until complete
  std::uint64_t frames_ = 0;
  bool full_ = false;    // nothing more is kept
  bool broken_ = false;  // a write failed, so the file is no good
};

}  // namespace platform

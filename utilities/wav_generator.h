// Saves audio clips as 16-bit PCM WAV files and trims silence from sample data. A plain
// class without state: the file system is handed to Save, clips are created anew.
//
// Choices where the format leaves room:
// - Values outside [-1, 1] are clamped to the signed 16-bit range (-32768..32767) after
//   scaling, so an overshoot saturates instead of wrapping to the opposite sign; NaN is 0.
// - Multi-channel data is trimmed by whole frames: a frame is silent when every one of its
//   values is silent, so channels never shift against each other. An incomplete trailing
//   frame is dropped; a channel count below 1 counts as 1.
// - Data with nothing above `min` leaves one silent frame (the clip needs one), both in the
//   returned clip and in the trimmed list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"

namespace utilities {

class WavGenerator {
 public:
  static constexpr int HEADER_SIZE = 44;

  struct ClipData {
    int samples = 0;   // frames per channel
    int channels = 0;  // interleaved channel count
    std::vector<float> samplesData;
  };

  // Writes `clip` to `filename` (".wav" appended unless it ends so in any case; missing
  // directories created) and returns true. A file-system failure throws std::runtime_error,
  // after the file has been closed; a partly written file stays on disk.
  static bool Save(platform::Files& files, std::string filename, const platform::AudioClip& clip);

  // A new clip "TempClip" holding `clip`'s data without leading and trailing silence.
  static platform::Clip TrimSilence(const platform::AudioClip& clip, float min);
  // The same on `samples` (trimmed in place); the clip gets `channels` and `hz`.
  static platform::Clip TrimSilence(std::vector<float>& samples, float min, int channels, int hz);
  // `_3D` and `stream` are clip-creation flags; the desktop mixer plays every clip from
  // memory without a 3-D listener, so they change nothing here.
  static platform::Clip TrimSilence(std::vector<float>& samples, float min, int channels, int hz,
                                    bool _3D, bool stream);

 private:
  static std::unique_ptr<platform::WriteFile> CreateEmpty(platform::Files& files,
                                                          const std::string& filepath);
  static void ConvertAndWrite(std::vector<std::uint8_t>& memStream, const ClipData& clipData);
  static void WriteHeader(platform::WriteFile& fileStream, const platform::AudioClip& clip);
};

}  // namespace utilities

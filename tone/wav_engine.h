// The tone-file engine: writes sine (or square) tones as 16-bit mono WAV files into the
// persistent data folder, loads them back through file URLs and loops them on the main
// output (equal frequencies) or on the left and right channel outputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/tasks.h"

namespace tone {

class wavEngine : public platform::Component {
 public:
  // `left` and `right` carry the channel sources (stereo pan -1 and +1); either may be null.
  wavEngine(platform::Services& services, platform::AudioSource* main_source,
            platform::SceneObject* left, platform::SceneObject* right);
  // Writer only (for tools): synthesis and tone-file writing; the player does nothing.
  explicit wavEngine(platform::Files& files);

  // Tone file synthesis.
  int SampleRate = 44100;
  int Duration = 8;
  float MagnitudeMultipiler = 0.8f;
  std::string MonoCFileName = "vtrM.wav";
  std::string LeftCFileName = "vtrL.wav";
  std::string RightCFileName = "vtrR.wav";
  int Type = 0;
  // The rate of a tone file whose frequency lies above the converter's passband at
  // SampleRate (0.9 of its Nyquist frequency, 19845 Hz at 44100): such a file holds the
  // tone at the output's own rate instead of an alias. SampleRate or less: never switched.
  int HighToneSampleRate = 48000;
  // Tone player.
  platform::SceneObject* LeftChannel = nullptr;
  platform::SceneObject* RightChannel = nullptr;
  int ChannelLF = 0;
  int ChannelRF = 0;

  static constexpr std::array<std::uint8_t, 4> RIFF_HEADER{'R', 'I', 'F', 'F'};
  static constexpr std::array<std::uint8_t, 4> FORMAT_WAVE{'W', 'A', 'V', 'E'};
  static constexpr std::array<std::uint8_t, 4> FORMAT_TAG{'f', 'm', 't', ' '};
  static constexpr std::array<std::uint8_t, 2> AUDIO_FORMAT{0x01, 0x00};
  static constexpr std::array<std::uint8_t, 4> SUBCHUNK_ID{'d', 'a', 't', 'a'};
  static constexpr int BYTES_PER_SAMPLE = 2;

  std::vector<std::uint8_t> CreateSinWave(double sampleRate, double frequency, int length,
                                          double magnitude);
  // False when a write failed (the stream keeps the reason).
  static bool WriteHeader(platform::WriteFile& targetStream, int byteStreamSize, int channelCount,
                          int sampleRate);
  static std::vector<std::uint8_t> PackageInt(int source, int length);
  // Deletes what is at FilePath (a symbolic link itself, not its target). False when it is
  // still there: the reason goes to `why`, or without one to an error line naming the path.
  bool DeleteFile(const std::string& FilePath, std::string* why = nullptr);
  // Writes the tone file FilePath for Frefrency. On a file error: one error log line
  // naming the path and the reason, and false.
  bool WriteToneFile(const std::string& FilePath, int Frefrency);
  int ToneFileRate(int Frefrency) const;  // the sample rate the file for Frefrency is written at
  // Why the last tone file could not be written (the file system's words); empty after one
  // was written.
  std::string ToneFileError;

  // False when a tone file could not be written (everything is stopped by then).
  bool _SetFreqfrency(float ChannelL, float ChannelR);
  bool CreateToneForMono(const std::string& FilePath, int Frefrency);
  bool CreateToneForStereo(const std::string& FilePathL, const std::string& FilePathR,
                           int FrefrencyL, int FrefrencyR);
  platform::Task LoadMONOSoundWWW(int Frefrency);
  platform::Task LoadLeftchannelSoundWWW(int Frefrency);
  platform::Task LoadRightchannelSoundWWW(int Frefrency);
  void StopAllSound();

  void Update() override;  // the channel sources follow the main source's volume

 private:
  platform::AudioSource* ChannelSource(platform::SceneObject* object) const;
  // A channel that starts between two frames must not play at a level the main source left.
  void FollowMainVolume(platform::AudioSource* channel) const;
  std::string DataPath() const;
  // The one load behind the three load tasks: the tone file of `output` through its file
  // URL, looped on that output once it is ready to play.
  enum class ToneOutput { kMono, kLeft, kRight };
  platform::Task LoadTone(ToneOutput output, int Frefrency);

  platform::Services* services_ = nullptr;  // null for the writer only
  platform::Files& files_;
  platform::AudioSource* main_source_ = nullptr;
};

}  // namespace tone

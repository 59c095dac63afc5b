// The clip loader's WAV decoding (libsndfile) on arbitrary bytes: either a reason, or samples
// that make whole frames at a usable rate.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sndfile/sndfile_wav_decoder.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// The decoder reads a path, as the mixer's loads do; tmpfs keeps the file write cheap.
const std::string& ScratchFile() {
  static const std::string path = "/dev/shm/veltrano-wav-fuzz-" + std::to_string(::getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;

  platform::DecodedAudio out;
  std::string error;
  const bool ok = platform::DecodeWavWithSndfile(path, &out, &error);
  std::remove(path.c_str());  // libFuzzer ends without running exit handlers
  if (ok) {
    Require(out.channels > 0 && out.rate > 0);
    Require(out.samples.size() % static_cast<std::size_t>(out.channels) == 0);
  } else {
    Require(!error.empty());
  }
  return 0;
}

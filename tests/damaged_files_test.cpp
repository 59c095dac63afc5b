// The damaged clips and content the fuzzers found.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "content_server_process.h"
#include "faults_rig.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "process_util.h"
#include "veltrano_default_content.h"
#include "veltrano_test_paths.h"

namespace {

using namespace faults_rig;
using testing_support::RunProcess;

// Headers the fuzzer built: a chunk that claims more bytes than the file holds made SDL
// allocate the claim up front (4 GiB here), and a data chunk shorter than one frame gave
// a clip of part of a frame.
TEST(DamagedClips, HeadersThatLieAboutTheirSizeAreRefusedCheaply) {
  ScratchDir dir("faults-wav");
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
  };
  // 8000 Hz PCM; block_align 0: the true one.
  auto wav = [&](int channels, int bits, int block_align, const std::string& chunks) {
    const int align = block_align ? block_align : channels * bits / 8;
    const std::string fmt =
        le(1, 2) + le(channels, 2) + le(8000, 4) + le(8000 * align, 4) + le(align, 2) + le(bits, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + chunks;
    return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // a part of the reason, or null when the clip loads
    std::size_t samples;
  } cases[] = {
      {"data chunk claiming 4 GiB",
       wav(1, 16, 0, "data" + le(0xffffff00u, 4) + std::string(64, 'x')), "claims 4294967040 bytes",
       0},
      {"chunk before the data claiming more than the file",
       wav(1, 16, 0, "LIST" + le(1u << 30, 4) + "data" + le(4, 4) + "abcd"), "claims", 0},
      {"seven channels in a block of one byte, one byte of data",
       wav(7, 8, 1, "data" + le(1, 4) + "x"), nullptr, 0},
      {"two frames and a half", wav(2, 16, 0, "data" + le(10, 4) + "0123456789"), "Truncated", 0},
      {"an odd chunk padded before the data",
       wav(1, 16, 0, "LIST" + le(3, 4) + "abc" + std::string(1, '\0') + "data" + le(4, 4) + "abcd"),
       nullptr, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("clip.wav", c.bytes);
    platform::DecodedAudio out;
    std::string error;
    const bool ok = platform::DecodeWavWithSndfile(dir / "clip.wav", &out, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(out.samples.size(), c.samples);
    }
  }
}

// --- damaged content ---------------------------------------------------------------

// The fuzzer's find: a number beyond the range of a double is no JSON syntax error, and
// it ended the program with an uncaught exception.
TEST(DamagedContent, ANumberOutOfRangeIsOneMessageAndExitTwo) {
  ScratchDir dir("faults-content");
  std::ifstream in(std::string(VELTRANO_DEFAULT_CONTENT) + "/veltrano.json");
  std::ostringstream text;
  text << in.rdbuf();
  std::string json = text.str();
  const std::string field = "\"DebugTimeScale\": ";
  const auto at = json.find(field);
  ASSERT_NE(at, std::string::npos);
  json.insert(at + field.size(), "1e999");
  json.erase(at + field.size() + 5, json.find(',', at) - (at + field.size() + 5));
  dir.Write("content/veltrano.json", json);
  const auto r = RunProcess({VELTRANO_BIN, "--headless", "--frames", "1", "--content",
                             dir / "content", "--data-dir", dir / "data"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("veltrano.json: is not valid JSON (number overflow parsing '1e999'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Lines(r.err, "error: ").size(), 1u) << r.err;
}

}  // namespace

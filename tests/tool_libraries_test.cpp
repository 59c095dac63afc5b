// The audio commands of veltrano-tool start without the display, network and device
// libraries: the dynamic loader's own trace of each run lists every library it loads,
// including those opened later with dlopen.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;
using testing_support::ScratchDir;

const std::string kTool = VELTRANO_TOOL_BIN;

// The libraries loaded by one run of the tool, by file name, and its result.
std::set<std::string> LoadedLibraries(const std::vector<std::string>& args,
                                      testing_support::ProcessResult* result) {
  std::vector<std::string> argv = {"/usr/bin/env", "LD_DEBUG=files", kTool};
  argv.insert(argv.end(), args.begin(), args.end());
  *result = RunProcess(argv);
  std::set<std::string> loaded;
  std::istringstream lines(result->err);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("file=");
    if (at == std::string::npos) continue;
    const auto end = line.find_first_of(" \t", at);
    loaded.insert(fs::path(line.substr(at + 5, end - at - 5)).filename().string());
  }
  return loaded;
}

std::vector<std::string> Heavy(const std::set<std::string>& loaded) {
  std::vector<std::string> found;
  for (const std::string& lib : loaded)
    for (const char* heavy : {"libSDL2", "libcurl", "libgps", "libcairo", "libGL", "libEGL"})
      if (lib.rfind(heavy, 0) == 0) found.push_back(lib);
  return found;
}

TEST(ToolLibraries, AudioCommandsLoadNoDisplayNetworkOrDeviceLibrary) {
  ScratchDir dir("tool-libraries");
  const std::string tone = dir / "tone.wav";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } commands[] = {
      {"tone", {"tone", "1000", "--out", tone, "--seconds", "1"}},
      {"export", {"export", tone, dir / "trimmed.wav", "--trim", "0.01"}},
      {"noise", {"noise", "--seconds", "0.5", "--out", dir / "noise.wav"}},
      {"render", {"render", "--custom", "440", "440", "--seconds", "0.5", "--out", dir / "r.flac"}},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    testing_support::ProcessResult r;
    const auto loaded = LoadedLibraries(c.args, &r);
    ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 4000);
    // The trace works: the C library and the decoder are in it.
    EXPECT_TRUE(loaded.count("libc.so.6")) << r.err.substr(0, 4000);
    EXPECT_TRUE(loaded.count("libsndfile.so.1"));
    EXPECT_EQ(Heavy(loaded), std::vector<std::string>{});
  }
  EXPECT_GT(fs::file_size(dir / "trimmed.wav"), 44u);
  EXPECT_GT(fs::file_size(dir / "noise.wav"), 44u);
}

// The other commands run in the full tool, started in veltrano-tool's place with the same
// arguments and exit status; it is the one that loads SDL.
TEST(ToolLibraries, DeviceCommandsRunInTheFullToolBeside) {
  testing_support::ProcessResult r;
  const auto loaded = LoadedLibraries({"track", "--help"}, &r);
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 4000);
  EXPECT_NE(r.out.find("usage: veltrano-tool track"), std::string::npos) << r.out;
  EXPECT_FALSE(Heavy(loaded).empty());

  const auto bad = RunProcess({kTool, "map", "--zoom", "99"});
  EXPECT_EQ(bad.exit_code, 2) << bad.err;
  EXPECT_NE(bad.err.find("veltrano-tool map: "), std::string::npos) << bad.err;
}

}  // namespace

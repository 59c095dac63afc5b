// `cmake --install` into a temporary prefix: the two programs, the content and its
// pictures, a desktop entry and an icon; the installed program finds its content by
// itself and runs headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content_server_process.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;
using testing_support::ScratchDir;

TEST(DesktopInstall, TheInstalledProgramFindsItsContentAndRuns) {
  ScratchDir d("install");
  // The install step needs the build tree, taken here as the folder that holds the tested binary.
  const std::string build = fs::path(VELTRANO_BIN).parent_path().string();
  const std::string prefix = d / "prefix";
  // Going through env finds cmake on the PATH.
  const auto install =
      RunProcess({"/usr/bin/env", "cmake", "--install", build, "--prefix", prefix});
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;

  for (const char* file :
       {"bin/veltrano", "bin/veltrano-tool", "bin/veltrano-tool-full",
        "share/veltrano/content/veltrano.json", "share/veltrano/content/pictures/menu/03.png",
        "share/applications/veltrano.desktop", "share/icons/hicolor/128x128/apps/veltrano.png"})
    EXPECT_TRUE(fs::exists(fs::path(prefix) / file)) << file;
  std::ifstream desktop(fs::path(prefix) / "share/applications/veltrano.desktop");
  std::stringstream entry;
  entry << desktop.rdbuf();
  // The line break in each pattern pins the end of the line, so "Exec=veltrano-tool" would not
  // pass for "Exec=veltrano".
  for (const char* line :
       {"[Desktop Entry]\n", "Type=Application\n", "Exec=veltrano\n", "Icon=veltrano\n"})
    EXPECT_NE(entry.str().find(line), std::string::npos) << line;

  // The content server is set to a loopback port on which the test starts no server, and no
  // content path is passed, so the content has to come from the installed tree.
  const auto run =
      RunProcess({prefix + "/bin/veltrano", "--headless", "--frames", "5", "--log-level", "debug",
                  "--data-dir", d / "data", "--screenshot", d / "shot.png", "--set",
                  "ContentServerBase=http://127.0.0.1:1/android/veltrano/"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Needs the debug log level set above; the path must lie under the prefix, not in the source or
  // build tree.
  EXPECT_NE(run.err.find("debug: content: " + prefix + "/share/veltrano/content\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(d / "shot.png"));
}

}  // namespace

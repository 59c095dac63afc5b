// The generator's bookmarks: the stored form, and the real application keeping them
// across a restart.
#include "screens/generator/generator_bookmarks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using app::GeneratorBookmark;
using testing_support::RunProcess;
using testing_support::ScratchDir;

TEST(GeneratorBookmarkText, ReadsWhatItWritesAndKeepsTwelve) {
  const struct {
    const char* text;
    std::vector<GeneratorBookmark> pairs;
  } cases[] = {
      {"", {}},
      {"432:432", {{432, 432}}},
      {"125.5:300;3:23000", {{125.5f, 300}, {3, 23000}}},
      {"1:1", {}},  // out of range: no list at all (checked below)
  };
  for (const auto& c : cases) {
    std::vector<GeneratorBookmark> got{{7, 7}};
    const bool ok = app::ParseGeneratorBookmarks(c.text, &got);
    if (std::string(c.text) == "1:1") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(got, (std::vector<GeneratorBookmark>{{7, 7}})) << "left untouched";
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    EXPECT_EQ(got, c.pairs) << c.text;
    EXPECT_EQ(app::FormatGeneratorBookmarks(got), c.text);
  }
  std::string fourteen;
  for (int k = 0; k < 14; ++k) fourteen += (k ? ";" : "") + std::to_string(100 + k) + ":200";
  std::vector<GeneratorBookmark> got;
  ASSERT_TRUE(app::ParseGeneratorBookmarks(fourteen, &got));
  ASSERT_EQ(got.size(), 12u);
  EXPECT_EQ(got.back(), (GeneratorBookmark{111, 200}));

  app::AddGeneratorBookmark(&got, {105, 200});
  EXPECT_EQ(got.size(), 12u);
  EXPECT_EQ(got.front(), (GeneratorBookmark{105, 200}));
  EXPECT_EQ(std::count(got.begin(), got.end(), GeneratorBookmark{105, 200}), 1);
  app::AddGeneratorBookmark(&got, {999, 999});
  EXPECT_EQ(got.size(), 12u);
  EXPECT_EQ(got.back(), (GeneratorBookmark{110, 200}));
}

// 270 x 480: the generator's rows at y = 192 and 230.4, the chips at y = 270.8 to 288,
// chip k around x = 67.5k + 32, the bookmark button at x = 212, y = 460.
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";
const char* const
    kToGenerator =  // a two-layer emitter (model 5), the generator, 100 Hz steps (the third size)
    "at 1 tap 152 48\n"
    "at 2 tap 212 460\n"
    "at 2.5 tap 135 460\n"
    "at 4 tap 10 10\n"
    "at 5 tap 108 48\n"
    "at 6 tap 112 163\n";

testing_support::ProcessResult RunApp(const ScratchDir& d, const std::string& script, int frames) {
  std::ofstream(d / "input.txt") << kToGenerator << script;
  return RunProcess({VELTRANO_BIN, "--headless", "--size", "270x480", "--data-dir", d / "data",
                     "--set", kNoServer, "--input", d / "input.txt", "--frames",
                     std::to_string(frames), "--log-level", "warning"});
}

TEST(GeneratorBookmarksEndToEnd, KeptAcrossARestartAndADamagedValueIsIgnored) {
  ScratchDir d("bookmarks");
  std::filesystem::create_directories(d.path / "data");
  platform::OpenSqliteSettingsStore(d / "data/settings.db")->SetInt("emitter_ok", 1);
  // Channel B up (125, 225), save; channel A up twice (325, 225), save.
  auto first = RunApp(d,
                      "at 6.5 tap 206 249\n"
                      "at 7 tap 212 460\n"
                      "at 7.5 tap 206 211\n"
                      "at 8 tap 206 211\n"
                      "at 8.5 tap 212 460\n",
                      600);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(
      platform::OpenSqliteSettingsStore(d / "data/settings.db")->GetString("GeneratorBookmarks"),
      "325:225;125:225");

  // After the restart: the second chip, then start, which stores the pair.
  auto second = RunApp(d,
                       "at 6.5 tap 100 279\n"
                       "at 7.5 tap 135 460\n",
                       540);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  {
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    EXPECT_EQ(store->GetFloat("LeftCFreqfrency"), 125);
    EXPECT_EQ(store->GetFloat("RightCFreqfrency"), 225);
    store->SetString("GeneratorBookmarks", "325:225;oops");
  }

  auto damaged = RunApp(d, "at 6.5 tap 100 279\n", 480);
  ASSERT_EQ(damaged.exit_code, 0) << damaged.err;
  std::size_t warnings = 0;
  for (std::size_t at = 0; (at = damaged.err.find("GeneratorBookmarks", at)) != std::string::npos;
       ++at)
    ++warnings;
  EXPECT_EQ(warnings, 1u) << damaged.err;
}

}  // namespace

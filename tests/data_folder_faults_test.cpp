// A data folder that is full or read-only, on a small tmpfs so that the disk really runs
// out, and a store another process holds locked: the settings store, the tone files, the
// outputs and the whole application against them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults_rig.h"
#include "platform/log.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"
#include "tmpfs.h"
#include "tone/wav_engine.h"

namespace {

using namespace faults_rig;
using platform::LogCapture;
using platform::LogLevel;
using testing_support::Tmpfs;

TEST(DataFolderFaults, SettingsStoreKeepsEveryAcknowledgedValueWhenTheDiskFills) {
  Tmpfs disk("faults-settings", 1024);
  REQUIRE_TMPFS(disk);
  const std::string db = disk / "settings.db";
  std::map<std::string, std::string> acknowledged;  // key -> value as a string
  int failures = 0;
  {
    auto store = platform::OpenSqliteSettingsStore(db);
    const std::string pad(100, 'v');
    for (int i = 0; i < 4000 && failures < 30; ++i) {
      const std::string key = "k" + std::to_string(i);
      LogCapture log;
      std::string value;
      switch (i % 3) {
        case 0:
          store->SetInt(key, i);
          value = std::to_string(i);
          break;
        case 1:
          store->SetFloat(key, static_cast<float>(i) + 0.5f);
          value = std::to_string(static_cast<float>(i) + 0.5f);
          break;
        default:
          value = pad + std::to_string(i);
          store->SetString(key, value);
          break;
      }
      const auto errors = log.Texts(LogLevel::Error);
      if (errors.empty()) {
        acknowledged[key] = value;
      } else {
        ++failures;
        ASSERT_EQ(errors.size(), 1u) << "one line for one failed set";
        EXPECT_NE(errors[0].find(key), std::string::npos) << errors[0];
      }
    }
    ASSERT_GT(failures, 0) << "the disk never filled";
    ASSERT_GT(acknowledged.size(), 10u);
  }

  auto check = [&](platform::SettingsStore& store) {
    for (const auto& [key, value] : acknowledged) {
      const int i = std::stoi(key.substr(1));
      const std::string read = i % 3 == 0   ? std::to_string(store.GetInt(key))
                               : i % 3 == 1 ? std::to_string(store.GetFloat(key))
                                            : store.GetString(key);
      EXPECT_EQ(read, value) << key;
    }
  };
  // Read-only: the values read back; a write fails with one line and lasts for this run
  // only (the next open below reads the old value).
  ASSERT_TRUE(disk.Remount(1024, true));
  {
    LogCapture log;
    auto store = platform::OpenSqliteSettingsStore(db);
    check(*store);
    log.Clear();
    store->SetInt("k3", -1);
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u);
    EXPECT_EQ(store->GetInt("k3"), -1);
  }
  // Room again: everything acknowledged is there, and writing works.
  ASSERT_TRUE(disk.Remount(4096, false));
  {
    LogCapture log;
    auto store = platform::OpenSqliteSettingsStore(db);
    check(*store);
    store->SetInt("after", 7);
    EXPECT_EQ(store->GetInt("after"), 7);
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});
  }
}

TEST(DataFolderFaults, ToneFileOnAFullOrReadOnlyDiskFailsWithOneLine) {
  Tmpfs disk("faults-tone", 256);  // less than the 705644 bytes of a tone file
  REQUIRE_TMPFS(disk);
  auto files = platform::CreateStdFiles(disk.Path());
  tone::wavEngine engine(*files);
  const std::string path = disk / "vtrM.wav";
  const struct {
    const char* name;
    int kib;
    bool read_only;
    const char* reason;  // empty: the write succeeds
  } cases[] = {
      {"full part way through", 256, false, "No space left on device"},
      {"read-only", 256, true, "Read-only file system"},
      {"room again", 2048, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.Remount(c.kib, c.read_only));
    LogCapture log;
    const bool ok = engine.WriteToneFile(path, 1000);
    const auto errors = log.Texts(LogLevel::Error);
    if (*c.reason) {
      EXPECT_FALSE(ok);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], "cannot write tone file " + path + ": " + c.reason);
      EXPECT_EQ(engine.ToneFileError, c.reason);
      // Never a file cut short whose header claims the whole tone.
      if (!c.read_only) {
        EXPECT_FALSE(fs::exists(path));
      }
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(engine.ToneFileError, "");
      EXPECT_EQ(errors, std::vector<std::string>{});
      EXPECT_EQ(fs::file_size(path), 705644u);
    }
  }
}

// The whole application on a data folder that runs out or turns read-only after a first
// run: it keeps running to the last frame, each failed tone file is one error line, and
// what the first run stored is still there afterwards.
TEST(DataFolderFaults, TheAppKeepsRunningAndKeepsTheStore) {
  const struct {
    const char* name;
    void (*apply)(Tmpfs&);
  } cases[] = {
      {"full", [](Tmpfs& d) { d.Fill(); }},
      {"room for settings, not for a tone", [](Tmpfs& d) { d.Remount(320, false); }},
      {"read-only", [](Tmpfs& d) { ASSERT_TRUE(d.Remount(1024, true)); }},
  };
  // Mounted here, the cases then run side by side.
  std::vector<std::unique_ptr<Tmpfs>> disks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    disks.push_back(std::make_unique<Tmpfs>("faults-app", 1024));
    REQUIRE_TMPFS(*disks.back());
  }
  std::vector<std::future<void>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      const auto& c = cases[i];
      Tmpfs& disk = *disks[i];
      SCOPED_TRACE(c.name);
      const std::string data = disk / "data";
      fs::create_directories(data);
      PassFirstRun(data);
      int text_size = 0;
      {
        auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
        ASSERT_EQ(store->GetInt("emitter_ok"), 1);
        text_size = store->GetInt("TextSizeMultipiler");
      }
      c.apply(disk);

      // A library tone, then the custom generator's tone.
      std::ostringstream s;
      s << "at 0.3 touches 5 0.2\n";  // passes the first run should the store be unreadable
      Tap(s, 2, kCentre[0], kCentre[1]);
      Tap(s, 4, kMenuButton[0], kMenuButton[1]);
      Tap(s, 5, kEntryX[2], kMenuY);
      Tap(s, 7, kCentre[0], kCentre[1]);
      const AppRun run =
          RunApp(data, s.str(), {"--frames", "240", "--fixed-dt", "0.05", "--set", kNoServer});
      ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
      FrameFigures f;
      ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err;
      EXPECT_EQ(f.frames, 240) << "quit early";
      int tone_errors = 0;
      for (const std::string& e : Lines(run.result.err, "error: ")) {
        if (e.rfind("cannot write tone file " + data + "/vtr", 0) == 0)
          ++tone_errors;
        else
          EXPECT_EQ(e.rfind("settings: ", 0), 0u) << "unexpected: " << e;
      }
      EXPECT_EQ(tone_errors, 2) << run.result.err;

      ASSERT_TRUE(disk.Remount(4096, false));
      fs::remove(disk / "filler");
      auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
      EXPECT_EQ(store->GetInt("emitter_ok"), 1);
      EXPECT_EQ(store->GetInt("TextSizeMultipiler"), text_size);
    }));
  }
  for (auto& r : runs) r.get();
}

// A screenshot or audio capture that does not fit is one error line, a non-zero exit and
// no file: a cut-short PNG or WAV would pass for a good one.
TEST(DataFolderFaults, OutputsThatDoNotFitFailWithOneLineAndLeaveNoFile) {
  Tmpfs disk("faults-outputs", 256);
  REQUIRE_TMPFS(disk);
  ScratchDir dir("faults-outputs-data");
  PassFirstRun(dir / "data");
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> args;
  } cases[] = {
      {"screenshot", disk / "shot.png", {"--screenshot", disk / "shot.png"}},
      {"screenshot at a time", disk / "at.png", {"--screenshot-at", "0.1:" + disk / "at.png"}},
      {"audio capture", disk / "out.wav", {"--audio-out", disk / "out.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(disk.Remount(256, false));
    disk.Fill();
    std::vector<std::string> args{"--frames", "30", "--set", kNoServer};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const AppRun run = RunApp(dir / "data", "# no input\n", args);
    EXPECT_NE(run.result.exit_code, 0) << run.result.err;
    const auto errors = Lines(run.result.err, "error: ");
    ASSERT_EQ(errors.size(), 1u) << run.result.err;
    EXPECT_NE(errors[0].find(c.file), std::string::npos) << errors[0];
    EXPECT_FALSE(fs::exists(c.file));
    fs::remove(disk / "filler");
  }
}

// The store of a data folder that cannot be written is still the user's: the first-run
// screens stay passed and the chosen text size holds; each change is one error line.
TEST(DataFolderFaults, AReadOnlyDataFolderWithAStoreIsRead) {
  Tmpfs disk("faults-read-only", 4096);
  REQUIRE_TMPFS(disk);
  const std::string data = disk / "data";
  PassFirstRun(data);
  int text_size = 0;
  {
    auto store = platform::OpenSqliteSettingsStore(data + "/settings.db");
    ASSERT_EQ(store->GetInt("emitter_ok"), 1);
    text_size = store->GetInt("TextSizeMultipiler");
    ASSERT_GT(text_size, 0);
  }
  ASSERT_TRUE(disk.Remount(4096, true));
  const AppRun run = RunApp(data, "# no input\n", {"--frames", "30", "--set", kNoServer});
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("debug: scene started: GUIMENUID=1 TextSizeMultipiler=" +
                                std::to_string(text_size)),
            std::string::npos)
      << run.result.err;
  EXPECT_EQ(Lines(run.result.err, "warning: settings: ").size(), 1u) << run.result.err;
  for (const std::string& e : Lines(run.result.err, "error: "))
    EXPECT_EQ(e.rfind("settings: could not save", 0), 0u) << e;
  ASSERT_TRUE(disk.Remount(4096, false));
}

// Another program holds the store's write lock for seconds while the first-run screens
// are passed: no frame waits for it, and once it lets go every choice reaches the file.
TEST(DataFolderFaults, AStoreLockedByAnotherProcessHoldsNoFrame) {
  ScratchDir dir("faults-locked");
  const std::string data = dir / "data";
  fs::create_directories(data);
  const std::string db = data + "/settings.db";
  platform::OpenSqliteSettingsStore(db)->SetInt("seeded", 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    sqlite3* other = nullptr;
    if (sqlite3_open(db.c_str(), &other) != SQLITE_OK ||
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
      ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::usleep(2500 * 1000);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the lock holder did not start";
  ::close(ready[0]);

  const AppRun run =
      RunApp(data, "at 0.3 touches 5 0.2\n", {"--realtime", "--frames", "120", "--set", kNoServer});
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  FrameFigures f;
  ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err;
  // A stall guard: a set used to wait out a 2 s busy time-out.
  EXPECT_LT(f.longest_ms, 1000 * kSlowdown) << run.result.err;
  EXPECT_EQ(Lines(run.result.err, "warning: settings: ").size(), 1u) << run.result.err;
  for (const std::string& e : Lines(run.result.err, "error: ")) ADD_FAILURE() << e;
  auto store = platform::OpenSqliteSettingsStore(db);
  EXPECT_EQ(store->GetInt("emitter_ok"), 1);
  EXPECT_GT(store->GetInt("TextSizeMultipiler"), 0);
}

}  // namespace

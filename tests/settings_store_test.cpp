/*
 * Checks the settings stores in two parts. The first runs one table of writes and expected reads
 * against a memory store, an SQLite store and an SQLite store that is closed and reopened before
 * the reads, all through the same small wrapper. The second works on real files: it damages them,
 * blocks or refuses writes through a second SQLite connection, or kills a writing process, then
 * judges by reopening the file and counting log messages. Each log capture starts before the calls
 * whose messages it counts, and a store is closed before its file is overwritten by hand.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_services.h"
#include "platform/log.h"
#include "platform/null/memory_settings_store.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "veltrano_test_paths.h"

// POSIX leaves it to the program to declare this; the spawned writer gets the test's own
// environment through it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::LogCapture;
using platform::LogLevel;
using platform::OpenSqliteSettingsStore;
using platform::SettingsStore;
using testing_support::TempDir;

// A file that cannot be opened reads as an empty string, so where a missing file matters the
// caller checks for it first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of this statement, so the bytes are in
  // the file before the next open.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failing case can be repeated.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Floats are compared by their bits so that -0, NaN payloads and denormals count.
std::uint32_t Bits(float f) {
  // With == a lost sign would pass, as -0.0f equals 0.0f, and a correct NaN would fail, as it
  // never equals itself. As bits, -0.0f is 0x80000000 and 0.0f is 0.
  return std::bit_cast<std::uint32_t>(f);
}

// Runs statements on the store's file through a connection of its own.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message stays null when the statements succeed, and a std::string must not be built from
  // null. It is copied because SQLite's buffer is freed on the next line.
  const std::string text = message ? message : "";
  sqlite3_free(message);
  // Closed before the result is asserted, because a failing ASSERT returns at once and would leave
  // the connection open on the store's file.
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// ---------------------------------------------------------------------------------------
// The same semantics on every implementation.

enum class Backend { kMemory, kSqlite, kSqliteReopened };

// The names also become test name suffixes, where GoogleTest accepts only letters, digits and
// underscores.
std::string BackendName(Backend backend) {
  switch (backend) {
    case Backend::kMemory:
      return "Memory";
    case Backend::kSqlite:
      return "Sqlite";
    case Backend::kSqliteReopened:
      return "SqliteReopened";
  }
  return "";
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Backend.
void PrintTo(Backend backend, std::ostream* out) {
  *out << BackendName(backend);
}

// A store whose Settle() closes and reopens the file for kSqliteReopened, so that every
// case also checks what was written to disk.
class StoreUnderTest {
 public:
  StoreUnderTest(Backend backend, std::string path) : backend_(backend), path_(std::move(path)) {
    Open();
  }
  // Here s->SetInt() reaches the store and s.Settle() the wrapper. Settle() may destroy the store,
  // so a pointer to it must not be kept across that call.
  SettingsStore* operator->() { return store_.get(); }
  void Settle() {
    // A memory store would lose its values if it were replaced, and kSqlite is meant to show what
    // the still open store answers.
    if (backend_ != Backend::kSqliteReopened) return;
    // The old store must be gone before the new one opens. Assigning straight from the open call
    // would have both on the file at once, and the new one would not be reading what a finished
    // close left behind.
    store_.reset();
    Open();
  }

 private:
  void Open() {
    if (backend_ == Backend::kMemory) {
      store_ = std::make_unique<platform::MemorySettingsStore>();
    } else {
      store_ = OpenSqliteSettingsStore(path_);
    }
  }
  Backend backend_;
  std::string path_;
  std::unique_ptr<SettingsStore> store_;
};

// What all the getters must say about one key. Fields left at zero are checked too: Int("volume",
// 2) also demands 0 from GetFloat and an empty GetString, which is how the cases show that values
// do not cross types.
struct Expect {
  std::string key;
  bool has = false;
  int i = 0;
  float f = 0;
  std::string s;
};
Expect Absent(std::string key) {
  return {std::move(key), false, 0, 0, ""};
}
Expect Int(std::string key, int v) {
  return {std::move(key), true, v, 0, ""};
}
Expect Float(std::string key, float v) {
  return {std::move(key), true, 0, v, ""};
}
Expect String(std::string key, std::string v) {
  return {std::move(key), true, 0, 0, std::move(v)};
}

// The write step takes the wrapper, not the bare store, so that a case can settle halfway and make
// its later writes meet rows already read back from the file.
struct SemanticCase {
  const char* name;
  std::function<void(StoreUnderTest&)> write;
  std::vector<Expect> expect;
};

// Longer than SQLite's largest page of 65536 bytes, so the value cannot fit in one page of the
// file.
const std::string kLongString(100000, 'x');
// The length is given because a constructor from the bare literal would stop at the NUL and yield
// just "a".
const std::string kWithNul("a\0b", 3);

// Built on the first call, which comes from a running test, so the string constants above are
// already initialized when the table copies them.
const std::vector<SemanticCase>& SemanticCases() {
  static const std::vector<SemanticCase> cases = {
      {"nothing written", [](StoreUnderTest&) {}, {Absent("volume"), Absent("")}},
      {"ints",
       [](StoreUnderTest& s) {
         s->SetInt("lowest", INT_MIN);
         s->SetInt("highest", INT_MAX);
         s->SetInt("zero", 0);
       },
       {Int("lowest", INT_MIN), Int("highest", INT_MAX), Int("zero", 0), Absent("one")}},
      {"float", [](StoreUnderTest& s) { s->SetFloat("gain", 0.3f); }, {Float("gain", 0.3f)}},
      {"strings",
       [](StoreUnderTest& s) {
         s->SetString("empty", "");
         s->SetString("long", kLongString);
         s->SetString("nul", kWithNul);
       },
       {String("empty", ""), String("long", kLongString), String("nul", kWithNul)}},
      {"unicode",
       [](StoreUnderTest& s) {
         s->SetString("name", "Grüße — 音量 🎵");
         s->SetString("名前", "ok");
         s->SetInt("🎵", 5);
       },
       {String("name", "Grüße — 音量 🎵"), String("名前", "ok"), Int("🎵", 5)}},
      {"values are not converted between types",
       [](StoreUnderTest& s) {
         // SQLite's column affinity can turn the text "42" into an integer or 2.0 into a whole
         // number. These rows fail if that shows: GetInt("digits") must stay 0.
         s->SetString("digits", "42");
         s->SetString("decimal", "2.5");
         s->SetInt("int", 42);
         s->SetFloat("whole float", 2.0f);
       },
       {String("digits", "42"), String("decimal", "2.5"), Int("int", 42),
        Float("whole float", 2.0f)}},
      {"keys are case-sensitive and exact",
       [](StoreUnderTest& s) {
         s->SetInt("Volume", 1);
         s->SetInt("volume", 2);
       },
       {Int("Volume", 1), Int("volume", 2), Absent("VOLUME"), Absent("volume "), Absent("vol")}},
      {"a set of another type replaces the value",
       [](StoreUnderTest& s) {
         s->SetInt("a", 1);
         s->SetInt("b", 2);
         s->SetString("c", "three");
         // For the reopened store the sets below now replace rows loaded from disk, not values set
         // in the same session.
         s.Settle();
         s->SetString("a", "one");
         s->SetFloat("b", 2.5f);
         s->SetInt("c", 3);
       },
       {String("a", "one"), Float("b", 2.5f), Int("c", 3)}},
      {"a set of the same type overwrites",
       [](StoreUnderTest& s) {
         s->SetInt("n", 1);
         s->SetString("t", "first");
         s.Settle();
         s->SetInt("n", 2);
         s->SetString("t", "second");
       },
       {Int("n", 2), String("t", "second")}},
      {"DeleteAll removes every key",
       [](StoreUnderTest& s) {
         s->SetInt("n", 1);
         s->SetFloat("f", 1.5f);
         s->SetString("t", "x");
         s.Settle();
         s->DeleteAll();
       },
       {Absent("n"), Absent("f"), Absent("t")}},
      {"sets after DeleteAll stay",
       [](StoreUnderTest& s) {
         s->SetInt("n", 1);
         s->SetInt("m", 1);
         // There is no settling between the sets and the delete, so this depends on the changes
         // taking effect in the order they were made.
         s->DeleteAll();
         s->SetInt("n", 7);
       },
       {Int("n", 7), Absent("m")}},
  };
  return cases;
}

class SettingsStoreSemanticsTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Each call uses a new file, settings1.db, then settings2.db and so on, so no case sees keys
  // left by another.
  StoreUnderTest Fresh() {
    return StoreUnderTest(GetParam(), dir_ / ("settings" + std::to_string(++stores_) + ".db"));
  }
  // Runs once the test body has ended and its stores are destroyed, so messages logged while
  // closing count as well.
  void TearDown() override {
    // Ordinary use of a healthy store says nothing.
    EXPECT_EQ(log_.Texts(LogLevel::Warning), std::vector<std::string>{});
    EXPECT_EQ(log_.Texts(LogLevel::Error), std::vector<std::string>{});
  }

  TempDir dir_;
  // As a fixture member it is already capturing when the test body opens its first store.
  LogCapture log_;
  int stores_ = 0;
};

TEST_P(SettingsStoreSemanticsTest, ReadsFollowWrites) {
  for (const SemanticCase& c : SemanticCases()) {
    SCOPED_TRACE(c.name);
    StoreUnderTest store = Fresh();
    c.write(store);
    store.Settle();
    for (const Expect& e : c.expect) {
      SCOPED_TRACE("key \"" + e.key + "\"");
      // Only HasKey tells a stored zero from a missing key: Int("zero", 0) and Absent("one")
      // expect the same from the three getters.
      EXPECT_EQ(store->HasKey(e.key), e.has);
      EXPECT_EQ(store->GetInt(e.key), e.i);
      EXPECT_EQ(Bits(store->GetFloat(e.key)), Bits(e.f));
      EXPECT_EQ(store->GetString(e.key), e.s);
    }
  }
}

TEST_P(SettingsStoreSemanticsTest, FloatsRoundTripBitExactly) {
  using L = std::numeric_limits<float>;
  // Values that a loose conversion would damage. Six-digit text would turn 16777215 into
  // 1.67772e+07, flushing denormals would give zero, and SQLite stores a NaN bound as REAL as
  // NULL. The last value is a negative quiet NaN with payload 0x1234, so the sign and payload must
  // survive too.
  const float values[] = {
      0.1f,
      1.0f / 3.0f,
      -0.0f,
      L::denorm_min(),
      -L::denorm_min(),
      L::min(),
      L::max(),
      L::lowest(),
      L::epsilon(),
      16777215.0f,
      L::infinity(),
      -L::infinity(),
      L::quiet_NaN(),
      std::bit_cast<float>(0xffc01234u),
  };
  StoreUnderTest store = Fresh();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    store->SetFloat("f" + std::to_string(i), values[i]);
  }
  store.Settle();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(Bits(store->GetFloat("f" + std::to_string(i))), Bits(values[i]))
        << "value " << values[i];
  }
}

// With the empty prefix the tests get names such as
// SettingsStoreSemanticsTest.ReadsFollowWrites/Memory.
INSTANTIATE_TEST_SUITE_P(, SettingsStoreSemanticsTest,
                         ::testing::Values(Backend::kMemory, Backend::kSqlite,
                                           Backend::kSqliteReopened),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return BackendName(info.param);
                         });

// ---------------------------------------------------------------------------------------
// What only the file store does.

// The files in dir whose names start with prefix.
std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. An empty prefix matches every entry.
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  // Directory order is unspecified. Sorting also puts a name before the same name with "-shm" or
  // "-wal" added, which the unreadable file test relies on.
  std::sort(found.begin(), found.end());
  return found;
}

struct UnreadableCase {
  const char* name;
  // Puts the unreadable store at path (and maybe files beside it).
  std::function<void(const std::string& path)> make;
};

// Each case builds its file, remembers the bytes, opens a store on it, then looks for those bytes
// under the new name and checks that the store at the old path is fresh and working.
TEST(SqliteSettingsStoreTest, UnreadableFileIsMovedAsideAndReplaced) {
  const UnreadableCase cases[] = {
      {"random bytes", [](const std::string& p) { WriteFile(p, RandomBytes(8192, 1)); }},
      {"short text", [](const std::string& p) { WriteFile(p, "volume=3\n"); }},
      {"text", [](const std::string& p) { WriteFile(p, std::string(5000, 'v') + "\n"); }},
      {"random bytes with journal files beside it",
       [](const std::string& p) {
         WriteFile(p, RandomBytes(4096, 2));
         WriteFile(p + "-wal", RandomBytes(4096, 3));
         WriteFile(p + "-shm", RandomBytes(32768, 4));
       }},
      {"corrupt database",
       [](const std::string& p) {
         // The temporary store is destroyed at the end of this statement, so the file is closed
         // before its bytes are read. The long value takes the file past 4096 bytes.
         OpenSqliteSettingsStore(p)->SetString("name", std::string(20000, 'n'));
         std::string bytes = ReadFile(p);
         ASSERT_GT(bytes.size(), 4096u);
         // The first 100 bytes are SQLite's file header. Keeping them leaves a file that still
         // looks like a database, so the damage shows only when its contents are read.
         bytes.replace(100, bytes.size() - 100, RandomBytes(bytes.size() - 100, 5));
         WriteFile(p, bytes);
       }},
      {"table of another shape",
       [](const std::string& p) {
         // This and the two cases below are sound databases that cannot hold the settings. Tables,
         // views and indexes share one set of names in SQLite, so a view or index called settings
         // keeps a table of that name from being created.
         Sql(p,
             "CREATE TABLE settings(name TEXT, value INTEGER);"
             "INSERT INTO settings VALUES('a', 1)");
       }},
      {"view named settings",
       [](const std::string& p) { Sql(p, "CREATE VIEW settings AS SELECT 1 AS key"); }},
      {"index named settings",
       [](const std::string& p) { Sql(p, "CREATE TABLE t(a); CREATE INDEX settings ON t(a)"); }},
  };
  // Matches names such as settings.db.unreadable-12345678-123456, with or without a trailing
  // number like -2. A "-wal" or "-shm" companion does not match and is checked separately.
  const std::regex aside_name(R"(settings\.db\.unreadable-\d{8}-\d{6}(-\d+)?)");
  for (const UnreadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "settings.db";
    c.make(path);
    std::vector<std::pair<std::string, std::string>> originals;  // suffix, bytes
    // Must be read before the store opens, since opening moves the files. Only files that exist
    // are listed, because ReadFile would give an empty string for a missing one.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (fs::exists(path + suffix)) originals.emplace_back(suffix, ReadFile(path + suffix));
    }

    // Starts after the setup, which may itself open a store, so that only the opening under test
    // is counted.
    LogCapture log;
    auto store = OpenSqliteSettingsStore(path);

    // The file goes to one new name; files SQLite keeps beside it go along with it.
    std::string aside;
    for (const auto& name : FilesStartingWith(dir.path(), "settings.db.unreadable-")) {
      // The bare name sorts ahead of its companions, so aside is already set when they are
      // compared with it.
      if (std::regex_match(name, aside_name)) {
        EXPECT_EQ(aside, "") << "moved twice";
        aside = name;
      } else {
        EXPECT_TRUE(name == aside + "-wal" || name == aside + "-shm") << name;
      }
    }
    ASSERT_NE(aside, "");
    for (const auto& [suffix, bytes] : originals) {
      // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not thousands of
      // random bytes.
      EXPECT_TRUE(ReadFile(dir / (aside + suffix)) == bytes) << aside << suffix << " differs";
    }
    const auto warnings = log.Texts(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(dir / aside), std::string::npos) << warnings[0];
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});

    // The fresh store is empty and on disk: a value outlives a reopen without complaint.
    EXPECT_FALSE(store->HasKey("name"));
    EXPECT_FALSE(store->HasKey("a"));
    store->SetInt("volume", 4);
    store.reset();
    // Forgets the warning about the moved file, so the checks below see only what the reopen logs.
    log.Clear();
    EXPECT_EQ(OpenSqliteSettingsStore(path)->GetInt("volume"), 4);
    EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{});
    EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});
  }
}

TEST(SqliteSettingsStoreTest, RepeatedUnreadableFilesAreAllKept) {
  TempDir dir;
  const std::string path = dir / "settings.db";
  LogCapture log;
  const std::string contents[] = {"first", "second", "third"};
  for (const std::string& text : contents) {
    WriteFile(path, text);
    // The returned store is dropped at once, which closes the file before the next round
    // overwrites it. The rounds can all fall within one second, so a name made from the time alone
    // would not keep three files apart.
    OpenSqliteSettingsStore(path);
  }
  const auto moved = FilesStartingWith(dir.path(), "settings.db.unreadable-");
  ASSERT_EQ(moved.size(), 3u);
  std::vector<std::string> kept;
  for (const auto& name : moved) kept.push_back(ReadFile(dir / name));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 3u);
}

TEST(SqliteSettingsStoreTest, UnusablePathFallsBackToMemory) {
  TempDir dir;
  WriteFile(dir / "file.txt", "not a folder");
  fs::create_directory(dir / "folder");
  const std::string paths[] = {
      dir / "file.txt/settings.db",  // a regular file where the folder should be
      dir / "missing/settings.db",
      dir / "folder",  // a folder where the file should be
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    LogCapture log;
    auto store = OpenSqliteSettingsStore(path);
    ASSERT_NE(store, nullptr);
    const auto errors = log.Texts(LogLevel::Error);
    // One error and no warning sets this apart from an unreadable file, which gives one warning
    // and is moved.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{});

    store->SetInt("volume", 3);
    store->SetFloat("gain", 0.5f);
    store->SetString("name", "x");
    EXPECT_EQ(store->GetInt("volume"), 3);
    EXPECT_EQ(store->GetFloat("gain"), 0.5f);
    EXPECT_EQ(store->GetString("name"), "x");
    EXPECT_EQ(log.Texts(LogLevel::Error).size(), 1u) << "the memory store works quietly";
  }
  // Nothing in the way was moved or changed.
  EXPECT_EQ(ReadFile(dir / "file.txt"), "not a folder");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  // Just file.txt and folder: the missing folder was not created either.
  EXPECT_EQ(FilesStartingWith(dir.path(), "").size(), 2u);
}

TEST(SqliteSettingsStoreTest, FailedWriteLogsOneErrorAndKeepsOldValue) {
  TempDir dir;
  const std::string path = dir / "settings.db";
  auto store = OpenSqliteSettingsStore(path);
  // These sets must come before the triggers below, which would refuse them and leave no old
  // values to keep.
  store->SetInt("volume", 3);
  store->SetFloat("gain", 0.5f);
  store->SetString("name", "old");
  // Another connection makes every change fail underneath the open store.
  Sql(path,
      "CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END; CREATE TRIGGER no_delete BEFORE DELETE ON settings BEGIN SELECT RAISE(ABORT, "
      "'refused'); END;");

  const struct {
    const char* key;  // named in the error, empty for DeleteAll
    std::function<void()> write;
  } writes[] = {
      {"volume", [&] { store->SetInt("volume", 4); }},
      {"gain", [&] { store->SetFloat("gain", 0.25f); }},
      {"name", [&] { store->SetString("name", "new"); }},
      {"fresh", [&] { store->SetInt("fresh", 1); }},
      {"", [&] { store->DeleteAll(); }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.key);
    // A new capture for each write, so that one error per write is checked and not a total.
    LogCapture log;
    EXPECT_NO_THROW(w.write());
    const auto errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(w.key), std::string::npos) << errors[0];
  }
  // Asked of the same open store: a refused change must not linger in what it answers.
  EXPECT_EQ(store->GetInt("volume"), 3);
  EXPECT_EQ(store->GetFloat("gain"), 0.5f);
  EXPECT_EQ(store->GetString("name"), "old");
  EXPECT_FALSE(store->HasKey("fresh"));
}

// Another program holding the write lock for longer than any frame may wait: the set
// returns at once, reads see it, and it reaches the file once the lock is gone.
TEST(SqliteSettingsStoreTest, AWriteNeverWaitsOutAnotherWritersLock) {
  TempDir dir;
  const std::string path = dir / "settings.db";
  auto store = OpenSqliteSettingsStore(path);
  store->SetInt("volume", 1);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock straight away, and the inserted row stays uncommitted
  // until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES('other', 0, 9)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  store->SetInt("volume", 2);
  store->SetString("name", "new");
  store->DeleteAll();
  store->SetFloat("gain", 0.5f);
  const auto waited = std::chrono::steady_clock::now() - start;
  // A stall guard: the old behaviour waited out a 2 s busy time-out per set.
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  // Every change counts, not every key: two sets, the delete and one more set make 4, though only
  // "gain" is left to read.
  EXPECT_EQ(store->Unsaved(), 4);
  // The lock is still held, so this answer has to include the waiting DeleteAll, which came after
  // the set to 2.
  EXPECT_FALSE(store->HasKey("volume"));
  EXPECT_EQ(store->GetFloat("gain"), 0.5f);
  EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u) << "one warning while it waits";
  store->SetInt("volume", 3);
  EXPECT_EQ(store->GetInt("volume"), 3);
  EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u);

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls because the moment of saving is not known; the 10 seconds only bound a failing run.
  while (store->Unsaved() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(store->Unsaved(), 0);
  EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});

  // In the file, in the order they were made: the other program's row went with DeleteAll.
  auto again = OpenSqliteSettingsStore(path);
  // The waiting changes run after the other connection's commit, so DeleteAll removes its row as
  // well, and only the two sets made after the delete remain.
  EXPECT_EQ(again->GetInt("volume"), 3);
  EXPECT_EQ(again->GetFloat("gain"), 0.5f);
  EXPECT_FALSE(again->HasKey("name"));
  EXPECT_FALSE(again->HasKey("other"));
}

// Closing while the lock is still held gives what waits a little time, then one error.
TEST(SqliteSettingsStoreTest, ChangesStillLockedOutAtCloseAreGivenUpWithOneError) {
  TempDir dir;
  const std::string path = dir / "settings.db";
  auto store = OpenSqliteSettingsStore(path);
  store->SetInt("volume", 1);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // The transaction changes nothing; it is there to hold the write lock while the store closes.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  LogCapture log;
  store->SetInt("volume", 2);
  store->SetInt("other", 5);
  // The error must be logged before the destructor returns, as the log is read right after it.
  store.reset();
  const auto errors = log.Texts(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The two are the sets of "volume" and "other" made under the lock. The first set of "volume"
  // was made before it, so 1 is what the reopened file must give.
  EXPECT_NE(errors[0].find("gave up saving 2 changes"), std::string::npos) << errors[0];
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(OpenSqliteSettingsStore(path)->GetInt("volume"), 1);
}

// ---------------------------------------------------------------------------------------
// Durability: a writer killed at a random moment loses no set that it reported done.

// Starts args[0] with its stdout on a pipe; returns the pid (or -errno) and the pipe's read end.
pid_t SpawnWithStdoutPipe(const std::vector<std::string>& args, int* read_fd) {
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the started program; the copy that dup2
  // puts on stdout does not carry the flag and stays open. If this fails, *read_fd is left
  // untouched.
  if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number and does not report it through errno. The path is used as
  // given, without a search of PATH.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, reading the pipe would never reach its end, even with the
  // child dead.
  close(fds[1]);
  *read_fd = fds[0];
  return error ? -error : pid;
}

std::string ReadToEnd(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// The numbers on complete lines; a line cut short by the kill was not acknowledged.
std::vector<int> AcknowledgedNumbers(const std::string& out) {
  // For example "0\n1\n2" gives 0 and 1: the 2 has no newline and could be the start of a longer
  // number.
  std::vector<int> numbers;
  std::size_t start = 0, end;
  while ((end = out.find('\n', start)) != std::string::npos) {
    numbers.push_back(std::stoi(out.substr(start, end - start)));
    start = end + 1;
  }
  return numbers;
}

// All runs write to one file, so each also starts from whatever the previous kill left. A run
// kills its writer, gathers the numbers it printed, then opens the store and looks for each of
// those sets.
TEST(SqliteSettingsStoreTest, AcknowledgedSetsSurviveSigkill) {
  constexpr int kRuns = 200;
  const std::string built = std::string(VELTRANO_TEST_HELPERS) + "/settings_writer";
  ASSERT_TRUE(fs::exists(built)) << built;
  TempDir dir;
  // A private copy, so that a rebuild relinking the helper meanwhile cannot fail a spawn.
  const std::string writer = dir / "settings_writer";
  fs::copy_file(built, writer);
  const std::string path = dir / "settings.db";
  std::mt19937 rng(0x5e771e);
  // Microseconds, so a kill comes up to 30 ms after the wait begins. The fixed seed repeats the
  // delays, though not the exact point each writer has reached.
  std::uniform_int_distribution<int> delay_us(0, 30000);
  LogCapture log;
  int runs_with_acks = 0;
  long acks = 0;
  const auto start = std::chrono::steady_clock::now();

  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Keys look like r7.k4. A prefix per run keeps a key left by an earlier run from standing in
    // for one that was lost.
    const std::string prefix = "r" + std::to_string(run) + ".";
    int out_fd = -1;
    const pid_t pid = SpawnWithStdoutPipe({writer, path, prefix}, &out_fd);
    // The assertion below leaves the test at once, so the pipe is closed first.
    if (pid < 0) close(out_fd);
    ASSERT_GT(pid, 0) << std::strerror(-pid);
    // Every other writer is killed only after its first acknowledged set, so the kills land
    // mid-stream even where the writer starts slowly (sanitizer builds); the others may die
    // while the store opens.
    std::string out;
    if (run % 2 == 0) {
      // Reading byte by byte stops right at the first newline, so the random delay counts from the
      // first acknowledgement. The loop also ends if the writer exits early.
      char c;
      while (out.find('\n') == std::string::npos && read(out_fd, &c, 1) == 1) out += c;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    // Until waitpid collects it the pid cannot be reused, so this cannot hit another process even
    // if the writer has already ended.
    kill(pid, SIGKILL);
    // What was written before the kill stays in the pipe, and those lines count as acknowledged
    // too.
    out += ReadToEnd(out_fd);
    close(out_fd);
    int status = 0;
    // Once this returns the writer is gone and its file locks are released, so the store below
    // opens without competition.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended by itself, status " << status;

    const std::vector<int> acked = AcknowledgedNumbers(out);
    if (!acked.empty()) ++runs_with_acks;
    acks += static_cast<long>(acked.size());
    auto store = OpenSqliteSettingsStore(path);
    std::vector<std::string> lost;
    for (std::size_t j = 0; j < acked.size(); ++j) {
      const int i = acked[j];
      ASSERT_EQ(i, static_cast<int>(j)) << "acknowledgements out of order";
      const std::string key = prefix + "k" + std::to_string(i);
      bool kept = store->HasKey(key);
      // The value's type goes by the number, in step with the writer: 6 is the int 6, 7 the float
      // 7.0 and 8 the string "8".
      switch (i % 3) {
        case 0:
          kept = kept && store->GetInt(key) == i;
          break;
        case 1:
          kept = kept && store->GetFloat(key) == static_cast<float>(i);
          break;
        default:
          kept = kept && store->GetString(key) == std::to_string(i);
          break;
      }
      // Collects every lost key before failing, so the message shows whether one set or a whole
      // run of them went missing.
      if (!kept) lost.push_back(key);
    }
    ASSERT_EQ(lost, std::vector<std::string>{}) << "of " << acked.size() << " acknowledged";
  }

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d writers killed in %.1f s; %ld acknowledged sets checked, %d runs had some\n",
              kRuns, seconds, acks, runs_with_acks);
  // A kill mid-write must never make the file look unreadable.
  EXPECT_EQ(log.Texts(LogLevel::Warning), std::vector<std::string>{});
  EXPECT_EQ(log.Texts(LogLevel::Error), std::vector<std::string>{});
  // Keeps the test from passing with nothing checked. The even runs alone should give 100 of the
  // 200, so needing 20 leaves wide room.
  EXPECT_GE(runs_with_acks, kRuns / 10) << "too few writers got to write before the kill";
}

}  // namespace

// Settings kept in an SQLite database file.
#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.h"

namespace platform {

// Opens (or creates) the store at path. A file there that is not a readable store is
// renamed to "<path>.unreadable-<YYYYmmdd-HHMMSS>" with a warning and a fresh store is
// made. A good store that cannot be written (a read-only folder) is read, with one
// warning; each set then logs an error and lasts for this run. If no file can be used at
// all, logs an error and returns a store in memory, so the caller always gets a working
// store.
//
// No set waits more than kSettingsWriteWaitMs for another program's lock: past it, the
// value is kept in memory (reads see it) and written in the background, with one warning;
// what is still unwritten when the store closes, after up to kSettingsCloseWaitMs, is
// given up with one error.
std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const std::string& path);

inline constexpr int kSettingsWriteWaitMs = 30;
inline constexpr int kSettingsCloseWaitMs = 2000;

}  // namespace platform

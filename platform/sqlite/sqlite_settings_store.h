// Settings kept in an SQLite database file.
#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.h"

namespace platform {

// Opens (or creates) the store at path. A file there that is not a readable store is
// renamed to "<path>.unreadable-<YYYYmmdd-HHMMSS>" with a warning and a fresh store is
// made. If no file can be used at all, logs an error and returns a store in memory, so
// the caller always gets a working store.
std::unique_ptr<SettingsStore> OpenSqliteSettingsStore(const std::string& path);

}  // namespace platform

// The settings store of the browser: SQLite on a folder that the page keeps in IndexedDB
// (IDBFS). Every acknowledged write is followed by a sync of that folder, so that settings
// survive a reload.
#pragma once

#include <memory>
#include <string>

#include "platform/settings_store.h"

namespace platform {

// `path` lies inside the IDBFS folder the page mounted and loaded before main.
std::unique_ptr<SettingsStore> OpenSyncedSettingsStore(const std::string& path);

}  // namespace platform

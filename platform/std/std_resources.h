// What every desktop-like System backend reads from the local file system: the kept device
// identifier, packaged resources and the local time.
#pragma once

#include <string>

#include "platform/texture.h"

namespace platform {

// A random identifier made once and kept in DIR/device-id, so that resetting the settings
// keeps it and nothing is derived from hardware serials. A folder that cannot keep it gives
// one warning and an identifier for this run only.
std::string KeptDeviceIdentifier(const std::string& dir);

// Resource NAME from CONTENT_DIR/resources (NAME is one file name there, never a path).
bool LoadTextResourceFile(const std::string& content_dir, const std::string& name,
                          std::string* text);
Picture LoadImageResourceFile(Textures* textures, const std::string& content_dir,
                              const std::string& name);

// The general date-and-time form of the invariant English culture: "12/23/2026 2:13:14 AM".
std::string GeneralDateTime(int year, int month, int day, int hour, int minute, int second);
// The local time in that form.
std::string LocalGeneralDateTime();

}  // namespace platform

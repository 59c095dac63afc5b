// Files on the local file system (std::filesystem and stdio).
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace platform {

std::unique_ptr<Files> CreateStdFiles(const std::string& persistent_data_path);

// The default persistent data folder: $XDG_DATA_HOME/veltrano when it is an absolute path,
// else ~/.local/share/veltrano.
std::string DefaultPersistentDataPath();

}  // namespace platform

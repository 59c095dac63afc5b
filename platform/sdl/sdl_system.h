// System services of the desktop: URL opener, device identifier, resources, clock text,
// battery through SDL's power information.
#pragma once

#include <memory>
#include <string>

#include "platform/std/std_resources.h"  // GeneralDateTime
#include "platform/system.h"
#include "platform/texture.h"

namespace platform {

struct SdlSystemConfig {
  bool headless = false;         // headless: URLs are logged, never launched
  std::string content_dir;       // packaged resources live in content_dir/resources
  std::string data_dir;          // the device identifier is kept here
  Textures* textures = nullptr;  // decodes image resources
};

std::unique_ptr<System> CreateSdlSystem(const SdlSystemConfig& config);

}  // namespace platform

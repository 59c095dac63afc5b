// System services in the browser: URLs open through window.open, the battery through the
// Battery Status API where the browser has it, resources from the preloaded package.
#pragma once

#include <memory>
#include <string>

#include "platform/system.h"
#include "platform/texture.h"

namespace platform {

struct WebSystemConfig {
  std::string content_dir;       // packaged resources live in content_dir/resources
  std::string id_dir;            // the device identifier is kept here (persistent)
  Textures* textures = nullptr;  // decodes image resources
};

std::unique_ptr<System> CreateWebSystem(const WebSystemConfig& config);

}  // namespace platform

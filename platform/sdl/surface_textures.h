// Pictures decoded into memory with SDL_image, for the programs that draw nothing on a
// screen but read or write picture files (the tool's map and track commands).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/texture.h"

namespace platform {

// Decodes PNG and JPEG in memory with SDL_image; no renderer or display needed.
class SurfaceTextures : public Textures {
 public:
  Picture LoadFile(const std::string& path, std::string* error) override;
  Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                     std::string* error) override;
};

// Writes a picture made by SurfaceTextures as PNG; false with a reason for any other.
bool SavePicturePng(const Picture& picture, const std::string& path, std::string* error);

}  // namespace platform

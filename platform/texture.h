// Pictures (textures) and materials. A picture is shared by reference; an empty
// Picture means "none". Created on the main thread by the host's texture factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Texture {
 public:
  virtual ~Texture() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual const std::string& Name() const = 0;  // file or resource name, for diagnostics
};

using Picture = std::shared_ptr<Texture>;

class Textures {
 public:
  virtual ~Textures() = default;
  virtual Picture LoadFile(const std::string& path, std::string* error) = 0;  // PNG or JPEG
  virtual Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                             std::string* error) = 0;
};

// A surface that shows one picture (the map loader puts its result on one).
class Material {
 public:
  Picture main_texture;
};

}  // namespace platform

// Pictures (textures) and materials. A picture is shared by reference; an empty
// Picture means "none". Created on the main thread by the host's texture factory, which
// may decode it later on a worker: until then it draws nothing. A picture from a file
// that nothing drew or wanted for a while may give its texture back; it is decoded
// again from its file when it is wanted.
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
  // False while the picture is still being decoded (its size may then read 0).
  virtual bool Settled() const { return true; }
  // True once decoding failed: the picture never draws.
  virtual bool Damaged() const { return false; }
  // Why a damaged picture failed, when the decoder said.
  virtual std::string Why() const { return {}; }
};

using Picture = std::shared_ptr<Texture>;

class Textures {
 public:
  virtual ~Textures() = default;
  virtual Picture LoadFile(const std::string& path, std::string* error) = 0;  // PNG or JPEG
  virtual Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                             std::string* error) = 0;
  // Decodes off the frame; the picture is not Settled() until then. With cover_w and
  // cover_h above 0, it is decoded already cropped and scaled to cover that size (never
  // enlarged), for a picture always drawn scaled to cover rects of that shape.
  virtual Picture DecodeMemory(const std::string& name, std::string bytes, int cover_w,
                               int cover_h) {
    (void)cover_w;
    (void)cover_h;
    std::string error;
    return LoadMemory(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &error);
  }
  // Main thread, every frame it holds: `picture` may be drawn soon (it is on a screen one
  // step away), so it is decoded ahead where frames do not wait, and kept.
  virtual void Prefetch(const Picture& picture) { (void)picture; }
};

// Picture files that are not there yet but are on their way (the browser fetches them a
// screen at a time): their size is known before their bytes.
class PictureArrivals {
 public:
  virtual ~PictureArrivals() = default;
  // Whether the file at `path` is on its way, and the picture's size.
  virtual bool Coming(const std::string& path, int* w, int* h) = 0;
  // A frame draws (`now`) or prefetches the picture at `path`: its file comes sooner. True
  // once the file is there.
  virtual bool Want(const std::string& path, bool now) = 0;
};

// A surface that shows one picture (the map loader puts its result on one).
class Material {
 public:
  Picture main_texture;
};

}  // namespace platform

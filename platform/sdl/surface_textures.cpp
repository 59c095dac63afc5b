/*
 * Keeps pictures as SDL surfaces in main memory and writes them back out as PNG. Both loads end in
 * one conversion step, which settles the pixel format and wraps the surface in a shared picture
 * object. Saving accepts that object type alone, encodes it into a byte vector through a
 * hand-built SDL stream, and passes the finished buffer to the whole-file writer.
 */
#include "platform/sdl/surface_textures.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <climits>
#include <memory>

#include "platform/sdl/bounded_picture.h"
#include "platform/sdl/whole_file.h"

namespace platform {

namespace {

// Pixels in memory, RGBA.
class SurfacePicture : public Texture {
 public:
  SurfacePicture(SDL_Surface* surface, std::string name)
      : surface_(surface), name_(std::move(name)) {}
  // The picture owns its surface, so copying is deleted: two copies would free it twice.
  ~SurfacePicture() override { SDL_FreeSurface(surface_); }
  SurfacePicture(const SurfacePicture&) = delete;
  SurfacePicture& operator=(const SurfacePicture&) = delete;
  int Width() const override { return surface_->w; }
  int Height() const override { return surface_->h; }
  const std::string& Name() const override { return name_; }
  SDL_Surface* Surface() const { return surface_; }

 private:
  SDL_Surface* surface_;
  std::string name_;
};

// Takes ownership of `loaded` and frees it whether or not the conversion succeeds. Null stands for
// a failed SDL_image call just before.
Picture FromSurface(SDL_Surface* loaded, const std::string& name, std::string* error) {
  if (!loaded) {
    if (error) *error = IMG_GetError();
    return {};
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    if (error) *error = SDL_GetError();
    return {};
  }
  return std::make_shared<SurfacePicture>(rgba, name);
}

}  // namespace

Picture SurfaceTextures::LoadFile(const std::string& path, std::string* error) {
  return FromSurface(IMG_Load(path.c_str()), path, error);
}

Picture SurfaceTextures::LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                    std::string* error) {
  if (bytes.empty() || bytes.size() > INT_MAX) {
    if (error) *error = "no picture data";
    return {};
  }
  // Bytes in memory came from the network: bounded like the application's downloads.
  std::string why;
  SDL_Surface* s = DecodeDownloadedPicture(std::string(bytes.begin(), bytes.end()), nullptr, &why);
  // Checked here because the decoder gives its own reason; FromSurface would report SDL_image's
  // last error instead.
  if (!s) {
    if (error) *error = why;
    return {};
  }
  return FromSurface(s, name, error);
}

bool SavePicturePng(const Picture& picture, const std::string& path, std::string* error) {
  // The cast gives null both for an empty picture and for a texture of another kind, so one check
  // covers the two.
  const auto* surface = dynamic_cast<const SurfacePicture*>(picture.get());
  if (!surface) {
    if (error) *error = "the picture has no pixels to write";
    return false;
  }
  // Encoded in memory first, so that the file is written whole in one place.
  std::vector<unsigned char> png;
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    if (error) *error = SDL_GetError();
    return false;
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &png;
  // The stream can only be appended to: size and seek report failure and reads give nothing.
  rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
  rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
  rw->read = [](SDL_RWops*, void*, std::size_t, std::size_t) -> std::size_t { return 0; };
  rw->write = [](SDL_RWops* self, const void* data, std::size_t size,
                 std::size_t count) -> std::size_t {
    auto* out = static_cast<std::vector<unsigned char>*>(self->hidden.unknown.data1);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size * count);
    // SDL counts objects here, not bytes: size 4 and count 10 append 40 bytes and return 10.
    return count;
  };
  rw->close = [](SDL_RWops*) -> int { return 0; };
  // The 0 leaves the stream open for SDL_FreeRW below, which runs on success and failure alike.
  const bool encoded = IMG_SavePNG_RW(surface->Surface(), rw, 0) == 0;
  SDL_FreeRW(rw);
  if (!encoded) {
    if (error) *error = IMG_GetError();
    return false;
  }
  // WriteWholeFile stores its reason without a null check, while `error` may be null here.
  std::string why;
  if (!WriteWholeFile(path, png.data(), png.size(), &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

}  // namespace platform

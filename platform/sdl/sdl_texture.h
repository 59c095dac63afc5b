// A picture held as an SDL_Texture of the renderer that made it. Internal to the SDL
// backends (the texture factory in sdl_video.cpp makes them, SdlGui draws them).
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "platform/texture.h"

namespace platform {

class SdlTexture : public Texture {
 public:
  // Takes ownership of `t`.
  SdlTexture(SDL_Texture* t, std::string name, int w, int h)
      : texture_(t), name_(std::move(name)), w_(w), h_(h) {}
  // A picture file decoded on its first draw: start-up reads only its size, and pictures
  // that are never shown cost no memory.
  SdlTexture(SDL_Renderer* renderer, std::string path, int w, int h)
      : renderer_(renderer), name_(std::move(path)), w_(w), h_(h) {}
  ~SdlTexture() override {
    if (texture_) SDL_DestroyTexture(texture_);
  }
  SdlTexture(const SdlTexture&) = delete;
  SdlTexture& operator=(const SdlTexture&) = delete;
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  const std::string& Name() const override { return name_; }
  SDL_Texture* Get() const;  // main thread; null when the file cannot be decoded

 private:
  mutable SDL_Texture* texture_ = nullptr;
  mutable SDL_Renderer* renderer_ = nullptr;  // set while the file is still to be decoded
  std::string name_;
  int w_, h_;
};

}  // namespace platform

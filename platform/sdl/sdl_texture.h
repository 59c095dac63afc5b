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
  ~SdlTexture() override {
    if (texture_) SDL_DestroyTexture(texture_);
  }
  SdlTexture(const SdlTexture&) = delete;
  SdlTexture& operator=(const SdlTexture&) = delete;
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  const std::string& Name() const override { return name_; }
  SDL_Texture* Get() const { return texture_; }

 private:
  SDL_Texture* texture_;
  std::string name_;
  int w_, h_;
};

}  // namespace platform

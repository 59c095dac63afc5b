// A picture held as an SDL_Texture of the renderer that made it, decoded on the picture
// worker. Internal to the SDL backends (the texture factory in sdl_video.cpp makes them,
// SdlGui draws them).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdl/picture_decoder.h"
#include "platform/texture.h"

namespace platform {

// The factory that made a picture: it decodes and uploads pictures when they are drawn.
class PictureMaker {
 public:
  virtual ~PictureMaker() = default;
  // Main thread: makes `job` drawable if it can (it may not be there yet, or never be).
  virtual void Demand(const std::shared_ptr<PictureJob>& job) = 0;
  // Main thread: `job` is drawn in this frame.
  virtual void Drawn(PictureJob& job) = 0;
};

class SdlTexture : public Texture {
 public:
  // `w` and `h` > 0: the size is known before decoding (read from the file's header).
  SdlTexture(PictureMaker* maker, std::shared_ptr<PictureJob> job, std::string name, int w = 0,
             int h = 0)
      : maker_(maker), job_(std::move(job)), name_(std::move(name)), w_(w), h_(h) {}
  // Takes ownership of a texture made already.
  SdlTexture(SDL_Texture* t, std::string name, int w, int h,
             std::shared_ptr<const PictureCoverage> coverage = nullptr)
      : maker_(nullptr),
        job_(std::make_shared<PictureJob>()),
        name_(std::move(name)),
        w_(w),
        h_(h) {
    job_->texture = t;
    job_->width = w;
    job_->height = h;
    job_->coverage = std::move(coverage);
    job_->state.store(PictureJob::Uploaded);
  }
  SdlTexture(const SdlTexture&) = delete;
  SdlTexture& operator=(const SdlTexture&) = delete;
  int Width() const override { return w_ > 0 ? w_ : Settled() ? job_->width : 0; }
  int Height() const override { return h_ > 0 ? h_ : Settled() ? job_->height : 0; }
  const std::string& Name() const override { return name_; }
  bool Settled() const override {
    const int s = job_->state.load(std::memory_order_acquire);
    return s != PictureJob::Queued && s != PictureJob::Decoding;
  }
  bool Damaged() const override {
    return job_->state.load(std::memory_order_acquire) == PictureJob::Failed;
  }
  std::string Why() const override { return Damaged() ? job_->error : std::string(); }
  // Main thread; null while the picture is on its way or when it cannot be decoded. The
  // renderer canvas draws the texture, the CPU canvas the image.
  SDL_Texture* Get() const {
    Resident();
    return job_->texture;
  }
  pixman_image* Image() const {
    Resident();
    return job_->image;
  }
  const std::shared_ptr<PictureJob>& Job() const { return job_; }
  // Where the texture Get() returned is visible; null: anywhere.
  const PictureCoverage* Coverage() const { return job_->coverage.get(); }

 private:
  void Resident() const {
    if (!maker_) return;
    maker_->Drawn(*job_);
    if (!job_->texture && !job_->image) maker_->Demand(job_);
  }
  PictureMaker* maker_;
  std::shared_ptr<PictureJob> job_;
  std::string name_;
  int w_, h_;
};

}  // namespace platform

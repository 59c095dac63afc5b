#include "platform/sdl/sdl_video.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/log.h"
#include "platform/sdl/canvas.h"
#include "platform/sdl/pixman_canvas.h"
#include "platform/sdl/png_writer.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/whole_file.h"

namespace platform {

namespace {

// Texture uploads a frame may spend beyond its first one; the rest wait for the next frame.
constexpr double kUploadBudgetMs = 4;
// A picture from a file that no frame drew or prefetched for this long gives its texture
// back (two seconds at 60 frames a second); the screens prefetch what they may show next,
// so what is given back is what no screen one step away draws.
constexpr std::uint64_t kKeepUnwantedFrames = 120;
constexpr std::uint64_t kSweepFrames = 30;
// Pictures asked for ahead are queued while the decoded copies not yet uploaded stay below
// this, so that a screen's prefetch does not hold many CPU copies at once.
constexpr std::size_t kAheadBytes = 4 << 20;

// The size of a PNG or WebP file from its header, so that decoding can wait for the first
// draw.
bool ReadPictureSize(const std::string& path, int* w, int* h) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return false;
  unsigned char b[30];
  const std::size_t n = SDL_RWread(rw, b, 1, sizeof b);
  const bool png = n >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
  const bool webp = n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
  const bool ok = (png || webp) && PictureHeaderSize(b, n, w, h);
  SDL_RWclose(rw);
  return ok && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384;
}

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

struct SdlVideo::GlSync {
  PFNGLFENCESYNCPROC fence_sync = nullptr;
  PFNGLCLIENTWAITSYNCPROC client_wait = nullptr;
  PFNGLDELETESYNCPROC delete_sync = nullptr;
  void (*finish)() = nullptr;
};

struct SdlVideo::TextureFactory : Textures, PictureMaker {
  Canvas* canvas = nullptr;
  // Headless runs without pacing wait for a picture at the frame that draws it, so that
  // every run draws the same frames; elsewhere pictures appear when they are ready.
  bool wait = true;
  PictureArrivals* arrivals = nullptr;
  PictureDecoder decoder;    // the application's own pictures
  PictureDecoder downloads;  // pictures from the network, bounded in their work
  std::vector<std::shared_ptr<PictureJob>> to_upload;
  std::vector<std::weak_ptr<PictureJob>> from_files;  // the pictures that can be decoded again
  // Every picture made here, and the bytes of those from memory where they are kept.
  std::vector<std::weak_ptr<PictureJob>> made;
  bool keep_bytes = false;
  std::unordered_map<const PictureJob*, std::string> kept_bytes;
  double upload_ms = 0;
  int uploads = 0;
  std::uint64_t frame = 1;
  PictureStats stats;

  ~TextureFactory() override {
    Log::Debug("pictures from files: " + std::to_string(stats.uploads) + " uploads, " +
               std::to_string(stats.evictions) + " given back, " +
               std::to_string(stats.unforeseen) + " drawn after the first frame unasked" +
               (first_unforeseen.empty() ? "" : " (first: " + first_unforeseen + ")") + ", " +
               std::to_string(stats.waiting) + " frames drew one still on its way");
  }

  void Made(const std::shared_ptr<PictureJob>& job) {
    made.push_back(job);
    if (keep_bytes) kept_bytes[job.get()] = job->bytes;
  }

  // The textures die with the renderer; every picture that can be made again goes back to
  // its source.
  void ForgetTextures() {
    std::size_t live = 0;
    for (auto& weak : made) {
      const std::shared_ptr<PictureJob> job = weak.lock();
      if (!job) continue;
      made[live++] = weak;
      if (job->texture) SDL_DestroyTexture(job->texture);
      job->texture = nullptr;
      job->urgent = job->ahead = false;
      Unreserve(*job);
      const int state = job->state.load(std::memory_order_acquire);
      if (state != PictureJob::Uploaded) continue;
      const auto bytes = kept_bytes.find(job.get());
      if (bytes != kept_bytes.end()) job->bytes = bytes->second;
      if (job->path.empty() && bytes == kept_bytes.end()) continue;
      job->state.store(PictureJob::Evicted, std::memory_order_release);
    }
    made.resize(live);
  }

  void Want(PictureJob& job) const {
    if (job.wanted == frame) return;
    job.earlier = job.wanted;
    job.wanted = frame;
  }

  // A draw that no earlier frame prefetched or drew within the keeping time is one the
  // screens did not foresee: where frames do not wait, it shows the picture late.
  void Drawn(PictureJob& job) override {
    Want(job);
    if (job.path.empty() || frame <= 2 || job.unforeseen == frame) return;
    if (job.earlier != 0 && frame - job.earlier <= kKeepUnwantedFrames) return;
    job.unforeseen = frame;
    if (stats.unforeseen++ == 0) first_unforeseen = job.name;
  }
  std::string first_unforeseen;

  std::shared_ptr<PictureJob> NewJob() const {
    auto job = std::make_shared<PictureJob>();
    job->prepare = canvas->Preparation();
    return job;
  }

  Picture LoadFile(const std::string& path, std::string* error) override {
    auto job = NewJob();
    job->name = job->path = path;
    made.push_back(job);
    int w = 0, h = 0;
    if (ReadPictureSize(path, &w, &h)) {
      // Decoded when a screen prefetches or draws it.
      from_files.push_back(job);
      return std::make_shared<SdlTexture>(this, std::move(job), path, w, h);
    }
    if (arrivals && arrivals->Coming(path, &w, &h)) {
      job->coming = true;
      from_files.push_back(job);
      return std::make_shared<SdlTexture>(this, std::move(job), path, w, h);
    }
    return DecodeNow(std::move(job), error);
  }

  // Whether the file of a picture on its way is there now; a frame asking brings it sooner.
  bool Arrived(PictureJob& job, bool now) {
    if (!job.coming) return true;
    if (!arrivals->Want(job.path, now)) return false;
    job.coming = false;
    job.arrived = frame;
    return true;
  }

  Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                     std::string* error) override {
    auto job = NewJob();
    job->name = name;
    job->bytes.assign(bytes.begin(), bytes.end());
    job->downloaded = true;
    Made(job);
    return DecodeNow(std::move(job), error);
  }

  Picture DecodeMemory(const std::string& name, std::string bytes, int cover_w,
                       int cover_h) override {
    auto job = NewJob();
    job->name = name;
    job->bytes = std::move(bytes);
    job->cover_w = std::max(0, cover_w);
    job->cover_h = std::max(0, cover_h);
    job->downloaded = true;
    job->urgent = true;
    Made(job);
    downloads.Enqueue(job, true);
    if (wait) downloads.Finish(job);
    return std::make_shared<SdlTexture>(this, std::move(job), name);
  }

  void Prefetch(const Picture& picture) override {
    const auto* t = dynamic_cast<const SdlTexture*>(picture.get());
    if (!t) return;
    PictureJob& job = *t->Job();
    Want(job);
    if (!Arrived(job, false)) return;
    // Runs that wait for pictures decode nothing ahead, so that they draw the same frames.
    if (wait || job.path.empty() || job.texture || job.image || job.urgent || job.ahead ||
        ahead_bytes >= kAheadBytes)
      return;
    if (!Requeue(job)) return;
    job.ahead = true;
    job.reserved = static_cast<std::size_t>(t->Width()) * static_cast<std::size_t>(t->Height()) * 4;
    ahead_bytes += job.reserved;
    decoder.Enqueue(t->Job(), false);
  }
  std::size_t ahead_bytes = 0;  // of the pictures asked for ahead and not yet uploaded
  std::uint64_t waiting_frame = 0;

  void Unreserve(PictureJob& job) {
    ahead_bytes -= job.reserved;
    job.reserved = 0;
  }

  // An evicted picture starts again from its file; false when it is not waiting to start.
  static bool Requeue(PictureJob& job) {
    if (job.state.load(std::memory_order_acquire) == PictureJob::Evicted)
      job.state.store(PictureJob::Queued, std::memory_order_release);
    return job.state.load(std::memory_order_acquire) == PictureJob::Queued;
  }

  Picture DecodeNow(std::shared_ptr<PictureJob> job, std::string* error) {
    PictureDecoder::Decode(*job);
    if (!canvas->Upload(*job)) {
      if (error) *error = job->error;
      return {};
    }
    const int w = job->width, h = job->height;
    const std::string name = job->name;
    return std::make_shared<SdlTexture>(this, std::move(job), name, w, h);
  }

  PictureDecoder& DecoderOf(const PictureJob& job) { return job.downloaded ? downloads : decoder; }

  void Demand(const std::shared_ptr<PictureJob>& job) override {
    if (!Arrived(*job, true)) {
      if (waiting_frame != frame) {
        waiting_frame = frame;
        ++stats.waiting;
      }
      return;
    }
    Requeue(*job);
    if (job->arrived == frame) {
      // Every picture of this frame that has just arrived shows in this frame's redraw.
      DecoderOf(*job).Finish(job);
      Upload(*job);
      return;
    }
    if (!job->urgent && !wait) {
      job->urgent = true;
      DecoderOf(*job).Enqueue(job, true);  // the worker skips it when it was decoded meanwhile
    }
    if (wait) DecoderOf(*job).Finish(job);
    if (wait || uploads == 0 || upload_ms < kUploadBudgetMs) Upload(*job);
    if (!job->texture && !job->image && !job->path.empty() && waiting_frame != frame &&
        job->state.load(std::memory_order_acquire) != PictureJob::Failed) {
      waiting_frame = frame;
      ++stats.waiting;
    }
  }

  void Upload(PictureJob& job) {
    const int state = job.state.load(std::memory_order_acquire);
    // Pictures from memory are reported by whoever asked for them.
    if (state == PictureJob::Failed && !job.path.empty() && !job.error.empty()) {
      Log::Warning("cannot decode picture " + job.name + ": " + job.error);
      job.error.clear();  // one line per picture
    }
    if (state != PictureJob::Decoded) {
      if (state != PictureJob::Queued && state != PictureJob::Decoding) Unreserve(job);
      return;
    }
    Unreserve(job);
    const auto start = std::chrono::steady_clock::now();
    if (canvas->Upload(job)) {
      ++stats.uploads;
      freed = true;  // the decoded copy
    }
    upload_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++uploads;
  }

  // Gives back the textures of pictures from files that nothing wanted for a while.
  void Evict() {
    std::size_t live = 0;
    stats.resident = 0;
    stats.resident_bytes = 0;
    ahead_bytes = 0;  // counted anew, so that a picture dropped while queued frees its share
    for (auto& weak : from_files) {
      const std::shared_ptr<PictureJob> job = weak.lock();
      if (!job) continue;
      from_files[live++] = weak;
      ahead_bytes += job->reserved;
      if (!job->texture && !job->image) continue;
      if (frame - job->wanted > kKeepUnwantedFrames) {
        canvas->Evict(*job);
        job->urgent = job->ahead = false;
        job->state.store(PictureJob::Evicted, std::memory_order_release);
        ++stats.evictions;
        freed = true;
        continue;
      }
      ++stats.resident;
      stats.resident_bytes +=
          static_cast<std::size_t>(job->width) * static_cast<std::size_t>(job->height) * 4;
    }
    from_files.resize(live);
    live = 0;
    for (auto& weak : made) {
      if (!weak.expired()) {
        made[live++] = weak;
      }
    }
    made.resize(live);
    if (!kept_bytes.empty()) {
      std::unordered_map<const PictureJob*, std::string> still;
      for (auto& weak : made)
        if (const auto job = weak.lock(); job) {
          const auto it = kept_bytes.find(job.get());
          if (it != kept_bytes.end()) still.emplace(job.get(), std::move(it->second));
        }
      kept_bytes.swap(still);
    }
    // Freed pixels go back to the system rather than wait in the allocator's free lists
    // (decoded copies come from the worker's own arena).
    if (freed) ReleaseFreedMemory();
    freed = false;
  }
  bool freed = false;

  // What the worker finished becomes textures, as far as the budget goes; at the start of
  // a frame (`next`) the frame count moves on, presented or not.
  void EndFrame(bool next) {
    for (PictureDecoder* d : {&decoder, &downloads}) {
      for (auto& job : d->TakeFinished()) {
        job->ahead = false;
        if (job.use_count() > 1)
          to_upload.push_back(std::move(job));
        else
          Unreserve(*job);
      }
    }
    std::size_t k = 0;
    for (; k < to_upload.size(); ++k) {
      if (uploads > 0 && upload_ms >= kUploadBudgetMs) break;
      // A picture nobody holds any more is dropped rather than uploaded.
      if (to_upload[k].use_count() > 1)
        Upload(*to_upload[k]);
      else
        Unreserve(*to_upload[k]);
    }
    to_upload.erase(to_upload.begin(), to_upload.begin() + static_cast<std::ptrdiff_t>(k));
    upload_ms = 0;
    uploads = 0;
    if (next && ++frame % kSweepFrames == 0) Evict();
  }
};

bool SdlDisplayAvailable(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    return false;
  }
  if (SDL_GetNumVideoDisplays() < 1) {
    if (why) *why = "no video display";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  return true;
}

std::vector<WindowRect> SdlUsableDisplays() {
  std::vector<WindowRect> out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(i, &r) == 0) out.push_back({r.x, r.y, r.w, r.h});
  }
  return out;
}

namespace {

SDL_Renderer* MakeRenderer(SDL_Window* win, std::string* error) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  SDL_Renderer* r =
      SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!r) {
    Log::Warning(std::string("OpenGL renderer unavailable (") + SDL_GetError() +
                 "); using the software renderer");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!r) {
    *error = std::string("cannot create renderer: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  return r;
}

}  // namespace

std::unique_ptr<SdlVideo> SdlVideo::Create(bool headless, const WindowPlace& place,
                                           std::string* error,
                                           std::unique_ptr<PixmanCanvas> cpu_canvas) {
  const int width = place.w, height = place.h;
  const int x = place.centred ? SDL_WINDOWPOS_CENTERED : place.x;
  const int y = place.centred ? SDL_WINDOWPOS_CENTERED : place.y;
  const bool cpu = cpu_canvas != nullptr;
  if (headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // Else SDL shows the window surface through a GL texture, which loads the driver after all.
  if (cpu) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("cannot start video: ") + SDL_GetError();
    return nullptr;
  }
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  std::unique_ptr<SdlVideo> v(new SdlVideo());
  v->headless_ = headless;
  Uint32 flags = (cpu ? 0u : static_cast<Uint32>(SDL_WINDOW_OPENGL)) |
                 (headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE);
  SDL_Window* win = SDL_CreateWindow("Veltrano", x, y, width, height, flags);
  if (!win && !cpu) {
    // Without GL, a plain window for the software renderer.
    flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
    win = SDL_CreateWindow("Veltrano", x, y, width, height, flags);
  }
  if (!win) {
    *error = std::string("cannot create window: ") + SDL_GetError();
    return nullptr;
  }
  v->window_ = win;
  v->textures_ = std::make_unique<TextureFactory>();
  v->textures_->wait = headless;
  if (cpu) {
    if (!SDL_GetWindowSurface(win)) {
      *error = std::string("the window has no surface to compose into: ") + SDL_GetError();
      return nullptr;
    }
    v->pixman_ = cpu_canvas.get();
    v->canvas_ = std::move(cpu_canvas);
    v->renderer_name_ = "pixman";
  } else {
    SDL_Renderer* r = MakeRenderer(win, error);
    if (!r) return nullptr;
    v->renderer_ = r;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) == 0) v->renderer_name_ = info.name;
    v->canvas_ = MakeRendererCanvas(r);
  }
  v->textures_->canvas = v->canvas_.get();
  v->SetSceneShape(width, height);
  return v;
}

void SdlVideo::SetSceneShape(int shape_w, int shape_h) {
  if (shape_w <= 0 || shape_h <= 0) return;
  shape_w_ = shape_w;
  shape_h_ = shape_h;
  UpdateScene();
}

void SdlVideo::UpdateScene() {
  int ow = 0, oh = 0, ww = 0, wh = 0;
  auto* win = static_cast<SDL_Window*>(window_);
  SDL_Surface* surface = pixman_ ? SDL_GetWindowSurface(win) : nullptr;
  if (pixman_) {
    ow = surface ? surface->w : 0;
    oh = surface ? surface->h : 0;
  } else {
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  }
  SDL_GetWindowSize(win, &ww, &wh);
  pointer_scale_x_ = ww > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1;
  pointer_scale_y_ = wh > 0 ? static_cast<float>(oh) / static_cast<float>(wh) : 1;
  scene_ = FitShape(ow, oh, shape_w_, shape_h_);
  const SDL_Rect viewport{scene_.x, scene_.y, scene_.w, scene_.h};
  if (pixman_) {
    if (!pixman_->SetOutput(surface, viewport))
      Log::Error(std::string("cannot compose into the window surface: ") +
                 (surface ? SDL_GetPixelFormatName(surface->format->format) : SDL_GetError()));
  } else {
    SDL_RenderSetViewport(renderer_, &viewport);
  }
}

WindowRect SdlVideo::WindowGeometry() const {
  WindowRect r;
  auto* win = static_cast<SDL_Window*>(window_);
  SDL_GetWindowPosition(win, &r.x, &r.y);
  SDL_GetWindowSize(win, &r.w, &r.h);
  // A window is asked for where its frame begins, and its position is that of its inside:
  // without the frame taken off, each start would open one title bar lower.
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(win, &top, &left, nullptr, nullptr) == 0) {
    r.x -= left;
    r.y -= top;
  }
  return r;
}

void SdlVideo::SetIcon(const std::string& png_path) {
  SDL_Surface* icon = IMG_Load(png_path.c_str());
  if (!icon) return;
  SDL_SetWindowIcon(static_cast<SDL_Window*>(window_), icon);
  SDL_FreeSurface(icon);
}

SdlVideo::~SdlVideo() {
  textures_.reset();
  canvas_.reset();
  if (frame_fence_ && gl_sync_ && gl_sync_->delete_sync)
    gl_sync_->delete_sync(static_cast<GLsync>(frame_fence_));
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  IMG_Quit();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int SdlVideo::Width() const {
  return scene_.w;
}

int SdlVideo::Height() const {
  return scene_.h;
}

Textures& SdlVideo::GetTextures() {
  return *textures_;
}

namespace {
void Deliver(std::vector<InputEvent>* input, InputEvent&& e) {
  if (input) input->push_back(std::move(e));
}
}  // namespace

std::vector<WindowEvent> SdlVideo::Poll(std::vector<InputEvent>* input) {
  textures_->EndFrame(true);
  std::vector<WindowEvent> out;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    WindowEvent w;
    InputEvent in;
    switch (e.type) {
      case SDL_QUIT:
        w.type = WindowEvent::Type::Quit;
        out.push_back(w);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button != SDL_BUTTON_LEFT) break;
        in.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::PointerDown
                                                : InputEvent::Type::PointerUp;
        in.x = static_cast<float>(e.button.x) * pointer_scale_x_ - static_cast<float>(scene_.x);
        in.y = static_cast<float>(e.button.y) * pointer_scale_y_ - static_cast<float>(scene_.y);
        Deliver(input, std::move(in));
        break;
      case SDL_MOUSEMOTION:
        in.type = InputEvent::Type::PointerMove;
        in.x = static_cast<float>(e.motion.x) * pointer_scale_x_ - static_cast<float>(scene_.x);
        in.y = static_cast<float>(e.motion.y) * pointer_scale_y_ - static_cast<float>(scene_.y);
        Deliver(input, std::move(in));
        break;
      case SDL_TEXTINPUT:
        in.type = InputEvent::Type::Text;
        in.text = e.text.text;
        Deliver(input, std::move(in));
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        in.type = InputEvent::Type::Key;
        in.repeat = e.key.repeat != 0;  // the browser's auto-repeat comes flagged too
        if (k == SDLK_ESCAPE || k == SDLK_AC_BACK)
          in.key = Key::Escape;
        else if (k == SDLK_LEFT)
          in.key = Key::Left;
        else if (k == SDLK_RIGHT)
          in.key = Key::Right;
        else if (k == SDLK_SPACE)
          in.key = Key::Space;
        else if (k == SDLK_PLUS || k == SDLK_KP_PLUS ||
                 (k == SDLK_EQUALS && (e.key.keysym.mod & KMOD_SHIFT)))
          in.key = Key::Plus;
        else if (k == SDLK_MINUS || k == SDLK_KP_MINUS)
          in.key = Key::Minus;
        else if (k == SDLK_UP)
          in.key = Key::Up;
        else if (k == SDLK_DOWN)
          in.key = Key::Down;
        else {
          using KC = GuiInput::KeyCode;
          if (k == SDLK_BACKSPACE)
            in.code = KC::Backspace;
          else if (k == SDLK_DELETE)
            in.code = KC::Delete;
          else if (k == SDLK_HOME)
            in.code = KC::Home;
          else if (k == SDLK_END)
            in.code = KC::End;
          else if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
            in.code = KC::Return;
          else if (k == SDLK_TAB)
            in.code = KC::Tab;
          else if (k == SDLK_v && (e.key.keysym.mod & KMOD_CTRL)) {
            in.code = KC::Paste;
            if (char* clip = SDL_GetClipboardText()) {
              in.text = clip;
              SDL_free(clip);
            }
          } else {
            break;
          }
        }
        // The arrows also move a text caret.
        Deliver(input, std::move(in));
        break;
      }
      case SDL_MOUSEWHEEL: {
        // Wheel down (toward the user) is a negative y, unless the system flips it.
        float steps = static_cast<float>(e.wheel.y);
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
        if (steps == 0) break;
        in.type = InputEvent::Type::Wheel;
        in.wheel = -steps;
        Deliver(input, std::move(in));
        break;
      }
      case SDL_AUDIODEVICEADDED:
      case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture) break;
        w.type = e.type == SDL_AUDIODEVICEADDED ? WindowEvent::Type::AudioAdded
                                                : WindowEvent::Type::AudioRemoved;
        w.device = e.adevice.which;
        out.push_back(w);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          UpdateScene();
          w.type = WindowEvent::Type::Resized;
          out.push_back(w);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED ||
                   e.window.event == SDL_WINDOWEVENT_SHOWN) {
          w.type = WindowEvent::Type::Exposed;
          out.push_back(w);
        }
        break;
      default:
        break;
    }
  }
  return out;
}

void SdlVideo::Clear(const Color& c) {
  auto byte = [](float f) {
    return static_cast<Uint8>(f <= 0 ? 0 : f >= 1 ? 255 : f * 255 + 0.5f);
  };
  if (pixman_) UpdateScene();  // the surface may have been made anew
  canvas_->Clear({byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
}

void SdlVideo::SetWaitForPictures(bool wait) {
  textures_->wait = wait;
}

void SdlVideo::SetPictureArrivals(PictureArrivals* arrivals) {
  textures_->arrivals = arrivals;
}

PictureStats SdlVideo::Pictures() const {
  return textures_->stats;
}

void SdlVideo::KeepPictureBytes(bool keep) {
  textures_->keep_bytes = keep;
}

bool SdlVideo::RestoreRenderer(std::string* error) {
  textures_->ForgetTextures();
  canvas_.reset();  // what it holds goes with the renderer
  SDL_DestroyRenderer(renderer_);
  renderer_ = MakeRenderer(static_cast<SDL_Window*>(window_), error);
  // A canvas on no renderer draws nothing rather than anywhere.
  canvas_ = MakeRendererCanvas(renderer_);
  textures_->canvas = canvas_.get();
  if (!renderer_) return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) renderer_name_ = info.name;
  UpdateScene();
  return true;
}

void SdlVideo::Present() {
  textures_->EndFrame(false);
  if (pixman_) {
    SDL_UpdateWindowSurface(static_cast<SDL_Window*>(window_));
    return;
  }
  SDL_RenderPresent(renderer_);
  if (renderer_name_ == "opengl") BoundFramesInFlight();
}

// Nothing waits for an offscreen surface's swap, so an unpaced run would queue frame after
// frame in the GL driver (memory grows with every one); a window's swap may queue a few.
// Each frame waits until the one before it is drawn, so the driver holds one at most.
void SdlVideo::BoundFramesInFlight() {
  if (!gl_sync_) {
    gl_sync_ = std::make_unique<GlSync>();
    gl_sync_->fence_sync =
        reinterpret_cast<PFNGLFENCESYNCPROC>(SDL_GL_GetProcAddress("glFenceSync"));
    gl_sync_->client_wait =
        reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(SDL_GL_GetProcAddress("glClientWaitSync"));
    gl_sync_->delete_sync =
        reinterpret_cast<PFNGLDELETESYNCPROC>(SDL_GL_GetProcAddress("glDeleteSync"));
    gl_sync_->finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
  }
  const auto fence_sync = gl_sync_->fence_sync;
  const auto client_wait = gl_sync_->client_wait;
  const auto delete_sync = gl_sync_->delete_sync;
  const auto finish = gl_sync_->finish;
  if (!fence_sync || !client_wait || !delete_sync) {
    if (finish) finish();
    return;
  }
  auto* last = static_cast<GLsync>(frame_fence_);
  frame_fence_ = fence_sync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (last) {
    constexpr GLuint64 kSecond = 1000000000;
    client_wait(last, GL_SYNC_FLUSH_COMMANDS_BIT, kSecond);
    delete_sync(last);
  }
}

bool SdlVideo::Drawable() const {
  if (headless_) return true;
  const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window_));
  return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

bool SdlVideo::SavePNG(const std::string& path, std::string* error) {
  const int w = Width(), h = Height();
  std::vector<unsigned char> png;
  bool ok = false;
  int pitch = 0;
  Uint32 format = 0;
  // The CPU canvas's scene is encoded where it was drawn; GL's is read back first.
  if (const std::uint8_t* scene = pixman_ ? pixman_->ScenePixels(&pitch, &format) : nullptr) {
    const bool bgr = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    ok = EncodePng(scene, w, h, pitch, bgr ? PngChannels{2, 1, 0} : PngChannels{0, 1, 2}, &png,
                   error);
  } else if (pixman_) {
    *error = "nothing drawn yet";
  } else {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) {
      *error = SDL_GetError();
      return false;
    }
    ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, s->pixels, s->pitch) ==
         0;
    if (!ok) *error = SDL_GetError();
    // Encoded in memory first: the file is then written, and checked, in one place.
    if (ok)
      ok = EncodePng(static_cast<const std::uint8_t*>(s->pixels), w, h, s->pitch, {}, &png, error);
    SDL_FreeSurface(s);
  }
  if (ok) ok = WriteWholeFile(path, png.data(), png.size(), error);
  return ok;
}

void SdlVideo::Raise() {
  if (headless_) return;
  auto* win = static_cast<SDL_Window*>(window_);
  if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(win);
  SDL_RaiseWindow(win);
}

void SdlVideo::SetNeverSleep(bool never) {
  if (never)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

}  // namespace platform

// Decodes PNG and JPEG pictures on a worker thread, so that no frame pays for a decode;
// the main thread only uploads the result as a texture and frees the CPU copy. Internal
// to the SDL backends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;
union pixman_image;

namespace platform {

// Which square cells of a picture hold a texel that is not fully transparent, so that a draw
// can leave out the parts of its rect that would blend nothing.
struct PictureCoverage {
  static constexpr int kCell = 8;  // texels on a side
  int width = 0, height = 0;       // the picture's, in texels
  int cols = 0, rows = 0;
  std::vector<std::uint32_t> sums;  // visible cells above and left of each corner, (cols + 1) wide

  // Whether a texel in columns [x0, x1) and rows [y0, y1) (clamped to the picture) is visible.
  bool Any(int x0, int y0, int x1, int y1) const;
};

// The coverage of a 32-bit picture with an alpha channel; null when there is nothing to gain
// (no alpha, or nearly every cell visible).
std::shared_ptr<const PictureCoverage> CoverageOf(SDL_Surface* s);

// One picture on its way from bytes (or a file) to a texture. A picture from a file
// may give its texture back (Evicted) and go round again from Queued.
struct PictureJob {
  enum State : int { Queued, Decoding, Decoded, Uploaded, Failed, Evicted };

  PictureJob() = default;
  PictureJob(const PictureJob&) = delete;
  PictureJob& operator=(const PictureJob&) = delete;
  ~PictureJob();  // on the main thread once a texture exists

  // Input, fixed before the job is queued.
  std::string name;              // file path or address, for diagnostics
  std::string path;              // read from this file when `bytes` is empty
  std::string bytes;             // released once decoded
  int cover_w = 0, cover_h = 0;  // > 0: decoded already cropped and scaled to cover this size
  // Turns the decoded surface into the one the canvas draws from (takes it; null: failed).
  SDL_Surface* (*prepare)(SDL_Surface*) = nullptr;
  bool downloaded = false;  // from the network: decoded within a bound on its work
  bool coming = false;      // its file is not there yet (PictureArrivals)

  std::atomic<int> state{Queued};
  // Written by whoever decodes, before `state` becomes Decoded or Failed.
  SDL_Surface* surface = nullptr;
  std::string error;
  int width = 0, height = 0;  // the picture's size as drawn, known once decoded
  std::shared_ptr<const PictureCoverage> coverage;  // with the surface; null: all of it
  bool prepared = false;                            // `prepare` ran on the surface
  // Main thread only. What a canvas draws from: one of them once uploaded.
  SDL_Texture* texture = nullptr;
  pixman_image* image = nullptr;
  void (*free_image)(pixman_image*) = nullptr;
  bool urgent = false;           // queued as wanted on screen
  bool ahead = false;            // queued to be decoded before it is drawn
  std::uint64_t wanted = 0;      // the last frame that drew or prefetched it
  std::uint64_t earlier = 0;     // the frame before that one
  std::uint64_t unforeseen = 0;  // the last frame that drew it without asking ahead
  std::uint64_t arrived = 0;     // the frame its file arrived in
  std::size_t reserved = 0;      // its share of the bytes decoded ahead and not yet uploaded
};

// Reads the size from a PNG, JPEG or WebP header; false for anything else.
bool PictureHeaderSize(const std::uint8_t* data, std::size_t size, int* w, int* h);
// Whether the bytes are a PNG, JPEG or WebP of a size worth decoding, and which (`type`, as
// SDL_image names it: "PNG", "JPG", "WEBP"); else why not.
bool CheckPictureHeader(const std::uint8_t* data, std::size_t size, const char** type,
                        std::string* error);

// One worker and its queues. The pictures of the application and the downloaded ones have
// a decoder each, so that no download delays what the interface shows.
class PictureDecoder {
 public:
  PictureDecoder();
  // Stops the worker, ending a downloaded picture's decode in progress; queued jobs stay
  // undecoded.
  ~PictureDecoder();
  PictureDecoder(const PictureDecoder&) = delete;
  PictureDecoder& operator=(const PictureDecoder&) = delete;

  // `urgent` jobs (pictures on screen) go before the ones decoded ahead.
  void Enqueue(const std::shared_ptr<PictureJob>& job, bool urgent);
  // Main thread: decodes `job` here if nobody has started it, else waits for the worker.
  void Finish(const std::shared_ptr<PictureJob>& job);
  // Main thread: the jobs the worker finished since the last call.
  std::vector<std::shared_ptr<PictureJob>> TakeFinished();

  // Decodes on the calling thread; sets surface, width, height or error, then the state.
  // A downloaded picture's decode ends early once `stop` becomes true.
  static void Decode(PictureJob& job, const std::atomic<bool>* stop = nullptr);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_, settled_;
  std::deque<std::weak_ptr<PictureJob>> urgent_, ahead_;
  std::vector<std::shared_ptr<PictureJob>> finished_;
  bool stop_ = false;
  std::atomic<bool> abandon_{false};
  std::thread worker_;
};

// Makes the texture of a decoded job and frees its CPU copy; main thread.
bool UploadPicture(SDL_Renderer* renderer, PictureJob& job);

}  // namespace platform

// Downloaded pictures inside every size check yet costly to decode are refused within the
// decode budget; ordinary ones still decode.
#include "platform/sdl/bounded_picture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "hostile_pictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::GreyPng;
using testing_support::RepeatedScanJpeg;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

SDL_Surface* Decode(const std::string& bytes, std::string* error,
                    const std::atomic<bool>* stop = nullptr) {
  return platform::DecodeDownloadedPicture(bytes, stop, error);
}

TEST(BoundedPicture, CountsTheScansOfAJpeg) {
  const std::string jpeg = RepeatedScanJpeg(64, 64, 0);
  const auto* d = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  const int scans = platform::JpegScanCount(d, jpeg.size());
  EXPECT_GE(scans, 2);  // a simple progression has several
  EXPECT_LE(scans, 12);
  const std::string more = RepeatedScanJpeg(64, 64, 2 * jpeg.size());
  EXPECT_GT(
      platform::JpegScanCount(reinterpret_cast<const std::uint8_t*>(more.data()), more.size()),
      scans);
  EXPECT_EQ(platform::JpegScanCount(reinterpret_cast<const std::uint8_t*>("\x89PNG"), 4), -1);
}

TEST(BoundedPicture, OrdinaryPicturesDecode) {
  for (const std::string& bytes : {GreyPng(2048, 2048), RepeatedScanJpeg(1024, 768, 0)}) {
    std::string error;
    SDL_Surface* s = Decode(bytes, &error);
    ASSERT_NE(s, nullptr) << error;
    EXPECT_GE(s->w, 1024);
    SDL_FreeSurface(s);
  }
}

// Each costs a decoder seconds of CPU: the first two 55 s and 14 s unbounded on the machine
// where they were found, the chunk claiming more than its file over a second past the
// budget, which could only end its input. Refused, they cost at most the budget.
TEST(BoundedPicture, CostlyPicturesAreRefusedWithinTheBudget) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"a JPEG whose last scan is repeated", RepeatedScanJpeg(2048, 2048, 7800000), "scans"},
      {"a PNG with 6 MiB of extra compressed data", GreyPng(2048, 2048, 6), "inflates"},
      {"a PNG chunk claiming 1.5 GB in 3 KB",
       GreyPng(64, 64).substr(0, 33) + std::string(3000, 'Z'),
       "claims more bytes than the file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 8u << 20);
    std::string error;
    const auto start = Clock::now();
    SDL_Surface* s = Decode(c.bytes, &error);
    const double took = Seconds(start);
    EXPECT_EQ(s, nullptr);
    if (s) SDL_FreeSurface(s);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // A stall guard: the budget is CPU time, the wall clock of a loaded machine runs on.
    EXPECT_LT(took, 6 * platform::DownloadedPictureBudgetMs() / 1000 + 1) << took << " s";
  }
}

TEST(BoundedPicture, AStopEndsADecodeAtOnce) {
  std::atomic<bool> stop{true};
  std::string error;
  EXPECT_EQ(Decode(GreyPng(2048, 2048), &error, &stop), nullptr);
  EXPECT_EQ(error, "decoding stopped");
}

}  // namespace

// Decoding a picture that came from the network, with a bound on its work and not only on
// its size: a few MB of repeated JPEG scans or extra compressed PNG data can keep a
// decoder busy for a minute. Internal to the SDL backends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Surface;

namespace platform {

// The CPU time one downloaded picture may take to decode, in ms (more under the sanitizers).
double DownloadedPictureBudgetMs();

// The scans of a JPEG (its start-of-scan markers, read through the segment structure);
// -1 for bytes that are no JPEG.
int JpegScanCount(const std::uint8_t* data, std::size_t size);

// Whether the image data of a PNG inflates to at most `limit` bytes; the work stops there.
bool PngInflatesWithin(const std::uint8_t* data, std::size_t size, long long limit,
                       std::string* why);

// Decodes `bytes` as a PNG or JPEG within DownloadedPictureBudgetMs() of the calling
// thread's CPU time, at most 64 JPEG scans and no more compressed PNG data than its
// picture holds; stops at once when `stop` becomes true.
// Null with `error` set when the picture is beyond a bound or damaged.
SDL_Surface* DecodeDownloadedPicture(const std::string& bytes, const std::atomic<bool>* stop,
                                     std::string* error);

}  // namespace platform

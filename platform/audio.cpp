/*
 * Copies interleaved samples into and out of a clip's buffer; a range that does not fit whole is
 * refused and nothing is copied.
 */
#include "platform/audio.h"

#include <algorithm>

namespace platform {

bool AudioClip::GetData(float* out, std::size_t count, int offset) const {
  if (offset < 0 || (count > 0 && !out)) return false;
  // The offset counts frames, while count is in samples: offset 3 of a stereo clip starts at
  // sample 6.
  const std::size_t start = static_cast<std::size_t>(offset) * static_cast<std::size_t>(channels_);
  if (start > data_.size() || count > data_.size() - start) return false;
  std::copy_n(data_.data() + start, count, out);
  return true;
}

bool AudioClip::SetData(const float* in, std::size_t count, int offset) {
  if (offset < 0 || (count > 0 && !in)) return false;
  const std::size_t start = static_cast<std::size_t>(offset) * static_cast<std::size_t>(channels_);
  if (start > data_.size() || count > data_.size() - start) return false;
  std::copy_n(in, count, data_.data() + start);
  return true;
}

}  // namespace platform

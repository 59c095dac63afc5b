/*
 * Settles a request whose body is held in memory: records failures as flags, an error text and a
 * debug line, and decodes the body as a picture on demand.
 */
#include "platform/backend/buffered_request.h"

#include <cstdint>
#include <vector>

#include "platform/log.h"

namespace platform {

Picture BufferedRequest::GetTexture() {
  if (!done_ || network_error_ || http_error_ || !textures_) return {};
  if (decoded_) return picture_;
  // Set before decoding, so a body that is no picture is tried and logged only once.
  decoded_ = true;
  // Decoded off the frame: the caller waits for it to settle.
  picture_ = textures_->DecodeMemory(url_, body_, 0, 0);
  if (!picture_) Log::Debug("http: GET " + LoggableURL(url_) + " is not a picture");
  return picture_;
}

void BufferedRequest::Fail(const std::string& why) {
  done_ = true;
  network_error_ = true;
  error_ = why;
  Log::Debug("http: GET " + LoggableURL(url_) + " failed: " + why);
}

void BufferedRequest::TooLarge() {
  done_ = true;
  network_error_ = too_big_ = true;
  // The partial body is dropped, so Text() is empty after this failure.
  body_ = std::string();
  error_ = "response body larger than " + ByteSize(max_body_);
  Log::Debug("http: GET " + LoggableURL(url_) + ": " + error_ + "; transfer ended");
}

void BufferedRequest::LogFailure() const {
  if (!error_.empty()) Log::Debug("http: GET " + LoggableURL(url_) + " failed: " + error_);
}

std::string ByteSize(std::size_t bytes) {
  // 1048576 gives "1 MiB", 1048577 gives "1048577 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace platform

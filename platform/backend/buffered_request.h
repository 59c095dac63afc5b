// What an HTTP backend's request holds while its body arrives whole into memory: the
// state the callers read, the picture decoded from the body on first ask, and the
// failures as each backend reports them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/http.h"
#include "platform/texture.h"

namespace platform {

class BufferedRequest : public HttpRequest {
 public:
  BufferedRequest(std::string url, Textures* textures, std::size_t max_body)
      : url_(std::move(url)), textures_(textures), max_body_(max_body) {}

  bool IsDone() const override { return done_; }
  bool IsNetworkError() const override { return network_error_; }
  bool IsHttpError() const override { return http_error_; }
  long ResponseCode() const override { return code_; }
  const std::string& Error() const override { return error_; }
  const std::string& Text() const override { return body_; }
  bool BodyTooLarge() const override { return too_big_; }
  std::string TakeText() override { return std::exchange(body_, std::string()); }
  Picture GetTexture() override;

  const std::string& Url() const { return url_; }
  std::size_t MaxBody() const { return max_body_; }

  void Fail(const std::string& why);

 protected:
  // The body grew past the limit: the transfer was ended as it arrived.
  void TooLarge();
  // One debug line when the request ended with an error.
  void LogFailure() const;

  std::string url_;
  Textures* textures_;
  std::size_t max_body_;
  std::string body_, error_;
  long code_ = 0;
  bool done_ = false, network_error_ = false, http_error_ = false, too_big_ = false;

 private:
  bool decoded_ = false;
  Picture picture_;
};

// "64 MiB" for whole mebibytes, "1000 bytes" otherwise.
std::string ByteSize(std::size_t bytes);

}  // namespace platform

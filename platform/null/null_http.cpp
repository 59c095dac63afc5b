/*
 * Answers each request with an object that is finished and failed from the moment it is made, so a
 * caller waiting on IsDone reaches its error path without any Poll; only a debug log line records
 * the URL.
 */
#include "platform/null/null_backends.h"

namespace platform {

namespace {
class FailedRequest : public HttpRequest {
 public:
  bool IsDone() const override { return true; }
  bool IsNetworkError() const override { return true; }
  bool IsHttpError() const override { return false; }
  long ResponseCode() const override { return 0; }
  const std::string& Error() const override { return error_; }
  const std::string& Text() const override { return body_; }
  Picture GetTexture() override { return {}; }

 private:
  std::string error_ = "no HTTP backend in this build";
  std::string body_;
};
}  // namespace

std::shared_ptr<HttpRequest> NullHttp::Get(const std::string& url) {
  Log::Debug("http: not sent (no HTTP backend): " + LoggableURL(url));
  return std::make_shared<FailedRequest>();
}

}  // namespace platform

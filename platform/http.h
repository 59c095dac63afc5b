// HTTP GET requests, polled by the frame loop on the main thread; no call blocks.
// A request handle stays valid while somebody holds it; fire-and-forget requests
// are simply not held (the backend keeps them until they finish).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/texture.h"

namespace platform {

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual bool IsDone() const = 0;
  virtual bool IsNetworkError() const = 0;  // no answer: refused, timed out, bad address
  virtual bool IsHttpError() const = 0;     // an answer with a status of 400 or more
  virtual long ResponseCode() const = 0;
  virtual const std::string& Error() const = 0;  // empty on success
  virtual const std::string& Text() const = 0;   // the body, once done
  virtual Picture GetTexture() = 0;  // the body decoded as a picture (may not be Settled() yet)
  // The transfer ended because the body grew past its limit (also a network error).
  virtual bool BodyTooLarge() const { return false; }
  // The body, handed over: Text() is empty afterwards.
  virtual std::string TakeText() { return Text(); }
};

// What one request may cost. A body that grows past `max_body` ends the transfer as it
// arrives, as a failed request.
struct RequestLimits {
  std::size_t max_body = 0;  // 0: the backend's general cap
  // Reports nobody needs an answer to: they end after `timeout_seconds`, and only so many
  // are in flight at once (the oldest is abandoned to make room).
  bool report = false;
  double timeout_seconds = 0;  // 0: none
};

inline constexpr double kReportTimeoutSeconds = 30;
inline constexpr int kReportsInFlight = 32;
inline constexpr RequestLimits kReportLimits{0, true, kReportTimeoutSeconds};

class Http {
 public:
  virtual ~Http() = default;
  virtual std::shared_ptr<HttpRequest> Get(const std::string& url) = 0;  // starts at once
  virtual std::shared_ptr<HttpRequest> Fetch(const std::string& url, const RequestLimits& limits) {
    (void)limits;
    return Get(url);
  }
  virtual void Poll() = 0;  // called once per frame by the host
  virtual int InFlight() const = 0;
  // At quit: gives requests in flight up to `seconds` of wall time to finish.
  virtual void Drain(double seconds) = 0;
};

// URL escaping as the platform does it: reserved characters as %xx in lower-case
// hexadecimal, space as "+", UTF-8 bytes escaped one by one.
std::string EscapeURL(const std::string& text);
std::string UnEscapeURL(const std::string& text);

// The address as logs may show it: the value of a "key" query parameter is replaced.
std::string LoggableURL(const std::string& url);

}  // namespace platform

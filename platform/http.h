// HTTP GET requests, polled by the frame loop on the main thread; no call blocks.
// A request handle stays valid while somebody holds it; fire-and-forget requests
// are simply not held (the backend keeps them until they finish).
#pragma once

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
  virtual Picture GetTexture() = 0;              // the body decoded as a picture, or none
};

class Http {
 public:
  virtual ~Http() = default;
  virtual std::shared_ptr<HttpRequest> Get(const std::string& url) = 0;  // starts at once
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

#include "platform/web/fetch_http.h"

#include <emscripten/fetch.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/log.h"

namespace platform {

namespace {

// Bodies above this size count as a network error, as on the desktop.
constexpr std::uint64_t kMaxBody = 64u << 20;

class FetchRequest : public HttpRequest {
 public:
  FetchRequest(std::string url, Textures* textures) : url_(std::move(url)), textures_(textures) {}

  bool IsDone() const override { return done_; }
  bool IsNetworkError() const override { return network_error_; }
  bool IsHttpError() const override { return http_error_; }
  long ResponseCode() const override { return code_; }
  const std::string& Error() const override { return error_; }
  const std::string& Text() const override { return body_; }

  Picture GetTexture() override {
    if (!done_ || network_error_ || http_error_ || !textures_) return {};
    if (decoded_) return picture_;
    decoded_ = true;
    const std::vector<std::uint8_t> bytes(body_.begin(), body_.end());
    std::string why;
    picture_ = textures_->LoadMemory(url_, bytes, &why);
    if (!picture_) Log::Debug("http: GET " + LoggableURL(url_) + " is not a picture: " + why);
    return picture_;
  }

  const std::string& Url() const { return url_; }

  // Takes what the browser answered; the handle is closed by the caller.
  void Finish(const emscripten_fetch_t* f) {
    done_ = true;
    code_ = f->status;
    if (f->status == 0) {
      network_error_ = true;
      error_ = "no answer (refused, timed out, blocked or bad address)";
    } else if (f->numBytes > kMaxBody) {
      network_error_ = true;
      error_ = "response body larger than " + std::to_string(kMaxBody >> 20) + " MiB";
    } else {
      body_.assign(f->data, static_cast<std::size_t>(f->numBytes));
      http_error_ = f->status >= 400;
      if (http_error_) error_ = "HTTP " + std::to_string(f->status);
    }
    if (!error_.empty()) Log::Debug("http: GET " + LoggableURL(url_) + " failed: " + error_);
  }

  void Fail(const std::string& why) {
    done_ = true;
    network_error_ = true;
    error_ = why;
    Log::Debug("http: GET " + LoggableURL(url_) + " failed: " + why);
  }

 private:
  std::string url_;
  Textures* textures_;
  std::string body_, error_;
  long code_ = 0;
  bool done_ = false, network_error_ = false, http_error_ = false;
  bool decoded_ = false;
  Picture picture_;
};

class FetchHttp : public Http {
 public:
  explicit FetchHttp(Textures* textures) : textures_(textures) {}

  ~FetchHttp() override {
    for (auto& [f, req] : active_) {
      emscripten_fetch_close(f);  // aborts it; no callback follows
      req->Fail("abandoned: the HTTP backend was closed");
    }
  }

  FetchHttp(const FetchHttp&) = delete;
  FetchHttp& operator=(const FetchHttp&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url) override {
    auto req = std::make_shared<FetchRequest>(url, textures_);
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.userData = this;
    attr.onsuccess = &FetchHttp::Landed;
    attr.onerror = &FetchHttp::Landed;
    emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str());
    if (!f) {
      req->Fail("cannot start a transfer");
      return req;
    }
    active_.emplace(f, req);
    return req;
  }

  // Completion is made visible here, once per frame, as with the desktop backend.
  void Poll() override {
    if (landed_.empty()) return;
    std::vector<emscripten_fetch_t*> landed;
    landed.swap(landed_);
    for (emscripten_fetch_t* f : landed) {
      auto it = active_.find(f);
      if (it != active_.end()) {
        it->second->Finish(f);
        active_.erase(it);
      }
      emscripten_fetch_close(f);
    }
  }

  int InFlight() const override { return static_cast<int>(active_.size()); }

  // The page stays after the program's quit, so the browser finishes what is in flight.
  void Drain(double) override { Poll(); }

 private:
  static void Landed(emscripten_fetch_t* f) {
    static_cast<FetchHttp*>(f->userData)->landed_.push_back(f);
  }

  Textures* textures_;
  std::unordered_map<emscripten_fetch_t*, std::shared_ptr<FetchRequest>> active_;
  std::vector<emscripten_fetch_t*> landed_;
};

}  // namespace

std::unique_ptr<Http> CreateFetchHttp(Textures* textures) {
  return std::make_unique<FetchHttp>(textures);
}

}  // namespace platform

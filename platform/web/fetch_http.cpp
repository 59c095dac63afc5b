#include "platform/web/fetch_http.h"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/backend/buffered_request.h"
#include "platform/log.h"

namespace platform {

namespace {

// Ends the browser's transfer behind a fetch: emscripten_fetch_close only frees the handle,
// and a transfer left running would later write into it.
// clang-format off
EM_JS(void, AbortTransfer, (unsigned id), {
  var xhr = Fetch.xhrs[id - 1];
  if (!xhr) return;
  xhr.onload = xhr.onerror = xhr.ontimeout = xhr.onprogress = xhr.onreadystatechange = null;
  xhr.abort();
});
// clang-format on

std::string Seconds(double s) {
  const double whole = std::round(s);
  if (std::abs(s - whole) < 1e-9) return std::to_string(static_cast<long long>(whole)) + " s";
  return std::to_string(static_cast<long long>(std::llround(s * 1000))) + " ms";
}

class FetchRequest : public BufferedRequest {
 public:
  FetchRequest(std::string url, Textures* textures, std::size_t max_body)
      : BufferedRequest(std::move(url), textures, max_body) {}

  // Takes what the browser answered; the handle is closed by the caller.
  void Finish(const emscripten_fetch_t* f) {
    done_ = true;
    code_ = f->status;
    if (f->status == 0) {
      network_error_ = true;
      error_ = "no answer (refused, timed out, blocked or bad address)";
    } else if (f->numBytes > max_body_) {
      TooLarge();
      return;
    } else {
      body_.assign(f->data, static_cast<std::size_t>(f->numBytes));
      http_error_ = f->status >= 400;
      if (http_error_) error_ = "HTTP " + std::to_string(f->status);
    }
    LogFailure();
  }

  using BufferedRequest::TooLarge;
};

class FetchHttp : public Http {
 public:
  explicit FetchHttp(Textures* textures) : textures_(textures) {}

  ~FetchHttp() override { Abandon("abandoned: the HTTP backend was closed"); }

  FetchHttp(const FetchHttp&) = delete;
  FetchHttp& operator=(const FetchHttp&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url) override { return Fetch(url, {}); }

  std::shared_ptr<HttpRequest> Fetch(const std::string& url, const RequestLimits& limits) override {
    const std::size_t max_body =
        limits.max_body > 0 ? std::min(limits.max_body, kFetchHttpMaxBody) : kFetchHttpMaxBody;
    auto req = std::make_shared<FetchRequest>(url, textures_, max_body);
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.userData = this;
    attr.onsuccess = &FetchHttp::Landed;
    attr.onerror = &FetchHttp::Landed;
    attr.onprogress = &FetchHttp::Progress;
    emscripten_fetch_t* f = emscripten_fetch(&attr, url.c_str());
    if (!f) {
      req->Fail("cannot start a transfer");
      return req;
    }
    Transfer& t = active_[f];
    t.request = req;
    if (limits.timeout_seconds > 0) {
      t.deadline_ms = emscripten_get_now() + limits.timeout_seconds * 1000;
      t.timeout_seconds = limits.timeout_seconds;
    }
    if (limits.report) {
      reports_.push_back(f);
      if (reports_.size() > static_cast<std::size_t>(kReportsInFlight)) {
        emscripten_fetch_t* oldest = reports_.front();
        auto it = active_.find(oldest);
        if (it != active_.end()) {
          // One warning while the server keeps them waiting; the rest are debug lines.
          const std::string line = "http: more than " + std::to_string(kReportsInFlight) +
                                   " reports unanswered; abandoning the oldest: " +
                                   LoggableURL(it->second.request->Url());
          if (reports_warned_)
            Log::Debug(line);
          else
            Log::Warning(line);
          reports_warned_ = true;
          End(it)->Fail("abandoned: too many reports in flight");
        } else {
          reports_.pop_front();
        }
      }
    }
    return req;
  }

  // Completion is made visible here, once per frame, as with the desktop backend; so are
  // time-outs and bodies past their limit.
  void Poll() override {
    std::vector<emscripten_fetch_t*> landed;
    landed.swap(landed_);
    for (emscripten_fetch_t* f : landed) {
      auto it = active_.find(f);
      if (it == active_.end()) continue;
      auto req = std::move(it->second.request);
      active_.erase(it);
      Forget(f);
      req->Finish(f);
      emscripten_fetch_close(f);
    }
    if (active_.empty()) return;
    const double now = emscripten_get_now();
    for (auto it = active_.begin(); it != active_.end();) {
      Transfer& t = it->second;
      if (t.too_big) {
        auto req = End(it++);
        req->TooLarge();
      } else if (t.deadline_ms > 0 && now >= t.deadline_ms) {
        const double seconds = t.timeout_seconds;
        auto req = End(it++);
        req->Fail("timed out after " + Seconds(seconds));
      } else {
        ++it;
      }
    }
  }

  int InFlight() const override { return static_cast<int>(active_.size()); }

  // The page stays after the program's quit, so the browser finishes what is in flight.
  void Drain(double) override { Poll(); }

 private:
  struct Transfer {
    std::shared_ptr<FetchRequest> request;
    double deadline_ms = 0;  // 0: none
    double timeout_seconds = 0;
    bool too_big = false;  // seen while it arrived; ended at the next Poll
  };
  using Transfers = std::unordered_map<emscripten_fetch_t*, Transfer>;

  static void Landed(emscripten_fetch_t* f) {
    auto* self = static_cast<FetchHttp*>(f->userData);
    if (f != self->closing_) self->landed_.push_back(f);
  }

  static void Progress(emscripten_fetch_t* f) {
    auto* self = static_cast<FetchHttp*>(f->userData);
    auto it = self->active_.find(f);
    if (it == self->active_.end()) return;
    const std::size_t limit = it->second.request->MaxBody();
    if (f->dataOffset > limit || f->totalBytes > limit) it->second.too_big = true;
  }

  // Stops the transfer and frees its handle; gives back its request, still to be ended.
  std::shared_ptr<FetchRequest> End(Transfers::iterator it) {
    emscripten_fetch_t* f = it->first;
    auto req = std::move(it->second.request);
    active_.erase(it);
    Forget(f);
    landed_.erase(std::remove(landed_.begin(), landed_.end(), f), landed_.end());
    AbortTransfer(f->id);
    closing_ = f;  // closing an unfinished fetch reports it as failed, at once
    emscripten_fetch_close(f);
    closing_ = nullptr;
    return req;
  }

  void Abandon(const std::string& why) {
    while (!active_.empty()) End(active_.begin())->Fail(why);
  }

  void Forget(emscripten_fetch_t* f) {
    const auto r = std::find(reports_.begin(), reports_.end(), f);
    if (r != reports_.end()) reports_.erase(r);
    if (reports_.empty()) reports_warned_ = false;
  }

  Textures* textures_;
  Transfers active_;
  std::vector<emscripten_fetch_t*> landed_;
  std::deque<emscripten_fetch_t*> reports_;  // reports in flight, oldest first
  bool reports_warned_ = false;              // until they are all answered again
  emscripten_fetch_t* closing_ = nullptr;
};

}  // namespace

std::unique_ptr<Http> CreateFetchHttp(Textures* textures) {
  return std::make_unique<FetchHttp>(textures);
}

}  // namespace platform

#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/buffered_request.h"
#include "platform/log.h"

namespace platform {

namespace {

// Body bytes one Poll takes in across all transfers: a fast server cannot make one frame
// copy tens of megabytes. A transfer past it is paused until the next Poll.
constexpr std::size_t kPollBytes = 2u << 20;

struct PollBudget {
  std::size_t left = kPollBytes;
  std::vector<CURL*> paused;
};

class CurlRequest : public BufferedRequest {
 public:
  CurlRequest(std::string url, Textures* textures, std::size_t max_body, PollBudget* budget)
      : BufferedRequest(std::move(url), textures, max_body), budget_(budget) {
    errbuf_[0] = '\0';
  }

  char* ErrorBuffer() { return errbuf_; }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<CurlRequest*>(self);
    const size_t n = size * count;
    if (r->body_.size() + n > r->max_body_) {
      r->too_big_ = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    if (r->budget_ && r->easy_) {
      if (r->budget_->left < n && r->budget_->left < kPollBytes) {
        r->budget_->paused.push_back(r->easy_);
        return CURL_WRITEFUNC_PAUSE;  // the same data comes again once resumed
      }
      r->budget_->left -= std::min(r->budget_->left, n);
    }
    // Grown by doubling, but never past the limit: a body at its limit holds no more.
    const std::size_t need = r->body_.size() + n;
    if (need > r->body_.capacity())
      r->body_.reserve(std::min(std::max(need, 2 * r->body_.capacity()), r->max_body_));
    r->body_.append(data, n);
    return n;
  }

  void Finish(CURLcode result, long code) {
    done_ = true;
    code_ = code;
    http_error_ = code >= 400;
    network_error_ = result != CURLE_OK;
    if (too_big_) {
      TooLarge();
      return;
    } else if (network_error_) {
      error_ = errbuf_[0] ? errbuf_ : curl_easy_strerror(result);
    } else if (http_error_) {
      error_ = "HTTP " + std::to_string(code);
    }
    LogFailure();
  }

 private:
  PollBudget* budget_;

 public:
  CURL* easy_ = nullptr;

 private:
  char errbuf_[CURL_ERROR_SIZE];
};

class CurlHttp : public Http {
 public:
  explicit CurlHttp(Textures* textures) : textures_(textures), multi_(curl_multi_init()) {
    // Idle connections kept for reuse hold descriptors too.
    if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 16L);
  }

  ~CurlHttp() override {
    Abandon("abandoned: the HTTP backend was closed");
    if (multi_) curl_multi_cleanup(multi_);
  }

  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url) override { return Fetch(url, {}); }

  std::shared_ptr<HttpRequest> Fetch(const std::string& url, const RequestLimits& limits) override {
    const std::size_t max_body =
        limits.max_body > 0 ? std::min(limits.max_body, kCurlHttpMaxBody) : kCurlHttpMaxBody;
    auto req = std::make_shared<CurlRequest>(url, textures_, max_body, &budget_);
    CURL* easy = multi_ ? curl_easy_init() : nullptr;
    if (!easy) {
      req->Fail("cannot start a transfer");
      return req;
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // No header of our own: no user agent, and no compressed bodies that could unpack to
    // far more than the limit counts.
    if (limits.timeout_seconds > 0)
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(std::ceil(limits.timeout_seconds * 1000)));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Lets an abandoned transfer leave without joining a resolver thread still busy.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, req->ErrorBuffer());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, req.get());
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      req->Fail("cannot start a transfer");
      return req;
    }
    req->easy_ = easy;
    active_.emplace(easy, req);
    if (limits.report) {
      reports_.push_back(easy);
      if (reports_.size() > static_cast<std::size_t>(kReportsInFlight)) {
        CURL* oldest = reports_.front();
        auto it = active_.find(oldest);
        if (it != active_.end()) {
          // One warning while the server keeps them waiting; the rest are debug lines.
          const std::string line =
              "http: more than " + std::to_string(kReportsInFlight) +
              " reports unanswered; abandoning the oldest: " + LoggableURL(it->second->Url());
          if (reports_warned_)
            Log::Debug(line);
          else
            Log::Warning(line);
          reports_warned_ = true;
          End(it, "abandoned: too many reports in flight");
        }
        reports_.pop_front();
      }
    }
    // Sends what can be sent now; finished transfers are collected by Poll.
    int running = 0;
    curl_multi_perform(multi_, &running);
    return req;
  }

  void Poll() override {
    if (active_.empty()) return;
    Refill();
    int running = 0;
    curl_multi_perform(multi_, &running);
    Collect();
  }

  int InFlight() const override { return static_cast<int>(active_.size()); }

  void Drain(double seconds) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, seconds)));
    while (!active_.empty()) {
      Refill();
      int running = 0;
      curl_multi_perform(multi_, &running);
      Collect();
      if (active_.empty()) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<long long>(left, 100)),
                      nullptr);
    }
    Abandon("abandoned at quit");
  }

 private:
  // A new Poll's budget; the transfers paused by the last one go on.
  void Refill() {
    budget_.left = kPollBytes;
    std::vector<CURL*> paused;
    paused.swap(budget_.paused);
    for (CURL* easy : paused)
      if (active_.count(easy)) curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  void Collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      const CURLcode result = msg->data.result;
      auto it = active_.find(easy);
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      Forget(easy);
      if (it == active_.end()) continue;
      auto req = std::move(it->second);
      active_.erase(it);
      req->Finish(result, code);
    }
  }

  void Abandon(const std::string& why) {
    for (auto& [easy, req] : active_) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      req->Fail(why);
    }
    active_.clear();
    reports_.clear();
  }

  void End(std::map<CURL*, std::shared_ptr<CurlRequest>>::iterator it, const std::string& why) {
    curl_multi_remove_handle(multi_, it->first);
    curl_easy_cleanup(it->first);
    auto req = std::move(it->second);
    active_.erase(it);
    req->Fail(why);
  }

  void Forget(CURL* easy) {
    const auto r = std::find(reports_.begin(), reports_.end(), easy);
    if (r != reports_.end()) reports_.erase(r);
    if (reports_.empty()) reports_warned_ = false;
  }

  Textures* textures_;
  CURLM* multi_;
  std::map<CURL*, std::shared_ptr<CurlRequest>> active_;
  PollBudget budget_;
  std::deque<CURL*> reports_;    // reports in flight, oldest first
  bool reports_warned_ = false;  // until they are all answered again
};

}  // namespace

std::unique_ptr<Http> CreateCurlHttp(Textures* textures) {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (!(v->features & CURL_VERSION_ASYNCHDNS))
      Log::Warning("http: this libcurl resolves names synchronously; a lookup can stall a frame");
  });
  return std::make_unique<CurlHttp>(textures);
}

}  // namespace platform

#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace platform {

namespace {

class CurlRequest : public HttpRequest {
 public:
  CurlRequest(std::string url, Textures* textures) : url_(std::move(url)), textures_(textures) {
    errbuf_[0] = '\0';
  }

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
  char* ErrorBuffer() { return errbuf_; }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* r = static_cast<CurlRequest*>(self);
    const size_t n = size * count;
    if (r->body_.size() + n > kCurlHttpMaxBody) {
      r->too_big_ = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    r->body_.append(data, n);
    return n;
  }

  void Finish(CURLcode result, long code) {
    done_ = true;
    code_ = code;
    http_error_ = code >= 400;
    network_error_ = result != CURLE_OK;
    if (too_big_) {
      error_ = "response body larger than " + std::to_string(kCurlHttpMaxBody >> 20) + " MiB";
      body_.clear();
      body_.shrink_to_fit();
    } else if (network_error_) {
      error_ = errbuf_[0] ? errbuf_ : curl_easy_strerror(result);
    } else if (http_error_) {
      error_ = "HTTP " + std::to_string(code);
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
  char errbuf_[CURL_ERROR_SIZE];
  std::string body_, error_;
  long code_ = 0;
  bool done_ = false, network_error_ = false, http_error_ = false, too_big_ = false;
  bool decoded_ = false;
  Picture picture_;
};

class CurlHttp : public Http {
 public:
  explicit CurlHttp(Textures* textures) : textures_(textures), multi_(curl_multi_init()) {}

  ~CurlHttp() override {
    Abandon("abandoned: the HTTP backend was closed");
    if (multi_) curl_multi_cleanup(multi_);
  }

  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url) override {
    auto req = std::make_shared<CurlRequest>(url, textures_);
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
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "veltrano/0.1");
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
    active_.emplace(easy, req);
    // Sends what can be sent now; finished transfers are collected by Poll.
    int running = 0;
    curl_multi_perform(multi_, &running);
    return req;
  }

  void Poll() override {
    if (active_.empty()) return;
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
  }

  Textures* textures_;
  CURLM* multi_;
  std::map<CURL*, std::shared_ptr<CurlRequest>> active_;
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

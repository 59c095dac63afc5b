#include "platform/curl/curl_http.h"

#include <curl/curl.h>
#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend/buffered_request.h"
#include "platform/log.h"

namespace platform {

namespace {

// One transfer as the worker runs it. The body arrives here, off the main thread, and
// reaches its request only once the transfer has ended.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  std::string body;
  bool too_big = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->body.size() + n > t->max_body) {
      t->too_big = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    // Grown by doubling, but never past the limit: a body at its limit holds no more.
    const std::size_t need = t->body.size() + n;
    if (need > t->body.capacity())
      t->body.reserve(std::min(std::max(need, 2 * t->body.capacity()), t->max_body));
    t->body.append(data, n);
    return n;
  }
};

// What the worker hands back for an ended transfer.
struct Ended {
  std::unique_ptr<Transfer> transfer;
  CURLcode result = CURLE_OK;
  long code = 0;
};

class CurlRequest : public BufferedRequest {
 public:
  using BufferedRequest::BufferedRequest;

  void Finish(Ended& e) {
    done_ = true;
    code_ = e.code;
    http_error_ = e.code >= 400;
    network_error_ = e.result != CURLE_OK;
    if (e.transfer->too_big) {
      TooLarge();
      return;
    }
    if (network_error_) {
      error_ = e.transfer->errbuf[0] ? e.transfer->errbuf : curl_easy_strerror(e.result);
    } else if (http_error_) {
      error_ = "HTTP " + std::to_string(e.code);
    }
    body_ = std::move(e.transfer->body);
    LogFailure();
  }
};

// Transfers run on a worker thread of their own, so that receiving a body never takes a
// frame's time however busy the machine; the frame loop only picks up what has ended.
class CurlHttp : public Http {
 public:
  explicit CurlHttp(Textures* textures) : textures_(textures), multi_(curl_multi_init()) {
    if (!multi_) return;
    // Idle connections kept for reuse hold descriptors too.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 16L);
    worker_ = std::thread([this] { Run(); });
  }

  ~CurlHttp() override {
    Abandon("abandoned: the HTTP backend was closed");
    if (worker_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      curl_multi_wakeup(multi_);
      worker_.join();
    }
    if (multi_) curl_multi_cleanup(multi_);
  }

  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  std::shared_ptr<HttpRequest> Get(const std::string& url) override { return Fetch(url, {}); }

  std::shared_ptr<HttpRequest> Fetch(const std::string& url, const RequestLimits& limits) override {
    const std::size_t max_body =
        limits.max_body > 0 ? std::min(limits.max_body, kCurlHttpMaxBody) : kCurlHttpMaxBody;
    auto req = std::make_shared<CurlRequest>(url, textures_, max_body);
    CURL* easy = worker_.joinable() ? curl_easy_init() : nullptr;
    if (!easy) {
      req->Fail("cannot start a transfer");
      return req;
    }
    auto t = std::make_unique<Transfer>();
    t->id = ++last_id_;
    t->easy = easy;
    t->max_body = max_body;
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
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    const std::uint64_t id = t->id;
    active_.emplace(id, req);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to_add_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
    if (limits.report) {
      reports_.push_back(id);
      if (reports_.size() > static_cast<std::size_t>(kReportsInFlight)) {
        const std::uint64_t oldest = reports_.front();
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
    return req;
  }

  void Poll() override {
    if (active_.empty()) return;
    Collect();
  }

  int InFlight() const override { return static_cast<int>(active_.size()); }

  void Drain(double seconds) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, seconds)));
    while (!active_.empty()) {
      Collect();
      if (active_.empty()) break;
      const auto now = Clock::now();
      if (now >= deadline) break;
      std::unique_lock<std::mutex> lock(mutex_);
      ended_cv_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)),
                           [&] { return !ended_.empty(); });
    }
    Abandon("abandoned at quit");
  }

 private:
  // The worker: adds and removes transfers as the main thread asks, runs them, and hands
  // back those that ended.
  void Run() {
#if defined(__linux__)
    // Bodies arrive at the network's pace; the frame loop goes first on a busy machine.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    std::map<std::uint64_t, std::unique_ptr<Transfer>> running;
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> add;
      std::vector<std::uint64_t> remove;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        add.swap(to_add_);
        remove.swap(to_remove_);
      }
      std::vector<Ended> ended;
      for (auto& t : add) {
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          curl_easy_cleanup(t->easy);
          t->easy = nullptr;
          ended.push_back({std::move(t), CURLE_FAILED_INIT, 0});
          continue;
        }
        const std::uint64_t id = t->id;
        running.emplace(id, std::move(t));
      }
      for (const std::uint64_t id : remove) {
        auto it = running.find(id);
        if (it == running.end()) continue;
        curl_multi_remove_handle(multi_, it->second->easy);
        curl_easy_cleanup(it->second->easy);
        running.erase(it);
      }
      int still = 0;
      curl_multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_multi_remove_handle(multi_, easy);
        curl_easy_cleanup(easy);
        auto it = std::find_if(running.begin(), running.end(),
                               [easy](const auto& r) { return r.second->easy == easy; });
        if (it == running.end()) continue;
        it->second->easy = nullptr;
        ended.push_back({std::move(it->second), result, code});
        running.erase(it);
      }
      if (!ended.empty()) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          for (auto& e : ended) ended_.push_back(std::move(e));
        }
        ended_cv_.notify_all();
      }
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    for (auto& [id, t] : running) {
      curl_multi_remove_handle(multi_, t->easy);
      curl_easy_cleanup(t->easy);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : to_add_) curl_easy_cleanup(t->easy);
    to_add_.clear();
  }

  // Main thread: the requests whose transfers ended get their answers.
  void Collect() {
    std::vector<Ended> ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended.swap(ended_);
    }
    for (Ended& e : ended) {
      const std::uint64_t id = e.transfer->id;
      Forget(id);
      auto it = active_.find(id);
      if (it == active_.end()) continue;  // abandoned meanwhile
      auto req = std::move(it->second);
      active_.erase(it);
      req->Finish(e);
    }
  }

  void Abandon(const std::string& why) {
    std::vector<std::shared_ptr<CurlRequest>> failed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [id, req] : active_) {
        to_remove_.push_back(id);
        failed.push_back(std::move(req));
      }
    }
    active_.clear();
    reports_.clear();
    if (multi_) curl_multi_wakeup(multi_);
    for (auto& req : failed) req->Fail(why);
  }

  void End(std::map<std::uint64_t, std::shared_ptr<CurlRequest>>::iterator it,
           const std::string& why) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to_remove_.push_back(it->first);
    }
    curl_multi_wakeup(multi_);
    auto req = std::move(it->second);
    active_.erase(it);
    req->Fail(why);
  }

  void Forget(std::uint64_t id) {
    const auto r = std::find(reports_.begin(), reports_.end(), id);
    if (r != reports_.end()) reports_.erase(r);
    if (reports_.empty()) reports_warned_ = false;
  }

  Textures* textures_;
  CURLM* multi_;
  // Main thread only.
  std::map<std::uint64_t, std::shared_ptr<CurlRequest>> active_;
  std::deque<std::uint64_t> reports_;  // reports in flight, oldest first
  bool reports_warned_ = false;        // until they are all answered again
  std::uint64_t last_id_ = 0;
  // Shared with the worker, under the mutex.
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::vector<std::unique_ptr<Transfer>> to_add_;
  std::vector<std::uint64_t> to_remove_;
  std::vector<Ended> ended_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Http> CreateCurlHttp(Textures* textures) {
  // Process-wide set-up, done once however many backends are created.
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

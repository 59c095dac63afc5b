#include "server/content_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace server {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Types a browser runs scripts in when it shows them on their own.
bool IsActive(const fs::path& file) {
  const std::string ext = Lower(file.extension().string());
  return ext == ".html" || ext == ".htm" || ext == ".svg";
}

std::string ContentType(const fs::path& file) {
  const std::string ext = Lower(file.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".txt" || ext == ".dat") return "text/plain; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".mp4") return "video/mp4";
  return "application/octet-stream";
}

bool Within(const fs::path& path, const fs::path& root) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();
}

// The site's own address as the client reached it ("http://host:port"), from a Host
// header of a host name or address and a port only; empty without one.
std::string Origin(const HttpRequest& req) {
  if (req.host.empty() || req.host.size() > 255) return std::string();
  for (const char c : req.host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-' || c == ':' || c == '[' || c == ']'))
      return std::string();
  return (req.secure ? "https://" : "http://") + req.host;
}

// A links database may name pages of this same site as "{{origin}}/...": the demo's does,
// so that its links work at whatever address and port the server is reached.
constexpr char kOriginMark[] = "{{origin}}";
constexpr std::uintmax_t kMaxMarkedFile = 1u << 20;

bool IsLinksDatabase(const fs::path& file) {
  return Lower(file.extension().string()) == ".dat";
}

void Confine(HttpResponse* r) {
  r->headers.emplace_back("Content-Security-Policy", kLogPolicy);
}

HttpResponse Busy() {
  auto r = TextResponse(503, "the store is busy, try again\n");
  r.headers.emplace_back("Retry-After", "2");
  return r;
}

// A log as it is read from the store, a page at a time, whatever its length; each page
// is read on a store thread while the connection waits without one.
class LogStream final : public BodyStream, public std::enable_shared_from_this<LogStream> {
 public:
  LogStream(LogStore& logs, std::string name, LogCursor cursor,
            const std::vector<std::string>& first)
      : logs_(logs), name_(std::move(name)), cursor_(cursor) {
    Fill(first);
  }

  long Next(char* out, std::size_t max) override {
    std::lock_guard lock(mu_);
    if (pos_ == buf_.size()) {
      if (!why_.empty()) return -1;
      return ended_ ? 0 : kLater;
    }
    const std::size_t n = std::min(max, buf_.size() - pos_);
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

  void Prepare(std::function<void()> ready) override {
    auto self = shared_from_this();
    logs_.Schedule(
        [self, ready](StoreClock::time_point deadline) {
          LogCursor cursor;
          {
            std::lock_guard lock(self->mu_);
            cursor = self->cursor_;
          }
          std::vector<std::string> lines;
          std::string error;
          const StoreStatus status =
              self->logs_.Read(self->name_, &cursor, &lines, deadline, &error);
          {
            std::lock_guard lock(self->mu_);
            if (status == StoreStatus::kOk) {
              self->cursor_ = cursor;
              self->Fill(lines);
            } else {
              self->why_ = "cannot read on in the log: " + error;
            }
          }
          ready();
        },
        [self, ready] {
          {
            std::lock_guard lock(self->mu_);
            self->why_ = "the store was too slow";
          }
          ready();
        });
  }

  std::string Why() const override {
    std::lock_guard lock(mu_);
    return why_;
  }

 private:
  void Fill(const std::vector<std::string>& lines) {
    buf_.clear();
    pos_ = 0;
    for (const auto& line : lines) {
      buf_ += line;
      buf_ += '\n';
    }
    if (lines.empty()) ended_ = true;
  }

  LogStore& logs_;
  const std::string name_;
  mutable std::mutex mu_;
  LogCursor cursor_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  std::string why_;  // set when it failed
};

}  // namespace

ContentServer::ContentServer(const fs::path& root, LogStore& logs, AppendLimitSettings limits)
    : root_(fs::canonical(root)),
      logs_(logs),
      limits_(std::make_shared<AppendLimits>(limits)),
      measured_at_(std::make_shared<std::atomic<std::int64_t>>(0)) {
  root_fd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  MeasureStore();
}

ContentServer::~ContentServer() {
  if (root_fd_ >= 0) close(root_fd_);
}

// The store's size is measured now and then on a store thread; appends in between add
// their own bytes to it, so a burst cannot pass the bound by much.
void ContentServer::MeasureStore() {
  constexpr std::int64_t kEvery = 5'000'000'000;  // ns
  const std::int64_t now = StoreClock::now().time_since_epoch().count();
  std::int64_t at = measured_at_->load();
  if (at < 0 || (at > 0 && now - at < kEvery) || !measured_at_->compare_exchange_strong(at, -1))
    return;
  LogStore* logs = &logs_;
  logs_.Schedule(
      [logs, limits = limits_, measured = measured_at_](StoreClock::time_point deadline) {
        const std::int64_t bytes = logs->StoredBytes(deadline);
        if (bytes >= 0) limits->SetStoredBytes(bytes);
        *measured = StoreClock::now().time_since_epoch().count();
      },
      [measured = measured_at_] { *measured = StoreClock::now().time_since_epoch().count(); });
}

void ContentServer::Handle(const HttpRequest& req, const Reply& reply) {
  auto answer = [&](HttpResponse r) { reply(std::move(r)); };
  if (req.method != "GET" && req.method != "HEAD") {
    auto r = TextResponse(405, "only GET\n");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return answer(std::move(r));
  }
  if (req.target.size() > kMaxTarget) return answer(TextResponse(414, "address too long\n"));
  if (req.target.substr(0, req.target.find('?')) == "/veltrano-https.json") {
    if (https_port_ < 0) return answer(TextResponse(404, "no HTTPS listener\n"));
    HttpResponse r;
    r.content_type = "application/json";
    r.body = "{\"port\":" + std::to_string(https_port_) + "}\n";
    r.headers.emplace_back("Cache-Control", "no-cache");
    return answer(std::move(r));
  }
  if (web_) {
    // The browser build answers everything outside the base path.
    const std::string path = req.target.substr(0, req.target.find('?'));
    if (path.compare(0, std::strlen(kBasePath), kBasePath) != 0 && path != "/vtr")
      return answer(web_->Fetch(path, req.accept_encoding, req.if_none_match));
  }
  const std::string base = kBasePath;
  const auto q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
  // The maker's web page (the app opens MakerWebPage + "/vtr"): one page of the root.
  if (path == "/vtr") return Fetch("pages/vtr.html", "", Origin(req), reply);
  if (path.compare(0, base.size(), base) != 0) return answer(TextResponse(404, "not found\n"));
  const std::string rest = path.substr(base.size());
  if (rest == "addline.php") {
    if (req.method != "GET") {
      auto r = TextResponse(405, "only GET\n");
      r.headers.emplace_back("Allow", "GET");
      return answer(std::move(r));
    }
    return AddLine(query, req.client, reply);
  }
  std::string relative;
  if (!DecodePath(rest, &relative)) return answer(TextResponse(400, "bad escape in the path\n"));
  Fetch(relative, query, Origin(req), reply);
}

// A name (no slash in it) that the root holds, or cannot be told not to: one lookup in the
// folder rather than a walk down its path.
bool ContentServer::RootHas(const std::string& name) const {
  if (root_fd_ < 0) {
    std::error_code ec;
    return fs::symlink_status(root_ / name, ec).type() != fs::file_type::not_found;
  }
  struct stat st {};
  return fstatat(root_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

void ContentServer::AddLine(const std::string& query, const std::string& client,
                            const Reply& reply) {
  AddLineFields f = ParseAddLine(query);
  if (!f.error.empty()) return reply(TextResponse(400, f.error));
  // A read of this name would get the file or folder of the root, or this page: a line
  // stored there could never be read back.
  if (f.log == "addline.php" || RootHas(f.log))
    return reply(TextResponse(400, "s1 names a file of the site, not a log\n"));
  if (!limits_->Take(client)) {
    auto r = TextResponse(429, "too many lines from this address, slow down\n");
    r.headers.emplace_back("Retry-After", "1");
    return reply(std::move(r));
  }
  MeasureStore();
  if (!limits_->TakeStoreBytes(static_cast<std::int64_t>(f.log.size() + f.line.size() + 64)))
    return reply(TextResponse(507, "the store is full\n"));
  logs_.Append(std::move(f.log), std::move(f.line),
               [reply](StoreStatus status, const std::string&) {
                 if (status == StoreStatus::kOk) return reply(TextResponse(200, "ok"));
                 // A 503 says the line was not stored, so a retry cannot store it twice.
                 if (status == StoreStatus::kBusy) return reply(Busy());
                 reply(TextResponse(500, "cannot store the line\n"));
               });
}

void ContentServer::Fetch(const std::string& relative, const std::string& query,
                          const std::string& origin, const Reply& reply) {
  if (!SafeRelative(relative)) return reply(TextResponse(400, "not a path under the root\n"));
  const fs::path candidate = root_ / relative;
  std::error_code ec;
  if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) {
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !Within(real, root_) || !fs::is_regular_file(real, ec))
      return reply(TextResponse(404, "not found\n"));
    HttpResponse r;
    r.content_type = ContentType(real);
    r.file = real.string();
    if (IsActive(real)) Confine(&r);
    if (IsLinksDatabase(real) && fs::file_size(real, ec) <= kMaxMarkedFile && !ec) {
      std::ifstream in(real, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find(kOriginMark) != std::string::npos) {
        if (origin.empty()) return reply(TextResponse(400, "this file needs the Host header\n"));
        for (auto at = text.find(kOriginMark); at != std::string::npos;
             at = text.find(kOriginMark, at + origin.size()))
          text.replace(at, std::strlen(kOriginMark), origin);
        r.file.clear();
        r.body = std::move(text);
      }
    }
    return reply(std::move(r));
  }
  if (!ValidLogName(relative)) return reply(TextResponse(404, "not found\n"));
  ReadLog(relative, query, reply);
}

void ContentServer::ReadLog(const std::string& name, const std::string& query, const Reply& reply) {
  const auto from = ParseFrom(query);
  if (!from) return reply(TextResponse(400, "from wants a count of lines\n"));
  logs_.Schedule(
      [this, name, from = *from, reply](StoreClock::time_point deadline) {
        LogCursor cursor{from};
        std::vector<std::string> first;
        std::string error;
        StoreStatus status = logs_.Read(name, &cursor, &first, deadline, &error);
        if (status == StoreStatus::kOk && first.empty()) {
          // Past the end of a log that exists is an empty answer, so a follower can poll.
          LogCursor start;
          std::vector<std::string> probe;
          if (from > 0) status = logs_.Read(name, &start, &probe, deadline, &error);
          if (status == StoreStatus::kOk && probe.empty())
            return reply(TextResponse(404, "not found\n"));
        }
        if (status == StoreStatus::kBusy) return reply(Busy());
        if (status != StoreStatus::kOk) {
          std::fprintf(stderr, "veltrano-content-server: cannot read the log %s: %s\n",
                       name.c_str(), error.c_str());
          return reply(TextResponse(500, "cannot read the log\n"));
        }
        HttpResponse r;
        r.content_type = fs::path(name).extension() == ".html" ? "text/html; charset=utf-8"
                                                               : "text/plain; charset=utf-8";
        Confine(&r);
        r.stream = std::make_shared<LogStream>(logs_, name, cursor, std::move(first));
        r.what = std::string(kBasePath) + name;
        reply(std::move(r));
      },
      [reply] { reply(Busy()); });
}

}  // namespace server

#include "server/content_server.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace server {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool IsHtml(const fs::path& file) {
  const std::string ext = Lower(file.extension().string());
  return ext == ".html" || ext == ".htm";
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

void Confine(HttpResponse* r) {
  r->headers.emplace_back("Content-Security-Policy", kLogPolicy);
}

// A log as it is read from the store, a page at a time, whatever its length.
class LogStream {
 public:
  LogStream(LogStore& logs, std::string name, LogCursor cursor, std::vector<std::string> first)
      : logs_(logs), name_(std::move(name)), cursor_(cursor) {
    Fill(first);
  }

  long Next(char* out, std::size_t max) {
    while (pos_ == buf_.size()) {
      if (ended_) return 0;
      std::vector<std::string> lines;
      std::string error;
      if (!logs_.Read(name_, &cursor_, &lines, &error)) {
        std::fprintf(stderr, "veltrano-content-server: cannot read on in the log %s: %s\n",
                     name_.c_str(), error.c_str());
        return -1;
      }
      Fill(lines);
    }
    const std::size_t n = std::min(max, buf_.size() - pos_);
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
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
  std::string name_;
  LogCursor cursor_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

ContentServer::ContentServer(const fs::path& root, LogStore& logs)
    : root_(fs::canonical(root)), logs_(logs) {}

void ContentServer::Handle(const HttpRequest& req, const Reply& reply) {
  auto answer = [&](HttpResponse r) { reply(std::move(r)); };
  if (req.method != "GET" && req.method != "HEAD") {
    auto r = TextResponse(405, "only GET\n");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return answer(std::move(r));
  }
  if (req.target.size() > kMaxTarget) return answer(TextResponse(414, "address too long\n"));
  if (web_) {
    // The browser build answers everything outside the base path.
    const std::string path = req.target.substr(0, req.target.find('?'));
    if (path.compare(0, std::strlen(kBasePath), kBasePath) != 0)
      return answer(web_->Fetch(path, req.accept_encoding));
  }
  const std::string base = kBasePath;
  const auto q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
  // The maker's web page (the app opens MakerWebPage + "/vtr"): one page of the root.
  if (path == "/vtr") return answer(Fetch("pages/vtr.html", ""));
  if (path.compare(0, base.size(), base) != 0) return answer(TextResponse(404, "not found\n"));
  const std::string rest = path.substr(base.size());
  if (rest == "addline.php") {
    if (req.method != "GET") {
      auto r = TextResponse(405, "only GET\n");
      r.headers.emplace_back("Allow", "GET");
      return answer(std::move(r));
    }
    return AddLine(query, reply);
  }
  std::string relative;
  if (!DecodePath(rest, &relative)) return answer(TextResponse(400, "bad escape in the path\n"));
  answer(Fetch(relative, query));
}

void ContentServer::AddLine(const std::string& query, const Reply& reply) {
  AddLineFields f = ParseAddLine(query);
  if (!f.error.empty()) return reply(TextResponse(400, f.error));
  logs_.Append(std::move(f.log), std::move(f.line), [reply](bool ok, const std::string&) {
    reply(ok ? TextResponse(200, "ok") : TextResponse(500, "cannot store the line\n"));
  });
}

HttpResponse ContentServer::Fetch(const std::string& relative, const std::string& query) {
  if (!SafeRelative(relative)) return TextResponse(400, "not a path under the root\n");
  const fs::path candidate = root_ / relative;
  std::error_code ec;
  if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found && !ec) {
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !Within(real, root_) || !fs::is_regular_file(real, ec))
      return TextResponse(404, "not found\n");
    HttpResponse r;
    r.content_type = ContentType(real);
    r.file = real.string();
    if (IsHtml(real)) Confine(&r);
    return r;
  }
  if (!ValidLogName(relative)) return TextResponse(404, "not found\n");
  return ReadLog(relative, query);
}

HttpResponse ContentServer::ReadLog(const std::string& name, const std::string& query) {
  const auto from = ParseFrom(query);
  if (!from) return TextResponse(400, "from wants a count of lines\n");
  LogCursor cursor;
  cursor.skip = *from;
  std::vector<std::string> first;
  std::string error;
  if (!logs_.Read(name, &cursor, &first, &error)) {
    std::fprintf(stderr, "veltrano-content-server: cannot read the log %s: %s\n", name.c_str(),
                 error.c_str());
    return TextResponse(500, "cannot read the log\n");
  }
  if (first.empty()) {
    // Past the end of a log that exists is an empty answer, so a follower can poll.
    LogCursor start;
    std::vector<std::string> probe;
    if (*from == 0 || !logs_.Read(name, &start, &probe, &error) || probe.empty())
      return TextResponse(404, "not found\n");
  }
  HttpResponse r;
  r.content_type = fs::path(name).extension() == ".html" ? "text/html; charset=utf-8"
                                                         : "text/plain; charset=utf-8";
  Confine(&r);
  auto stream = std::make_shared<LogStream>(logs_, name, cursor, std::move(first));
  r.stream = [stream](char* out, std::size_t max) { return stream->Next(out, max); };
  return r;
}

}  // namespace server

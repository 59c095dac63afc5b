#include "server/content_server.h"

#include <cstdio>
#include <vector>

#include "platform/http.h"

namespace server {

namespace fs = std::filesystem;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a path; "+" stays itself there. False on a broken escape.
bool DecodePath(const std::string& in, std::string* out) {
  for (std::size_t k = 0; k < in.size(); ++k) {
    if (in[k] != '%') {
      *out += in[k];
      continue;
    }
    if (k + 2 >= in.size() || HexValue(in[k + 1]) < 0 || HexValue(in[k + 2]) < 0) return false;
    *out += static_cast<char>(HexValue(in[k + 1]) * 16 + HexValue(in[k + 2]));
    k += 2;
  }
  return true;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Relative paths made only of plain names; anything that could climb or jump is refused.
bool SafeRelative(const std::string& rel) {
  if (rel.empty() || HasControl(rel) || rel.find('\\') != std::string::npos) return false;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string part = rel.substr(pos, slash - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = slash + 1;
  }
  return true;
}

std::string ContentType(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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

}  // namespace

bool ValidLogName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxLogName && !HasControl(name) &&
         name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name != ".";
}

ContentServer::ContentServer(const fs::path& root, LogStore& logs)
    : root_(fs::canonical(root)), logs_(logs) {}

HttpResponse ContentServer::Handle(const HttpRequest& req) {
  if (req.method != "GET" && req.method != "HEAD") {
    auto r = TextResponse(405, "only GET\n");
    r.headers["Allow"] = "GET, HEAD";
    return r;
  }
  const std::string base = kBasePath;
  const auto q = req.target.find('?');
  const std::string path = req.target.substr(0, q);
  if (path.compare(0, base.size(), base) != 0) return TextResponse(404, "not found\n");
  const std::string rest = path.substr(base.size());
  if (rest == "addline.php") {
    if (req.method != "GET") {
      auto r = TextResponse(405, "only GET\n");
      r.headers["Allow"] = "GET";
      return r;
    }
    return AddLine(q == std::string::npos ? "" : req.target.substr(q + 1));
  }
  std::string relative;
  if (!DecodePath(rest, &relative)) return TextResponse(400, "bad escape in the path\n");
  return Fetch(relative);
}

HttpResponse ContentServer::AddLine(const std::string& query) {
  std::string s1, s2;
  bool has1 = false, has2 = false;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string field = query.substr(pos, amp - pos);
    pos = amp + 1;
    const auto eq = field.find('=');
    const std::string key = platform::UnEscapeURL(field.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
    for (auto [name, seen, out] : {std::tuple{"s1", &has1, &s1}, std::tuple{"s2", &has2, &s2}}) {
      if (key != name) continue;
      if (*seen) return TextResponse(400, std::string("more than one ") + name + "\n");
      *seen = true;
      *out = platform::UnEscapeURL(value);
    }
  }
  if (!has1 || !has2) return TextResponse(400, "addline.php wants s1 and s2\n");
  if (!ValidLogName(s1)) return TextResponse(400, "s1 is not a log name\n");
  if (s2.size() > kMaxLine) return TextResponse(400, "s2 is longer than 64 KiB\n");
  std::string error;
  if (!logs_.Append(s1, s2, &error)) {
    std::fprintf(stderr, "cannot store a line of %s: %s\n", s1.c_str(), error.c_str());
    return TextResponse(500, "cannot store the line\n");
  }
  return TextResponse(200, "ok");
}

HttpResponse ContentServer::Fetch(const std::string& relative) {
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
    return r;
  }
  if (!ValidLogName(relative)) return TextResponse(404, "not found\n");
  std::vector<std::string> lines;
  std::string error;
  if (!logs_.Lines(relative, &lines, &error)) {
    std::fprintf(stderr, "cannot read the log %s: %s\n", relative.c_str(), error.c_str());
    return TextResponse(500, "cannot read the log\n");
  }
  if (lines.empty()) return TextResponse(404, "not found\n");
  HttpResponse r;
  const std::string ext = fs::path(relative).extension().string();
  r.content_type =
      (ext == ".html" || ext == ".htm") ? "text/html; charset=utf-8" : "text/plain; charset=utf-8";
  for (const auto& line : lines) r.body += line + "\n";
  return r;
}

}  // namespace server

/*
 * Answers a request for one file of the web folder, or with a 404. Fetch narrows the request path
 * to a plain name of a known type, looks for a regular file, and then decides between it and its
 * gzip copy. That choice comes before the caching headers, because the ETag describes the file
 * really sent. Names with a hash are cached for good, while others are checked against the
 * client's tag and may end as a 304. The object holds only its folder path and Fetch changes
 * nothing in it.
 */
#include "server/web_files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace server {

namespace fs = std::filesystem;

namespace {

// The page's own: inline start-up script and style, WebAssembly compiled from the page's
// origin, requests to that origin only.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// Null means the type is not served at all. A direct request for "veltrano.wasm.gz" ends here,
// since its last extension is ".gz"; the copy is reached only through Accept-Encoding.
const char* WebType(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".data" || ext == ".bundle") return "application/octet-stream";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".webmanifest") return "application/manifest+json";
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  return nullptr;
}

// With no slash and no leading dot allowed, a name can neither leave the folder nor reach a hidden
// file.
bool PlainName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 255) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
      return false;
  return true;
}

// Whether the part before the extension is a content hash the build put into the name
// ("veltrano.0123456789abcdef.wasm"): such a file never changes under its name.
bool HashedName(const std::string& name) {
  const auto ext = name.rfind('.');
  // An ext of 0 would make ext - 1 below wrap around.
  if (ext == std::string::npos || ext == 0) return false;
  const auto dot = name.rfind('.', ext - 1);
  if (dot == std::string::npos) return false;
  // In the example above the dots are at 8 and 25, so n is 16 and passes; "app.min.js" gives 3 and
  // is refused. Only lowercase hex digits count.
  const std::size_t n = ext - dot - 1;
  if (n < 12 || n > 64) return false;
  for (std::size_t i = dot + 1; i < ext; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(name[i])) return false;
  return true;
}

// A validator from the file's size and time of writing: what a rebuild changes.
std::string TagOf(const fs::path& file, bool gzip) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return "";
  const auto when = fs::last_write_time(file, ec).time_since_epoch().count();
  if (ec) return "";
  // Two 16-digit hex numbers, the dash, "-gz" and the quotes take 38 characters at most, so the
  // tag is never cut.
  char tag[64];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(when), gzip ? "-gz" : "");
  return tag;
}

}  // namespace

bool TagMatches(const std::string& if_none_match, const std::string& tag) {
  if (tag.empty()) return false;
  std::size_t pos = 0;
  while (pos < if_none_match.size()) {
    std::size_t end = if_none_match.find(',', pos);
    if (end == std::string::npos) end = if_none_match.size();
    std::string item = if_none_match.substr(pos, end - pos);
    pos = end + 1;
    // For an item of blanks only, the search gives npos and everything is erased; the empty item
    // then matches nothing.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item == "*") return true;
    if (item.compare(0, 2, "W/") == 0) item.erase(0, 2);  // compared weakly, as for GET
    if (item == tag) return true;
  }
  return false;
}

bool AcceptsGzip(const std::string& accept_encoding) {
  bool any = false, gzip = false, gzip_named = false;
  std::size_t pos = 0;
  // With <=, an empty header still gives one empty item, which names no coding, so the answer is
  // false.
  while (pos <= accept_encoding.size()) {
    std::size_t end = accept_encoding.find(',', pos);
    if (end == std::string::npos) end = accept_encoding.size();
    const std::string item = accept_encoding.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t semi = item.find(';');
    std::string coding = item.substr(0, semi);
    coding.erase(0, coding.find_first_not_of(" \t"));
    coding.erase(coding.find_last_not_of(" \t") + 1);
    for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool allowed = true;
    if (semi != std::string::npos) {
      const std::size_t q = item.find("q=", semi);
      // "q=0.5" allows the coding and "q=0" refuses it; a q without a number reads as 0 and
      // refuses too.
      if (q != std::string::npos) allowed = std::strtod(item.c_str() + q + 2, nullptr) > 0;
    }
    if (coding == "gzip") {
      gzip_named = true;
      gzip = allowed;
    } else if (coding == "*") {
      any = allowed;
    }
  }
  // An explicit gzip outranks the star wherever it stands: "gzip;q=0, *" gives false, "*;q=0.5"
  // alone gives true.
  return gzip_named ? gzip : any;
}

// canonical throws when the folder does not exist.
WebFiles::WebFiles(const fs::path& dir) : dir_(fs::canonical(dir)) {}

HttpResponse WebFiles::Fetch(const std::string& path, const std::string& accept_encoding,
                             const std::string& if_none_match) const {
  std::string name = path == "/" ? "veltrano.html" : path.substr(1);
  if (path.empty() || path[0] != '/' || !PlainName(name)) return TextResponse(404, "not found\n");
  const char* type = WebType(name);
  if (!type) return TextResponse(404, "not found\n");
  std::error_code ec;
  const fs::path file = dir_ / name;
  // No links: only what the build put there.
  if (fs::symlink_status(file, ec).type() != fs::file_type::regular)
    return TextResponse(404, "not found\n");
  HttpResponse r;
  r.content_type = type;
  r.file = file.string();
  bool gzip = false;
  // PNG data is already compressed, so no copy is looked for and the answer does not vary.
  const bool compressible = name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0;
  if (compressible) {
    // Sent with the plain file as well, so that a shared cache keeps the two forms apart.
    r.headers.emplace_back("Vary", "Accept-Encoding");
    const fs::path gz = dir_ / (name + ".gz");
    // A copy older than its file is a leftover of an earlier build and is passed over.
    if (AcceptsGzip(accept_encoding) &&
        fs::symlink_status(gz, ec).type() == fs::file_type::regular &&
        fs::last_write_time(gz, ec) >= fs::last_write_time(file, ec) && !ec) {
      r.file = gz.string();
      r.headers.emplace_back("Content-Encoding", "gzip");
      gzip = true;
    }
  }
  if (HashedName(name)) {
    // A new build gives changed files new names, so a browser may keep these for good.
    r.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    // The page and the names that stay (its worker, manifest, icons) are asked again at
    // each visit, which costs a short 304 while they are unchanged.
    r.headers.emplace_back("Cache-Control", "no-cache");
    // Taken from r.file after the gzip choice, so each form has its own tag. It is empty when the
    // file cannot be examined, and then no ETag goes out.
    const std::string tag = TagOf(r.file, gzip);
    if (!tag.empty()) {
      r.headers.emplace_back("ETag", tag);
      // Only the content is dropped; the headers set so far stay on the 304.
      if (TagMatches(if_none_match, tag)) {
        r.status = 304;
        r.file.clear();
        r.body.clear();
      }
    }
  }
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
    r.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  return r;
}

}  // namespace server

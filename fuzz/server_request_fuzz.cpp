// The content server's own reading of request targets on arbitrary bytes: a path that
// passes the rules never climbs or jumps, a log name never names a folder, and the
// fields of "addline.php" that pass respect their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/request_rules.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string path;
  if (server::DecodePath(text, &path) && server::SafeRelative(path)) {
    Require(path.front() != '/' && path.back() != '/');
    Require(path.find('\\') == std::string::npos && path.find('\0') == std::string::npos);
    Require(("/" + path + "/").find("/../") == std::string::npos);
    Require(("/" + path + "/").find("/./") == std::string::npos);
  }
  if (server::ValidLogName(text)) {
    Require(!text.empty() && text.size() <= server::kMaxLogName);
    Require(text.find('/') == std::string::npos && text.find("..") == std::string::npos);
  }
  const server::AddLineFields f = server::ParseAddLine(text);
  if (f.error.empty()) {
    Require(server::ValidLogName(f.log));
    Require(f.line.size() <= server::kMaxLine);
  }
  server::ParseFrom(text);
  return 0;
}

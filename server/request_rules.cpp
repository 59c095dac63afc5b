/*
 * Decides which request paths, log names and query fields the server accepts, working on strings
 * alone. Paths are first percent-decoded and then checked part by part. Queries are split into raw
 * fields before anything is unescaped, so an encoded "&" or "=" inside a value can't split it.
 * Refusals come back as false, an error text or an empty optional.
 */
#include "server/request_rules.h"

#include <tuple>

#include "platform/http.h"

namespace server {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HasControl(const std::string& s) {
  for (const char byte : s) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters without
    // this cast.
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Calls `f(key, raw value)` for each "&"-separated field, keys unescaped; stops when
// `f` gives false.
template <typename F>
void ForEachField(const std::string& query, F f) {
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string field = query.substr(pos, amp - pos);
    pos = amp + 1;
    const auto eq = field.find('=');
    const std::string value = eq == std::string::npos ? "" : field.substr(eq + 1);
    if (!f(platform::UnEscapeURL(field.substr(0, eq)), value)) return;
  }
}

}  // namespace

bool ValidLogName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxLogName && !HasControl(name) &&
         name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos && name != ".";
}

// Decodes once, so "%2541" becomes "%41", and leaves "+" alone. It appends to *out, which holds a
// partial result on failure.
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

bool SafeRelative(const std::string& rel) {
  if (rel.empty() || HasControl(rel) || rel.find('\\') != std::string::npos) return false;
  std::size_t pos = 0;
  // "<=" lets a trailing slash produce a last empty part, so "a/" is refused like "/a" and "a//b".
  while (pos <= rel.size()) {
    std::size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string part = rel.substr(pos, slash - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = slash + 1;
  }
  return true;
}

AddLineFields ParseAddLine(const std::string& query) {
  AddLineFields out;
  // Presence is tracked apart from content: an empty s2 is a valid empty line, a missing one is an
  // error.
  bool has1 = false, has2 = false;
  ForEachField(query, [&](const std::string& key, const std::string& value) {
    for (auto [name, seen, field] :
         {std::tuple{"s1", &has1, &out.log}, std::tuple{"s2", &has2, &out.line}}) {
      if (key != name) continue;
      if (*seen) {
        out.error = std::string("more than one ") + name + "\n";
        return false;
      }
      *seen = true;
      *field = platform::UnEscapeURL(value);
    }
    return true;
  });
  if (!out.error.empty()) return out;
  if (!has1 || !has2)
    out.error = "addline.php wants s1 and s2\n";
  else if (!ValidLogName(out.log))
    out.error = "s1 is not a log name\n";
  else if (out.line.size() > kMaxLine)
    out.error = "s2 is longer than 64 KiB\n";
  return out;
}

// Without "from" the result is 0; with several, the last one counts, unless a malformed one ends
// the scan with nullopt.
std::optional<std::int64_t> ParseFrom(const std::string& query) {
  std::optional<std::int64_t> from = 0;
  ForEachField(query, [&](const std::string& key, const std::string& value) {
    if (key != "from") return true;
    std::int64_t n = 0;
    // Eighteen digits always fit an int64, so the sum below can't overflow.
    if (value.empty() || value.size() > 18) return from.reset(), false;
    for (char c : value) {
      if (c < '0' || c > '9') return from.reset(), false;
      n = n * 10 + (c - '0');
    }
    from = n;
    return true;
  });
  return from;
}

}  // namespace server

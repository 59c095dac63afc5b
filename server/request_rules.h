// The content server's own reading of a request target: which paths may name a file
// under the root, which names a log may have, and the fields of "addline.php".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace server {

inline constexpr std::size_t kMaxLogName = 200;
inline constexpr std::size_t kMaxLine = 64u << 10;

// A log name is one file name: not empty, at most kMaxLogName bytes, no "/", "\",
// "..", nor control characters.
bool ValidLogName(const std::string& name);

// Percent-decoding of a path; "+" stays itself there. False on a broken escape.
bool DecodePath(const std::string& in, std::string* out);

// Relative paths made only of plain names; anything that could climb or jump is refused.
bool SafeRelative(const std::string& rel);

struct AddLineFields {
  std::string log, line;
  std::string error;  // set when the query is refused; says why
};

// The query of "addline.php": exactly one s1 (a valid log name) and one s2 (a line of
// at most kMaxLine bytes), both unescaped; other fields are ignored.
AddLineFields ParseAddLine(const std::string& query);

// The "from" field of a log read: the count of lines to leave out at the start. 0 when
// absent; nullopt when present but not a plain decimal count.
std::optional<std::int64_t> ParseFrom(const std::string& query);

}  // namespace server

// URL escaping on arbitrary bytes: unescaping an escaped text gives the text back, the
// escaped form is printable ASCII without spaces, and unescaping never grows a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/http.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = platform::EscapeURL(text);
  for (unsigned char c : escaped) Require(c > 0x20 && c < 0x7F);
  Require(platform::UnEscapeURL(escaped) == text);
  Require(platform::UnEscapeURL(text).size() <= text.size());
  return 0;
}

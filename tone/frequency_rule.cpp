#include "tone/frequency_rule.h"

#include "platform/format.h"

namespace tone {

bool ParseHertz(std::string_view text, int* hz) {
  // A sign is no digit: "-5" and "+5" are refused with the rest.
  long v = 0;
  if (text.empty() || text[0] == '-' || !platform::ParseWholeNumber(text, &v) || v < kLowestHz ||
      v > kHighestHz)
    return false;
  *hz = static_cast<int>(v);
  return true;
}

}  // namespace tone

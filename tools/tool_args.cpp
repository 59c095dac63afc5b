/*
 * Converts option text to numbers within inclusive bounds, writing the result only on success, so
 * a rejected value leaves the caller's variable as it was.
 */
#include "tools/tool_args.h"

#include "platform/format.h"

namespace tools {

bool ParseDouble(const std::string& text, double lo, double hi, double* out) {
  double v = 0;
  if (!platform::ParseNumber(text, &v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseInt(const std::string& text, long lo, long hi, int* out) {
  long v = 0;
  if (!platform::ParseWholeNumber(text, &v) || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace tools

// What every subcommand shares without loading any display, network or device library:
// strict option parsing and the frame step the frame loop runs at.
#pragma once

#include <string>

namespace tools {

inline constexpr double kFrameSeconds = 1.0 / 60;

// Option values as numbers: the whole text in the invariant number form, within [lo, hi].
bool ParseDouble(const std::string& text, double lo, double hi, double* out);
bool ParseInt(const std::string& text, long lo, long hi, int* out);

}  // namespace tools

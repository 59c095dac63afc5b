// The frequencies a person may ask for, one rule wherever one is typed (the generator's
// fields, the tool's arguments): whole hertz from 3 to 23000, the highest tone the output
// at 48000 Hz carries.
#pragma once

#include <string_view>

namespace tone {

inline constexpr int kLowestHz = 3;
inline constexpr int kHighestHz = 23000;
inline constexpr char kHertzRule[] = "whole hertz from 3 to 23000";
inline constexpr char kHertzRuleText[] = "Whole hertz, 3 to 23000";  // beside a field

// Digits only, within the range; false otherwise, `*hz` untouched.
bool ParseHertz(std::string_view text, int* hz);

}  // namespace tone

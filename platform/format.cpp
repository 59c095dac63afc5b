#include "platform/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform {

namespace {

// Rounds the exact decimal expansion of `value` to `decimals` places, halves away from
// zero (the fixed formats do that; printf rounds exact ties to even).
std::string RoundHalfAway(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.60f", std::fabs(value));
  std::string digits(buf);
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = digits.substr(point + 1);
  std::string kept = whole + frac.substr(0, decimals);
  const bool round_up = frac[decimals] >= '5';
  if (round_up) {
    int k = static_cast<int>(kept.size()) - 1;
    while (k >= 0 && kept[k] == '9') kept[k--] = '0';
    if (k < 0) kept.insert(kept.begin(), '1');
    else ++kept[k];
  }
  std::string out = kept.substr(0, kept.size() - decimals);
  if (decimals > 0) out += "." + kept.substr(kept.size() - decimals);
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  const T mag = std::fabs(value);
  const bool scientific = mag >= static_cast<T>(1e15) || mag < static_cast<T>(1e-5);
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           scientific ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (scientific) {
    // 1.5e+20 -> 1.5E+20, 1e-07 -> 1E-07
    const std::size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    const char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp = exp.substr(1);
    while (exp.size() < 2) exp.insert(exp.begin(), '0');
    s = mant + "E" + sign + exp;
  }
  return s;
}

}  // namespace

std::string FormatDefault(float value) { return Shortest(value); }
std::string FormatDefault(double value) { return Shortest(value); }
std::string FormatDefault(int value) { return std::to_string(value); }
std::string FormatFixed(double value, int decimals) { return RoundHalfAway(value, decimals); }

std::string FormatTwoDigits(double value) {
  std::string s = RoundHalfAway(value, 0);
  const bool negative = !s.empty() && s[0] == '-';
  std::string digits = negative ? s.substr(1) : s;
  while (digits.size() < 2) digits.insert(digits.begin(), '0');
  return negative ? "-" + digits : digits;
}

std::string TrimEnd(std::string text) {
  for (;;) {
    if (!text.empty() && std::string(" \t\n\v\f\r").find(text.back()) != std::string::npos) {
      text.pop_back();
    } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xC2\xA0") == 0) {
      text.resize(text.size() - 2);
    } else {
      return text;
    }
  }
}

}  // namespace platform

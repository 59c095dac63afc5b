#include "platform/format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace platform {

namespace {

// Rounds the exact decimal expansion of `value` to `decimals` places, halves away from
// zero (the fixed formats do that; printf rounds exact ties to even).
std::string RoundHalfAway(double value, int decimals) {
  if (!std::isfinite(value))
    return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.60f", std::fabs(value));
  std::string digits(buf);
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = digits.substr(point + 1);
  const auto places = static_cast<std::size_t>(decimals);
  std::string kept = whole + frac.substr(0, places);
  const bool round_up = frac[places] >= '5';
  if (round_up) {
    int k = static_cast<int>(kept.size()) - 1;
    while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9')
      kept[static_cast<std::size_t>(k--)] = '0';
    if (k < 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[static_cast<std::size_t>(k)];
  }
  std::string out = kept.substr(0, kept.size() - places);
  if (decimals > 0) out += "." + kept.substr(kept.size() - places);
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

template <typename T>
T ReadBack(const char* text);
template <>
float ReadBack<float>(const char* text) {
  return std::strtof(text, nullptr);
}
template <>
double ReadBack<double>(const char* text) {
  return std::strtod(text, nullptr);
}

// The fewest significant digits that read back as `value` (> 0, finite), and the decimal
// exponent of the first one; of several such texts, the one nearest `value`. printf's
// correctly rounded digits are the nearest; they can fail to read back where a neighbour of
// the same length does only at a power of two, where the gap below is half the gap above.
template <typename T>
void ShortestDigits(T value, std::string* digits, int* exponent) {
  constexpr int kMaxDigits = std::is_same_v<T, float> ? 9 : 17;
  char buf[64];
  auto reads_back = [value](unsigned long long m, int exp, int n) {
    const std::string t = std::to_string(m) + "e" + std::to_string(exp - n + 1);
    return ReadBack<T>(t.c_str()) == value;
  };
  unsigned long long low = 1;  // 10^(n-1)
  for (int n = 1; n <= kMaxDigits; ++n, low *= 10) {
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, static_cast<double>(value));
    const std::string text(buf);
    const std::size_t e = text.find('e');
    std::string mant;
    for (std::size_t k = 0; k < e; ++k)
      if (text[k] != '.') mant += text[k];
    unsigned long long m = std::stoull(mant);
    int exp = std::atoi(text.c_str() + e + 1);
    if (!reads_back(m, exp, n)) {
      if (m + 1 < low * 10 && reads_back(m + 1, exp, n)) {
        ++m;
      } else if (m > low && reads_back(m - 1, exp, n)) {
        --m;
      } else if (m == low && reads_back(low * 10 - 1, exp - 1, n)) {
        m = low * 10 - 1;
        --exp;
      } else {
        continue;
      }
    }
    std::string d = std::to_string(m);
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    *digits = d;
    *exponent = exp;
    return;
  }
  // Not reached: kMaxDigits digits always read back.
  *digits = "0";
  *exponent = 0;
}

// The shortest text that reads back as `value`: plain decimals for magnitudes in
// [1e-5, 1e15), else scientific with an upper-case E and a signed exponent of at least two
// digits (1.5E+20, 1E-07).
template <typename T>
std::string Shortest(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  const T mag = std::fabs(value);
  std::string digits;
  int exp = 0;
  ShortestDigits(mag, &digits, &exp);
  std::string s = value < 0 ? "-" : "";
  const bool scientific = mag >= static_cast<T>(1e15) || mag < static_cast<T>(1e-5);
  if (scientific) {
    s += digits.substr(0, 1);
    if (digits.size() > 1) s += "." + digits.substr(1);
    std::string e = std::to_string(exp < 0 ? -exp : exp);
    while (e.size() < 2) e.insert(e.begin(), '0');
    s += std::string("E") + (exp < 0 ? "-" : "+") + e;
  } else if (exp >= 0 && digits.size() <= static_cast<std::size_t>(exp) + 1) {
    // A whole number: every digit of the integer part, as the fixed form writes it.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(mag));
    s += buf;
  } else if (exp >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exp) + 1;
    s += digits.substr(0, whole) + "." + digits.substr(whole);
  } else {
    s += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  }
  return s;
}

// The short form of a single-precision value: at most 7 significant digits without
// trailing zeros; scientific from an exponent of 7 up or of -5 down.
std::string General7(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // A drag along one axis leaves the other's velocity at -0: the debug text reads 0.
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6e", static_cast<double>(value));
  std::string s(buf);
  const std::size_t e = s.find('e');
  const int exp = std::atoi(s.c_str() + e + 1);
  const bool negative = s[0] == '-';
  std::string digits = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  digits.erase(1, 1);  // the point: seven digits remain
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exp > -5 && exp < 7) {
    if (exp < 0) {
      out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(static_cast<std::size_t>(exp + 1) - digits.size(), '0');
    } else {
      out = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
            digits.substr(static_cast<std::size_t>(exp + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += tail;
  }
  return negative ? "-" + out : out;
}

}  // namespace

std::string FormatDefault(float value) {
  return Shortest(value);
}
std::string FormatGeneral(float value) {
  return General7(value);
}
std::string FormatDefault(double value) {
  return Shortest(value);
}
std::string FormatDefault(int value) {
  return std::to_string(value);
}
std::string FormatFixed(double value, int decimals) {
  return RoundHalfAway(value, decimals);
}

std::string FormatTwoDigits(double value) {
  std::string s = RoundHalfAway(value, 0);
  const bool negative = !s.empty() && s[0] == '-';
  std::string digits = negative ? s.substr(1) : s;
  while (digits.size() < 2) digits.insert(digits.begin(), '0');
  return negative ? "-" + digits : digits;
}

namespace {

// The number grammar of ParseNumber, checked before strtod sees the text: strtod alone
// also takes leading spaces, '+', hexadecimal and the names of infinity and NaN.
bool PlainNumber(std::string_view t) {
  std::size_t k = 0;
  if (k < t.size() && t[k] == '-') ++k;
  auto digits = [&] {
    const std::size_t from = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    return k - from;
  };
  std::size_t n = digits();
  if (k < t.size() && t[k] == '.') {
    ++k;
    n += digits();
  }
  if (n == 0) return false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    if (digits() == 0) return false;
  }
  return k == t.size();
}

template <typename T>
bool Parse(std::string_view text, T* out) {
  if (!PlainNumber(text)) return false;
  std::string s(text);
  // strtod reads the decimal point of the C locale in force.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here changes the locale
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && point[0] != '.' && point[0] != '\0' && point[1] == '\0') {
    for (char& c : s)
      if (c == '.') c = point[0];
  }
  const T v = ReadBack<T>(s.c_str());
  if (!std::isfinite(v)) return false;
  // Too small to tell from zero is out of range too.
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  if (v == 0 && mantissa.find_first_of("123456789") != std::string_view::npos) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, double* out) {
  return Parse(text, out);
}
bool ParseNumber(std::string_view text, float* out) {
  return Parse(text, out);
}

namespace {

template <typename T>
bool ParseWhole(std::string_view text, T* out) {
  // from_chars alone would also take a text that only starts with a number.
  const std::size_t digits_from = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits_from) return false;
  for (std::size_t k = digits_from; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  T v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = v;
  return true;
}

}  // namespace

bool ParseWholeNumber(std::string_view text, long* out) {
  return ParseWhole(text, out);
}
bool ParseWholeNumber(std::string_view text, int* out) {
  return ParseWhole(text, out);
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

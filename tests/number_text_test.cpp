// The number texts are made without <charconv> (the browser build's C++ library has no
// floating-point to_chars/from_chars); here they must equal what <charconv> gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/format.h"

namespace {

// The culture's default form as <charconv> gives it: shortest round trip, plain decimals in
// [1e-5, 1e15), else 1.5E+20 / 1E-07.
template <typename T>
std::string Reference(T value) {
  // Handled by hand because to_chars spells these values as nan and inf, and may put a sign on a
  // NaN.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Zero has to be caught before the range test: it is below 1e-5 and would otherwise be written
  // in scientific form. The sign of negative zero is kept.
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  const T mag = std::fabs(value);
  // The limits are rounded to T first, so the float 1e-5f compares equal to its limit and stays in
  // plain decimals, while 9.99999e-6f goes scientific.
  const bool scientific = mag >= static_cast<T>(1e15) || mag < static_cast<T>(1e-5);
  // Without a precision argument to_chars writes the fewest digits that read back to the same
  // value.
  auto res = std::to_chars(buf, buf + sizeof buf, value,
                           scientific ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (scientific) {
    // Rewrites the exponent into the expected form: 1e-07 is split at the e into 1 and -07, then
    // joined as 1E-07. The sign is always written and the exponent has at least two digits.
    const std::size_t e = s.find('e');
    std::string exp = s.substr(e + 1);
    const char sign = exp[0] == '-' ? '-' : '+';
    if (exp[0] == '-' || exp[0] == '+') exp = exp.substr(1);
    while (exp.size() < 2) exp.insert(exp.begin(), '0');
    s = s.substr(0, e) + "E" + sign + exp;
  }
  return s;
}

// Copies the bytes instead of casting a pointer, which would break the aliasing rules. T and Bits
// must be of the same size. The failure message below uses it the other way round, from float to
// bits.
template <typename T, typename Bits>
T FromBits(Bits b) {
  T v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

TEST(NumberText, DefaultFormEqualsCharconv) {
  std::vector<float> floats = {250.5f,      125.0f,        -1530.0f,        0.1f,         1e-5f,
                               9.99999e-6f, 1e15f,         9.9999e14f,      123456789.0f, 0.3f,
                               16777216.0f, 3.4028235e38f, 1.17549435e-38f, 1e-45f,       19845.0f,
                               23000.0f,    432.1f,        7.83f,           0.000123f,    1e14f};
  // Powers of two and their neighbours: the gap below is half the gap above there.
  for (int e = -149; e <= 127; ++e) {
    // Runs from the smallest subnormal float, 2^-149, to the largest power of two, 2^127. The
    // lower neighbour of the smallest is 0.
    const float p = std::ldexp(1.0f, e);
    floats.insert(floats.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, 1e38f)});
  }
  // A fixed seed gives the same values on each run, so a failure can be repeated. Random bit
  // patterns spread over all exponents and include infinities and NaNs; the NaNs are skipped
  // below.
  std::mt19937 rng(21);
  for (int k = 0; k < 200000; ++k)
    floats.push_back(FromBits<float>(static_cast<std::uint32_t>(rng())));
  for (int k = 0; k < 20000; ++k)  // the range the screens show most
    floats.push_back(std::uniform_real_distribution<float>(0, 30000)(rng));
  int mismatches = 0;
  for (float f : floats) {
    if (std::isnan(f)) continue;
    const std::string got = platform::FormatDefault(f), want = Reference(f);
    // The count goes up for each mismatch, but only the first ten are printed, so a broad failure
    // does not flood the log.
    if (got != want && ++mismatches <= 10)
      ADD_FAILURE() << want << " (bits " << std::hex << FromBits<std::uint32_t>(f) << ") gave "
                    << got;
  }
  EXPECT_EQ(mismatches, 0);

  std::vector<double> doubles = {0.1,
                                 1.0 / 3,
                                 1e15,
                                 9.999999999999998e14,
                                 1e-5,
                                 5e-324,
                                 1.7976931348623157e308,
                                 2.2250738585072014e-308,
                                 1e23,
                                 123.456};
  // Steps of 7 sample the double exponents from the smallest subnormal, 2^-1074, up to 2^1022.
  for (int e = -1074; e <= 1023; e += 7) {
    const double p = std::ldexp(1.0, e);
    doubles.insert(doubles.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308)});
  }
  std::mt19937_64 rng64(21);
  for (int k = 0; k < 50000; ++k) doubles.push_back(FromBits<double>(rng64()));
  mismatches = 0;
  for (double d : doubles) {
    if (std::isnan(d)) continue;
    const std::string got = platform::FormatDefault(d), want = Reference(d);
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << want << " gave " << got;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NumberText, ParseAcceptsWhatCharconvAcceptsWhole) {
  const char* texts[] = {"0", "-0", "1", "250.5", "-1530", ".5", "5.", "1e3", "1E+3", "2.5e-3",
                         "000.100", "19845", "0.1", "3.4028235e38", "1e-50",
                         "123456789012345678901",
                         // rejected
                         "", "-", ".", "+1", " 1", "1 ", "1e", "1e+", "0x10", "inf", "nan",
                         "Infinity", "1.2.3", "--1", "1,5", "e5", "1e400", "3.5e38"};
  for (const char* t : texts) {
    const std::string s(t);
    double want = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), want);
    // from_chars stops at the first character it cannot use, so 1e would pass as 1 unless the end
    // is compared too. It also reads inf and nan, which the finite check turns into rejections.
    const bool ok = ec == std::errc() && end == s.data() + s.size() && std::isfinite(want);
    // None of the texts means -7, so finding it afterwards shows that a rejected text left the
    // output untouched.
    double got = -7;
    EXPECT_EQ(platform::ParseNumber(s, &got), ok) << "\"" << s << "\"";
    if (ok)
      EXPECT_EQ(got, want) << s;
    else
      EXPECT_EQ(got, -7) << s;

    // The float run needs its own reference, because the range differs: 3.5e38 is fine as a double
    // but above the largest float, about 3.4028235e38.
    float wantf = 0;
    const auto [endf, ecf] = std::from_chars(s.data(), s.data() + s.size(), wantf);
    const bool okf = ecf == std::errc() && endf == s.data() + s.size() && std::isfinite(wantf);
    float gotf = -7;
    EXPECT_EQ(platform::ParseNumber(s, &gotf), okf) << "\"" << s << "\" as float";
    if (okf) {
      EXPECT_EQ(gotf, wantf) << s;
    }
  }
}

// A leading zero does not mean octal: 010 is ten. A leading plus, spaces, a fraction, an exponent
// and a hex prefix are all refused, as is a number too long for a long.
TEST(NumberText, WholeNumbersAreDecimalDigitsAndNothingElse) {
  const struct {
    const char* text;
    bool ok;
    long value;
  } cases[] = {
      {"0", true, 0},    {"-0", true, 0},
      {"60", true, 60},  {"-1530", true, -1530},
      {"010", true, 10}, {"2147483647", true, 2147483647L},
      {"", false, 0},    {"-", false, 0},
      {"+1", false, 0},  {" 1", false, 0},
      {"1 ", false, 0},  {"1.0", false, 0},
      {"1e3", false, 0}, {"0x10", false, 0},
      {"--1", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    long got = -7;
    EXPECT_EQ(platform::ParseWholeNumber(c.text, &got), c.ok) << "\"" << c.text << "\"";
    // On refusal the output must keep its earlier value, here the marker -7.
    EXPECT_EQ(got, c.ok ? c.value : -7) << c.text;
  }
  // As an int, beyond its range is refused rather than cut.
  int small = -7;
  EXPECT_TRUE(platform::ParseWholeNumber("2147483647", &small));
  EXPECT_EQ(small, 2147483647);
  // One more than the largest 32-bit int. The refusal leaves small at the value from the
  // successful parse before it.
  EXPECT_FALSE(platform::ParseWholeNumber("2147483648", &small));
  EXPECT_EQ(small, 2147483647);
}

}  // namespace

// The one UTF-8 decoder. Strict: overlong forms, surrogates (U+D800 to U+DFFF), code
// points past U+10FFFF, stray continuation bytes and sequences cut short are no character;
// each such byte stands alone, so a step never splits a valid sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when not valid
  std::size_t length = 1;   // bytes, 1 to 4; 1 for a byte that starts no character
  bool valid = false;
};

// The character that starts at s[i]; i must be below s.size().
constexpr Utf8Char DecodeUtf8(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  constexpr Utf8Char kInvalid{0xFFFD, 1, false};
  std::size_t length = 0;
  char32_t cp = 0;
  // The allowed range of the second byte rules out overlong forms, surrogates and code
  // points past U+10FFFF in one place.
  unsigned char second_lo = 0x80, second_hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) second_lo = 0xA0;
    if (lead == 0xED) second_hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) second_lo = 0x90;
    if (lead == 0xF4) second_hi = 0x8F;
  } else {
    return kInvalid;
  }
  if (i + length > s.size()) return kInvalid;
  if (byte(i + 1) < second_lo || byte(i + 1) > second_hi) return kInvalid;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return {cp, length, true};
}

}  // namespace platform

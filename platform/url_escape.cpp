/*
 * Escapes and unescapes text for URLs byte by byte, and masks key values in a URL meant for the
 * log. Escaping and unescaping mirror each other: a space travels as a plus sign, other special
 * bytes as a percent sign and two hex digits.
 */
#include <cstdint>
#include <string>

#include "platform/http.h"

namespace platform {

namespace {
// Of the ASCII punctuation, this leaves only ( ) * - . _ and ~ to pass unescaped.
bool IsReserved(std::uint8_t c) {
  return (c >= 0x21 && c <= 0x27) || c == 0x2B || c == 0x2C || c == 0x2F ||
         (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x5E) || c == 0x60 ||
         (c >= 0x7B && c <= 0x7D);
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string EscapeURL(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char byte : text) {
    // Unsigned, so that bytes from 0x80 up give valid digit indexes: 0xC3 becomes "%c3".
    const auto c = static_cast<unsigned char>(byte);
    if (c == 0x20) {
      out += '+';
    } else if (c < 0x20 || c > 0x7E || IsReserved(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnEscapeURL(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '+') {
      // A percent sign without two hex digits after it is copied as it stands, so "100%" is
      // unchanged, while "%41" gives 4 * 16 + 1 = 65, "A".
      out += ' ';
    } else if (c == '%' && k + 2 < text.size() + 0 && HexValue(text[k + 1]) >= 0 &&
               HexValue(text[k + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[k + 1]) * 16 + HexValue(text[k + 2]));
      k += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string LoggableURL(const std::string& url) {
  std::string out = url;
  const std::size_t query = out.find('?');
  if (query == std::string::npos) return out;
  for (std::size_t at = query; (at = out.find("key=", at)) != std::string::npos; at += 4) {
    // The search starts at the question mark, so a match always has a character before it. Only a
    // parameter named exactly "key" is masked: "?key=abc&x=1" becomes "?key=(hidden)&x=1".
    const char before = out[at - 1];
    if (before != '?' && before != '&') continue;
    const std::size_t end = out.find('&', at + 4);
    out.replace(at + 4, (end == std::string::npos ? out.size() : end) - (at + 4), "(hidden)");
  }
  return out;
}

}  // namespace platform

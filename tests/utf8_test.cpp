#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::DecodeUtf8;

TEST(Utf8, DecodesEachWellFormedSequenceWhole) {
  const struct {
    const char* bytes;
    char32_t code_point;
  } cases[] = {
      {"A", U'A'},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},              // smallest two-byte form
      {"\xC3\xA9", 0xE9},              // é
      {"\xDF\xBF", 0x7FF},             // largest two-byte form
      {"\xE0\xA0\x80", 0x800},         // smallest three-byte form
      {"\xE2\x82\xAC", 0x20AC},        // €
      {"\xED\x9F\xBF", 0xD7FF},        // just below the surrogates
      {"\xEE\x80\x80", 0xE000},        // just above them
      {"\xEF\xBF\xBF", 0xFFFF},        // largest three-byte form
      {"\xF0\x90\x80\x80", 0x10000},   // smallest four-byte form
      {"\xF0\x9F\x98\x80", 0x1F600},   // an emoji
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},  // the last code point
  };
  for (const auto& c : cases) {
    const std::string s = c.bytes;
    const platform::Utf8Char got = DecodeUtf8(s, 0);
    EXPECT_TRUE(got.valid) << s;
    EXPECT_EQ(got.length, s.size()) << s;
    EXPECT_EQ(got.code_point, c.code_point) << s;
  }
}

TEST(Utf8, RefusesOverlongFormsSurrogatesAndCutSequencesOneByteAtATime) {
  const char* const cases[] = {
      "\x80",              // a continuation byte alone
      "\xBF",              //
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong two-byte form
      "\xE0\x80\xA0",      // overlong space in three bytes
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // first surrogate
      "\xED\xBF\xBF",      // last surrogate
      "\xF0\x80\x80\xA0",  // overlong space in four bytes
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\xFF",              //
      "\xE2\x82",          // cut short
      "\xF0\x9F\x98",      // cut short
      "\xE2\x28\xA1",      // not a continuation byte
      "\xC3(",             //
  };
  for (const char* bytes : cases) {
    const std::string s = bytes;
    const platform::Utf8Char got = DecodeUtf8(s, 0);
    EXPECT_FALSE(got.valid) << testing::PrintToString(s);
    EXPECT_EQ(got.length, 1u) << testing::PrintToString(s);
    EXPECT_EQ(got.code_point, 0xFFFDu) << testing::PrintToString(s);
  }
  // After a stray byte the next character is found again whole.
  const std::string mixed = "\xED\xA0\x80\xC3\xA9";
  std::size_t i = 0, valid = 0;
  while (i < mixed.size()) {
    const platform::Utf8Char c = DecodeUtf8(mixed, i);
    valid += c.valid ? 1 : 0;
    i += c.length;
  }
  EXPECT_EQ(i, mixed.size());
  EXPECT_EQ(valid, 1u);
}

}  // namespace

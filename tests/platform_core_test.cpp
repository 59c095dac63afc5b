/*
 * Checks number texts, URL escaping, the hiding of keys in logged URLs, tasks that run over
 * frames, and the parsing of command-line options. Most checks compare a given input with the
 * exact text or value expected. The task tests drive a scheduler by hand: time moves only with
 * Advance and suspended tasks go on only with Resume, so the results do not depend on real time.
 */
#include <gtest/gtest.h>

#include "host/options.h"
#include "platform/format.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/tasks.h"

namespace {

TEST(Format, NumberTexts) {
  EXPECT_EQ(platform::FormatDefault(250.5f), "250.5");
  EXPECT_EQ(platform::FormatDefault(125.0f), "125");
  EXPECT_EQ(platform::FormatDefault(-1530.0f), "-1530");
  EXPECT_EQ(platform::FormatDefault(0.1f), "0.1");
  EXPECT_EQ(platform::FormatDefault(0.0f), "0");
  EXPECT_EQ(platform::FormatFixed(125, 1), "125.0");
  EXPECT_EQ(platform::FormatFixed(250.5, 0), "251");  // halves away from zero
  EXPECT_EQ(platform::FormatFixed(-250.5, 0), "-251");
  EXPECT_EQ(platform::FormatFixed(0.125, 2), "0.13");   // an exact tie
  EXPECT_EQ(platform::FormatFixed(9.995f, 2), "9.99");  // the float is just below the tie
  EXPECT_EQ(platform::FormatFixed(99.96, 1), "100.0");
  // Rounds to zero, and the sign goes with it.
  EXPECT_EQ(platform::FormatFixed(-0.04, 1), "0.0");
  EXPECT_EQ(platform::FormatTwoDigits(7), "07");
  // Two digits are the least, not the most: 7 is padded to 07, while 123 is not cut.
  EXPECT_EQ(platform::FormatTwoDigits(123), "123");
  EXPECT_EQ(platform::FormatTwoDigits(59.6f), "60");
  EXPECT_EQ(platform::FormatTwoDigits(59.5), "60");
  EXPECT_EQ(platform::FormatTwoDigits(0.4), "00");
}

// The general form of a float: at most 7 significant digits, no trailing zeros, scientific
// from an exponent of 7 up or of -5 down.
TEST(Format, GeneralFormOfAFloatHasAtMostSevenSignificantDigits) {
  // The rows around the switch to scientific: 1234567.9f rounds to seven digits with exponent 6
  // and stays plain, while 9999999.5f is already stored as 10000000, exponent 7.
  const std::pair<float, const char*> cases[] = {
      {60.000004f, "60"},
      {-60.000004f, "-60"},
      {0.1f, "0.1"},
      {-0.1f, "-0.1"},
      {1e-7f, "1E-07"},
      {-1e-7f, "-1E-07"},
      {123456.7f, "123456.7"},
      {-123456.7f, "-123456.7"},
      {1e10f, "1E+10"},
      {-1e10f, "-1E+10"},
      {1234567.9f, "1234568"},
      {12345678.0f, "1.234568E+07"},
      {9999999.5f, "1E+07"},
      {0.0001f, "0.0001"},
      {0.00001f, "1E-05"},
      {0.00012345678f, "0.0001234568"},
      {33.333336f, "33.33334"},
      {100.0f, "100"},
      {0.0f, "0"},
      {-0.0f, "0"},  // no negative zero
      {2.5e-3f, "0.0025"},
      {3.4028235e38f, "3.402823E+38"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(platform::FormatGeneral(value), text) << "the float nearest " << value;
}

TEST(UrlEscaping, ReservedSpacesAndUtf8) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  App Closed", "++App+Closed"},
      {"ID_3_Tips & tricks", "ID_3_Tips+%26+tricks"},
      {"\xC3\xA9", "%c3%a9"},
      {"a=b+c", "a%3db%2bc"},
      {"~-._*()", "~-._*()"},
      {"!\"#$%&'+,/:;<=>?@[\\]^`{|}",
       "%21%22%23%24%25%26%27%2b%2c%2f%3a%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d"},
      {"\t\x7f", "%09%7f"},
      {"", ""},
  };
  for (const Case& k : cases) {
    // Each row is checked in both directions. A space becomes + and a real + becomes %2b, so the
    // two stay apart on the way back.
    EXPECT_EQ(platform::EscapeURL(k.in), k.out) << k.in;
    EXPECT_EQ(platform::UnEscapeURL(k.out), k.in) << k.out;
  }
  EXPECT_EQ(platform::UnEscapeURL("%zz%4"), "%zz%4");  // broken escapes stay as they are
}

TEST(UrlEscaping, LogsNeverShowAKey) {
  EXPECT_EQ(platform::LoggableURL("http://h/m?&size=2x2&key=SECRET&zoom=3"),
            "http://h/m?&size=2x2&key=(hidden)&zoom=3");
  EXPECT_EQ(platform::LoggableURL("http://h/m?key=SECRET"), "http://h/m?key=(hidden)");
  // Only a parameter named exactly key is hidden; a longer name that ends in key, in the path or
  // in the query, is left alone.
  EXPECT_EQ(platform::LoggableURL("http://h/monkey=1?a=b"), "http://h/monkey=1?a=b");
  EXPECT_EQ(platform::LoggableURL("http://h/m?monkey=1"), "http://h/m?monkey=1");
}

// The task keeps the pointer and the clock reference while it is suspended, so both must outlive
// it.
platform::Task Counting(int* steps, const platform::Clock& clock) {
  ++*steps;  // runs at Start
  co_await platform::NextFrame();
  ++*steps;
  co_await platform::WaitSeconds(clock, 1.0f);
  ++*steps;
}

TEST(Tasks, ResumeOnFramesAndTimeAndClearEndsThem) {
  platform::ManualClock clock;
  platform::Scheduler s;
  int steps = 0;
  s.Start(Counting(&steps, clock));
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(s.Count(), 1);
  clock.Advance(0.5);
  s.Resume();
  EXPECT_EQ(steps, 2);
  clock.Advance(0.5);
  s.Resume();
  EXPECT_EQ(steps, 2);  // 1 s measured from the second step, at t = 0.5
  // At t = 1.5 the full second has passed; the task runs to its end and the scheduler no longer
  // counts it.
  clock.Advance(0.5);
  s.Resume();
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(s.Count(), 0);

  int other = 0;
  s.Start(Counting(&other, clock));
  // The task is still waiting for its first frame here, so its later steps must not run.
  s.Clear();
  s.Resume();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(s.Count(), 0);
}

platform::Task Starter(platform::Scheduler* s, int* inner_steps, const platform::Clock& clock) {
  co_await platform::NextFrame();
  s->Start(Counting(inner_steps, clock));  // started from inside a running task
}

TEST(Tasks, TaskStartedDuringResumeWaitsForTheNextFrame) {
  platform::ManualClock clock;
  platform::Scheduler s;
  int inner = 0;
  s.Start(Starter(&s, &inner, clock));
  s.Resume();
  // The inner task has run only up to its own NextFrame. Had the same Resume also picked it up,
  // this would be 2.
  EXPECT_EQ(inner, 1);
  s.Resume();
  EXPECT_EQ(inner, 2);
}

TEST(Options, BadOptionsAndValuesAreNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  // The messages are matched by a part only, so the words around it may change. The last row is a
  // known option refused for lack of --headless.
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--size", "540"}, "--size wants WxH"},
      {{"--size", "0x960"}, "--size wants WxH"},
      {{"--frames", "-3"}, "--frames wants"},
      {{"--frames"}, "needs a value"},
      {{"--fixed-dt", "abc"}, "--fixed-dt wants"},
      {{"--log-level", "loud"}, "--log-level wants"},
      {{"--set", "novalue"}, "--set wants NAME=VALUE"},
      {{"--screenshot-at", "x:out.png"}, "--screenshot-at wants"},
      {{"--realtime"}, "--realtime works with --headless only"},
  };
  for (const Case& k : cases) {
    // Parsing starts after the program name, so one is put first. The other pointers lead into
    // k.args, which outlives the call.
    std::vector<char*> argv{const_cast<char*>("veltrano")};
    for (auto& a : k.args) argv.push_back(const_cast<char*>(a.c_str()));
    host::Options o;
    std::string error;
    EXPECT_FALSE(host::ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error));
    EXPECT_NE(error.find(k.message_part), std::string::npos) << error;
  }

  const char* good[] = {
      "veltrano", "--headless",      "--size",    "640x1136", "--frames",
      "5",        "--screenshot-at", "1.5:a.png", "--set",    "DirectWaveMode=false"};
  host::Options o;
  std::string error;
  // The 10 is the number of entries in good and must change with them.
  ASSERT_TRUE(host::ParseOptions(10, const_cast<char**>(good), &o, &error)) << error;
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 1136);
  EXPECT_EQ(o.frames, 5);
  EXPECT_EQ(o.screenshots_at.at(0).first, 1.5);
  EXPECT_EQ(o.sets.at(0), "DirectWaveMode=false");
}

}  // namespace

/*
 * Each message goes through Write, which hands the raw text to the newest capture and then, if its
 * level is high enough, prints it escaped to standard error. Captures form a stack linked by
 * previous_ with g_capture at its top, so they must be destroyed in reverse order of creation. The
 * level and the capture pointer are plain globals with no lock.
 */
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {
LogLevel g_level = LogLevel::Debug;
LogCapture* g_capture = nullptr;

// Control bytes (downloaded text may carry terminal escapes) are shown as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    // Unsigned, because a UTF-8 byte of 0x80 or above held as a negative char would pass the test
    // for c < 0x20 and be escaped.
    const auto c = static_cast<unsigned char>(byte);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Write(LogLevel level, std::string_view text) {
  if (g_capture) g_capture->Add(level, text);
  if (level < g_level) return;
  static const char* const kPrefix[] = {"debug: ", "warning: ", "error: "};
  const std::string line = Printable(text);
  std::fprintf(stderr, "%s%s\n", kPrefix[static_cast<int>(level)], line.c_str());
}
}  // namespace

void Log::Debug(std::string_view text) {
  Write(LogLevel::Debug, text);
}
void Log::Warning(std::string_view text) {
  Write(LogLevel::Warning, text);
}
void Log::Error(std::string_view text) {
  Write(LogLevel::Error, text);
}
void Log::SetLevel(LogLevel level) {
  g_level = level;
}
LogLevel Log::GetLevel() {
  return g_level;
}

// The match is exact, and an unknown name leaves *out as it was.
bool Log::ParseLevel(std::string_view name, LogLevel* out) {
  if (name == "debug")
    *out = LogLevel::Debug;
  else if (name == "warning")
    *out = LogLevel::Warning;
  else if (name == "error")
    *out = LogLevel::Error;
  else
    return false;
  return true;
}

LogCapture::LogCapture() : previous_(g_capture) {
  g_capture = this;
}
LogCapture::~LogCapture() {
  g_capture = previous_;
}

void LogCapture::Add(LogLevel level, std::string_view text) {
  lines_.push_back({level, std::string(text)});
  // Passed down the stack, so an outer capture also records what is logged while an inner one
  // lives.
  if (previous_) previous_->Add(level, text);
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.level == level) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  for (const auto& l : lines_)
    if (l.level == level && l.text == text) return true;
  return false;
}

std::string ErrnoText(int error) {
  char text[256] = {};
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(error, text, sizeof text);  // glibc's: its own text or ours
#else
  // This strerror_r returns a status, and on failure the bare number is given, such as "error 5".
  return strerror_r(error, text, sizeof text) == 0 ? text : "error " + std::to_string(error);
#endif
}

}  // namespace platform

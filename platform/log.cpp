#include "platform/log.h"

#include <cstdio>

namespace platform {

namespace {
LogLevel g_level = LogLevel::Debug;
LogCapture* g_capture = nullptr;

void Write(LogLevel level, std::string_view text) {
  if (g_capture) g_capture->Add(level, text);
  if (level < g_level) return;
  static const char* const kPrefix[] = {"debug: ", "warning: ", "error: "};
  std::fprintf(stderr, "%s%.*s\n", kPrefix[static_cast<int>(level)], static_cast<int>(text.size()),
               text.data());
}
}  // namespace

void Log::Debug(std::string_view text) { Write(LogLevel::Debug, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }
void Log::SetLevel(LogLevel level) { g_level = level; }
LogLevel Log::GetLevel() { return g_level; }

bool Log::ParseLevel(std::string_view name, LogLevel* out) {
  if (name == "debug") *out = LogLevel::Debug;
  else if (name == "warning") *out = LogLevel::Warning;
  else if (name == "error") *out = LogLevel::Error;
  else return false;
  return true;
}

LogCapture::LogCapture() : previous_(g_capture) { g_capture = this; }
LogCapture::~LogCapture() { g_capture = previous_; }

void LogCapture::Add(LogLevel level, std::string_view text) {
  lines_.push_back({level, std::string(text)});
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

}  // namespace platform

// The three logs: debug, warning, error. Written to standard error as
// "debug: ...", "warning: ...", "error: ..."; a capture lets tests read them.
// Called from the main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Debug = 0, Warning = 1, Error = 2 };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  static void Debug(std::string_view text);    // the debug log
  static void Warning(std::string_view text);  // the warning log
  static void Error(std::string_view text);    // the error log

  static void SetLevel(LogLevel level);  // lines below this level are not written to stderr
  static LogLevel GetLevel();
  static bool ParseLevel(std::string_view name, LogLevel* out);  // "debug", "warning", "error"
};

// Records every line (whatever the level) while it lives; lines still go to stderr.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& Lines() const { return lines_; }
  std::vector<std::string> Texts(LogLevel level) const;        // the texts of one log, in order
  bool Contains(LogLevel level, std::string_view text) const;  // a line equal to text
  void Clear() { lines_.clear(); }

  void Add(LogLevel level, std::string_view text);  // called by Log

 private:
  std::vector<LogLine> lines_;
  LogCapture* previous_;
};

// The system's text for an errno value, as strerror gives it, from any thread.
std::string ErrnoText(int error);

}  // namespace platform

// The command line of the desktop host.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace host {

struct Options {
  std::string data_dir;  // empty: the default persistent data folder
  std::string content_dir;
  int width = 540, height = 960;
  std::vector<std::string> sets;  // NAME=VALUE
  bool headless = false;
  double fixed_dt = 1.0 / 60.0;
  bool fixed_dt_given = false;
  bool realtime = false;
  long frames = -1;  // -1: no limit
  std::string screenshot;
  std::vector<std::pair<double, std::string>> screenshots_at;
  std::string audio_out;
  std::string input;
  platform::LogLevel log_level = platform::LogLevel::Debug;
  bool help = false;
};

// False with one message in *error for a bad option or value.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error);
std::string UsageText();

}  // namespace host

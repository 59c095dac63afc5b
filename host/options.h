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
  platform::LogLevel log_level = platform::LogLevel::Warning;
  std::string audio_device;      // empty: the system's default output
  bool no_audio_device = false;  // behave as if no output device could be opened
  bool size_given = false;       // --size: the window and the scene's shape are fixed
  std::string renderer;          // gl, cpu or auto; empty: $VELTRANO_RENDERER, else auto
  bool help = false;
  bool version = false;
  bool list_settings = false;
  bool list_audio_devices = false;
};

// False with one message in *error for a bad option or value.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error);
std::string UsageText();
std::string VersionText();  // "veltrano X.Y" and a line break
// The delivered content: beside an installed program (PREFIX/share/veltrano/content),
// else the build's.
std::string DefaultContentDir();

}  // namespace host

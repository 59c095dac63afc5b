/*
 * Turns the command line into an Options record and supplies the texts and the default content
 * folder that go with it. ParseOptions only records and checks the form of each value; acting on
 * the flags is left to the caller, after the whole line has been read. Problems come back as false
 * with a one-line message.
 */
#include "host/options.h"

#include <filesystem>
#include <system_error>

#include "platform/format.h"
#include "veltrano_default_content.h"

namespace host {

// Prefers content installed beside the program: /usr/bin/veltrano leads to
// /usr/share/veltrano/content. VELTRANO_DEFAULT_CONTENT serves when /proc/self/exe can't be read
// or that folder has no veltrano.json, as when running from a build folder.
std::string DefaultContentDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto installed = exe.parent_path().parent_path() / "share" / "veltrano" / "content";
    // Passing `ec` makes a failed lookup return false instead of throwing, so it ends in the
    // fallback below.
    if (std::filesystem::is_regular_file(installed / "veltrano.json", ec))
      return installed.string();
  }
  return VELTRANO_DEFAULT_CONTENT;
}

// Ends in a newline because main prints it with fputs, which adds none.
std::string VersionText() {
  return std::string("veltrano ") + VELTRANO_VERSION + "\n";
}

// A plain literal, not built from ParseOptions, so a new or changed option, default or limit has
// to be edited in both places.
std::string UsageText() {
  return "Veltrano drives a vibration emitter plugged into the audio output with sine tones.\n"
         "usage: veltrano [options]\n"
         "  --data-dir DIR        persistent data folder (settings, tone files, device id)\n"
         "  --content DIR         delivered configuration and pictures\n"
         "  --size WxH            window or headless screen size in pixels (default 540x960)\n"
         "  --set NAME=VALUE      override one delivered setting; repeatable\n"
         "  --headless            no window and no audio device; fixed clock step per frame\n"
         "  --fixed-dt S          the fixed frame step in seconds (default 1/60 headless)\n"
         "  --realtime            with --headless: pace frames to the wall clock\n"
         "  --frames N            quit after N frames (the quit step runs)\n"
         "  --screenshot FILE     write the last frame as PNG\n"
         "  --screenshot-at T:FILE  write the frame at app time T as PNG; repeatable\n"
         "  --audio-out FILE      write everything the mixer outputs as a float WAV\n"
         "  --input FILE          scripted input (at T tap|press|drag|touches|wheel|key|type ...)\n"
         "  --audio-device NAME   play on this output (see --list-audio-devices)\n"
         "  --no-audio-device     behave as if no audio output could be opened\n"
         "  --log-level L         debug, warning or error (default warning)\n"
         "  --renderer R          gl (OpenGL), cpu (a compositor of our own, no GL driver) or\n"
         "                        auto (cpu where OpenGL is only a software rasteriser, the\n"
         "                        default unless $VELTRANO_RENDERER says otherwise)\n"
         "  --list-audio-devices  print the audio outputs and exit\n"
         "  --list-settings       print every NAME --set accepts, its type and value, and exit\n"
         "  --version             print the name and version and exit\n"
         "  --help                this text\n"
         "\n"
         "Usage reports: the program sends short lines to the configured content server\n"
         "(ContentServerBase, see --list-settings) with this device's identifier (a random\n"
         "text kept in the data folder as device-id): its start, the first-run screens passed,\n"
         "each emission started (its frequencies) and stopped (its length), the quit, each\n"
         "video or link opened, and a shared experience record. --set UsageReports=false\n"
         "sends none of them and makes no connection for them.\n";
}

// Stops at the first bad argument, leaving `o` with whatever was set before it, so callers must
// not use it after false. A repeated single-valued option keeps its last value, while --set and
// --screenshot-at add up.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    // Takes the next argument whatever it looks like, so `--input --headless` reads a file named
    // `--headless`. It advances `k` by reference, which keeps the loop from parsing the value as
    // an option.
    auto value = [&](std::string* v) {
      if (k + 1 >= argc) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = argv[++k];
      // An empty value is a mistake (an unset variable in a script), never "not given".
      if (v->empty()) {
        *error = "option " + a + " needs a value, got an empty one";
        return false;
      }
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      // Only noted here, so a mistake later on the line, as in `--help --bogus`, still ends in an
      // error rather than the help text.
      o->help = true;
    } else if (a == "--version") {
      o->version = true;
    } else if (a == "--list-settings") {
      o->list_settings = true;
    } else if (a == "--list-audio-devices") {
      o->list_audio_devices = true;
    } else if (a == "--no-audio-device") {
      o->no_audio_device = true;
    } else if (a == "--audio-device") {
      if (!value(&o->audio_device)) return false;
      if (o->audio_device.empty()) return *error = "--audio-device needs a device name", false;
    } else if (a == "--headless") {
      o->headless = true;
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--data-dir") {
      if (!value(&o->data_dir)) return false;
      if (o->data_dir.empty()) return *error = "--data-dir needs a folder", false;
    } else if (a == "--content") {
      if (!value(&o->content_dir)) return false;
    } else if (a == "--size") {
      if (!value(&v)) return false;
      // The split is at the first lowercase x, so `540X960` is refused.
      const auto x = v.find('x');
      long w = 0, h = 0;
      // The test for a missing x must come first: with npos, x + 1 would wrap to 0 and the height
      // would be read from the whole text. The range is checked on the longs, before they are
      // narrowed to int.
      if (x == std::string::npos || !platform::ParseWholeNumber(v.substr(0, x), &w) ||
          !platform::ParseWholeNumber(v.substr(x + 1), &h) || w < 16 || h < 16 || w > 8192 ||
          h > 8192)
        return *error = "--size wants WxH with sides from 16 to 8192 pixels, got \"" + v + "\"",
               false;
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
      o->size_given = true;
    } else if (a == "--set") {
      if (!value(&v)) return false;
      // value() has refused empty text, so front() has a character to read. `Title=` and
      // `Title=a=b` both pass; the name itself is not checked here. In the return below, the comma
      // operator stores the message first and then yields false.
      if (v.find('=') == std::string::npos || v.front() == '=')
        return *error = "--set wants NAME=VALUE, got \"" + v + "\"", false;
      // Kept in command-line order and unparsed.
      o->sets.push_back(v);
    } else if (a == "--fixed-dt") {
      if (!value(&v)) return false;
      // The number is written straight into the record and checked afterwards, so a refused value
      // such as 11 stays there when this returns false.
      if (!platform::ParseNumber(v, &o->fixed_dt) || o->fixed_dt <= 0 || o->fixed_dt > 10)
        return *error = "--fixed-dt wants seconds above 0 and at most 10, got \"" + v + "\"", false;
      o->fixed_dt_given = true;
    } else if (a == "--frames") {
      if (!value(&v)) return false;
      if (!platform::ParseWholeNumber(v, &o->frames) || o->frames < 1)
        return *error = "--frames wants a whole number of at least 1, got \"" + v + "\"", false;
    } else if (a == "--screenshot") {
      if (!value(&o->screenshot)) return false;
    } else if (a == "--screenshot-at") {
      if (!value(&v)) return false;
      // Split at the first colon, so the file name may hold more of them: `1.5:a:b.png` means time
      // 1.5 and file `a:b.png`. `1.5:` is refused for its missing name.
      const auto colon = v.find(':');
      double t = 0;
      if (colon == std::string::npos || !platform::ParseNumber(v.substr(0, colon), &t) || t < 0 ||
          colon + 1 >= v.size())
        return *error = "--screenshot-at wants T:FILE with T in seconds, got \"" + v + "\"", false;
      o->screenshots_at.push_back({t, v.substr(colon + 1)});
    } else if (a == "--audio-out") {
      if (!value(&o->audio_out)) return false;
    } else if (a == "--input") {
      if (!value(&o->input)) return false;
    } else if (a == "--renderer") {
      if (!value(&o->renderer)) return false;
      // The spelling must match exactly; `GL` is refused.
      if (o->renderer != "gl" && o->renderer != "cpu" && o->renderer != "auto")
        return *error = "--renderer wants gl, cpu or auto, got \"" + o->renderer + "\"", false;
    } else if (a == "--log-level") {
      if (!value(&v)) return false;
      if (!platform::Log::ParseLevel(v, &o->log_level))
        return *error = "--log-level wants debug, warning or error, got \"" + v + "\"", false;
    } else {
      *error = "unknown option \"" + a + "\" (see --help)";
      return false;
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (o->realtime && !o->headless) return *error = "--realtime works with --headless only", false;
  return true;
}

}  // namespace host

// track: the location tracker against gpsd, printing the text widgets as they change and
// the running total at the end.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/gpsd/gpsd_location.h"
#include "platform/log.h"
#include "tools/tool_commands.h"
#include "tools/tool_runtime.h"
#include "utilities/manager.h"

namespace tools {

namespace {

int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool track: %s (usage: veltrano-tool %s)\n", why.c_str(),
               kTrackUsage);
  return 2;
}

// Pairs a text widget with the text last seen in it. `shown` starts empty, so a widget is first
// printed once its text is not empty.
struct Widget {
  const char* name;
  platform::TextWidget widget;
  std::string shown;
};

}  // namespace

// Connects the manager's widget pointers to local widgets, runs it frame by frame and compares the
// texts after each update. The exit status depends on whether a connection was ever seen, not on
// how the loop ended.
int RunTrack(int argc, char** argv) {
  std::string host = platform::GpsdLocationService::kDefaultHost;
  std::string port = platform::GpsdLocationService::kDefaultPort;
  double seconds = 0;
  bool print_timer = false;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "  --gpsd HOST:PORT  the gpsd daemon (default %s:%s)\n"
          "  --seconds S       stop after S seconds (default: no limit)\n"
          "  --timer           also print timerText, which changes every frame\n"
          "Ends after S seconds, at SIGINT or SIGTERM, or when gpsd refuses or closes the\n"
          "connection. Prints \"NAME: TEXT\" whenever a text widget changes, then\n"
          "\"distance: METRES meters\", the running total. Exit status 1 when gpsd never\n"
          "answered.\n",
          kTrackUsage, platform::GpsdLocationService::kDefaultHost,
          platform::GpsdLocationService::kDefaultPort);
      return 0;
    }
    if (a == "--timer") {
      print_timer = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) return Bad("unexpected argument \"" + a + "\"");
    if (k + 1 >= argc) return Bad(a + " needs a value");
    const std::string v = argv[++k];
    if (a == "--gpsd") {
      // Splitting at the last colon lets the host contain colons itself: "::1:2947" gives host
      // "::1" and port 2947. A colon in first place would mean an empty host and is refused.
      const std::size_t colon = v.rfind(':');
      int port_number = 0;
      if (colon == std::string::npos || colon == 0 ||
          !ParseInt(v.substr(colon + 1), 1, 65535, &port_number))
        return Bad("--gpsd wants HOST:PORT, not \"" + v + "\"");
      host = v.substr(0, colon);
      port = std::to_string(port_number);
    } else if (a == "--seconds") {
      // ParseDouble's lower bound is inclusive, so zero needs its own test; RunFrames would take
      // it as no limit.
      if (!ParseDouble(v, 0, 1e7, &seconds) || seconds <= 0)
        return Bad("--seconds wants a duration above 0, not \"" + v + "\"");
    } else {
      return Bad("unknown option " + a);
    }
  }

  platform::Log::SetLevel(platform::LogLevel::Debug);  // the tracker reports through it
  // Declared before the runtime, which keeps a reference to it, so that it is destroyed after the
  // runtime.
  platform::GpsdLocationService location(host, port);
  ToolRuntime runtime(&location, false);
  utilities::Manager manager(runtime.services());
  // The vector must not grow once the loop below has run: the manager then holds pointers to its
  // elements, and a reallocation would leave them dangling.
  std::vector<Widget> widgets = {
      {"longitude", {}, {}},    {"latitude", {}, {}},      {"lonAText", {}, {}},
      {"latAText", {}, {}},     {"lonBText", {}, {}},      {"latBText", {}, {}},
      {"result", {}, {}},       {"overallResult", {}, {}}, {"speedText", {}, {}},
      {"lastTimeText", {}, {}}, {"timerText", {}, {}},     {"accelerationText", {}, {}},
      {"speed0Text", {}, {}},
  };
  // Matched to `widgets` by position alone, so a widget added to or moved in one list needs the
  // same change in the other, or texts print under the wrong names.
  platform::TextWidget** slots[] = {
      &manager.longitude, &manager.latitude,     &manager.lonAText,  &manager.latAText,
      &manager.lonBText,  &manager.latBText,     &manager.result,    &manager.overallResult,
      &manager.speedText, &manager.lastTimeText, &manager.timerText, &manager.accelerationText,
      &manager.speed0Text};
  for (std::size_t k = 0; k < widgets.size(); ++k) *slots[k] = &widgets[k].widget;

  auto print_changes = [&] {
    for (Widget& w : widgets) {
      if (w.widget.text == w.shown) continue;
      w.shown = w.widget.text;
      // The timer text is recorded as shown before this test, so it is skipped without being
      // compared as new again until it changes.
      if (!print_timer && &w.widget == manager.timerText) continue;
      std::printf("%s: %s\n", w.name, w.shown.c_str());
    }
    // Output to a pipe is normally held in a buffer; flushing lets a reader see changes as they
    // happen.
    std::fflush(stdout);
  };

  manager.Awake();
  manager.Start();
  // Prints what Awake and Start have already put into the widgets, before the first frame can
  // overwrite it.
  print_changes();
  // A daemon that refuses or goes away has nothing more to report.
  bool connected = false;
  runtime.RunFrames(
      seconds,
      [&] {
        manager.Update();
        print_changes();
      },
      [&] {
        // `connected` stays true once set. A daemon that answers and later goes away therefore
        // gives exit status 0, while one that refuses from the start gives 1.
        const platform::LocationStatus status = location.Status();
        connected = connected || status == platform::LocationStatus::Initializing ||
                    status == platform::LocationStatus::Running;
        return status == platform::LocationStatus::Failed;
      });
  // The total is printed even when no connection was made; the complaint about that goes to
  // standard error, apart from the results.
  std::printf("distance: %s meters\n", platform::FormatDefault(manager.overallDistance).c_str());
  if (!connected) {
    std::fprintf(stderr, "veltrano-tool track: no gpsd at %s:%s\n", host.c_str(), port.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tools

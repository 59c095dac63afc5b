/*
 * Decides what this run does: the OpenGL probe, one of the print-and-exit requests, or the
 * application itself. The first match wins, so help comes before version, then settings, then
 * audio devices. Bad options or settings exit with 2.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/content_loader.h"
#include "host/renderer_choice.h"
#include "platform/sdl/sdl_audio_device.h"

// The probe is tested before ParseOptions, which would refuse `--probe-gl` as an unknown option.
int main(int argc, char** argv) {
  // The program's own child, asked what OpenGL this machine has (see renderer_choice.h).
  if (argc >= 2 && std::string(argv[1]) == "--probe-gl")
    return host::ProbeGl(argc >= 3 && std::string(argv[2]) == "--headless");
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(host::VersionText().c_str(), stdout);
    return 0;
  }
  if (options.list_settings) {
    const std::string dir =
        options.content_dir.empty() ? host::DefaultContentDir() : options.content_dir;
    std::string listing;
    if (!host::ListSettings(dir, options.sets, &listing, &error)) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 2;
    }
    std::fputs(listing.c_str(), stdout);
    return 0;
  }
  if (options.list_audio_devices) {
    std::vector<std::string> names;
    // A failure here is only a warning: the names gathered so far are still printed and the exit
    // code stays 0.
    if (!platform::SdlAudioDevice::ListOutputs(&names, &error))
      std::fprintf(stderr, "warning: %s\n", error.c_str());
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) std::puts("no audio output devices");
    return 0;
  }
  return host::RunApplication(options);
}

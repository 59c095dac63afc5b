// What a scene runs on in a host, the desktop window or the browser page: the members in
// the order the host builds them. `services` refers to the members above it, so it is
// made last and goes first.
#pragma once

#include <memory>
#include <vector>

#include "host/audio_output.h"
#include "host/content_loader.h"
#include "host/input_tracker.h"
#include "platform/android_bridge.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/null/null_backends.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_video.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "platform/system.h"
#include "platform/tasks.h"

namespace host {

// `Control`: the host's AppControl, whose requests (quit, reload) its frame loop reads.
template <typename Control>
struct Backends {
  std::unique_ptr<platform::SdlVideo> video;
  DeliveredContent content;
  platform::ManualClock clock;
  std::unique_ptr<platform::FixedScreen> screen;
  platform::Input input;
  InputTracker tracker;
  std::unique_ptr<Control> control;
  std::unique_ptr<platform::SdlGui> gui;
  std::unique_ptr<AudioOutput> audio_out;
  std::unique_ptr<platform::SettingsStore> settings;
  std::unique_ptr<platform::Files> files;
  std::unique_ptr<platform::Http> http;
  std::unique_ptr<platform::System> system;
  platform::NoAndroidBridge android;
  platform::NullLocationService location;
  platform::Scheduler tasks;
  std::unique_ptr<platform::Services> services;

  // This frame's input events as the frame's touches, keys and GUI events. A text field
  // with the keyboard focus keeps Escape, Space, + and - as typing, whichever host runs.
  std::vector<platform::GuiInput> TrackInput(const std::vector<platform::InputEvent>& events) {
    std::vector<platform::GuiInput> gui_events;
    tracker.Frame(events, screen->Height(), &input, &gui_events, gui->HasKeyboardFocus());
    return gui_events;
  }

  // Once every member above is in place.
  void BundleServices() {
    services = std::make_unique<platform::Services>(
        platform::Services{*control, clock, *screen, input, *gui, audio_out->Audio(), *settings,
                           *files, *http, *system, android, location, video->GetTextures(), tasks});
  }
};

}  // namespace host

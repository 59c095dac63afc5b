// Everything the platform offers the scene, handed to each component at construction.
// The host owns the implementations; they outlive the scene.
#pragma once

#include "platform/android_bridge.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/http.h"
#include "platform/input.h"
#include "platform/location.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/system.h"
#include "platform/tasks.h"
#include "platform/texture.h"

namespace platform {

struct Services {
  AppControl& app;
  const Clock& clock;
  const Screen& screen;
  const Input& input;
  Gui& gui;
  Audio& audio;
  SettingsStore& settings;
  Files& files;
  Http& http;
  System& system;
  AndroidBridge& android;
  LocationService& location;
  Textures& textures;
  Scheduler& tasks;
};

}  // namespace platform

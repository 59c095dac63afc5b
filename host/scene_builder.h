// Builds the application's scene: the main object with the controller and the tone
// components, and the two channel objects. Called at start and at every scene reload.
#pragma once

#include <vector>

#include "host/content_loader.h"
#include "platform/services.h"

namespace host {

struct BuiltScene {
  platform::Scene scene;
  std::vector<platform::AudioSource*> sources;  // created for this scene; destroyed with it
};

void BuildScene(platform::Services& services, const DeliveredContent& content, BuiltScene* out);
void DestroyScene(platform::Services& services, BuiltScene* scene);

}  // namespace host

#include "host/scene_builder.h"

#include "app/base_script.h"

namespace host {

void BuildScene(platform::Services& s, const DeliveredContent& content, BuiltScene* out) {
  auto& scene = out->scene;
  auto source = [&](platform::SceneObject* o, float pan) {
    o->audio = s.audio.CreateSource(o->Name());
    o->audio->SetPlayOnAwake(false);
    o->audio->SetSpatialBlend(0);
    o->audio->SetStereoPan(pan);
    out->sources.push_back(o->audio);
  };

  // The wipe component comes first so that its reset precedes the controller's start-up.
  auto* reset = scene.AddObject("ResetKeystashes")->AddComponent<app::ResetKeystashes>(s);
  reset->resetKeystashes = content.resetKeystashes;

  platform::SceneObject* main = scene.AddObject("Veltrano");
  source(main, 0);
  auto* controller = main->AddComponent<app::BaseScript>(s);
  ApplyContent(content, *controller);

  // The channel objects carry one side each.
  source(scene.AddObject("LeftChannel"), -1);
  source(scene.AddObject("RightChannel"), 1);
}

void DestroyScene(platform::Services& s, BuiltScene* built) {
  built->scene = platform::Scene();
  for (platform::AudioSource* src : built->sources) s.audio.DestroySource(src);
  built->sources.clear();
}

}  // namespace host

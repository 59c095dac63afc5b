#include "host/scene_builder.h"

#include "app/base_script.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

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
  // The channel objects carry one side each.
  platform::SceneObject* left = scene.AddObject("LeftChannel");
  platform::SceneObject* right = scene.AddObject("RightChannel");
  source(left, -1);
  source(right, 1);

  auto* controller = main->AddComponent<app::BaseScript>(s);
  ApplyContent(content, *controller);
  auto* engine = main->AddComponent<tone::wavEngine>(s, main->audio, left, right);
  // The generator writes every buffer of the source it sits on, so it joins the main output
  // only when it is the emission path; the tone files play there otherwise.
  auto* generator = main->AddComponent<tone::FreqfrencyGenerator>(
      s, controller->DirectWaveMode ? nullptr : main->audio);
  // The generator's tone is right only at the rate the output runs at.
  generator->sampleRate = static_cast<float>(s.audio.OutputSampleRate());
  controller->mainAudio = main->audio;
  controller->wav_engine = engine;
  controller->freqfrency_generator = generator;
}

void DestroyScene(platform::Services& s, BuiltScene* built) {
  built->scene = platform::Scene();
  for (platform::AudioSource* src : built->sources) s.audio.DestroySource(src);
  built->sources.clear();
}

}  // namespace host

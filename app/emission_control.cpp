// Starting an emission: the tone engine chosen by DirectWaveMode, the main output, the
// emission screen, the session timer, the inactivity rule, the last-used record, the report.
#include "app/base_script.h"
#include "platform/format.h"
#include "platform/log.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace app {

using platform::FormatDefault;
using platform::FormatFixed;
using platform::Log;

namespace {
// False when the tone engine failed (a tone file could not be written): the emission
// then ends here, after the old tone was stopped.
bool SetFrequency(BaseScript& c, float l, float r) {
  if (c.DirectWaveMode) return !c.wav_engine || c.wav_engine->_SetFreqfrency(l, r);
  if (c.freqfrency_generator) c.freqfrency_generator->_SetFreqfrency(l, r);
  return true;
}
}  // namespace

void BaseScript::PlayEmission() {
  const int f = FreqfrencyDB[ToneID];
  w = 0;
  wd = 0;
  w = 1.5f * static_cast<float>(W());
  if (!SetFrequency(*this, static_cast<float>(f), static_cast<float>(f))) return;
  PlayMainFromSilence();
  GUIMENUID = 2;
  base_timer_started = t();
  ss_timer = 0;
  ss_slide = static_cast<float>(W());
  ss_id = 0;
  GoToBatterSave_Tresholdtime = t() + 180;
  LastUsedFreqfrency = Title[ToneID] + " " + FormatDefault(f) + " Hz";
  Log::Debug(LastUsedFreqfrency);
  s_.settings.SetString("LastUsedFreqfrency", LastUsedFreqfrency);
  stop_confirm = false;
  stop_confirm_y = 0.3f * static_cast<float>(H());
  WriteStatistic(FormatDefault(ToneID) + " - " + FormatDefault(f) + " Hz");
}

void BaseScript::PlayEmissionCustom(float Lf, float Rf, const std::string& comment) {
  const float L = LeftCFreqfrency, R = RightCFreqfrency;
  s_.settings.SetFloat("LeftCFreqfrency", L);
  s_.settings.SetFloat("RightCFreqfrency", R);
  w = 0;
  wd = 0;
  w = 1.5f * static_cast<float>(W());
  main_info_gui = comment;
  CustomGUISCreenInfo = comment;
  if (!SetFrequency(*this, Lf, Rf)) return;
  PlayMainFromSilence();
  GUIMENUID = 2;
  base_timer_started = t();
  ss_timer = 0;
  ss_slide = static_cast<float>(W());
  ss_id = 0;
  GoToBatterSave_Tresholdtime = t() + 180;
  const std::string loaded =
      "Loaded User Freqfrency L[" + FormatFixed(L, 1) + "Hz] R[" + FormatFixed(R, 1) + "Hz]";
  Log::Debug(loaded);
  // The whole-number form rounds halves away from zero, as the fixed formats do.
  LastUsedFreqfrency = "L[ " + FormatFixed(L, 0) + "Hz ] R[" + FormatFixed(R, 0) + "Hz ]";
  s_.settings.SetString("LastUsedFreqfrency", LastUsedFreqfrency);
  stop_confirm = false;
  stop_confirm_y = 0.3f * static_cast<float>(H());
  WriteStatistic(loaded);
}

void BaseScript::PlayMainFromSilence() {
  Volume = 0;
  VolumeFadeOut = false;
  if (!mainAudio) return;
  mainAudio->SetVolume(0);
  mainAudio->Play();
}

}  // namespace app

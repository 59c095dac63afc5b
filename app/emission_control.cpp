// Starting an emission: the tone engine chosen by DirectWaveMode, the main output, the
// emission screen, the session timer, the inactivity rule, the last-used record, the report.
// The steps the sequence start shares live here too, so each is written once.
#include "app/base_script.h"
#include "app/host_emission.h"
#include "platform/format.h"
#include "platform/log.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace app {

using platform::FormatDefault;
using platform::FormatFixed;
using platform::Log;

// The deleter is defined here because the struct is complete here; the controller's header only
// forward-declares it.
void OwnDelete::operator()(HostEmission* emission) const {
  delete emission;
}

// Creates the record on first use, so callers get a reference without a null check.
HostEmission& BaseScript::ForHost() {
  if (!host_emission_) host_emission_.reset(new HostEmission);
  return *host_emission_;
}

// ToneID indexes FreqfrencyDB and Title unchecked, so it must be in range on entry; Update clamps
// it each frame. A failed tone returns before the screen, the last start or the last-used record
// changes.
void BaseScript::PlayEmission() {
  const int f = FreqfrencyDB[static_cast<std::size_t>(ToneID)];
  w = 0;
  wd = 0;
  w = 1.5f * static_cast<float>(W());
  if (!SetEmissionTone(static_cast<float>(f), static_cast<float>(f))) return;
  PlayMainFromSilence();
  ShowScreen(2);
  RestartEmissionScreen();
  ForHost().last_start = HostEmission::Start::Library;
  LastUsedFreqfrency = Title[static_cast<std::size_t>(ToneID)] + " " + FormatDefault(f) + " Hz";
  Log::Debug(LastUsedFreqfrency);
  s_.settings.SetString("LastUsedFreqfrency", LastUsedFreqfrency);
  WriteStatistic(FormatDefault(ToneID) + " - " + FormatDefault(f) + " Hz");
}

// The tone plays Lf and Rf, while the settings, the log and the report take the LeftCFreqfrency
// and RightCFreqfrency fields. The fields are stored first, so they persist even when the tone
// fails.
void BaseScript::PlayEmissionCustom(float Lf, float Rf, const std::string& comment) {
  const float L = LeftCFreqfrency, R = RightCFreqfrency;
  s_.settings.SetFloat("LeftCFreqfrency", L);
  s_.settings.SetFloat("RightCFreqfrency", R);
  w = 0;
  wd = 0;
  w = 1.5f * static_cast<float>(W());
  main_info_gui = comment;
  CustomGUISCreenInfo = comment;
  if (!SetEmissionTone(Lf, Rf)) return;
  PlayMainFromSilence();
  ShowScreen(2);
  RestartEmissionScreen();
  HostEmission& host = ForHost();
  host.last_start = HostEmission::Start::Custom;
  host.custom_l = Lf;
  host.custom_r = Rf;
  host.custom_comment = comment;
  const std::string loaded =
      "Loaded User Freqfrency L[" + FormatFixed(L, 1) + "Hz] R[" + FormatFixed(R, 1) + "Hz]";
  Log::Debug(loaded);
  // The whole-number form rounds halves away from zero, as the fixed formats do.
  LastUsedFreqfrency = "L[ " + FormatFixed(L, 0) + "Hz ] R[" + FormatFixed(R, 0) + "Hz ]";
  s_.settings.SetString("LastUsedFreqfrency", LastUsedFreqfrency);
  WriteStatistic(loaded);
}

bool BaseScript::RestartLastEmission() {
  if (GUIMENUID == 2 || GUIMENUID == 5) return false;
  const HostEmission& host = ForHost();
  switch (host.last_start) {
    case HostEmission::Start::None:
      return false;
    case HostEmission::Start::Library:
      // With an empty library Update leaves ToneID at 0, and 0 >= 0 refuses the start here before
      // PlayEmission would index the table.
      if (ToneID < 0 || ToneID >= static_cast<int>(FreqfrencyDB.size())) return false;
      PlayEmission();
      break;
    case HostEmission::Start::Custom:
      PlayEmissionCustom(host.custom_l, host.custom_r, host.custom_comment);
      break;
    case HostEmission::Start::Sequence:
      StartSequence();
      break;
  }
  // The starts return nothing, so the screen tells the outcome: a failed tone leaves it off 2 and
  // 5.
  return GUIMENUID == 2 || GUIMENUID == 5;
}

bool BaseScript::SetEmissionTone(float left, float right) {
  if (DirectWaveMode) {
    // A missing engine counts as success, so the screens still run without sound.
    const bool ok = !wav_engine || wav_engine->_SetFreqfrency(left, right);
    ToneProblem = ok ? std::string() : wav_engine->ToneFileError;
    return ok;
  }
  if (freqfrency_generator) freqfrency_generator->_SetFreqfrency(left, right);
  return true;
}

void BaseScript::PlayMainFromSilence() {
  Volume = 0;
  // A fade-out left set would make Update hold the new tone near zero instead of raising it to
  // boost + 1.
  VolumeFadeOut = false;
  if (!mainAudio) return;
  mainAudio->SetVolume(0);
  mainAudio->Play();
}

void BaseScript::StopEmission() {
  Battery_Saving = false;
  // The source is not stopped here; Update lowers its volume frame by frame.
  VolumeFadeOut = true;
  ShowScreen(1, 0);
  WriteStatistic("   " + hours + ":" + minutes + ":" + seconds);
}

void BaseScript::ReportEmission() {
  HostEmission& told = ForHost();
  const bool running = GUIMENUID == 2 || GUIMENUID == 5;
  std::string title = told.title;
  if (GUIMENUID == 5)
    title = SequenceTitle();
  else if (GUIMENUID == 2 && told.screen != 5)
    title = LastUsedFreqfrency;  // a sequence left for the emission screen keeps its name
  // Going from screen 5 to 2 under the same title returns here, so told.screen stays 5 and the
  // sequence's name is kept on later frames.
  if (running == (told.screen != 0) && title == told.title) return;
  told.screen = running ? GUIMENUID : 0;
  told.title = title;
  s_.app.EmissionChanged(running, title);
}

void BaseScript::RestartEmissionScreen() {
  base_timer_started = t();
  ss_timer = 0;
  ss_slide = static_cast<float>(W());
  ss_id = 0;
  // Battery saving waits for 180 s without touch: a start at 100 s sets the threshold to 280 s.
  GoToBatterSave_Tresholdtime = t() + 180;
  stop_confirm = false;
  stop_confirm_y = 0.3f * static_cast<float>(H());
}

}  // namespace app

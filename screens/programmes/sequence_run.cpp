// The sequence run screen: steps to the programme's next frequency each interval, back to
// the first after the last, and draws the status text and the progress bar.
#include <cmath>
#include <string>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::FormatDefault;
using platform::ScaleMode;

namespace {

const char* const kHeadings[] = {
    "Solfeggio 9 Sequenze\nCurrent freqfrency: ",
    "Solfeggio 12 Sequenze\nCurrent freqfrency: ",
    "Chakra Ballancing Sequenze\nCurrent freqfrency: ",
};

}  // namespace

std::string BaseScript::SequenceTitle() const {
  const std::vector<int>* list = SequenceList(SelectedSeqID);
  if (!list) return std::string();
  const std::string heading = kHeadings[SelectedSeqID];
  return heading.substr(0, heading.find('\n')) + " " + FormatDefault(ItemAt(*list, SQ_ID)) + " Hz";
}

void BaseScript::SequenzeGUI() {
  const float sh = static_cast<float>(H());
  auto& gui = s_.gui;
  const std::vector<int>* list = SequenceList(SelectedSeqID);

  yGUI = 0.55f * sh;
  yGUI_step = 0.035f * sh;
  SQ_ID_MAX = lenght;

  Time_elapsed = t() - Start_time;
  T_hours = std::floor(Time_elapsed / 60 / 60);
  T_minutes = std::floor(Time_elapsed / 60) - 60 * T_hours;
  T_sec = std::fmod(Time_elapsed, 60.0f);

  TimePeriod = static_cast<float>(time_intervallID);
  aspect = Time_elapsed / (TimePeriod * 60);

  if (aspect > 1) {
    SQ_ID = SQ_ID + 1 > SQ_ID_MAX - 1 ? 0 : SQ_ID + 1;
    Start_time = t();
    bool sounding = true;
    if (list) {
      lenght = SQ_ID_MAX = static_cast<int>(list->size());
      // An empty list has no frequency to step to.
      const float f = static_cast<float>(ItemAt(*list, SQ_ID));
      sounding = !list->empty() && SetEmissionTone(f, f);
    }
    // A tone that could not be set stays silent rather than replaying the old one.
    if (sounding && mainAudio) mainAudio->Play();
    Volume = 1;
    VolumeFadeOut = false;
  }

  if (s_.input.GetKeyDown(platform::Key::Escape)) ShowScreen(2);

  if (Battery_Saving) {
    main_info_gui = "Emission Active\n" + eemm + "\nElapsed time\n" +
                    platform::FormatGeneral(T_minutes) + ":" + platform::FormatFixed(T_sec, 0) +
                    "/" + platform::FormatGeneral(TimePeriod) + ":00\n\n" + info_sequenze;
  } else {
    main_info_gui = "Emission Active\n" + eemm + "\n";
  }

  if (!list) return;
  lenght = static_cast<int>(list->size());
  info_sequenze = kHeadings[SelectedSeqID] + FormatDefault(ItemAt(*list, SQ_ID)) + "Hz";
  const int seg = DivOrZero(W(), lenght);
  for (ic = 0; ic < lenght; ++ic) {
    const float left = static_cast<float>(seg * ic), segw = static_cast<float>(seg);
    if (ic == SQ_ID) {
      gui.DrawTexture({left, yGUI + 2, aspect * segw, yGUI_step - 2}, ItemAt(guilib, 1),
                      ScaleMode::StretchToFill);
      gui.DrawTexture({left, yGUI, segw, yGUI_step}, ItemAt(guilib, 15), ScaleMode::StretchToFill);
    }
    if (ic < SQ_ID)
      gui.DrawTexture({left, yGUI, segw, yGUI_step}, ItemAt(guilib, 1), ScaleMode::StretchToFill);
    // Each label within its own segment, so neighbours never run together.
    gui.Label({left, yGUI, segw, yGUI_step}, FormatDefault((*list)[static_cast<std::size_t>(ic)]));
  }
}

}  // namespace app

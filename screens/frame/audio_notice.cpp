// The notice that nothing is heard: while the output has no device, the emission screens
// say so plainly, and the library and the custom generator in a small strip, so that an
// animated "Emission Active" never stands for a silent output.
#include <algorithm>

#include "app/base_script.h"
#include "tone/freqfrency_generator.h"

namespace app {

namespace {

// The file system's reason in the words of someone who never saw the data folder.
std::string PlainReason(const std::string& why) {
  if (why == "No space left on device") return "No space left on the data folder's disk";
  if (why == "Read-only file system") return "The data folder's disk is read-only";
  if (why == "Permission denied") return "The data folder cannot be written to";
  return why;
}

}  // namespace

void BaseScript::NoAudioNotice(bool large) {
  const bool unprepared = !ToneProblem.empty();
  if (!unprepared && s_.audio.IsOutputHeard()) return;
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;
  platform::GuiStyle style = gui.Skin().label;
  style.alignment = platform::TextAnchor::MiddleCenter;
  style.background = ItemAt(guilib, 5);
  // Over the top of the field display on the emission screens, where it hides no
  // control; beside the top menu's button on the home screens.
  const Rect r = large ? Rect{0.05f * sw, 0.015f * sh, 0.9f * sw, 0.07f * sh}
                       : Rect{0.22f * sw, 0.012f * sh, 0.74f * sw, 0.045f * sh};
  gui.Label(r,
            unprepared ? "The tone could not be prepared: " + PlainReason(ToneProblem)
                       : std::string("No audio output: nothing is playing"),
            style);
}

float BaseScript::ChosenFrequency() const {
  if (GUIMENUID == 2 || GUIMENUID == 5) {
    if (!freqfrency_generator || DirectWaveMode) return 0;
    return std::max(freqfrency_generator->frequencyL.load(),
                    freqfrency_generator->frequencyR.load());
  }
  if (GUIMENUID != 1) return 0;
  switch (SUBGUIMENUID) {
    case 0:
      return static_cast<float>(ItemAt(FreqfrencyDB, ToneID));
    case 1: {
      const std::vector<int>* list = SequenceList(SelectedSeqID);
      return list && !list->empty()
                 ? static_cast<float>(*std::max_element(list->begin(), list->end()))
                 : 0;
    }
    case 2:
      return std::max(LeftCFreqfrency, RightCFreqfrency);
    default:
      return 0;
  }
}

}  // namespace app

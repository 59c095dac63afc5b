// The sequence programmes: three programme cards, the description and total time of the
// chosen one, the step interval, and the start of a run on the sequence run screen.
#include <string>

#include "app/base_script.h"
#include "app/host_emission.h"
#include "platform/format.h"

namespace app {

using platform::FormatDefault;
using platform::ScaleMode;

namespace {

const char* const kDescriptions[] = {
    "Solfeggio 9 frequencies make up the ancient 6-tone scale thought to have been used in sacred "
    "music. The chants and their special tones were believed to impart spiritual blessings when "
    "sung in harmony. Each Solfeggio tone is comprised of a frequency required to balance your "
    "energy and keep your body, mind and spirit in perfect harmony.",
    "Solfeggio 12 frequencies make up the ancient 6-tone scale thought to have been used in "
    "sacred music. The chants and their special tones were believed to impart spiritual "
    "blessings when sung in harmony. Each Solfeggio tone is comprised of a frequency required to "
    "balance your energy and keep your body, mind and spirit in perfect harmony.",
    ("Healing sequence for balancing all your chakras and make your kundalini energy free flowing "
     ". This program provides you a nice balancing.   "),
};

constexpr float kCardTop[] = {0.08f, 0.25f, 0.42f};  // fractions of H, by programme

}  // namespace

const std::vector<int>* BaseScript::SequenceList(int programme) const {
  switch (programme) {
    case 0:
      return &solefiggo9;
    case 1:
      return &solefiggo12;
    case 2:
      return &Chackraballancing;
    default:
      return nullptr;
  }
}

void BaseScript::Sequenze_list() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;

  gui.DrawTexture({0, 0, sw, sh}, ItemAt(menu_items, 0), ScaleMode::StretchToFill);

  for (int k = 0; k < 3; ++k) {
    const float top = kCardTop[k] * sh;
    // A card on a tall screen is shown whole, lower than its slot, rather than cut at its
    // title.
    const Rect card = DrawTextPicture({0.01f * sw, top, 0.98f * sw, 0.15f * sh},
                                      ItemAt(guilib, 12 + k), {0.01f, 0.15f, 0.98f, 0.7f}, false);
    if (SelectedSeqID == k) gui.DrawTexture(card, ItemAt(guilib, 15), ScaleMode::StretchToFill);
    // The open top menu lies over the cards.
    if (!MenuShow && gui.Button({0.1f * sw, top, 0.8f * sw, 0.15f * sh}, std::string()))
      SelectedSeqID = k;
  }

  if (const std::vector<int>* list = SequenceList(SelectedSeqID)) {
    SequenzeDescripton = kDescriptions[SelectedSeqID];
    lenght = static_cast<int>(list->size());
  }
  // Ends at the total-time line below it; longer text scrolls.
  gui.ScrollLabel({0.01f * sw, 0.58f * sh, 0.98f * sw, 0.22f * sh}, SequenzeDescripton);

  gui.DrawTexture({0, 0.76f * sh + 0.04f * sh, sw, 0.03f * sh}, ItemAt(guilib, 1),
                  ScaleMode::StretchToFill);

  const int total = time_intervallID * lenght;
  std::string part;
  if (total > 59) {
    const int whole_hours = total / 60;
    part =
        FormatDefault(whole_hours) + " hour " + FormatDefault(total - 60 * whole_hours) + " min ";
  } else {
    part = FormatDefault(total) + " min ";
  }
  gui.Label({0, 0.76f * sh + 0.04f * sh, sw, 0.04f * sh},
            "Complette sequenze time : " + part + " ( " + FormatDefault(lenght) + " x " +
                FormatDefault(time_intervallID) + " min )");

  if (time_intervallID >= 1 && time_intervallID <= 60 &&
      time_intervallID < static_cast<int>(SequenzeInterwallGUI.size())) {
    gui.DrawTexture({0, 0.76f * sh + 0.09f * sh, sw, static_cast<float>(W() / 8)},
                    SequenzeInterwallGUI[static_cast<std::size_t>(time_intervallID)],
                    ScaleMode::StretchToFill);
  }

  if (BottomBar(/*start_button=*/true).start) StartSequence();

  const float m = mit;
  if (time_intervallID <= 59) {
    const Rect plus{sw - 2 * m, sh - m, m, m};
    gui.DrawTexture(plus, ItemAt(GUICFreqfrency, 20), ScaleMode::StretchToFill);
    if (gui.Button(plus, std::string())) {
      ++time_intervallID;
      s_.settings.SetInt("time_intervallID", time_intervallID);
    }
    if (time_intervallID < 2) return;
  }
  const Rect minus{m, sh - m, m, m};
  gui.DrawTexture(minus, ItemAt(GUICFreqfrency, 21), ScaleMode::StretchToFill);
  if (gui.Button(minus, std::string())) {
    --time_intervallID;
    s_.settings.SetInt("time_intervallID", time_intervallID);
  }
}

void BaseScript::StartSequence() {
  const std::vector<int>* list = SequenceList(SelectedSeqID);
  // A programme without frequencies has no first one to play.
  if (list && list->empty()) return;
  if (list) {
    // A tone that could not be set leaves the list screen as it was, as an emission does.
    const float f = static_cast<float>(list->front());
    if (!SetEmissionTone(f, f)) return;
    lenght = SQ_ID_MAX = static_cast<int>(list->size());
  }
  const float sw = static_cast<float>(W());
  ShowScreen(5);
  ForHost().last_start = HostEmission::Start::Sequence;
  Start_time = t();
  SQ_ID = 0;

  PlayMainFromSilence();
  w = 1.5f * sw;
  wd = 0;
  RestartEmissionScreen();
}

}  // namespace app

// BaseScript: the application controller. One component that holds the state record
// and whose operations live in the files of the subsystem that owns each of them.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/delivered_settings.h"
#include "platform/services.h"

namespace tone {
class wavEngine;
class FreqfrencyGenerator;
}  // namespace tone

namespace app {

// The program's own features keep their state in objects of their own beside the record,
// each declared and freed in its feature's files, so that this header needs none of them.
struct GeneratorBookmarkRow;  // screens/generator/generator_bookmarks.h
struct TypedFrequency;        // screens/generator/typed_frequency.h
struct LinksRows;             // online/links_rows.h
struct ExperienceForm;        // screens/sharing/experience_form.h
struct HostEmission;          // app/host_emission.h
struct OutputLevelState;      // screens/frame/output_level.h
struct OwnDelete {
  void operator()(GeneratorBookmarkRow* row) const;
  void operator()(TypedFrequency* typed) const;
  void operator()(LinksRows* rows) const;
  void operator()(ExperienceForm* form) const;
  void operator()(HostEmission* emission) const;
  void operator()(OutputLevelState* level) const;
};
template <class T>
using Own = std::unique_ptr<T, OwnDelete>;

// Where a description ends on the card picture the setup and library screens draw, as a
// fraction of the picture's height from its top: above the curve of its lower corners.
inline constexpr float kCardTextEnd = 0.93f;

// Which cells of the home sub-screens' bottom bar acted in this event.
struct BottomBarClicks {
  bool start = false, previous = false, next = false;
};

class BaseScript : public platform::Component, public ControllerFields {
 public:
  explicit BaseScript(platform::Services& services);

  // Lifecycle (app/startup.cpp)
  void Awake() override;              // creation step
  void Start() override;              // start step
  void OnApplicationQuit() override;  // quit step
  void ResetKeystash();               // the debug reset
  void IphoneIostextsizeMultipiplerSetup();
  bool TallPortrait() const;  // H > W and taller than the size table's tallest row
  void ApplyTextSize();       // the text-size rule for the current TextSizeMultipiler
  // The highest frequency the current screen plays, or would play on its start button; 0
  // where there is none (screens/frame/audio_notice.cpp). The browser host names the
  // output's limit from it.
  float ChosenFrequency() const;

  // Frame update and input (app/frame_update.cpp)
  void Update() override;  // the frame update
  void AndroidTouchHandler();
  void AnimationOverride();
  Picture GetAnimationSequenceHalcyon();
  Picture GetAnimationSequenceORB();

  // Battery monitor (app/battery_monitor.cpp)
  float GetBatteryLevel2();
  void GetBatteryLevel();  // the per-frame poll
  void GoToBatterSave();   // the per-frame inactivity rule

  // Session timer (app/session_timer.cpp)
  void Timer_Calculations();

  // Screen frame (screens/frame/)
  // Every change of screen; those that name the home screen's sub-screen set it after.
  void ShowScreen(int screen) { GUIMENUID = screen; }
  void ShowScreen(int screen, int home_sub_screen) {
    GUIMENUID = screen;
    SUBGUIMENUID = home_sub_screen;
  }
  void OnGUI() override;          // the screen dispatcher
  void PrefetchNearbyPictures();  // screens/frame/screen_pictures.cpp
  Picture MAinScreenGUI();
  void EmissionSymbol();
  void BackgroundMoved();
  void DEbugGUI();

  // Screens of the other subsystems that the dispatcher calls
  void Freqferency_GUI_list();          // screens/programmes
  void Sequenze_list();                 // screens/programmes
  void SequenzeGUI();                   // screens/programmes
  void Emitter_GUI_list();              // screens/programmes
  void CustomFreqffencyGeneratorGUI();  // screens/generator
  void Video_list();                    // online
  void ResetVideoListPositions();       // online
  void MainMenu_List();                 // screens/frame
  void GUIRotator();                    // screens/frame

  // Usage statistics (online/usage_statistics.cpp)
  void WriteStatistic(const std::string& _sent_Data);
  void WriteURLStatistic(const std::string& _sent_Data);

  // Links database (online/links_database.cpp)
  void StartVideoLinksDownloadOrUpdate();
  platform::Task GetLinksDatabase();
  platform::Task DownloadThumbailTexture(std::string imageFileName, int TargetThumbmailID);
  // Once a frame: starts the thumbnails of the rows near the list's place and gives back
  // those far from it.
  void FetchThumbnailsNearTheList();
  // The rows [from, to] whose rects meet the screen at the list's place (to < from: none).
  void VisibleListRows(int* from, int* to) const;
  void loadDB();
  platform::Task DownloadFile();

  // Emission control (app/emission_control.cpp)
  void PlayEmission();
  void PlayEmissionCustom(float Lf, float Rf, const std::string& comment);
  // The stop dialog's YES: the fade-out, the elapsed-time report, back to the library.
  void StopEmission();
  // Tells the host when an emission begins, ends or changes its name; once a frame.
  void ReportEmission();
  // The last library, generator or sequence start made again (a host's play key); false
  // when there was none or an emission is on.
  bool RestartLastEmission();
  // Seconds until a running programme steps to its next tone (a host renders sound ahead
  // of the synthesis); negative when none runs.
  float SequenceStepDueIn() const {
    return GUIMENUID == 5 ? 60.0f * static_cast<float>(time_intervallID) - (t() - Start_time)
                          : -1.0f;
  }

  // Emission experience: bottom bar, library, stop control, slider, status panels
  // (screens/programmes/bottom_bar.cpp, frequency_library.cpp; screens/frame/)
  BottomBarClicks BottomBar(bool start_button, int* arrow_index = nullptr, int arrow_count = 0);
  // Return went down this frame outside a text field; true in the frame's layout pass only,
  // so that it presses one button once.
  bool ReturnPressed();
  long return_taken_ = -1;  // the frame whose Return a button took

  // The output level (screens/frame/output_level.cpp): dB, stored as "OutputLevel"; the
  // arrows and the wheel on the emission screens change it, and it shows for a moment.
  void RestoreOutputLevel();  // the stored level to the mixer, at start
  void OutputLevelGUI();
  void Suggestions_Slider();                    // screens/frame/suggestions_slider.cpp
  void Battery_GUI(float x, float y, float z);  // screens/frame/status_rotator.cpp
  void Timer_GUI(float x, float y, float z);    // screens/frame/status_rotator.cpp

  // Custom generator and programme screens (screens/generator/, screens/programmes/)
  void FreqfrrncyChart(float posy);
  // SelectedCoilID where it names a model; model 0 for a stored id the content no longer has.
  int SelectedEmitter() const {
    return SelectedCoilID >= 0 && SelectedCoilID < static_cast<int>(CoilsImage.size())
               ? SelectedCoilID
               : 0;
  }
  const std::vector<int>* SequenceList(int programme) const;  // null outside 0 to 2
  std::string SequenceTitle() const;  // the running programme and its frequency, one line
  void StartSequence();               // the start button of the sequence list

  // Experience sharing (screens/sharing/experience_sharing.cpp)
  void UpadteFieldsForSHaring();       // prepares the form and opens it
  void GUI_SubmitExperience();         // the form, or the confirmation once sent
  void SendExperienceByMail();         // the send button: the mail link to the system
  std::string ExperienceRecord();      // the HTML record of the current fields
  platform::Task Submit_Experience();  // the record to the content server
  bool ExperienceFormOpen() const;     // the information screen shows the form in its place

  // Collaborators on the scene, set by the scene builder; any may be null in tests.
  platform::AudioSource* mainAudio = nullptr;  // the main audio source of the scene object
  tone::wavEngine* wav_engine = nullptr;
  tone::FreqfrencyGenerator* freqfrency_generator = nullptr;
  // Why the last tone file could not be written; empty once one was.
  std::string ToneProblem;

 protected:
  platform::Services& s_;

  float t() const { return s_.clock.Time(); }
  int W() const { return s_.screen.Width(); }
  int H() const { return s_.screen.Height(); }
  float dt() const { return s_.clock.DeltaTime(); }

 private:
  // What the library, custom and sequence starts share (app/emission_control.cpp).
  // The tone engine DirectWaveMode chooses gets the pair; false when it failed (a tone
  // file could not be written), which ends the start after the old tone was stopped.
  bool SetEmissionTone(float left, float right);
  // Plays the main audio source from silence: Volume and the source's own volume go to 0
  // before it plays, so no buffer carries the level of the previous fade.
  void PlayMainFromSilence();
  // The emission screen starts over: session timer, suggestions slider, inactivity
  // threshold, closed stop dialog.
  void RestartEmissionScreen();

  // The emission last told to the host and the last start, which RestartLastEmission
  // makes again (app/host_emission.h).
  HostEmission& ForHost();
  Own<HostEmission> host_emission_;

  OutputLevelState& Level();  // screens/frame/output_level.h
  Own<OutputLevelState> output_level_;

  // Blocks of the screen dispatcher (screens/frame/)
  bool FirstRunContinue();  // the continue button or more than four touches
  void PromotionScreen();
  void FirstTimeSetupScreen();
  void LeaveFirstTimeSetup();
  void FirstTimeInitialisationScreen();
  void HomeScreen();
  void InformationScreen();
  void TopMenu();
  void TopMenuEntryClicked(int k);
  void EmissionScreen();
  void SequenceRunScreen();
  void EmitterBackground();  // the emission screens' background and emitter picture
  void NoAudioNotice(bool large);
  // A picture with printed text in `r`, cropped no further than its text area `text`
  // (fractions of the picture) allows; returns where it shows (screens/frame/text_pictures.cpp).
  Rect DrawTextPicture(
      const Rect& r, const Picture& picture, const Rect& text,
      bool extend_edges);  // while nothing is heard (screens/frame/audio_notice.cpp)

  // The experience form's own state (screens/sharing/experience_form.h).
  ExperienceForm& Form();
  Own<ExperienceForm> experience_form_;

  // The links database's rows as the program keeps them (online/links_rows.h).
  LinksRows& Rows();
  Own<LinksRows> links_rows_;

  // The generator's typed frequency (screens/generator/typed_frequency.h), made when a
  // readout is first drawn.
  TypedFrequency& Typed();
  Own<TypedFrequency> typed_;

  // The generator's bookmarks (screens/generator/generator_bookmarks.cpp): the save
  // button, the chips and the hold or drag that began on them; the row is made when first
  // shown.
  void GeneratorBookmarksGUI();
  Own<GeneratorBookmarkRow> bookmark_row_;
};

// Integer division of screen sizes: truncates toward zero, a zero divisor gives 0.
inline int DivOrZero(int a, int b) {
  return b == 0 ? 0 : a / b;
}

// lerp of the screens: the factor is clamped to [0, 1].
inline float Lerp(float a, float b, float k) {
  return a + (b - a) * std::clamp(k, 0.0f, 1.0f);
}

// Entry k of a delivered array, or an empty value outside it, so that a short asset
// array draws nothing instead of reading past its end.
template <typename T>
T ItemAt(const std::vector<T>& items, int k) {
  return k >= 0 && k < static_cast<int>(items.size()) ? T(items[static_cast<std::size_t>(k)]) : T();
}

// The separate component that wipes the settings store at its creation when armed.
class ResetKeystashes : public platform::Component {
 public:
  explicit ResetKeystashes(platform::Services& services) : s_(services) {}
  bool resetKeystashes = false;  // delivered
  void Awake() override;

 private:
  platform::Services& s_;
};

}  // namespace app

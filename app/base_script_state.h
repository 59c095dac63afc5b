// The application state record of the controller: every field, in its group, with its
// initial value. Fields marked "delivered" are filled from the content file at start.
#pragma once

#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/texture.h"

namespace app {

using platform::Picture;
using platform::Rect;

struct BaseScriptState {
  // 1. Developer switches and diagnostics
  bool ResetKeystashOnStart = false;              // delivered
  bool resetKeystashEnabledFromInfoMenu = false;  // delivered
  bool EnableOnlineFunctions = false;             // delivered
  bool InternetIsAvaiable = false;                // delivered
  bool AndroidDebugTextEnabled = false;           // delivered
  bool DisableAnimationMode = false;              // delivered
  int DebugTimeScale = 1;                         // delivered
  std::string AndroidDebugString;

  // 2. Frequency library content (index ToneID; one common length n >= 1)
  std::vector<Picture> CoverImageDB;     // delivered
  std::vector<std::string> Title;        // delivered
  std::vector<int> FreqfrencyDB;         // delivered
  std::vector<std::string> Description;  // delivered

  // 3. Emission and sound
  int ToneID = 0;
  float Volume = 0;
  bool VolumeFadeOut = false;
  int boost = 0;                // delivered
  bool DirectWaveMode = false;  // delivered
  float LeftCFreqfrency = 0;
  bool SyncChannels = false;
  float RightCFreqfrency = 0;
  int FreqfrencyStepID = 0;
  float FreqfrencyStep = 0;
  std::vector<float> FreqfrencyStepLib;  // delivered
  std::string main_info_gui;
  std::string CustomGUISCreenInfo;
  std::string LastUsedFreqfrency;
  float speed = 0;

  // 4. Screens, menu and text size
  int GUIMENUID = 0;
  int SUBGUIMENUID = 0;
  bool MenuShow = false;
  float MenuSlideDown = 0;
  float MenuSlideDownSecondary = 0;
  float menuTimer = 0;
  Picture SubTexture_;
  int testSize = 0;
  std::vector<Picture> guilib;       // delivered
  platform::GuiSkin customGuiStyle;  // delivered
  float shift_step = 0;
  float shifx = 0;
  float shifxlerp = 0;
  std::vector<Picture> guilib2;  // delivered
  bool AndroidMode = false;
  int TextSizeMultipiler = 0;
  std::string StartDescription;
  int xds = 0;
  float TopHeight = 0;
  float TopWith = 0;
  float DebugTimerForAvoidStartStucking = 0;
  float lerpSize = 0;
  std::vector<Picture> menu_items;  // delivered
  float mit = 0;

  // 5. Emission screen widgets
  bool stop_confirm = false;
  float stop_confirm_y = 0;
  float ss_slide = 0;
  float ss_timer = 0;
  float dx = 0;
  int ss_id = 0;
  float x = 0, y = 0, w = 0;
  float r1 = 0, r2 = 0, r3 = 0, r4 = 0;
  float center = 0;
  float wd = 0, wd2 = 0, wd3 = 0;
  float wfade = 0;
  float quit_dialogShiftUp = 0;
  std::vector<std::string> eemmarr;  // delivered
  std::string eemm;
  float stepsec = 0;
  int step = 0;

  // 6. Emitter library and emitter pictures
  int CoilID = 0;
  int SelectedCoilID = 0;                     // delivered: the value stored on the first run
  std::vector<std::string> CoilsName;         // delivered
  std::vector<Picture> CoilsImage;            // delivered
  std::vector<Picture> CoilsDetailImage;      // delivered
  std::vector<Picture> CoilsDetailTextImage;  // delivered
  std::vector<bool> DoualLayer;               // delivered
  float Fade1 = 0, Fade2 = 0, Fade3 = 0;
  bool EnableAnimationOnHalcyon = false;   // delivered
  int HAlcyonCoiID = 0;                    // delivered
  std::vector<Picture> HalcyonAnimFrames;  // delivered
  bool EnableAnimationOnOrb = false;       // delivered
  int ORBCoiID = 0;                        // delivered
  std::vector<Picture> ORBAnimFrames;      // delivered
  float NextVideoFrametime = 0;
  int Frame = 0;

  // 7. Library and emitter list movement
  float next_1lerp = 0, next_2lerp = 0, next_1lerp_t = 0, next_2lerp_t = 0;
  float xpos = 0, xpos_lerp = 0;
  float yoffset = 0;
  int ListLenght = 0;
  int id = 0;

  // 8. Custom generator chart
  int Chart_ID = 0, lastChart_ID = 0;
  float targetPositionY = 0, LerpTargetPostionY = 0;
  float ARullerX = 0, BRullerX = 0, ARullerXL = 0, BRullerXL = 0;
  Rect ChartMain, ArullerRec, BrullerRec;
  float butsize = 0;
  std::vector<Picture> GUICFreqfrency;  // delivered
  float TopMarginStart = 0;

  // 9. Sequence programmes
  int SelectedSeqID = 0;
  int lenght = 0;
  int ic = 0;
  std::string SequenzeDescripton;
  std::vector<int> solefiggo9;                // delivered
  std::vector<int> solefiggo12;               // delivered
  std::vector<int> Chackraballancing;         // delivered
  std::vector<Picture> SequenzeInterwallGUI;  // delivered
  float SQ_timer = 0, yGUI = 0, yGUI_step = 0;
  std::string info_sequenze;
  float Time_elapsed = 0, Start_time = 0;
  float aspect = 0;
  int time_intervallID = 0;
  float TimePeriod = 0;
  int SQ_ID = 0, SQ_ID_MAX = 0;

  // 10. Session timer
  float FieldTimeRequest = 0;
  float T_hours = 0, T_minutes = 0, T_sec = 0;
  float base_timer = 0;
  float base_timer_started = 0;
  float minute_gui = 0;
  float doneprecent = 0;
  float guiprecentage = 0;
  std::string minutes, seconds, hours;
  std::string timerDisplayMainText;
  std::vector<Picture> Timer_GUI_DB;  // delivered

  // 11. Touch input
  float mx_late = 0, my_late = 0;
  float i = 0;
  float X_Velocity = 0, Y_Velocity = 0;
  bool function_released = false;

  // 12. Battery
  bool Battery_Saving = false;
  float GoToBatterSave_Tresholdtime = 0;
  float batt_read_timer = 0;
  float Android_Battery_Level = 0;
  float level = 0;
  int battguilevel = 0;
  std::vector<Picture> battIndicator;  // delivered
  std::string batter_mainGuiText;

  // 13. Links database and video list
  std::vector<Picture> TypeIcon;  // delivered
  std::vector<Picture> PreviewThumbails;
  std::vector<std::string> VideoAndInfoLinks, VideoAndInfoCaption, ThumbmailImageName,
      VideoAndInfoType;
  std::vector<float> thumbailsXPosition;
  std::string DatabaseRaw;
  float CurrentYOffset = 0, MaxYOffset = 0, CurrentYOffsetTarget = 0;
  std::string WebDatabaseFile;
  bool DownloadContentIsActive = false;

  // 14. Experience sharing
  std::string NickName;
  std::string ExperienceByFreqfrency;
  std::string ActivatedEmitter;
  std::string ExperienceText;
  std::string ExperienceDatabaseFilename;
  std::string Messages;
  std::string SubmittingMessage;
  bool isDownloading = false;
  int SubmissionMenuSubGUIID = 0;

  // 15. Library loader from a delivered resource (loadDB)
  std::string DataContainer;
  int stepper = 0;
  int linetoDB = 0;
};

}  // namespace app

// Screens of other subsystems that the dispatcher already calls; each moves to its own
// file when it is built.
#include "app/base_script.h"

namespace app {

void BaseScript::Freqferency_GUI_list() {}          // drawn by its own screen; nothing yet
void BaseScript::Sequenze_list() {}                 // drawn by its own screen; nothing yet
void BaseScript::SequenzeGUI() {}                   // drawn by its own screen; nothing yet
void BaseScript::Emitter_GUI_list() {}              // drawn by its own screen; nothing yet
void BaseScript::CustomFreqffencyGeneratorGUI() {}  // drawn by its own screen; nothing yet
void BaseScript::Video_list() {}                    // drawn by its own screen; nothing yet
void BaseScript::ResetVideoListPositions() {}       // drawn by its own screen; nothing yet
void BaseScript::MainMenu_List() {}                 // drawn by its own screen; nothing yet
void BaseScript::GUIRotator() {}                    // drawn by its own screen; nothing yet

}  // namespace app

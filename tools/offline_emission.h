// The application's own scene run without a window for the tool's render and play: the
// controller and both tone engines on the real mixer, started on one selection (a library
// entry, a programme, a custom pair) as its screens start it, stepped in frames of 1/60 s
// as the headless application steps them. Tone files go to a private temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "tools/tool_args.h"

namespace tools {

struct EmissionChoice {
  enum class Kind { None, Library, Programme, Custom };
  Kind kind = Kind::None;
  std::string name;            // Library: N (from 1) or a title; Programme: 1 to 3 or a name
  int interval = 0;            // Programme: minutes a step, 0 for the delivered value
  double left = 0, right = 0;  // Custom, hertz
  std::string path;            // "", "files" or "generator": the tone path (DirectWaveMode)
  std::string content;         // the content folder; empty: the built-in one
  int level_db = 0;            // the output level, 0 to -40 dB
};

// Takes the selection options shared by render and play at argv[*k] (--library N|TITLE,
// --programme NAME, --interval MIN, --custom L R, --path P, --content DIR, --level DB), moving *k
// past their values. 1: taken; 0: not one of them; -1: a bad value, with *error set.
int TakeChoiceOption(int argc, char** argv, int* k, EmissionChoice* choice, std::string* error);
extern const char* const kChoiceHelp;  // the options' lines for --help

class OfflineEmission {
 public:
  // Loads the content, builds the scene and starts the selection. Null with one line in
  // *error for bad input (an unknown title or programme, a value out of range) or when
  // the content or the temporary folder cannot be used.
  static std::unique_ptr<OfflineEmission> Start(const EmissionChoice& choice, int output_rate,
                                                std::string* error);
  ~OfflineEmission();
  OfflineEmission(const OfflineEmission&) = delete;
  OfflineEmission& operator=(const OfflineEmission&) = delete;

  platform::Mixer& Mixer();
  std::string Describe() const;     // what plays, for the progress line
  double ProgrammeSeconds() const;  // one pass of a programme; 0 for the other selections
  // The emission failed to start (a tone file could not be written).
  bool Failed() const;

  // One frame of 1/60 s in the host's order: the clock advances, `render` (may be empty)
  // gets the mixer's output up to the new time, then the scene runs its frame.
  void Frame(const std::function<void(const float* stereo, int frames)>& render);
  void FadeOut();          // the stop the application makes: the volume fades to silence
  float Volume() const;    // the controller's output volume
  double Seconds() const;  // app time

 private:
  struct Parts;
  explicit OfflineEmission(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> p_;
};

}  // namespace tools

/*
 * Runs the application's scene without a window for a command-line tool. Option words are gathered
 * into an EmissionChoice, from which Start builds the host, the mixer and the controller and
 * starts the selection. The caller then drives time with Frame: the scene's audio step pumps the
 * clock-paced output, which passes its samples through a sink to the caller's callback. One Parts
 * object owns all of this, and its destructor ends the scene before it deletes the tone folder.
 */
#include "tools/offline_emission.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/base_script.h"
#include "host/content_loader.h"
#include "host/scene_host.h"
#include "platform/format.h"
#include "platform/mixer/clock_paced_device.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "platform/std/std_files.h"
#include "tone/frequency_rule.h"
#include "tools/tool_args.h"
#include "veltrano_default_content.h"

namespace tools {

const char* const kChoiceHelp =
    "  --library N|TITLE   a library entry: its place in the library (from 1) or its title\n"
    "  --programme NAME    a sequence programme: 1 to 3, \"Solfeggio 9\", \"Solfeggio 12\"\n"
    "                      or \"Chakra Ballancing\"\n"
    "  --interval MIN      minutes a programme step, 1 to 60 (default: the delivered value)\n"
    "  --custom L R        the custom generator's pair, whole hertz from 3 to 23000 each\n"
    "  --path P            files (tone files) or generator (real-time sine); default as\n"
    "                      delivered\n"
    "  --content DIR       the delivered content folder\n"
    "  --level DB          the output level in whole dB, 0 (full) down to -40\n";

namespace {

// The position is the index given to SequenceList and SelectedSeqID, so the order matters:
// programme 1 on the command line is index 0 here.
constexpr const char* kProgrammes[] = {"Solfeggio 9", "Solfeggio 12", "Chakra Ballancing"};

// Lower case without spaces, so "solfeggio 9" and "Solfeggio9" are one name.
std::string Folded(const std::string& text) {
  // Hyphens and underscores go too, so "Solfeggio-9" and "solfeggio_9" both become "solfeggio9".
  // The loop reads unsigned chars because isspace and tolower are undefined for negative values.
  std::string out;
  for (unsigned char c : text)
    if (!std::isspace(c) && c != '-' && c != '_') out += static_cast<char>(std::tolower(c));
  return out;
}

// Hands what the clock-paced output renders to the caller of Frame.
class FrameSink : public platform::AudioSink {
 public:
  // Uses render unchecked; the audio step set up in Start pumps the output only while render is
  // set.
  void Take(const float* stereo, std::size_t frames) override {
    (*render)(stereo, static_cast<int>(frames));
  }
  // Borrowed from the caller of Frame and cleared before Frame returns.
  const std::function<void(const float*, int)>* render = nullptr;
};

}  // namespace

// On success *k rests on the last word used, so the caller's own increment moves on: --custom at 3
// with its two values leaves *k at 5. After -1, *k may already have moved.
int TakeChoiceOption(int argc, char** argv, int* k, EmissionChoice* c, std::string* error) {
  const std::string a = argv[*k];
  // Takes the next word whatever it begins with, which is what lets --level accept "-12".
  auto value = [&](std::string* out) {
    if (*k + 1 >= argc) {
      *error = a + " needs a value";
      return false;
    }
    *out = argv[++*k];
    return true;
  };
  // The kind doubles as the mark that a selection was made, so repeating the same option is
  // refused as well.
  auto one_selection = [&] {
    if (c->kind == EmissionChoice::Kind::None) return true;
    *error = "one of --library, --programme and --custom only";
    return false;
  };
  std::string v;
  if (a == "--library" || a == "--programme") {
    // The check comes before the read, so a second selection cannot overwrite the first one's
    // name.
    if (!one_selection() || !value(&c->name)) return -1;
    c->kind = a == "--library" ? EmissionChoice::Kind::Library : EmissionChoice::Kind::Programme;
  } else if (a == "--custom") {
    if (!one_selection()) return -1;
    std::string l, r;
    if (!value(&l) || !value(&r)) return -1;
    int left = 0, right = 0;
    // Both values are parsed into locals first; a bad second one leaves the choice untouched.
    if (!tone::ParseHertz(l, &left) || !tone::ParseHertz(r, &right)) {
      *error = "--custom wants two frequencies in " + std::string(tone::kHertzRule) + ", not \"" +
               l + "\" \"" + r + "\"";
      return -1;
    }
    c->left = left;
    c->right = right;
    c->kind = EmissionChoice::Kind::Custom;
  } else if (a == "--level") {
    if (!value(&v)) return -1;
    if (!ParseInt(v, platform::Audio::kMinOutputLevelDb, 0, &c->level_db)) {
      *error = "--level wants whole dB from -40 to 0, not \"" + v + "\"";
      return -1;
    }
  } else if (a == "--interval") {
    if (!value(&v)) return -1;
    // 0 is refused here, which keeps it free to mean "not given" in the choice.
    if (!ParseInt(v, 1, 60, &c->interval)) {
      *error = "--interval wants whole minutes from 1 to 60, not \"" + v + "\"";
      return -1;
    }
  } else if (a == "--path") {
    if (!value(&v)) return -1;
    if (v != "files" && v != "generator") {
      *error = "--path wants files or generator, not \"" + v + "\"";
      return -1;
    }
    c->path = v;
  } else if (a == "--content") {
    if (!value(&c->content)) return -1;
  } else {
    return 0;
  }
  return 1;
}

// The mixer and the output are kept by the host and only referenced here. Members initialise in
// declared order, so the host exists before it keeps them, and the mixer before the output that
// takes it.
struct OfflineEmission::Parts {
  explicit Parts(int rate)
      : mixer(*host.Keep(std::make_unique<platform::Mixer>(rate))),
        output(*host.Keep(std::make_unique<platform::ClockPacedDevice>(mixer, &sink))) {}
  ~Parts() {
    host.End();  // tasks and components go before the tone files
    std::error_code ec;
    // temp_dir is set only once the folder exists, so an early return from Start removes nothing.
    // The error_code form reports failure without throwing out of a destructor.
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir, ec);
  }

  // Declared before the host so that it is destroyed after it: the output the host keeps holds
  // this address.
  FrameSink sink;
  host::SceneHost host;
  platform::Mixer& mixer;
  platform::ClockPacedDevice& output;  // in the chunks the headless application renders
  std::string temp_dir;
  app::BaseScript* c = nullptr;
  std::string describe;
  double programme_seconds = 0;
  bool failed = false;
};

OfflineEmission::OfflineEmission(std::unique_ptr<Parts> parts) : p_(std::move(parts)) {}
// Defaulted here, where Parts is a complete type, as unique_ptr needs to delete it.
OfflineEmission::~OfflineEmission() = default;

// Checks that need no scene come first. Once Parts exists, any early return destroys it and so
// cleans up the host and the folder.
std::unique_ptr<OfflineEmission> OfflineEmission::Start(const EmissionChoice& choice,
                                                        int output_rate, std::string* error) {
  if (choice.kind == EmissionChoice::Kind::None) {
    *error = "missing --library, --programme or --custom";
    return nullptr;
  }
  if (choice.interval != 0 && choice.kind != EmissionChoice::Kind::Programme) {
    *error = "--interval belongs to --programme";
    return nullptr;
  }
  auto p = std::make_unique<Parts>(output_rate);
  p->mixer.SetDecoder(&platform::DecodeWavWithSndfile);
  p->mixer.SetResampler(&platform::CreateSoxrResampler);

  std::vector<std::string> overrides;
  if (!choice.path.empty())
    overrides.push_back(std::string("DirectWaveMode=") +
                        (choice.path == "files" ? "true" : "false"));
  const std::string dir = choice.content.empty() ? VELTRANO_DEFAULT_CONTENT : choice.content;
  if (!host::LoadContentWithoutPictures(dir, overrides, &p->host.Content(), error)) return nullptr;

  // The tone files the engines write go to a folder of this run only.
  std::string pattern = (std::filesystem::temp_directory_path() / "veltrano-tool-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) {
    *error =
        "cannot create a temporary folder in " + std::filesystem::temp_directory_path().string();
    return nullptr;
  }
  p->temp_dir = pattern;
  platform::Files& files = *p->host.Keep(platform::CreateStdFiles(p->temp_dir));

  // Past the first run, so start-up lands on the home screen as it does for a user.
  p->host.StandIns().settings.SetInt("emitter_ok", 1);
  // Stored before Begin so that the scene finds it at start-up; 0 leaves the delivered value.
  if (choice.interval != 0) p->host.StandIns().settings.SetInt("time_intervallID", choice.interval);

  p->host.Bundle(files, nullptr, {.audio = &p->mixer});
  // A fixed step, and the mixer's output rendered up to it into the caller's `render`.
  host::FrameSteps steps;
  // Holding the raw pointer is sound because moving the unique_ptr into the OfflineEmission below
  // does not move the Parts itself.
  steps.audio = [q = p.get()](double app_time) {
    q->mixer.Poll();
    if (q->sink.render) q->output.Pump(app_time);
  };
  p->host.SetSteps(std::move(steps));
  p->host.Begin();
  // After the scene's start-up, which sets the level the settings hold.
  p->mixer.SetOutputLevel(choice.level_db);
  p->c = p->host.Controller();
  if (!p->c) {
    *error = "the scene has no controller";
    return nullptr;
  }
  app::BaseScript& c = *p->c;
  // One frame on the home screen first, as the application shows it before a tap.
  std::unique_ptr<OfflineEmission> run(new OfflineEmission(std::move(p)));
  // A callback that does nothing, rather than an empty one, keeps the output pumped, so this
  // frame's sound is dropped here and not left for the caller's first frame.
  run->Frame([](const float*, int) {});
  Parts& q = *run->p_;

  switch (choice.kind) {
    case EmissionChoice::Kind::Library: {
      // The shorter list sets the limit, so an index is valid in both.
      const int n = static_cast<int>(std::min(c.FreqfrencyDB.size(), c.Title.size()));
      int index = -1, number = 0;
      // A number wins over a title: "3" gives index 2. Anything outside 1 to n is still tried as a
      // title, and the first match is taken.
      if (ParseInt(choice.name, 1, n, &number)) index = number - 1;
      for (int k = 0; k < n && index < 0; ++k)
        if (Folded(platform::TrimEnd(c.Title[k])) == Folded(choice.name)) index = k;
      if (index < 0) {
        *error =
            "no library entry \"" + choice.name + "\" (a title, or 1 to " + std::to_string(n) + ")";
        return nullptr;
      }
      c.ToneID = index;
      c.PlayEmission();
      q.describe = platform::TrimEnd(c.Title[index]) + " " +
                   platform::FormatDefault(c.FreqfrencyDB[index]) + " Hz";
      // The screen reached tells whether the emission started. Start still returns the object in
      // that case, so callers have to ask Failed.
      q.failed = c.GUIMENUID != 2;
      break;
    }
    case EmissionChoice::Kind::Programme: {
      int index = -1, number = 0;
      if (ParseInt(choice.name, 1, 3, &number)) index = number - 1;
      for (int k = 0; k < 3 && index < 0; ++k)
        if (Folded(kProgrammes[k]) == Folded(choice.name)) index = k;
      // An unknown name leaves the index at -1 and never reaches SequenceList.
      const std::vector<int>* list = index >= 0 ? c.SequenceList(index) : nullptr;
      if (!list || list->empty()) {
        *error = "no programme \"" + choice.name +
                 "\" (1 to 3, Solfeggio 9, Solfeggio 12 or Chakra Ballancing)";
        return nullptr;
      }
      c.SelectedSeqID = index;
      c.StartSequence();
      q.describe = std::string(kProgrammes[index]) + ", " + std::to_string(list->size()) + " x " +
                   std::to_string(c.time_intervallID) + " min";
      // Nine steps of 5 minutes give 60 * 5 * 9 = 2700 s.
      q.programme_seconds = 60.0 * c.time_intervallID * static_cast<double>(list->size());
      q.failed = c.GUIMENUID != 5;
      break;
    }
    case EmissionChoice::Kind::Custom: {
      // Whole hertz up to 23000 are exact in a float.
      c.LeftCFreqfrency = static_cast<float>(choice.left);
      c.RightCFreqfrency = static_cast<float>(choice.right);
      const std::string comment = "User Freqfrency \nLeft C[" +
                                  platform::FormatFixed(c.LeftCFreqfrency, 1) + "Hz] Right C[" +
                                  platform::FormatFixed(c.RightCFreqfrency, 1) + "Hz]";
      c.PlayEmissionCustom(c.LeftCFreqfrency, c.RightCFreqfrency, comment);
      q.describe = "L " + platform::FormatDefault(c.LeftCFreqfrency) + " Hz, R " +
                   platform::FormatDefault(c.RightCFreqfrency) + " Hz";
      q.failed = c.GUIMENUID != 2;
      break;
    }
    // Refused at the top; listed so that the switch names every kind.
    case EmissionChoice::Kind::None:
      break;
  }
  return run;
}

platform::Mixer& OfflineEmission::Mixer() {
  return p_->mixer;
}
std::string OfflineEmission::Describe() const {
  return p_->describe;
}
double OfflineEmission::ProgrammeSeconds() const {
  return p_->programme_seconds;
}
bool OfflineEmission::Failed() const {
  return p_->failed;
}
float OfflineEmission::Volume() const {
  return p_->c->Volume;
}
double OfflineEmission::Seconds() const {
  // Includes the home-screen frame that Start has already run.
  return p_->host.AppTime();
}
// As the stop confirmation's "YES" does, so that a programme takes no further step.
void OfflineEmission::FadeOut() {
  // Only sets the controller's state; the caller keeps calling Frame for the fade to happen and
  // can watch Volume.
  app::BaseScript& c = *p_->c;
  c.Battery_Saving = false;
  c.VolumeFadeOut = true;
  c.ShowScreen(1, 0);
}

void OfflineEmission::Frame(const std::function<void(const float*, int)>& render) {
  Parts& p = *p_;
  // An empty function becomes null, which skips the pumping for this frame. The pointer is reset
  // afterwards because the caller's function may be a temporary.
  p.sink.render = render ? &render : nullptr;
  p.host.Frame();
  p.sink.render = nullptr;
}

}  // namespace tools

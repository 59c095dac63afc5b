/*
 * Checks how app::BaseScript starts, stops and restarts emissions, with fake services standing in
 * for settings, HTTP, clock and audio while real tone engines do the work. A test builds an
 * Emission, sets the controller's fields, calls a start method or Update(), and then reads the
 * outcome from the controller, the stored settings, the report addresses, the log and the tone
 * files on disk. The start methods read the fields when they are called, so the fields have to be
 * set first. Time moves only when a test sets the fake clock.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/http.h"
#include "platform/log.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace {

using testing_support::FakeServices;

// The s2 value of a usage report address, unescaped.
std::string ReportLine(const std::string& url) {
  // Takes everything after the four characters of the marker up to the end of the address, so s2
  // has to be the last parameter.
  return platform::UnEscapeURL(url.substr(url.find("&s2=") + 4));
}

// A controller with a 13-entry library whose entry 12 is 528 Hz, wired to both engines.
struct Emission {
  // The members are built before this body runs, so the tone engines are already attached when
  // Start() is called.
  Emission() : c(f.services) {
    for (int k = 0; k < 13; ++k) {
      // The lists run in parallel and ToneID indexes them: entry 3 is "Tone 3" at 103 Hz, entry 12
      // is "Tone 12" at 528 Hz.
      c.FreqfrencyDB.push_back(k == 12 ? 528 : 100 + k);
      c.Title.push_back("Tone " + std::to_string(k));
      c.Description.push_back("d");
      c.CoverImageDB.emplace_back();
    }
    c.Start();
    // Drops whatever Start() requested, so a test's first address is its own report. The clock
    // then stands at 10, which puts the battery-saving threshold of a start at 10 + 180 = 190.
    f.http.urls.clear();
    f.clock.SetTime(10);
  }
  std::string DataFile(const std::string& name) {
    return f.files->PersistentDataPath() + "/" + name;
  }

  // The order of these members matters: the controller takes the services from f, and the engines
  // take f and c. They are destroyed in reverse, engines first.
  FakeServices f;
  app::BaseScript c;
  testing_support::ToneEngines tones{f.services, f.audio, c};
};

TEST(EmissionControl, PlayEmissionOfEntryTwelve) {
  Emission e;
  auto& c = e.c;
  c.DirectWaveMode = true;
  c.ToneID = 12;
  // Volume, the fade, the stop dialog and ss_id get values a start has to reset, so the checks
  // below can't pass on leftovers.
  c.Volume = 0.7f;
  c.VolumeFadeOut = true;
  c.stop_confirm = true;
  c.ss_id = -3;
  platform::LogCapture log;
  c.PlayEmission();

  EXPECT_EQ(c.LastUsedFreqfrency, "Tone 12 528 Hz");
  EXPECT_EQ(e.f.settings.GetString("LastUsedFreqfrency"), "Tone 12 528 Hz");
  EXPECT_TRUE(log.Contains(platform::LogLevel::Debug, "Tone 12 528 Hz"));
  ASSERT_EQ(e.f.http.urls.size(), 1u);
  EXPECT_EQ(ReportLine(e.f.http.urls[0]), "12 - 528 Hz");
  EXPECT_EQ(c.GUIMENUID, 2);
  EXPECT_EQ(c.Volume, 0);
  EXPECT_FALSE(c.VolumeFadeOut);
  EXPECT_TRUE(e.tones.main->IsPlaying());
  EXPECT_FLOAT_EQ(c.w, 1.5f * 540);
  EXPECT_EQ(c.wd, 0);
  EXPECT_FLOAT_EQ(c.base_timer_started, 10);
  EXPECT_FLOAT_EQ(c.GoToBatterSave_Tresholdtime, 190);
  EXPECT_EQ(c.ss_timer, 0);
  EXPECT_EQ(c.ss_slide, 540);
  EXPECT_EQ(c.ss_id, 0);
  EXPECT_FALSE(c.stop_confirm);
  EXPECT_FLOAT_EQ(c.stop_confirm_y, 0.3f * 960);
  // A library entry has one frequency for both ears and needs one tone file; a custom pair writes
  // vtrL.wav and vtrR.wav instead.
  EXPECT_TRUE(std::filesystem::exists(e.DataFile("vtrM.wav")));
  EXPECT_EQ(e.tones.engine->ChannelLF, 528);
}

TEST(EmissionControl, PlayEmissionCustomDescribesTheRecordsPair) {
  Emission e;
  auto& c = e.c;
  c.DirectWaveMode = false;
  c.LeftCFreqfrency = 125;
  c.RightCFreqfrency = 250.5f;
  platform::LogCapture log;
  c.PlayEmissionCustom(125, 250.5f, "L 125 / R 250.5");

  const std::string loaded = "Loaded User Freqfrency L[125.0Hz] R[250.5Hz]";
  EXPECT_TRUE(log.Contains(platform::LogLevel::Debug, loaded));
  ASSERT_EQ(e.f.http.urls.size(), 1u);
  EXPECT_EQ(ReportLine(e.f.http.urls[0]), loaded);
  // The log and the report keep one decimal, while this text shows whole hertz with halves rounded
  // up: 250.5 becomes 251, where rounding half to even would give 250.
  EXPECT_EQ(c.LastUsedFreqfrency, "L[ 125Hz ] R[251Hz ]");
  EXPECT_EQ(e.f.settings.GetString("LastUsedFreqfrency"), "L[ 125Hz ] R[251Hz ]");
  EXPECT_EQ(e.f.settings.GetFloat("LeftCFreqfrency"), 125.0f);
  EXPECT_EQ(e.f.settings.GetFloat("RightCFreqfrency"), 250.5f);
  EXPECT_EQ(c.main_info_gui, "L 125 / R 250.5");
  EXPECT_EQ(c.CustomGUISCreenInfo, "L 125 / R 250.5");
  EXPECT_EQ(c.GUIMENUID, 2);
  // The generator gets the frequencies unchanged (it truncates them itself); no file.
  EXPECT_EQ(e.tones.generator->frequencyL.load(), 125.0f);
  EXPECT_EQ(e.tones.generator->frequencyR.load(), 250.5f);
  EXPECT_FALSE(std::filesystem::exists(e.DataFile("vtrL.wav")));
  EXPECT_FALSE(std::filesystem::exists(e.DataFile("vtrM.wav")));
}

TEST(EmissionControl, TextsDescribeTheRecordEvenWhenTheArgumentsDiffer) {
  Emission e;
  e.c.DirectWaveMode = true;
  // The record holds 300 and the arguments are 100 and 200, so each check shows its source: the
  // text follows the record, the engine follows the arguments.
  e.c.LeftCFreqfrency = 300;
  e.c.RightCFreqfrency = 300;
  e.c.PlayEmissionCustom(100, 200, "x");
  EXPECT_EQ(e.c.LastUsedFreqfrency, "L[ 300Hz ] R[300Hz ]");
  EXPECT_EQ(e.tones.engine->ChannelLF, 100);
  EXPECT_EQ(e.tones.engine->ChannelRF, 200);
  EXPECT_TRUE(std::filesystem::exists(e.DataFile("vtrL.wav")));
  EXPECT_TRUE(std::filesystem::exists(e.DataFile("vtrR.wav")));
}

TEST(EmissionControl, BatterySavingStaysOnAndOnlyTheThresholdMoves) {
  Emission e;
  e.c.Battery_Saving = true;
  e.c.DirectWaveMode = false;
  e.c.ToneID = 3;
  e.c.PlayEmission();
  EXPECT_TRUE(e.c.Battery_Saving);
  EXPECT_FLOAT_EQ(e.c.GoToBatterSave_Tresholdtime, 190);
}

}  // namespace

namespace {

TEST(EmissionControl, AToneFileErrorEndsTheCallAfterTheToneEngine) {
  Emission e;
  e.c.DirectWaveMode = true;
  e.c.ToneID = 2;
  // A successful start would change this to 2, so a 1 afterwards shows the call ended before the
  // screen switch.
  e.c.GUIMENUID = 1;
  // The tone file's place is taken by a folder, so it cannot be created.
  std::filesystem::create_directories(e.DataFile("vtrM.wav") + "/x");
  platform::LogCapture log;
  e.c.PlayEmission();
  EXPECT_EQ(e.c.GUIMENUID, 1);
  EXPECT_FALSE(e.tones.main->IsPlaying());
  EXPECT_TRUE(e.f.http.urls.empty());
  EXPECT_FALSE(e.f.settings.HasKey("LastUsedFreqfrency"));
  // The failure is logged once and doesn't leave PlayEmission() as an exception, which would fail
  // the test before these checks.
  EXPECT_EQ(log.Texts(platform::LogLevel::Error).size(), 1u);
}

}  // namespace

// A host's play key starts the last emission again as it was started: the library entry,
// the generator's pair or the programme; nothing while one runs or before the first.
TEST(EmissionControl, AHostsPlayStartsTheLastEmissionAgain) {
  // The lambdas capture nothing, so they convert to plain function pointers. A null report skips
  // the report check for that row.
  const struct {
    const char* name;
    void (*start)(app::BaseScript&);
    int screen;
    const char* report;  // the start's usage report
  } starts[] = {
      {"library", [](app::BaseScript& c) { c.PlayEmission(); }, 2, "12 - 528 Hz"},
      {"generator", [](app::BaseScript& c) { c.PlayEmissionCustom(200, 210, "mine"); }, 2,
       "Loaded User Freqfrency L[200.0Hz] R[210.0Hz]"},
      {"programme", [](app::BaseScript& c) { c.StartSequence(); }, 5, nullptr},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.name);
    // Built anew for each row, so no earlier row's emission can count as the last one.
    Emission e;
    auto& c = e.c;
    c.DirectWaveMode = false;
    c.ToneID = 12;
    c.LeftCFreqfrency = 200;
    c.RightCFreqfrency = 210;
    c.SelectedSeqID = 0;
    c.solefiggo9 = {174, 285, 396};
    c.time_intervallID = 1;
    const int first_screen = c.GUIMENUID;
    e.f.control.restarts = 1;
    c.Update();
    EXPECT_EQ(c.GUIMENUID, first_screen);  // nothing started yet

    s.start(c);
    ASSERT_EQ(c.GUIMENUID, s.screen);
    // A marker: starting the programme sets SQ_ID to 0, so a 2 that survives the refused call
    // shows nothing was restarted.
    c.SQ_ID = 2;
    EXPECT_FALSE(c.RestartLastEmission());  // one is on
    EXPECT_EQ(c.SQ_ID, 2);

    c.StopEmission();
    EXPECT_EQ(c.GUIMENUID, 1);
    // A time other than the first start's 10, so base_timer_started at 50 can only come from the
    // restart.
    e.f.clock.SetTime(50);
    e.f.http.urls.clear();
    // The host's key press arrives as this count, which Update() acts on and brings back to 0.
    e.f.control.restarts = 1;
    c.Update();
    EXPECT_EQ(c.GUIMENUID, s.screen);
    EXPECT_FALSE(c.VolumeFadeOut);
    EXPECT_FLOAT_EQ(c.base_timer_started, 50);
    if (s.screen == 5) {
      EXPECT_EQ(c.SQ_ID, 0);  // the programme from its first tone
    }
    if (s.report) {
      ASSERT_FALSE(e.f.http.urls.empty());
      EXPECT_EQ(ReportLine(e.f.http.urls[0]), s.report);
    }
    EXPECT_EQ(e.f.control.restarts, 0);
  }
}

TEST(EmissionControl, TheProgrammesNextStepIsDueAfterItsInterval) {
  Emission e;
  auto& c = e.c;
  c.solefiggo9 = {174, 285};
  c.SelectedSeqID = 0;
  c.time_intervallID = 2;
  // Negative means no programme is running, both before the start and after the stop.
  EXPECT_LT(c.SequenceStepDueIn(), 0);
  c.StartSequence();
  EXPECT_FLOAT_EQ(c.SequenceStepDueIn(), 120);
  e.f.clock.SetTime(100);
  // Interval 2 lasts 120 s and the programme started at 10, so the step is due at 130, 30 s from
  // now.
  EXPECT_FLOAT_EQ(c.SequenceStepDueIn(), 30);
  c.StopEmission();
  EXPECT_LT(c.SequenceStepDueIn(), 0);
}

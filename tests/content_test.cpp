/*
 * Exercises the loader that turns a folder's veltrano.json plus NAME=VALUE overrides into a
 * content struct, and the step that copies that struct into controller state. Most tests write a
 * small valid document to a temporary folder, break or override one part of it, load it through a
 * fake picture decoder and compare the resulting fields or the exact error text. Two tests start
 * from the delivered content file instead: one checks its counts and values, the other damages a
 * copy and runs the real program on it. The fixture class owns the folder, decoder, result and
 * error string, so a test has to write the file and set up the decoder before it loads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_services.h"
#include "host/content_loader.h"
#include "host/content_schema.h"
#include "platform/log.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using host::DeliveredContent;
using host::LoadContent;
using nlohmann::json;
using platform::LogCapture;
using platform::LogLevel;
using platform::Picture;
using platform::TextAnchor;
using testing::HasSubstr;
using testing_support::TempDir;

// Slurps the file in binary mode, so line endings arrive unchanged. A file that cannot be opened
// gives an empty string rather than an error, and json::parse would then throw on it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is flushed and closed at the end of this statement and the
// loader can read the whole text straight afterwards. An existing file is replaced. A failed write
// is not reported here and would show up as a load failure later.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FakeTexture : public platform::Texture {
 public:
  explicit FakeTexture(std::string name) : name_(std::move(name)) {}
  int Width() const override { return 2; }
  int Height() const override { return 2; }
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
};

// Decodes the paths in `present` (or every path), fails the rest, and records each request.
class FakeTextures : public platform::Textures {
 public:
  // When set, this short-circuits the lookup in the set below, so tests that do not care about
  // missing files need not list them. It starts false, which makes each file fail unless it is
  // named.
  bool all_present = false;
  // Holds full paths as the loader passes them, content folder included, not the relative names
  // written in the JSON.
  std::set<std::string> present;
  // Keeps call order and repeats, and includes requests that failed. The tests compare its size
  // with the number of distinct paths to prove that no file is decoded twice.
  std::vector<std::string> requested;

  Picture LoadFile(const std::string& path, std::string* error) override {
    // Recorded before the outcome is decided, so that failed requests count too.
    requested.push_back(path);
    // Each successful call makes a new object. Two slots can therefore hold equal pointers only if
    // the loader reused one decoded picture for both.
    if (all_present || present.count(path) > 0) return std::make_shared<FakeTexture>(path);
    *error = "no such picture";
    // The error text set just before this reappears word for word inside the loader's warning,
    // which the missing-pictures test compares in full.
    return nullptr;
  }
  // Content pictures come from files, so this path fails like a missing file and leaves no trace
  // in the request list.
  Picture LoadMemory(const std::string&, const std::vector<std::uint8_t>&,
                     std::string* error) override {
    *error = "not used here";
    return nullptr;
  }
};

// Builds n relative names numbered from zero: Names("cover", 2) gives "cover/0.png" and
// "cover/1.png". As Fixture uses a different folder for each table, no two of its slots share a
// file unless a test arranges it.
json Names(const std::string& folder, int n) {
  json names = json::array();
  for (int i = 0; i < n; ++i) names.push_back(folder + "/" + std::to_string(i) + ".png");
  return names;
}

// The smallest file that passes every rule: two tones, seven emitters.
json Fixture() {
  // The values are chosen so that a single edit breaks a single rule: the two-tone lists all have
  // two entries, the emitter lists seven, and the emitter indices 0 and 1 are in range. Several
  // switches have a known starting value that the override tests flip, so changing one here can
  // make such a test pass without proving anything.
  json doc = json::parse(R"({
    "version": 1,
    "ResetKeystashOnStart": false, "resetKeystashEnabledFromInfoMenu": true,
    "EnableOnlineFunctions": false, "InternetIsAvaiable": false,
    "AndroidDebugTextEnabled": false, "DisableAnimationMode": false, "DebugTimeScale": 1,
    "Title": ["Low", "High"], "FreqfrencyDB": [100, 200], "Description": ["low", "high"],
    "boost": 0, "DirectWaveMode": true, "FreqfrencyStepLib": [0.1, 1, 10, 100],
    "customGuiStyle": {
      "font": "/fonts/a.ttf", "font_own_size": 16, "background": [0.1, 0.1, 0.3, 1],
      "label": {"alignment": "MiddleCenter", "word_wrap": true, "text_color": [1, 1, 1, 1]},
      "button": {"alignment": "MiddleCenter", "word_wrap": false, "text_color": [1, 1, 1, 1]},
      "text_field": {"alignment": "MiddleLeft", "word_wrap": false, "text_color": [1, 1, 1, 1]},
      "text_area": {"alignment": "UpperLeft", "word_wrap": true, "text_color": [1, 1, 1, 1]}
    },
    "eemmarr": ["a", "b", "c", "d", "e", "f", "g"],
    "SelectedCoilID": 0, "CoilsName": ["E0", "E1", "E2", "E3", "E4", "E5", "E6"],
    "DoualLayer": [false, true, false, false, true, false, false],
    "EnableAnimationOnHalcyon": true, "HAlcyonCoiID": 1,
    "EnableAnimationOnOrb": false, "ORBCoiID": 0,
    "solefiggo9": [174, 285], "solefiggo12": [111, 222], "Chackraballancing": [396],
    "ContentServerBase": "http://127.0.0.1:1/android/veltrano/",
    "MakerWebPage": "http://127.0.0.1:1", "ExperienceMailAddress": "x@veltrano.invalid",
    "UsageReports": true,
    "resetKeystashes": false
  })");
  // The picture tables are generated because their lengths matter more than their names. Two
  // covers match the two tones and seven coil pictures match the seven emitters, while 30 gui and
  // 38 menu pictures sit exactly on their minimum, so removing one entry is enough to break the
  // rule. The fourteen tables hold 162 names in total.
  doc["CoverImageDB"] = Names("cover", 2);
  doc["guilib"] = Names("gui", 30);
  doc["guilib2"] = Names("gui2", 2);
  doc["menu_items"] = Names("menu", 38);
  doc["CoilsImage"] = Names("coil", 7);
  doc["CoilsDetailImage"] = Names("detail", 7);
  doc["CoilsDetailTextImage"] = Names("detail_text", 7);
  doc["HalcyonAnimFrames"] = Names("ring", 3);
  doc["ORBAnimFrames"] = Names("sphere", 3);
  doc["GUICFreqfrency"] = Names("generator", 2);
  doc["SequenzeInterwallGUI"] = Names("sequence", 2);
  doc["Timer_GUI_DB"] = Names("timer", 50);
  doc["battIndicator"] = Names("battery", 5);
  doc["TypeIcon"] = Names("type", 4);
  return doc;
}

// Common base for the tests, both plain and parameterised. GoogleTest builds a new object for each
// test, so the folder, the request list and the result start fresh and no test sees another's
// leftovers.
class ContentTest : public testing::Test {
 protected:
  // The path must be spelled just as the loader builds it, folder plus "/veltrano.json", because
  // error messages and the warning are compared with this string as their prefix.
  std::string File() const { return dir_.path() + "/veltrano.json"; }
  void Write(const json& doc) { WriteFile(File(), doc.dump(2)); }
  // Loads from the temporary folder into the shared result and error members. Overrides are
  // applied in the order given, and the file has to be written first unless the test wants the
  // missing-file error.
  bool Load(const std::vector<std::string>& overrides = {}) {
    return LoadContent(dir_.path(), overrides, textures_, &content_, &error_);
  }

  TempDir dir_;
  FakeTextures textures_;
  DeliveredContent content_;
  std::string error_;
};

// Loads the content folder of the source tree instead of the fixture. It guards the data as much
// as the loader: an edit to the delivered file that drops a tone, a picture slot or a default
// breaks this test.
TEST_F(ContentTest, DeliveredContentLoadsWithItsCounts) {
  textures_.all_present = true;
  // The macro must expand to a string literal, since it is joined to the folder name by literal
  // concatenation at compile time.
  const std::string dir = VELTRANO_SOURCE_DIR "/content";
  ASSERT_TRUE(LoadContent(dir, {}, textures_, &content_, &error_)) << error_;
  const app::ControllerFields& s = content_.state;
  EXPECT_EQ(content_.file, dir + "/veltrano.json");

  // Titles and frequencies are parallel lists in which index i describes one tone, so their
  // lengths have to agree.
  EXPECT_GE(s.Title.size(), 12u);
  EXPECT_EQ(s.FreqfrencyDB.size(), s.Title.size());
  // These are the nine frequencies of the solefiggo9 programme checked below plus 432. Each must
  // also exist as a selectable tone, at any position in the list.
  for (int hz : {174, 285, 396, 417, 432, 528, 639, 741, 852, 963}) {
    EXPECT_NE(std::find(s.FreqfrencyDB.begin(), s.FreqfrencyDB.end(), hz), s.FreqfrencyDB.end())
        << hz;
  }
  EXPECT_EQ(s.solefiggo9, (std::vector<int>{174, 285, 396, 417, 528, 639, 741, 852, 963}));
  EXPECT_EQ(s.solefiggo12.size(), 12u);
  EXPECT_EQ(s.Chackraballancing.size(), 7u);

  // The start screen opens on emitter 6.
  EXPECT_GE(s.CoilsName.size(), 7u);
  // Both kinds of emitter must occur in the delivered list, so a table filled with a single value
  // fails here or on the next line.
  EXPECT_NE(std::count(s.DoualLayer.begin(), s.DoualLayer.end(), true), 0);
  EXPECT_NE(std::count(s.DoualLayer.begin(), s.DoualLayer.end(), false), 0);
  EXPECT_EQ(s.eemmarr.size(), 7u);
  EXPECT_GE(s.guilib.size(), 30u);
  EXPECT_GE(s.menu_items.size(), 38u);
  EXPECT_EQ(s.Timer_GUI_DB.size(), 50u);
  // The slots the screens index: battery levels 0 to 100 % in steps of 5, one interval
  // picture per minute up to 60, generator slots up to the interval buttons at 21, the
  // field display's slots 1 to 4, and the three type icons with the row frame.
  EXPECT_EQ(s.battIndicator.size(), 21u);
  // Slots are counted from zero, so a table needs one entry more than its highest index: minutes 0
  // to 60 give 61, generator slot 21 needs 22 and field display slot 4 needs 5. The battery count
  // above follows the same way, 100 / 5 + 1 = 21.
  EXPECT_EQ(s.SequenzeInterwallGUI.size(), 61u);
  EXPECT_GE(s.GUICFreqfrency.size(), 22u);
  EXPECT_GE(s.guilib2.size(), 5u);
  EXPECT_EQ(s.TypeIcon.size(), 4u);
  // Exact float comparison is fine here because 1, 10, 100 and 1000 are all represented without
  // rounding.
  EXPECT_EQ(s.FreqfrencyStepLib, (std::vector<float>{1, 10, 100, 1000}));

  EXPECT_TRUE(s.DirectWaveMode);
  EXPECT_FALSE(s.EnableOnlineFunctions);
  EXPECT_FALSE(s.ResetKeystashOnStart);
  EXPECT_FALSE(content_.resetKeystashes);
  EXPECT_EQ(s.DebugTimeScale, 1);
  EXPECT_EQ(s.ContentServerBase, "http://127.0.0.1:8080/android/veltrano/");
  // The loaded value must already be a usable path, as the existence check goes to the file system
  // with it unchanged.
  EXPECT_TRUE(fs::exists(s.customGuiStyle.font)) << s.customGuiStyle.font;

  // Every slot of every table holds its picture, decoded once, from under the content dir.
  for (const auto* table :
       {&s.CoverImageDB, &s.guilib, &s.guilib2, &s.menu_items, &s.CoilsImage, &s.CoilsDetailImage,
        &s.CoilsDetailTextImage, &s.HalcyonAnimFrames, &s.ORBAnimFrames, &s.GUICFreqfrency,
        &s.SequenzeInterwallGUI, &s.Timer_GUI_DB, &s.battIndicator, &s.TypeIcon}) {
    EXPECT_FALSE(table->empty());
    for (const Picture& p : *table) EXPECT_NE(p, nullptr);
  }
  // A set drops repeats, so equal sizes mean that no path was requested twice. The loop after it
  // checks that the decoder received full paths below the content folder and not the bare names
  // from the file.
  const std::set<std::string> distinct(textures_.requested.begin(), textures_.requested.end());
  EXPECT_EQ(distinct.size(), textures_.requested.size());
  for (const std::string& path : distinct) EXPECT_THAT(path, testing::StartsWith(dir + "/"));
}

// One way to make loading fail, with the exact message expected. The defaults let a case name just
// the members it needs, but designated initialisers have to follow the declaration order, so
// moving a member here means reordering the cases that use it.
struct RuleCase {
  const char* name = "";
  // Applied to a fresh Fixture(). Left empty when the fault comes from an override, from raw text
  // or from an absent file.
  std::function<void(json&)> edit = {};  // breaks the fixture
  // Passed to the load on top of the file, so a case can break a valid document without editing
  // it.
  std::vector<std::string> overrides = {};
  std::string message = {};   // after "DIR/veltrano.json: "
  const char* raw = nullptr;  // the file's text instead of the fixture
  // Takes effect only while raw is null, because raw text is written first and the other branch is
  // then skipped.
  bool no_file = false;
};

// Adds the case parameter to the common fixture, so the folder, decoder and load helper are shared
// with the plain tests.
class ContentRuleTest : public ContentTest, public testing::WithParamInterface<RuleCase> {};

// Writes the broken input, loads it and checks four things: the load fails, the message matches in
// full, the earlier result is left alone and no picture was requested. The last one fixes the
// order of work, with rules checked before any decoding.
TEST_P(ContentRuleTest, RefusesWithOneLine) {
  const RuleCase& c = GetParam();
  if (c.raw != nullptr) {
    WriteFile(File(), c.raw);
  } else if (!c.no_file) {
    json doc = Fixture();
    // An empty std::function converts to false, and calling one would throw, so cases without an
    // edit keep the plain fixture.
    if (c.edit) c.edit(doc);
    Write(doc);
  }
  // A marker value in the output struct. If the loader filled in the result before it had finished
  // checking, the marker would be gone after the failure.
  content_.file = "untouched";
  EXPECT_FALSE(Load(c.overrides));
  // Compared as a whole string, so an extra line, a second complaint or a different rule reported
  // first also fails the case.
  EXPECT_EQ(error_, File() + ": " + c.message);
  EXPECT_EQ(content_.file, "untouched");
  EXPECT_TRUE(textures_.requested.empty());
}

// Cuts entries from the end or pads with copies of the last one, so that the length changes while
// the entry type stays valid. Resizing the two covers to 3 gives cover/0.png, cover/1.png,
// cover/1.png, and the per-tone count is the only rule broken. The "x.png" filler is needed when
// the list is empty and has no last entry to copy.
void Resize(json& doc, const char* field, std::size_t n) {
  json& list = doc[field];
  while (list.size() > n) list.erase(list.size() - 1);
  while (list.size() < n) list.push_back(list.empty() ? json("x.png") : list.back());
}

// Kept apart because the rule text sits between the field name and the offending value in the
// expected message. The order of the nine names is part of that text.
const std::string kAnchorRule =
    "must be one of UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, "
    "LowerLeft, LowerCenter, LowerRight";

// Each case pins one message. Faults in an override's form, name or type are prefixed with the
// override itself, but an override that parses and then breaks a range is reported as a plain
// field error: SelectedCoilID=9 is a valid int, so the complaint is about the index range 0 to 6
// of seven emitters. Overrides are handled in order and the first bad one ends the load. In the
// last case boost=2 is accepted, Nope=1 is refused and the malformed third entry is not mentioned.
INSTANTIATE_TEST_SUITE_P(
    Rules, ContentRuleTest,
    testing::Values(
        RuleCase{.name = "NoFile", .message = "cannot be read (no such file)", .no_file = true},
        RuleCase{.name = "NotJson",
                 .message = "is not valid JSON (parse error at line 1, column 15: syntax error "
                            "while parsing object key - unexpected end of input; expected string "
                            "literal)",
                 .raw = R"({"version": 1,)"},
        RuleCase{.name = "NotAnObject",
                 .message = "must hold a JSON object at the top level",
                 .raw = "[1, 2]"},
        RuleCase{.name = "NoVersion",
                 .edit = [](json& d) { d.erase("version"); },
                 .message = R"(field "version": is missing)"},
        RuleCase{.name = "OtherVersion",
                 .edit = [](json& d) { d["version"] = 2; },
                 .message = R"(field "version": must be 1 (is 2))"},
        RuleCase{.name = "MissingField",
                 .edit = [](json& d) { d.erase("Title"); },
                 .message = R"(field "Title": is missing)"},
        RuleCase{.name = "MissingResetSwitch",
                 .edit = [](json& d) { d.erase("resetKeystashes"); },
                 .message = R"(field "resetKeystashes": is missing)"},
        RuleCase{.name = "MissingSkinMember",
                 .edit = [](json& d) { d["customGuiStyle"]["label"].erase("word_wrap"); },
                 .message = R"(field "customGuiStyle.label.word_wrap": is missing)"},
        RuleCase{.name = "IntAsString",
                 .edit = [](json& d) { d["boost"] = "3"; },
                 .message = R"(field "boost": must be an int (is "3"))"},
        RuleCase{.name = "IntTooLarge",
                 .edit = [](json& d) { d["DebugTimeScale"] = 3000000000LL; },
                 .message = R"(field "DebugTimeScale": must be an int (is 3000000000))"},
        RuleCase{.name = "BoolAsNumber",
                 .edit = [](json& d) { d["DirectWaveMode"] = 1; },
                 .message = R"(field "DirectWaveMode": must be true or false (is 1))"},
        RuleCase{.name = "StringAsNumber",
                 .edit = [](json& d) { d["MakerWebPage"] = 8080; },
                 .message = R"(field "MakerWebPage": must be a string (is 8080))"},
        RuleCase{.name = "FractionalFrequency",
                 .edit = [](json& d) { d["FreqfrencyDB"][1] = 7.83; },
                 .message = R"(field "FreqfrencyDB": must be a list of ints (entry 1 is 7.83))"},
        RuleCase{.name = "PictureListAsString",
                 .edit = [](json& d) { d["CoverImageDB"] = "cover.png"; },
                 .message = R"(field "CoverImageDB": must be a list of strings (is "cover.png"))"},
        RuleCase{
            .name = "BoolListEntry",
            .edit = [](json& d) { d["DoualLayer"][0] = "no"; },
            .message =
                R"(field "DoualLayer": must be a list of true/false values (entry 0 is "no"))"},
        RuleCase{.name = "SkinNotObject",
                 .edit = [](json& d) { d["customGuiStyle"] = "dark"; },
                 .message = R"(field "customGuiStyle": must be an object (is "dark"))"},
        RuleCase{.name = "UnknownAlignment",
                 .edit = [](json& d) { d["customGuiStyle"]["label"]["alignment"] = "Centre"; },
                 .message = R"(field "customGuiStyle.label.alignment": )" + kAnchorRule +
                            R"( (is "Centre"))"},
        RuleCase{.name = "ColourOutOfRange",
                 .edit = [](json& d) { d["customGuiStyle"]["background"][2] = 1.5; },
                 .message = R"(field "customGuiStyle.background": must be a colour [r, g, b, a] )"
                            R"(with each part from 0 to 1 (is [0.1,0.1,1.5,1]))"},
        RuleCase{.name = "ColourTooShort",
                 .edit =
                     [](json& d) {
                       // A braced list of plain numbers becomes a JSON array. All three parts lie
                       // between 0 and 1, so the missing fourth part is what gets refused.
                       d["customGuiStyle"]["button"]["text_color"] = {1, 1, 1};
                     },
                 .message = R"(field "customGuiStyle.button.text_color": must be a colour )"
                            R"([r, g, b, a] with each part from 0 to 1 (is [1,1,1]))"},
        RuleCase{.name = "ToneListShorter",
                 .edit = [](json& d) { Resize(d, "Description", 1); },
                 .message = R"(field "Description": must have one entry per tone, as many as )"
                            R"("Title" (has 1, "Title" has 2))"},
        RuleCase{.name = "ToneListLonger",
                 .edit = [](json& d) { Resize(d, "CoverImageDB", 3); },
                 .message = R"(field "CoverImageDB": must have one entry per tone, as many as )"
                            R"("Title" (has 3, "Title" has 2))"},
        RuleCase{
            .name = "NoTones",
            .edit =
                [](json& d) {
                  // The four per-tone lists are emptied together so that their lengths still
                  // agree. Emptying Title alone would leave the others with two entries against
                  // none.
                  for (const char* f : {"Title", "FreqfrencyDB", "Description", "CoverImageDB"})
                    d[f] = json::array();
                },
            .message = R"(field "Title": must list at least one tone)"},
        RuleCase{.name = "EmitterListShorter",
                 .edit = [](json& d) { Resize(d, "DoualLayer", 1); },
                 .message = R"(field "DoualLayer": must have one entry per emitter, as many as )"
                            R"("CoilsName" (has 1, "CoilsName" has 7))"},
        RuleCase{.name = "EmitterPicturesLonger",
                 .edit = [](json& d) { Resize(d, "CoilsDetailTextImage", 9); },
                 .message = R"(field "CoilsDetailTextImage": must have one entry per emitter, )"
                            R"(as many as "CoilsName" (has 9, "CoilsName" has 7))"},
        RuleCase{.name = "NoEmitters",
                 .edit =
                     [](json& d) {
                       // Emptying the five lists also puts the fixture's emitter indices out of
                       // range and falls below the seven-entry minimum. The expected message
                       // therefore pins that the empty list is reported ahead of those.
                       for (const char* f : {"CoilsName", "CoilsImage", "CoilsDetailImage",
                                             "CoilsDetailTextImage", "DoualLayer"})
                         d[f] = json::array();
                     },
                 .message = R"(field "CoilsName": must list at least one emitter)"},
        RuleCase{.name = "RingEmitterPastEnd",
                 .edit = [](json& d) { d["HAlcyonCoiID"] = 7; },
                 .message = R"(field "HAlcyonCoiID": must be an emitter index from 0 to 6 (is 7))"},
        RuleCase{.name = "SphereEmitterNegative",
                 .edit = [](json& d) { d["ORBCoiID"] = -1; },
                 .message = R"(field "ORBCoiID": must be an emitter index from 0 to 6 (is -1))"},
        RuleCase{
            .name = "SelectedEmitterPastEnd",
            .overrides = {"SelectedCoilID=9"},
            .message = R"(field "SelectedCoilID": must be an emitter index from 0 to 6 (is 9))"},
        RuleCase{.name = "SixEmitters",
                 .edit =
                     [](json& d) {
                       // Six entries in each of the five lists keep the lengths equal, and the
                       // fixture's indices 0 and 1 still fit, so the minimum of seven is the one
                       // rule left to break.
                       for (const char* f : {"CoilsName", "CoilsImage", "CoilsDetailImage",
                                             "CoilsDetailTextImage", "DoualLayer"})
                         Resize(d, f, 6);
                     },
                 .message = R"(field "CoilsName": must have at least 7 entries (has 6))"},
        RuleCase{.name = "SixActivityMarks",
                 .edit = [](json& d) { Resize(d, "eemmarr", 6); },
                 .message = R"(field "eemmarr": must have exactly 7 entries (has 6))"},
        RuleCase{.name = "EightActivityMarks",
                 .edit = [](json& d) { Resize(d, "eemmarr", 8); },
                 .message = R"(field "eemmarr": must have exactly 7 entries (has 8))"},
        RuleCase{.name = "FewGuiPictures",
                 .edit = [](json& d) { Resize(d, "guilib", 29); },
                 .message = R"(field "guilib": must have at least 30 entries (has 29))"},
        RuleCase{.name = "FewMenuPictures",
                 .edit = [](json& d) { Resize(d, "menu_items", 37); },
                 .message = R"(field "menu_items": must have at least 38 entries (has 37))"},
        RuleCase{.name = "FewSteps",
                 .edit = [](json& d) { Resize(d, "FreqfrencyStepLib", 3); },
                 .message = R"(field "FreqfrencyStepLib": must have at least 4 entries (has 3))"},
        RuleCase{.name = "ZeroToneFrequency",
                 .edit = [](json& d) { d["FreqfrencyDB"][1] = 0; },
                 .message = R"(field "FreqfrencyDB": entry 1 must be a positive frequency (is 0))"},
        RuleCase{
            .name = "NegativeProgrammeFrequency",
            .edit = [](json& d) { d["solefiggo12"][0] = -111; },
            .message = R"(field "solefiggo12": entry 0 must be a positive frequency (is -111))"},
        RuleCase{
            .name = "ZeroProgrammeFrequencyByOverride",
            .overrides = {"Chackraballancing.0=0"},
            .message = R"(field "Chackraballancing": entry 0 must be a positive frequency (is 0))"},
        RuleCase{.name = "OverrideWithoutEquals",
                 .overrides = {"boost"},
                 .message = R"(override "boost": must have the form NAME=VALUE)"},
        RuleCase{.name = "OverrideUnknownField",
                 .overrides = {"Volume=1"},
                 .message = R"(override "Volume=1": field "Volume": is not a known field)"},
        RuleCase{.name = "OverrideUnknownSkinMember",
                 .overrides = {"customGuiStyle.label.font_size=9"},
                 .message = R"(override "customGuiStyle.label.font_size=9": field )"
                            R"("customGuiStyle.label.font_size": is not a known field)"},
        RuleCase{.name = "OverrideEntryPastEnd",
                 .overrides = {"Title.2=Extra"},
                 .message = R"(override "Title.2=Extra": field "Title.2": is not a known field)"},
        RuleCase{.name = "OverrideInsideScalar",
                 .overrides = {"boost.0=1"},
                 .message = R"(override "boost.0=1": field "boost.0": is not a known field)"},
        RuleCase{.name = "OverrideList",
                 .overrides = {"Title=One"},
                 .message = R"(override "Title=One": field "Title": is not a scalar field)"},
        RuleCase{.name = "OverrideStyle",
                 .overrides = {"customGuiStyle.label=x"},
                 .message = R"(override "customGuiStyle.label=x": field )"
                            R"("customGuiStyle.label": is not a scalar field)"},
        RuleCase{.name = "OverrideColour",
                 .overrides = {"customGuiStyle.background=0.5"},
                 .message = R"(override "customGuiStyle.background=0.5": field )"
                            R"("customGuiStyle.background": is not a scalar field)"},
        RuleCase{.name = "OverrideIntWithFraction",
                 .overrides = {"boost=1.5"},
                 .message = R"(override "boost=1.5": field "boost": value "1.5" is not an int)"},
        RuleCase{.name = "OverrideIntOutOfRange",
                 .overrides = {"boost=99999999999"},
                 .message = R"(override "boost=99999999999": field "boost": value )"
                            R"("99999999999" is not an int)"},
        RuleCase{.name = "OverrideBoolWord",
                 .overrides = {"DirectWaveMode=yes"},
                 .message = R"(override "DirectWaveMode=yes": field "DirectWaveMode": value )"
                            R"("yes" is not true or false)"},
        RuleCase{.name = "OverrideFloatWord",
                 .overrides = {"FreqfrencyStepLib.0=fast"},
                 .message = R"(override "FreqfrencyStepLib.0=fast": field )"
                            R"("FreqfrencyStepLib.0": value "fast" is not a number)"},
        RuleCase{.name = "OverrideFloatInfinite",
                 .overrides = {"FreqfrencyStepLib.0=1e60"},
                 .message = R"(override "FreqfrencyStepLib.0=1e60": field )"
                            R"("FreqfrencyStepLib.0": value "1e60" is not a number)"},
        RuleCase{.name = "OverrideAlignmentWord",
                 .overrides = {"customGuiStyle.button.alignment=Centre"},
                 .message = R"(override "customGuiStyle.button.alignment=Centre": field )"
                            R"("customGuiStyle.button.alignment": value "Centre" is not an )"
                            R"(alignment name)"},
        RuleCase{.name = "FirstBadOverrideWins",
                 .overrides = {"boost=2", "Nope=1", "boost"},
                 .message = R"(override "Nope=1": field "Nope": is not a known field)"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// One set of overrides that must be accepted, with a check on the loaded result. The check also
// receives the content folder, because expected font and picture paths contain it and it differs
// from run to run.
struct OverrideCase {
  const char* name;
  std::vector<std::string> overrides;
  std::function<void(const DeliveredContent&, const std::string& dir)> check;
};

class ContentOverrideTest : public ContentTest, public testing::WithParamInterface<OverrideCase> {};

// Shows that accepted overrides reach the loaded struct. The file is deliberately invalid in one
// field, so loading succeeds only if the overrides are merged in before the type check.
TEST_P(ContentOverrideTest, ChangesTheValue) {
  json doc = Fixture();
  doc["boost"] = "not an int";  // an override replaces the file's value before the check
  Write(doc);
  textures_.all_present = true;
  // Repairs the broken field and must come first. A case that sets boost itself is appended after
  // it and wins, which is how boost=-3 ends up as -3 and not 0.
  std::vector<std::string> overrides = {"boost=0"};
  for (const std::string& o : GetParam().overrides) overrides.push_back(o);
  // Stops the test on failure, since running the check on a result that was never filled in would
  // add misleading errors.
  ASSERT_TRUE(Load(overrides)) << error_;
  GetParam().check(content_, dir_.path());
}

// The cases cover each kind of value an override can carry. List entries are addressed by a
// zero-based index after a dot, and style members by dotted names. Each expected value differs
// from the fixture's, so a case cannot pass by reading the file's own value.
INSTANTIATE_TEST_SUITE_P(
    Overrides, ContentOverrideTest,
    testing::Values(
        OverrideCase{"BoolOff",
                     {"DirectWaveMode=false"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_FALSE(c.state.DirectWaveMode);
                     }},
        OverrideCase{"BoolOn",
                     {"ResetKeystashOnStart=true"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_TRUE(c.state.ResetKeystashOnStart);
                     }},
        OverrideCase{
            "ResetComponentSwitch",
            {"resetKeystashes=true"},
            [](const DeliveredContent& c, const std::string&) { EXPECT_TRUE(c.resetKeystashes); }},
        OverrideCase{
            "NegativeInt",
            {"boost=-3"},
            [](const DeliveredContent& c, const std::string&) { EXPECT_EQ(c.state.boost, -3); }},
        OverrideCase{"LastOverrideWins",
                     {"DebugTimeScale=4", "DebugTimeScale=8"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_EQ(c.state.DebugTimeScale, 8);
                     }},
        OverrideCase{"IntListEntry",
                     {"FreqfrencyDB.0=150"},
                     [](const DeliveredContent& c, const std::string&) {
                       // Index 0 is replaced and the neighbouring 200 stays, so an override
                       // changes one entry without rebuilding the list.
                       EXPECT_EQ(c.state.FreqfrencyDB, (std::vector<int>{150, 200}));
                     }},
        OverrideCase{
            "FloatListEntry",
            {"FreqfrencyStepLib.1=2.5"},
            [](const DeliveredContent& c, const std::string&) {
              // The untouched 0.1 in the file has to come out as the same float as 0.1f for this
              // exact comparison to hold.
              EXPECT_EQ(c.state.FreqfrencyStepLib, (std::vector<float>{0.1f, 2.5f, 10, 100}));
            }},
        OverrideCase{"ColourPart",
                     {"customGuiStyle.background.2=0.75"},
                     [](const DeliveredContent& c, const std::string&) {
                       // Part 2 of [r, g, b, a] is blue, which goes from 0.3 to 0.75. The next
                       // line checks that red kept the file's 0.1.
                       EXPECT_FLOAT_EQ(c.state.customGuiStyle.background.b, 0.75f);
                       EXPECT_FLOAT_EQ(c.state.customGuiStyle.background.r, 0.1f);
                     }},
        OverrideCase{"SkinInt",
                     {"customGuiStyle.font_own_size=22"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_EQ(c.state.customGuiStyle.font_own_size, 22);
                     }},
        OverrideCase{"Alignment",
                     {"customGuiStyle.text_area.alignment=LowerRight"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_EQ(c.state.customGuiStyle.text_area.alignment,
                                 TextAnchor::LowerRight);
                       // A different style in the same skin keeps its own alignment, so the dotted
                       // path touched just the member it names.
                       EXPECT_EQ(c.state.customGuiStyle.label.alignment, TextAnchor::MiddleCenter);
                     }},
        OverrideCase{"String",
                     {"ContentServerBase=http://10.0.0.2:9000/android/veltrano/"},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_EQ(c.state.ContentServerBase,
                                 "http://10.0.0.2:9000/android/veltrano/");
                     }},
        OverrideCase{"EmptyString",
                     {"ExperienceMailAddress="},
                     [](const DeliveredContent& c, const std::string&) {
                       EXPECT_EQ(c.state.ExperienceMailAddress, "");
                     }},
        OverrideCase{"ValueWithEquals",
                     {"Title.1=A = B"},
                     [](const DeliveredContent& c, const std::string&) {
                       // The text is split at the first equals sign only: the name is Title.1 and
                       // the value is "A = B", with its inner equals sign and spaces kept.
                       EXPECT_EQ(c.state.Title, (std::vector<std::string>{"Low", "A = B"}));
                     }},
        OverrideCase{"RelativeFont",
                     {"customGuiStyle.font=fonts/b.ttf"},
                     [](const DeliveredContent& c, const std::string& dir) {
                       // A relative font name is resolved against the content folder. The
                       // fixture's own "/fonts/a.ttf" is absolute and stays as written, which the
                       // apply test below relies on.
                       EXPECT_EQ(c.state.customGuiStyle.font, dir + "/fonts/b.ttf");
                     }},
        OverrideCase{"PictureName",
                     {"CoverImageDB.1=cover/other.png"},
                     [](const DeliveredContent& c, const std::string& dir) {
                       // Stops the check before the next line dereferences the slot.
                       ASSERT_NE(c.state.CoverImageDB[1], nullptr);
                       EXPECT_EQ(c.state.CoverImageDB[1]->Name(), dir + "/cover/other.png");
                     }}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

// Sets up one available file used by three tables while the other files fail, then checks the
// warning, the empty slots and the sharing in one load. Missing pictures do not make the load
// fail.
TEST_F(ContentTest, MissingPicturesGiveOneWarningAndKeepTheirSlots) {
  json doc = Fixture();
  doc["CoverImageDB"][1] = "shared.png";
  doc["guilib"][4] = "shared.png";
  doc["menu_items"][37] = "shared.png";
  Write(doc);
  // The decoder sees resolved paths, so the folder has to be put in front here although the
  // document says just "shared.png".
  textures_.present = {dir_.path() + "/shared.png"};

  // Counts the distinct names straight from the document, so the expected numbers follow the
  // fixture. If the table list covers the fourteen tables Fixture fills, three of the 162 names
  // are replaced by one shared name, leaving 160, and the warning reads 159 of 160.
  std::set<std::string> distinct;
  for (const char* field : host::content::kPictureTables) {
    for (const json& name : doc[field]) distinct.insert(name.get<std::string>());
  }

  // Must exist before the load, as it has to be in place when the warning is logged.
  LogCapture log;
  ASSERT_TRUE(Load()) << error_;
  // Comparing the whole list proves there is one warning in total, not one per picture. The name
  // it quotes is the relative one from the file, and cover/0.png is expected as the first failure.
  EXPECT_EQ(log.Texts(LogLevel::Warning),
            std::vector<std::string>{File() + ": " + std::to_string(distinct.size() - 1) + " of " +
                                     std::to_string(distinct.size()) +
                                     " picture files could not be loaded, their slots stay empty "
                                     "(first: \"cover/0.png\": no such picture)"});

  const app::BaseScriptState& s = content_.state;
  // The sizes are asserted before indexing. They also show that failed pictures leave a null entry
  // and do not shift later slots, which the screens address by number.
  ASSERT_EQ(s.guilib.size(), 30u);
  ASSERT_EQ(s.menu_items.size(), 38u);
  EXPECT_EQ(s.CoverImageDB[0], nullptr);
  EXPECT_NE(s.CoverImageDB[1], nullptr);
  EXPECT_EQ(s.guilib[3], nullptr);
  // Compares pointers, so the slots must share a single picture object and not merely hold equal
  // copies.
  EXPECT_EQ(s.guilib[4], s.CoverImageDB[1]);
  EXPECT_EQ(s.menu_items[37], s.CoverImageDB[1]);

  // One request per distinct name, failures included: a missing file used in several slots is not
  // tried again for each.
  EXPECT_EQ(textures_.requested.size(), distinct.size());
  EXPECT_EQ(std::count(textures_.requested.begin(), textures_.requested.end(),
                       dir_.path() + "/shared.png"),
            1);
}

// The command-line tool reads the content without its pictures: the picture files of the
// fixture do not exist, yet nothing warns, every slot keeps its place and stays empty.
TEST_F(ContentTest, WithoutPicturesNoFileIsOpenedAndSlotsStayEmpty) {
  Write(Fixture());
  LogCapture log;
  // Takes no decoder argument. The function is called without its namespace and is found through
  // its host::DeliveredContent argument.
  ASSERT_TRUE(LoadContentWithoutPictures(dir_.path(), {"boost=3"}, &content_, &error_)) << error_;
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
  const app::BaseScriptState& s = content_.state;
  EXPECT_EQ(s.boost, 3);
  ASSERT_EQ(s.guilib.size(), 30u);
  ASSERT_EQ(s.menu_items.size(), 38u);
  for (const auto* table : {&s.CoverImageDB, &s.guilib, &s.menu_items, &s.Timer_GUI_DB})
    for (const Picture& p : *table) EXPECT_EQ(p, nullptr);
  // Leaving out the pictures does not relax the checks: a bad override is still refused, with the
  // same file prefix as in a normal load.
  EXPECT_FALSE(LoadContentWithoutPictures(dir_.path(), {"boost=x"}, &content_, &error_));
  EXPECT_THAT(error_, testing::StartsWith(File() + ": "));
}

// Counterpart to the missing-pictures test: with each file available the loader must not log a
// warning, not even one that reports zero failures.
TEST_F(ContentTest, NoWarningWhenEveryPictureLoads) {
  Write(Fixture());
  textures_.all_present = true;
  LogCapture log;
  ASSERT_TRUE(Load()) << error_;
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

// Copies loaded content into a state that already has values of its own and checks both
// directions: delivered fields are overwritten, and fields the content does not carry survive.
TEST_F(ContentTest, ApplyCopiesDeliveredFieldsAndKeepsTheRest) {
  Write(Fixture());
  textures_.all_present = true;
  // The overrides move two fields away from the fixture's values, so the checks below show that
  // the overridden result is what gets copied.
  ASSERT_TRUE(Load({"SelectedCoilID=1", "MakerWebPage=http://maker.invalid"})) << error_;

  app::ControllerFields state;
  // These fields are not part of the content file. They get recognisable values so that a copy of
  // the entire struct, which would reset them, is noticed.
  state.ToneID = 5;
  state.TopMarginStart = 0.3f;
  state.ExperienceDatabaseFilename = "reports.html";
  state.customGuiStyle.label.font_size = 40;
  host::ApplyContent(content_, state);

  EXPECT_EQ(state.Title, content_.state.Title);
  EXPECT_EQ(state.FreqfrencyDB, content_.state.FreqfrencyDB);
  // Compares the picture pointers entry by entry, so the state must refer to the pictures already
  // loaded and not to newly decoded ones.
  EXPECT_EQ(state.guilib, content_.state.guilib);
  EXPECT_EQ(state.DoualLayer, content_.state.DoualLayer);
  EXPECT_EQ(state.SelectedCoilID, 1);
  EXPECT_EQ(state.HAlcyonCoiID, 1);
  EXPECT_EQ(state.resetKeystashEnabledFromInfoMenu, true);
  EXPECT_EQ(state.eemmarr.size(), 7u);
  EXPECT_EQ(state.customGuiStyle.font, "/fonts/a.ttf");
  EXPECT_EQ(state.customGuiStyle.label.alignment, TextAnchor::MiddleCenter);
  EXPECT_EQ(state.ContentServerBase, "http://127.0.0.1:1/android/veltrano/");
  EXPECT_EQ(state.MakerWebPage, "http://maker.invalid");
  EXPECT_EQ(state.ExperienceMailAddress, "x@veltrano.invalid");

  // From here on the values set before the call must still be there.
  EXPECT_EQ(state.ToneID, 5);
  EXPECT_FLOAT_EQ(state.TopMarginStart, 0.3f);
  EXPECT_EQ(state.ExperienceDatabaseFilename, "reports.html");
}

// Runs the built program as a separate process, to check that a content error reaches the user as
// an error line and as exit code 2. It uses the plain TEST macro because it needs neither the
// decoder nor the in-process result.
TEST(ContentApplication, BrokenContentStopsTheProgramWithExitCode2) {
  TempDir content, data;
  json doc = json::parse(ReadFile(VELTRANO_SOURCE_DIR "/content/veltrano.json"));
  // Removes the last entry, which takes the delivered list of 7 down to 6. The rest of the file
  // stays as delivered, so this is the fault the program has to report.
  doc["eemmarr"].erase(doc["eemmarr"].size() - 1);
  WriteFile(content.path() + "/veltrano.json", doc.dump(2));

  // The broken copy is alone in its folder, with no picture files beside it. That does not disturb
  // the test, because the list rules are checked before any picture is opened.
  const auto run =
      testing_support::RunProcess({VELTRANO_BIN, "--headless", "--frames", "1", "--content",
                                   content.path(), "--data-dir", data.path()});
  // Prints the program's error output on a mismatch, since an exit code alone would not show what
  // went wrong.
  EXPECT_EQ(run.exit_code, 2) << run.err;
  // A substring match tolerates other output around the message, but the newline at the end of the
  // pattern requires the line to stop right after the closing bracket. The count is taken from the
  // edited document, so it matches what was written to disk.
  EXPECT_THAT(run.err, HasSubstr("error: " + content.path() +
                                 "/veltrano.json: field \"eemmarr\": must have exactly 7 entries "
                                 "(has " +
                                 std::to_string(doc["eemmarr"].size()) + ")\n"));
}

}  // namespace

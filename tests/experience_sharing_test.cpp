/*
 * Checks the experience form of BaseScript: its layout and editing, the mail link it opens, the
 * record it sends over HTTP, and the whole path through the real program. Most tests build a
 * Sharing, which joins a controller to fakes for settings, system, tasks, GUI and HTTP, then
 * either call the controller directly or click and type at fixed rectangles. Tasks move on when a
 * test resumes them, and a held request stays open until the test marks it done. The two
 * end-to-end tests instead run the binary with an input script against a content server process,
 * and read its stderr and the server's stored lines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "content_server_process.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/null/null_backends.h"
#include "platform/null/recording_gui.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using platform::GuiInput;
using platform::LogLevel;
using platform::RecordingGui;
using platform::Rect;
using platform::ScaleMode;
using testing_support::FakeServices;
using testing_support::Pictures;

// Requests that finish when the test says so, with the error text it chooses.
class HeldHttp : public platform::Http {
 public:
  // The test and the waiting task share this object, so a test changes the answer by writing its
  // fields. Error text alone decides the outcome: empty means success with code 200, anything else
  // a network error with code 0. Set error before done, since a task that sees done may read the
  // rest at once.
  struct Request : platform::HttpRequest {
    bool IsDone() const override { return done; }
    bool IsNetworkError() const override { return !error.empty(); }
    bool IsHttpError() const override { return false; }
    long ResponseCode() const override { return error.empty() ? 200 : 0; }
    const std::string& Error() const override { return error; }
    const std::string& Text() const override { return body; }
    platform::Picture GetTexture() override { return {}; }
    bool done = false;
    std::string error, body;
  };
  // Returns at once with a request that is not done. The URL and its request go into the two
  // vectors at the same index, so urls[k] is what requests[k] was asked for.
  std::shared_ptr<platform::HttpRequest> Get(const std::string& url) override {
    urls.push_back(url);
    requests.push_back(std::make_shared<Request>());
    return requests.back();
  }
  void Poll() override {}
  int InFlight() const override { return 0; }
  void Drain(double) override {}

  std::vector<std::string> urls;
  std::vector<std::shared_ptr<Request>> requests;
};

// The rectangles below are worked out from these numbers for this one screen size and have to
// match the form's own layout, because clicks go to their centres. FakeServices is created with
// the same 540 by 960.
constexpr float kW = 540, kH = 960;
// At 540 x 960: d = 85, h = 51, L = 189, mit = 76.8.
constexpr float kD = 85, kRow = 51, kL = 189, kMit = 0.08f * kH;
const Rect kNickField{kL, kD, kW - kL, kRow};
const Rect kFrequencyField{kL, kD + kRow, kW - kL, kRow};
const Rect kEmitterField{kL, kD + 2 * kRow, kW - kL, kRow};
// Starts at 85 + 4 * 51 = 289 and is 960 - (178.5 + 408) = 373.5 high, so it ends at 662.5, well
// above the bottom bar at 883.2.
const Rect kDescriptionArea{0, kD + 4 * kRow, kW, kH - (2.1f * kD + 8 * kRow)};
const Rect kCentre{270 - 0.5f * kMit, kH - kMit, kMit, kMit};  // share, then send
const Rect kClose{kW - kMit, kH - kMit, kMit, kMit};
const Rect kLarger{0, kH - kMit, kMit, kMit};
const Rect kSmaller{kMit, kH - kMit, kMit, kMit};

const std::string kBase = "http://127.0.0.1:9/android/veltrano/";
const std::string kLinkStart =
    "mailto:share@veltrano.invalid?subject=%20VTR%20Experience%20Sharing&body=Experience%"
    "20Submission%20by%20";

// The information sub-screen of a controller past its first run, with the top menu
// hidden, driven through the real dispatcher as the host drives it.
struct Sharing {
  // Coil names and both picture tables must be in place before the first OnGUI. The menu is hidden
  // because the form leaves out its input fields while MenuShow is true. SUBGUIMENUID 5 selects
  // the information screen, from which the form is opened.
  Sharing() : c(services) {
    c.ContentServerBase = kBase;
    c.ExperienceMailAddress = "share@veltrano.invalid";
    c.CoilsName = {"Flat Coil A1", "Dual Plate D2"};
    c.guilib = Pictures("guilib", 30);
    c.menu_items = Pictures("menu", 38);
    c.GUIMENUID = 1;
    c.SUBGUIMENUID = 5;
    c.TextSizeMultipiler = 28;
    c.ApplyTextSize();
    c.MenuShow = false;
  }

  // Tasks resume before the GUI runs, so a task started by a click in this frame is resumed for
  // the first time in the next one.
  void Frame(const std::vector<GuiInput>& events = {}) {
    f.clock.Advance(1 / 60.);
    f.tasks.Resume();
    gui.Frame([this] { c.OnGUI(); }, events);
  }
  // Press and release at the rectangle's centre arrive in a single frame. For kCentre that is
  // (270, 921.6).
  void Click(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  // The click comes a frame ahead of the text, so that the field has the focus when the typing
  // arrives. Text is added to what the field already holds.
  void Type(const Rect& r, const std::string& text) {
    Click(r);
    Frame({RecordingGui::Type(text)});
  }
  // Open and Send press the same spot, and the screen showing at that moment decides what it does.
  // The extra frame draws the new screen, because the frame with the click may still hold the old
  // one.
  void Open() {
    Click(kCentre);
    Frame();
  }
  void Send() {
    Click(kCentre);
    Frame();
  }
  // The record carried by request k, unescaped.
  std::string Record(std::size_t k = 0) const {
    // Takes everything after the first "&s2=", which works because s2 is the last parameter and an
    // ampersand inside the record is escaped. Call it only after request k exists: at() throws
    // otherwise.
    const std::string& url = http.urls.at(k);
    return platform::UnEscapeURL(url.substr(url.find("&s2=") + 4));
  }

  // The order of these members matters: services is built from f, gui and http, and c from
  // services, so each must be declared after what it uses.
  FakeServices f{540, 960};
  HeldHttp http;
  RecordingGui gui{kW, kH};
  // The controller's requests go to the HeldHttp above and not to f.http, so
  // testing_support::Reports(f), which reads f.http.urls, finds nothing here.
  platform::Services services = f.With({.gui = &gui, .http = &http});
  app::BaseScript c;
};

// The arguments go in as they are, so callers pass text that is already percent-escaped, with the
// spaces of the nickname removed.
std::string Link(const std::string& nick, const std::string& frequency, const std::string& emitter,
                 const std::string& description) {
  return kLinkStart + nick + "%0D%0A%0D%0AUsed%20Frequency:%20" + frequency +
         "%0D%0A%0D%0AUsed%20Emitter:%20" + emitter +
         "%0D%0A%0D%0AExperience%20description:%0D%0A%0D%0A" + description;
}

TEST(ExperienceMailLink, TheWholeLinkForAnnLee) {
  Sharing s;
  platform::LogCapture log;
  s.c.NickName = "Ann Lee";
  s.c.LastUsedFreqfrency = "Center 528 Hz";
  s.c.ActivatedEmitter = "Flat Coil A1";
  s.c.SubmittingMessage = "very calm";
  s.c.SendExperienceByMail();
  // Spelled out in full instead of built with Link, so a mistake in that helper cannot hide one in
  // the link. The nickname loses its space and becomes AnnLee, while spaces in the other fields
  // become %20.
  const std::string link =
      "mailto:share@veltrano.invalid?subject=%20VTR%20Experience%20Sharing&body=Experience%"
      "20Submission%20by%20AnnLee%0D%0A%0D%0AUsed%20Frequency:%20Center%20528%20Hz%0D%0A%0D%"
      "0AUsed%20Emitter:%20Flat%20Coil%20A1%0D%0A%0D%0AExperience%20description:%0D%0A%0D%"
      "0Avery%20calm";
  EXPECT_EQ(s.f.system.opened, std::vector<std::string>{link});
  // The link is also the one debug line written, with the same text as the opened URL.
  EXPECT_EQ(log.Texts(LogLevel::Debug), std::vector<std::string>{link});
  EXPECT_EQ(s.c.SubmissionMenuSubGUIID, 2);
  // Settings receive the nickname as typed, with its space. Only the link has it removed.
  EXPECT_EQ(s.f.settings.GetString("NickName"), "Ann Lee");
  // The fields keep what was typed.
  EXPECT_EQ(s.c.NickName, "Ann Lee");
  EXPECT_EQ(s.c.SubmittingMessage, "very calm");
}

TEST(ExperienceMailLink, FieldValues) {
  struct Case {
    const char* what;
    std::string nick, frequency, emitter, description;
    std::string link;
  };
  // Line breaks, tabs and Unicode spaces vanish without a replacement, which is why "calm" and
  // "then" join up. A percent sign is escaped even when it looks like an escape already: 100%20
  // becomes 100%2520. Bytes that are not valid UTF-8 are escaped one by one, so E0 80 A0, an
  // overlong form of the plain space, is not treated as one. The literals are split before "B"
  // because a hex escape would otherwise take the B as another digit.
  const Case cases[] = {
      {"two lines arrive on one", "Ann", "528 Hz", "A", "very calm\r\nthen warm",
       Link("Ann", "528%20Hz", "A", "very%20calmthen%20warm")},
      {"tab, no-break and ideographic spaces are removed", "Ann\tLee", "528\u00A0Hz", "A",
       "calm\u3000now", Link("AnnLee", "528Hz", "A", "calmnow")},
      {"an ampersand does not cut the description", "Ann", "528 Hz", "A", "calm & warm",
       Link("Ann", "528%20Hz", "A", "calm%20%26%20warm")},
      {"a nickname adds no recipient", "A&cc=x@y", "528 Hz", "A", "",
       Link("A%26cc=x@y", "528%20Hz", "A", "")},
      {"query characters and the percent sign", "Ann", "50% + 1?#2", "A?", "100%20",
       Link("Ann", "50%25%20%2B%201%3F%232", "A%3F", "100%2520")},
      {"non-ASCII characters as UTF-8 escapes", "Zoë", "528 Hz", "Spule ß", "→ ok",
       Link("Zo%C3%AB", "528%20Hz", "Spule%20%C3%9F", "%E2%86%92%20ok")},
      {"control characters and a stray byte",
       "A\x01"
       "B",
       "528 Hz", "A", "x\xFFy", Link("A%01B", "528%20Hz", "A", "x%FFy")},
      {"an overlong space is no space, a surrogate no character",
       "A\xE0\x80\xA0"
       "B",
       "528 Hz", "A", "x\xED\xA0\x80y", Link("A%E0%80%A0B", "528%20Hz", "A", "x%ED%A0%80y")},
  };
  for (const Case& k : cases) {
    Sharing s;
    s.c.NickName = k.nick;
    s.c.LastUsedFreqfrency = k.frequency;
    s.c.ActivatedEmitter = k.emitter;
    s.c.SubmittingMessage = k.description;
    s.c.SendExperienceByMail();
    EXPECT_EQ(s.f.system.opened, std::vector<std::string>{k.link}) << k.what;
  }
}

// Compared byte for byte, so the spellings, the three spaces after the nickname and the spaces
// inside the closing STRONG tag all count. The time is the fixed value of FakeSystem::now, and an
// empty description still leaves an empty paragraph.
const std::string kAnnRecord =
    "\n<!DOCTYPE html>\n<html>\n<body>\n<DT><STRONG>Nickname: Ann   12/23/2026 2:13:14 AM </ "
    "STRONG >\n<DD>Freqfrency: 528 Hz\n<DD>Emitter Type: A\n<DD>Experience Descrition: "
    "\n<p></p>\n</DL><br>\n</body>\n</html>";

TEST(ExperienceRecord, AnnAt528HzWithEmitterAByteForByte) {
  Sharing s;
  platform::LogCapture log;
  s.c.CoilsName = {"A", "B"};
  s.c.NickName = "Ann";
  s.c.ExperienceByFreqfrency = "528 Hz";
  // This text must not reach the record: Submit_Experience takes the emitter from CoilsName and
  // writes that name back into the field, as the check for "A" below shows.
  s.c.ActivatedEmitter = "edited on the form";
  s.f.tasks.Start(s.c.Submit_Experience());

  // Start runs the task up to its first wait, so the request exists before any Resume. This has to
  // be an ASSERT because the next lines index into urls.
  ASSERT_EQ(s.http.urls.size(), 1u);
  EXPECT_EQ(s.http.urls[0], kBase + "addline.php?&s1=Veltrano_UserReports.html&s2=" +
                                platform::EscapeURL(kAnnRecord));
  EXPECT_EQ(s.Record(), kAnnRecord);
  EXPECT_EQ(s.c.ActivatedEmitter, "A");
  EXPECT_EQ(s.f.settings.GetString("NickName"), "Ann");

  // Waits for the answer, then ends without a word.
  s.f.tasks.Resume();
  // The request is still open, so a resumed task goes on waiting and stays in the count.
  EXPECT_EQ(s.f.tasks.Count(), 1);
  s.http.requests[0]->done = true;
  s.f.tasks.Resume();
  EXPECT_EQ(s.f.tasks.Count(), 0);
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

// Nickname, frequency, emitter and description are each escaped on their own, while the record's
// own tags stay as markup. Both kinds of quote are covered: the double one becomes &quot; and the
// single one &#39;.
TEST(ExperienceRecord, TypedTextIsHtmlEscaped) {
  Sharing s;
  s.c.CoilsName = {"Coil <\"1\"> & 'co'"};
  s.c.NickName = "<b>Ann</b>";
  s.c.ExperienceByFreqfrency = "5 > 3 & 'x'";
  s.c.ExperienceText = "<p onclick=\"x\">it's</p>";
  s.f.tasks.Start(s.c.Submit_Experience());
  const std::string sent = s.Record();
  for (const char* piece :
       {"Nickname: &lt;b&gt;Ann&lt;/b&gt;   ", "Freqfrency: 5 &gt; 3 &amp; &#39;x&#39;\n",
        "Emitter Type: Coil &lt;&quot;1&quot;&gt; &amp; &#39;co&#39;\n",
        "<p>&lt;p onclick=&quot;x&quot;&gt;it&#39;s&lt;/p&gt;</p>"})
    EXPECT_NE(sent.find(piece), std::string::npos) << piece << "\n" << sent;
  // The closing bracket matters in this search, since the record itself contains the tags body and
  // br, which also start with "<b".
  EXPECT_EQ(sent.find("<b>"), std::string::npos);
}

TEST(ExperienceRecord, AFailedRequestWritesItsErrorOnceAsAWarning) {
  // The empty text stands for a request that succeeds, so the same steps also show that success
  // writes no warning.
  for (const std::string error : {"", "Failed to connect to 127.0.0.1 port 9"}) {
    Sharing s;
    platform::LogCapture log;
    s.f.tasks.Start(s.c.Submit_Experience());
    s.f.tasks.Resume();
    EXPECT_TRUE(log.Texts(LogLevel::Warning).empty()) << "before the answer: " << error;
    s.http.requests.at(0)->error = error;
    s.http.requests.at(0)->done = true;
    // One Resume is enough to deliver the answer. The others would reveal a second warning or a
    // repeated request.
    for (int k = 0; k < 3; ++k) s.f.tasks.Resume();
    EXPECT_EQ(s.f.tasks.Count(), 0);
    EXPECT_EQ(log.Texts(LogLevel::Warning),
              error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error});
    EXPECT_TRUE(log.Texts(LogLevel::Error).empty());
    EXPECT_EQ(s.http.urls.size(), 1u) << "nothing is retried";
  }
}

TEST(ExperienceSharing, StoredEmitterIndexOutsideTheListUsesModelZero) {
  struct Case {
    int selected;
    std::vector<std::string> names;
    std::string emitter;
  };
  // With two names the valid indexes are 0 and 1. Index 2, one past the end, and -1 both fall back
  // to the first name, and an empty list gives an empty emitter instead of an access out of range.
  const Case cases[] = {{1, {"Flat Coil A1", "Dual Plate D2"}, "Dual Plate D2"},
                        {0, {"Flat Coil A1", "Dual Plate D2"}, "Flat Coil A1"},
                        {2, {"Flat Coil A1", "Dual Plate D2"}, "Flat Coil A1"},
                        {-1, {"Flat Coil A1", "Dual Plate D2"}, "Flat Coil A1"},
                        {3, {}, ""}};
  for (const Case& k : cases) {
    Sharing s;
    s.c.SelectedCoilID = k.selected;
    s.c.CoilsName = k.names;
    s.c.UpadteFieldsForSHaring();
    EXPECT_EQ(s.c.ActivatedEmitter, k.emitter) << k.selected;
    // Overwritten so that the record below can match only if Submit_Experience looks the name up
    // again by itself, applying the same fallback as UpadteFieldsForSHaring.
    s.c.ActivatedEmitter = "typed";
    s.f.tasks.Start(s.c.Submit_Experience());
    EXPECT_NE(s.Record().find("<DD>Emitter Type: " + k.emitter + "\n"), std::string::npos)
        << k.selected;
  }
}

// The nickname comes from the settings, not from the field, so with nothing stored "left over"
// turns into an empty string. The stored frequency fills two fields: LastUsedFreqfrency, which the
// mail uses, and ExperienceByFreqfrency, which the form edits and the record uses.
TEST(ExperienceSharing, PreparingTheFormRestoresTheNicknameAndClearsTheMessage) {
  Sharing s;
  s.c.NickName = "left over";
  s.c.SubmittingMessage = "old text";
  s.f.settings.SetString("LastUsedFreqfrency", "Center 528 Hz");
  s.c.UpadteFieldsForSHaring();
  EXPECT_EQ(s.c.NickName, "");
  EXPECT_EQ(s.c.LastUsedFreqfrency, "Center 528 Hz");
  EXPECT_EQ(s.c.ExperienceByFreqfrency, "Center 528 Hz");
  EXPECT_EQ(s.c.SubmittingMessage, "");
  EXPECT_EQ(s.c.SubmissionMenuSubGUIID, 1);

  s.c.NickName = "Ann";
  s.c.SendExperienceByMail();
  // Emptied so that the "Ann" expected below can come only from the settings, where
  // SendExperienceByMail put it. That call also moved SubmissionMenuSubGUIID to 2, and preparing
  // the form again has to bring it back to 1.
  s.c.NickName = "";
  s.f.settings.SetString("LastUsedFreqfrency", "");
  s.c.UpadteFieldsForSHaring();
  EXPECT_EQ(s.c.NickName, "Ann");
  EXPECT_EQ(s.c.LastUsedFreqfrency, "");
  EXPECT_EQ(s.c.SubmissionMenuSubGUIID, 1);
}

// ASSERT leaves only this helper, so a missing drawing is reported without being dereferenced and
// the calling test carries on with its other checks.
void ExpectRect(const platform::GuiDraw* d, const Rect& r, const std::string& what) {
  ASSERT_NE(d, nullptr) << what;
  EXPECT_FLOAT_EQ(d->rect.x, r.x) << what;
  EXPECT_FLOAT_EQ(d->rect.y, r.y) << what;
  EXPECT_FLOAT_EQ(d->rect.width, r.width) << what;
  EXPECT_FLOAT_EQ(d->rect.height, r.height) << what;
}

TEST(ExperienceForm, OpenedFromTheInformationScreenAndLeftByClose) {
  Sharing s;
  s.Frame();
  ASSERT_NE(s.gui.FindPicture("guilib 26"), nullptr);
  ExpectRect(s.gui.FindPicture("menu 0"), {0, kH - kMit, kW, kMit}, "information bar");
  ExpectRect(s.gui.FindPicture("menu 28"), kCentre, "share button");
  EXPECT_EQ(s.gui.FindText("Your nickname:"), nullptr);

  s.Open();
  EXPECT_TRUE(s.c.ExperienceFormOpen());
  EXPECT_EQ(s.c.SubmissionMenuSubGUIID, 1);
  EXPECT_EQ(s.gui.FindPicture("guilib 26"), nullptr);
  EXPECT_NE(s.gui.FindText("Your nickname:"), nullptr);

  s.Click(kClose);
  EXPECT_EQ(s.c.SUBGUIMENUID, 0);
  EXPECT_FALSE(s.c.ExperienceFormOpen());
  // Close discards the form: no mail link is opened and no record is sent.
  EXPECT_TRUE(s.f.system.opened.empty());
  EXPECT_TRUE(s.http.urls.empty());
  s.c.SUBGUIMENUID = 5;  // back through the top menu
  s.Frame();
  EXPECT_NE(s.gui.FindPicture("guilib 26"), nullptr);
  EXPECT_EQ(s.gui.FindText("Your nickname:"), nullptr);
}

TEST(ExperienceForm, RowsPicturesAndBottomBar) {
  Sharing s;
  s.Open();
  // A label's text lies inside its rect by the style's padding.
  const float p = s.c.customGuiStyle.label.padding;
  auto label = [&](const char* text, Rect r) {
    ExpectRect(s.gui.FindText(text), {r.x + p, r.y + p, r.width - 2 * p, r.height - 2 * p}, text);
  };
  label("Your nickname:", {0, kD, kL, kRow});
  label("Used vibration:", {0, kD + kRow, kL, kRow});
  label("Used Emitter:", {0, kD + 2 * kRow, kL, kRow});
  label("Your experience description:", {0, kD + 3 * kRow, kW, kRow});
  // B is 178.5 + 408 = 586.5, so the picture under the text area is 293.25 - 51 = 242.25 high. It
  // runs from 662.5 to 904.75 and so reaches a little behind the bar that starts at 883.2.
  const float B = 2.1f * kD + 8 * kRow;
  ExpectRect(s.gui.FindPicture("guilib 5"), kDescriptionArea, "behind the text area");
  ExpectRect(s.gui.FindPicture("guilib 22"),
             {0, kDescriptionArea.y + kDescriptionArea.height, kW, 0.5f * B - kRow},
             "under the text area");
  EXPECT_EQ(s.gui.FindPicture("guilib 22")->mode, ScaleMode::ScaleToFit);
  ExpectRect(s.gui.FindPicture("menu 0"), {0, kH - kMit, kW, kMit}, "bar");
  ExpectRect(s.gui.FindPicture("menu 28"), kCentre, "send");
  ExpectRect(s.gui.FindPicture("menu 29"), kClose, "close");
  ExpectRect(s.gui.FindPicture("menu 26"), kLarger, "larger");
  ExpectRect(s.gui.FindPicture("menu 27"), kSmaller, "smaller");

  // The inputs show their text at the label's size, not half of it.
  s.Type(kNickField, "Ann");
  const auto* nick = s.gui.FindText("Ann");
  ASSERT_NE(nick, nullptr);
  EXPECT_EQ(nick->font_size, s.c.customGuiStyle.label.font_size);
  EXPECT_EQ(s.gui.FindText("Your nickname:")->font_size, nick->font_size);
  EXPECT_EQ(s.c.customGuiStyle.text_field.font_size, nick->font_size / 2) << "the skin keeps";
}

TEST(ExperienceForm, InputsAreAbsentWhileTheTopMenuIsOpen) {
  Sharing s;
  s.Open();
  s.c.NickName = "Ann";
  s.c.MenuShow = true;
  s.c.menuTimer = 1e6f;
  // With the menu open there is no field to take the click or the text, so the nickname set above
  // must stay as it is and must not be drawn either.
  s.Type(kNickField, "x");
  EXPECT_EQ(s.c.NickName, "Ann");
  EXPECT_EQ(s.gui.FindText("Ann"), nullptr);
  EXPECT_NE(s.gui.FindText("Your nickname:"), nullptr) << "labels stay";
  EXPECT_NE(s.gui.FindPicture("guilib 5"), nullptr);

  s.c.MenuShow = false;
  s.Frame();
  EXPECT_NE(s.gui.FindText("Ann"), nullptr);
}

TEST(ExperienceForm, MaximumLengths) {
  struct Case {
    Rect r;
    // A pointer to member lets one loop check four different strings of the controller's state.
    std::string app::BaseScriptState::*field;
    std::size_t max;
  };
  const Case cases[] = {{kNickField, &app::BaseScriptState::NickName, 100},
                        {kFrequencyField, &app::BaseScriptState::ExperienceByFreqfrency, 100},
                        {kEmitterField, &app::BaseScriptState::ActivatedEmitter, 100},
                        {kDescriptionArea, &app::BaseScriptState::SubmittingMessage, 3000}};
  for (const Case& k : cases) {
    Sharing s;
    s.Open();
    // The limit covers the whole text, including what the form filled in. The emitter starts with
    // the 12 characters of "Flat Coil A1", so adding 120 would make 132, and 100 remain.
    s.Type(k.r, std::string(k.max + 20, 'x'));
    // The parentheses are needed because .* binds less tightly than the call to size().
    EXPECT_EQ((s.c.*k.field).size(), k.max);
  }
}

// Mail and record deliberately differ in two fields. The mail carries the stored frequency and the
// edited emitter, the record the edited frequency and the emitter from the coil list.
// Submit_Experience overwrites ActivatedEmitter, so the " X" reaches the link only if the link is
// built first.
TEST(ExperienceForm, SendMailsTheStoredEmissionAndSendsTheEditedFields) {
  Sharing s;
  platform::LogCapture log;
  s.f.settings.SetString("LastUsedFreqfrency", "Center 528 Hz");
  s.Open();
  s.Type(kNickField, "Ann Lee");
  s.Type(kFrequencyField, " edited");
  s.Type(kEmitterField, " X");
  s.Type(kDescriptionArea, "very calm");
  ASSERT_EQ(s.c.ExperienceByFreqfrency, "Center 528 Hz edited");
  s.Click(kCentre);

  EXPECT_EQ(s.f.system.opened,
            std::vector<std::string>{
                Link("AnnLee", "Center%20528%20Hz", "Flat%20Coil%20A1%20X", "very%20calm")});
  EXPECT_EQ(s.f.settings.GetString("NickName"), "Ann Lee");
  EXPECT_EQ(s.c.ExperienceText, "very calm");
  ASSERT_EQ(s.http.urls.size(), 1u);
  const std::string record = s.Record();
  for (const char* piece : {"Nickname: Ann Lee   12/23/2026 2:13:14 AM </ STRONG >",
                            "<DD>Freqfrency: Center 528 Hz edited\n",
                            "<DD>Emitter Type: Flat Coil A1\n", "<p>very calm</p>"})
    EXPECT_NE(record.find(piece), std::string::npos) << piece << "\n" << record;
  EXPECT_EQ(s.c.SubmissionMenuSubGUIID, 2);

  // From the next event the confirmation, until close.
  s.Frame();
  ExpectRect(s.gui.FindPicture("guilib 23"), {0, 0.22f * kH, kW, 270}, "confirmation");
  EXPECT_EQ(s.gui.FindPicture("guilib 23")->mode, ScaleMode::ScaleToFit);
  ExpectRect(s.gui.FindPicture("menu 29"), kClose, "close");
  EXPECT_EQ(s.gui.FindPicture("menu 28"), nullptr);
  EXPECT_EQ(s.gui.FindText("Your nickname:"), nullptr);
  // The same spot that sent the form must now do nothing, or a second tap would open the mail
  // program again.
  s.Click(kCentre);
  EXPECT_EQ(s.f.system.opened.size(), 1u) << "no send button on the confirmation";
  s.Click(kClose);
  EXPECT_EQ(s.c.SUBGUIMENUID, 0);
  EXPECT_FALSE(s.c.ExperienceFormOpen());
}

// Where no mail program took the link, the confirmation says so and where to write.
TEST(ExperienceForm, TheConfirmationSaysWhenTheMailProgramCouldNotBeOpened) {
  // Both outcomes lead to the confirmation, and the two lines of text appear only after a failure.
  // They must start at or below 0.22 * 960 + 270 = 481.2, the lower edge of the picture.
  for (bool fails : {false, true}) {
    Sharing s;
    s.f.system.open_fails = fails;
    s.Open();
    s.Send();
    ASSERT_NE(s.gui.FindPicture("guilib 23"), nullptr) << "the confirmation all the same";
    const auto* said = s.gui.FindText("The mail program could not be opened.");
    EXPECT_EQ(said != nullptr, fails);
    EXPECT_EQ(s.gui.FindText("Please write to share@veltrano.invalid") != nullptr, fails);
    if (said) {
      EXPECT_GE(said->rect.y, 0.22f * kH + 270) << "below the picture";
    }
  }
}

TEST(ExperienceForm, TextSizeButtonsDoNothingAtTheirLimits) {
  struct Case {
    int start;
    bool larger;
    int after;
  };
  // The limit is checked before the step of 3 is made, so a size may pass it once: 119 goes to 122
  // and 11 to 8, whereas 120 and 10 stay put.
  const Case cases[] = {{119, true, 122}, {120, true, 120}, {11, false, 8}, {10, false, 10}};
  for (const Case& k : cases) {
    Sharing s;
    s.Open();
    s.c.TextSizeMultipiler = k.start;
    // Stored beforehand so that a refused click can be told apart from one that writes a different
    // value.
    s.f.settings.SetInt("TextSizeMultipiler", k.start);
    s.Click(k.larger ? kLarger : kSmaller);
    EXPECT_EQ(s.c.TextSizeMultipiler, k.after) << k.start;
    EXPECT_EQ(s.f.settings.GetInt("TextSizeMultipiler"), k.after) << k.start;
    EXPECT_NE(s.gui.FindPicture("menu 26"), nullptr) << k.start;
    EXPECT_NE(s.gui.FindPicture("menu 27"), nullptr) << k.start;
    if (k.after != k.start) {
      // Integer division: 122 gives 7 and 8 gives 120, so a larger multiplier means a smaller
      // testSize.
      EXPECT_EQ(s.c.testSize, 960 / k.after) << k.start;
    }
  }
}

// The real application, headless and paced to the wall clock: past the first run, to the
// information screen, into the form, a nickname and a description typed, then send.
constexpr char kSendScript[] =
    "at 0.3 touches 5 0.2\n"
    "at 0.8 tap 487 96\n"   // top-menu entry 5
    "at 1.2 tap 270 921\n"  // share
    "at 1.5 tap 487 96\n"   // the selected entry hides the menu
    "at 2.4 tap 364 110\n"
    "at 2.5 type Ann Lee\n"
    "at 2.7 tap 270 450\n"
    "at 2.8 type calm & warm\n"
    "at 3.2 tap 270 921\n";  // send

// The script's taps are the centres of the rectangles above, or points inside them: 364 110 hits
// the nickname field and 270 450 the description. The frame count has to outlast the last tap at
// 3.2 and leave time for the request to be answered.
testing_support::ProcessResult RunSend(const testing_support::ScratchDir& d,
                                       const std::string& base) {
  d.Write("send.txt", kSendScript);
  return testing_support::RunProcess(
      {VELTRANO_BIN, "--headless", "--log-level", "debug", "--realtime", "--frames", "240",
       "--data-dir", d / "data", "--input", d / "send.txt", "--set", "ContentServerBase=" + base});
}

// Returns the lines that begin with prefix, without their newline. Text after the last newline is
// not looked at, so "a\nb" yields at most "a". A prefix in the middle of a line does not count.
std::vector<std::string> StderrLines(const std::string& err, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = err.find('\n', from)) != std::string::npos; from = at + 1)
    if (err.compare(from, prefix.size(), prefix) == 0) out.push_back(err.substr(from, at - from));
  return out;
}

TEST(ExperienceSharingEndToEnd, SendDeliversTheRecordToTheReportsLog) {
  testing_support::ScratchDir d("sharing-e2e");
  std::filesystem::create_directories(d.path / "root");
  // Declared after d and therefore destroyed before it, so the server is gone by the time the
  // folder with its database is.
  testing_support::ContentServerProcess server(d / "root", d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";

  const auto run = RunSend(d, server.Base());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string link =
      "open URL: mailto:experience@veltrano.invalid?subject=%20VTR%20Experience%20Sharing&body="
      "Experience%20Submission%20by%20AnnLee%0D%0A%0D%0AUsed%20Frequency:%20%0D%0A%0D%0AUsed%"
      "20Emitter:%20Flat%20Coil%20A1%0D%0A%0D%0AExperience%20description:%0D%0A%0D%0Acalm%20%"
      "26%20warm";
  // Comparing the whole list also proves that a single URL was opened. The frequency in it is
  // empty because the script never plays a tone.
  EXPECT_EQ(StderrLines(run.err, "debug: open URL: "), std::vector<std::string>{"debug: " + link});

  const auto fetched =
      testing_support::RawGet(server.Port(), "/android/veltrano/Veltrano_UserReports.html");
  ASSERT_EQ(fetched.status, 200) << "nothing arrived\n" << run.err;
  std::smatch m;
  // The match results point into this string, so it must stay alive and unchanged as long as m is
  // used. Binding to fetched.body ensures that.
  const std::string& body = fetched.body;
  ASSERT_TRUE(std::regex_search(body, m, std::regex("Nickname: Ann Lee   (.*) </ STRONG >")))
      << body;
  // The program uses the real clock here, so the time cannot be known beforehand. Its shape is
  // checked, and the captured text is then put into the expected record to compare everything else
  // exactly.
  EXPECT_TRUE(std::regex_match(m[1].str(),
                               std::regex(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{2}:\d{2} (AM|PM))")))
      << m[1];
  const std::string record =
      "\n<!DOCTYPE html>\n<html>\n<body>\n<DT><STRONG>Nickname: Ann Lee   " + m[1].str() +
      " </ STRONG >\n<DD>Freqfrency: \n<DD>Emitter Type: Flat Coil A1\n<DD>Experience "
      "Descrition: \n<p>calm &amp; warm</p>\n</DL><br>\n</body>\n</html>";
  // The served page ends with one more newline than the stored record compared below.
  EXPECT_EQ(body, record + "\n");

  std::vector<std::string> reports;
  // The log may hold entries for other names as well, so the list is narrowed to this one before
  // checking that it was stored exactly once.
  for (const std::string& line : testing_support::StoredLines(d / "logs.db"))
    if (line.starts_with("Veltrano_UserReports.html|")) reports.push_back(line);
  EXPECT_EQ(reports, std::vector<std::string>{"Veltrano_UserReports.html|" + record});
}

TEST(ExperienceSharingEndToEnd, WithTheServerDownOneWarningLineAndNothingElse) {
  testing_support::ScratchDir d("sharing-down");
  std::filesystem::create_directories(d.path / "root");
  std::string base;
  {
    // A port that just had a server on it, now closed.
    testing_support::ContentServerProcess server(d / "root", d / "logs.db");
    ASSERT_TRUE(server.Ok()) << "the content server did not start";
    // Read while the server is still running. The run below then gets an address where nothing
    // answers.
    base = server.Base();
    server.Stop();
  }
  const auto run = RunSend(d, base);
  // A failed delivery must not change the exit code, and the mail link is still opened, since it
  // does not depend on the server.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(StderrLines(run.err, "debug: open URL: mailto:").size(), 1u) << run.err;
  const auto warnings = StderrLines(run.err, "warning: ");
  ASSERT_EQ(warnings.size(), 1u) << run.err;
  // Longer than the bare prefix means that the warning carries some error text. The wording is
  // left open because it comes from the network layer.
  EXPECT_GT(warnings[0].size(), std::string("warning: ").size());
  EXPECT_TRUE(StderrLines(run.err, "error: ").empty()) << run.err;
}

}  // namespace

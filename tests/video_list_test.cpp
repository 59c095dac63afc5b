// The video and information list drawn through the dispatcher on the recording GUI:
// positions, scrolling and its clamps, the rows and their open buttons, the message
// without internet and its restart button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/null/recording_gui.h"

namespace {

using platform::GuiDraw;
using platform::Rect;
using platform::ScaleMode;
using testing_support::FakeServices;
using testing_support::Pictures;

// Expected positions are fractions of this size, which matches the 540 by 960 given to
// FakeServices. A row is 0.18 H = 172.8 high and the next one starts 0.23 H = 220.8 further down.
constexpr float kW = 540, kH = 960;
const std::string kBase = "http://127.0.0.1:9/android/veltrano/";

// The home screen on the list, top menu hidden, with n rows of the given types.
struct VideoList {
  explicit VideoList(int n = 0, std::vector<std::string> types = {}) : c(services) {
    c.menu_items = Pictures("menu", 38);
    c.guilib = Pictures("guilib", 30);
    c.TypeIcon = Pictures("type", 4);
    c.ContentServerBase = kBase;
    c.GUIMENUID = 1;
    c.SUBGUIMENUID = 4;
    c.EnableOnlineFunctions = true;
    c.InternetIsAvaiable = true;
    c.MenuSlideDown = -0.25f * kH;
    SetRows(n, std::move(types));
    // Must come after SetRows, because the reset sizes the slide positions from the number of
    // rows; the other way round the fixture would begin with no positions.
    c.ResetVideoListPositions();
  }
  // Fills the row lists to the same length n. The types are padded with "vid" or cut to n, so a
  // test names just those it cares about. Slide positions are left alone, which lets a test add
  // rows to an open list and see what the next OnGUI does with them.
  void SetRows(int n, std::vector<std::string> types = {}) {
    types.resize(n, "vid");
    auto thumbs = Pictures("thumb", n);
    c.PreviewThumbails = thumbs;
    c.VideoAndInfoType = types;
    c.VideoAndInfoCaption.clear();
    c.VideoAndInfoLinks.clear();
    for (int k = 0; k < n; ++k) {
      c.VideoAndInfoCaption.push_back("Row " + std::to_string(k));
      c.VideoAndInfoLinks.push_back("http://h/" + std::to_string(k));
    }
  }
  // The clock moves on before drawing, by the same 1/60 s each time. Afterwards gui.Draws() holds
  // this frame's output alone, so exact counts work even after hundreds of frames.
  void Frame(const std::vector<platform::GuiInput>& events = {}) {
    f.clock.Advance(1 / 60.);
    gui.Frame([&] { c.OnGUI(); }, events);
  }
  void Frames(int count) {
    for (int k = 0; k < count; ++k) Frame();
  }
  void Tap(float x, float y) {
    Frame({platform::RecordingGui::Press(x, y), platform::RecordingGui::Release(x, y)});
  }
  // Top edge of row i at the current scroll offset. With offset 0, row 2 starts at 96 + 2 * 220.8
  // = 537.6, and a tap 0.09 H lower, at 624, meets the middle of its height.
  float RowY(int i) const { return c.CurrentYOffset + 0.1f * kH + 0.23f * kH * i; }
  // Returns pointers into the recorded draw list, so fetch them again after another Frame.
  std::vector<const GuiDraw*> DrawsOf(const std::string& name) const {
    std::vector<const GuiDraw*> out;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Picture && d.picture->Name() == name) out.push_back(&d);
    return out;
  }
  std::string AllText() const {
    std::string s;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Text) s += d.text + " ";
    return s;
  }
  // Picks the requests that add a line to the links log and cuts off the fixed part, leaving the
  // still encoded text of s2.
  std::vector<std::string> LinkReports() const {
    std::vector<std::string> out;
    const std::string prefix = kBase + "addline.php?&s1=URL_Satistic.html&s2=";
    for (const std::string& u : f.http.urls)
      if (u.rfind(prefix, 0) == 0) out.push_back(u.substr(prefix.size()));
    return out;
  }

  // Declaration order matters: services is built from f and gui, and c from services, so each has
  // to exist before the next.
  FakeServices f{540, 960};
  platform::RecordingGui gui{kW, kH};
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

void ExpectRect(const Rect& a, const Rect& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 0.01f) << what;
  EXPECT_NEAR(a.y, b.y, 0.01f) << what;
  EXPECT_NEAR(a.width, b.width, 0.01f) << what;
  EXPECT_NEAR(a.height, b.height, 0.01f) << what;
}

TEST(ResetVideoListPositions, EveryRowStartsOutAtMinusWidth) {
  struct Case {
    int rows, positions_before;
    std::size_t positions_after;
  };
  // The reset grows the position list to the number of rows but does not shorten it: three rows
  // with five old positions leave five, all at -540. The old value 7 shows that entries are really
  // overwritten.
  for (const Case& k : {Case{3, 0, 3}, Case{3, 5, 5}, Case{0, 0, 0}}) {
    VideoList v(k.rows);
    v.c.thumbailsXPosition.assign(k.positions_before, 7.f);
    v.c.CurrentYOffset = -300;
    v.c.CurrentYOffsetTarget = -300;
    v.c.ResetVideoListPositions();
    EXPECT_EQ(v.c.thumbailsXPosition, std::vector<float>(k.positions_after, -kW)) << k.rows;
    EXPECT_EQ(v.c.CurrentYOffsetTarget, 0) << k.rows;
    EXPECT_EQ(v.c.CurrentYOffset, -300) << k.rows;  // glides back to the top from there
  }
}

TEST(VideoListScrolling, TargetsAndTheirClampsInOrder) {
  struct Case {
    const char* name;
    int rows;
    float velocity;  // held over the whole run
    float target;
  };
  // MaxYOffset is H - 0.3 H per row: 960 for no rows, 96 for three, -1920 for ten. While it is
  // positive the list rests there whatever the swipe; otherwise the target stays between it and 0.
  const Case cases[] = {
      {"no rows: settles at H", 0, 0, kH},
      {"three rows rest 0.1 H low", 3, 0, 0.1f * kH},
      {"three rows ignore a swipe", 3, 200, 0.1f * kH},
      {"ten rows at rest stay on top", 10, 0, 0},
      {"swiping down at the top stays on top", 10, -200, 0},
      {"a long swipe up ends at the last row", 10, 200, kH - 0.3f * kH * 10},
  };
  for (const Case& k : cases) {
    VideoList v(k.rows);
    v.c.Y_Velocity = k.velocity;
    v.Frames(1200);
    EXPECT_NEAR(v.c.CurrentYOffsetTarget, k.target, 0.5f) << k.name;
    // Looser than the target's own check, since a velocity still held on the last frame keeps the
    // target up to about 0.07 H = 67.2 ahead of the offset.
    EXPECT_NEAR(v.c.CurrentYOffset, k.target, 0.07f * kH + 0.5f) << k.name;
    EXPECT_NEAR(v.c.MaxYOffset, kH - 0.3f * kH * k.rows, 0.01f) << k.name;
  }
}

TEST(VideoListScrolling, ASwipeHoldsTheTargetAheadAndTheListSettlesWhereItStops) {
  VideoList v(10);
  v.c.Y_Velocity = 120;
  v.Frames(30);
  const float during = v.c.CurrentYOffset;
  EXPECT_LT(during, -10);
  EXPECT_NEAR(v.c.CurrentYOffsetTarget, v.c.CurrentYOffset - 0.07f * kH, 0.05f * kH);
  v.c.Y_Velocity = 0;
  const float target = v.c.CurrentYOffsetTarget;
  v.Frames(600);
  EXPECT_FLOAT_EQ(v.c.CurrentYOffsetTarget, target);
  EXPECT_NEAR(v.c.CurrentYOffset, target, 0.5f);
}

TEST(VideoListRows, SlideInInsideTheBandAndOutBelowIt) {
  VideoList v(5);
  v.Frame();
  for (float x : v.c.thumbailsXPosition) EXPECT_LT(x, -0.8f * kW);
  v.Frames(300);
  // Rows 0 to 3 start above 0.8 H; row 4 starts at 0.1 H + 0.92 H.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.c.thumbailsXPosition[i], 0, 1) << i;
  // Below the limit a row is parked at -648, further left than the -540 it began with. Row 3, at
  // 0.79 H = 758.4, is just inside the limit of 768.
  EXPECT_NEAR(v.c.thumbailsXPosition[4], -1.2f * kW, 1);
}

TEST(VideoListRows, PictureTypeIconFrameCaptionBarAndCaption) {
  VideoList v(5, {"vid", "lnk", "img", "null", "other"});
  v.Frames(300);
  const float h = 0.18f * kH;
  for (int i = 0; i < 5; ++i) {
    const float x = v.c.thumbailsXPosition[i], y = v.RowY(i);
    const Rect row{x + 0.01f * kW, y, 0.98f * kW, h};
    const std::string at = "row " + std::to_string(i);
    const auto thumb = v.DrawsOf("thumb " + std::to_string(i));
    if (i == 4) continue;  // drawn below the screen, which the GUI leaves out
    ASSERT_EQ(thumb.size(), 1u) << at;
    // The picture is as high as the row but starts below the caption bar, so it ends at 1.2 h =
    // 207.36, still short of the next row at 220.8.
    ExpectRect(thumb[0]->rect, {row.x, y + 0.2f * h, row.width, h}, at);
    EXPECT_EQ(thumb[0]->mode, ScaleMode::ScaleAndCrop);
  }
  // One icon per known type, the frame and the caption bar on every row.
  EXPECT_EQ(v.DrawsOf("type 0").size(), 1u);
  EXPECT_EQ(v.DrawsOf("type 1").size(), 1u);
  EXPECT_EQ(v.DrawsOf("type 2").size(), 1u);
  const auto frames = v.DrawsOf("type 3");
  // Row 3 has the type "null": it gets a frame and a bar but no icon, hence four frames against
  // three icons.
  ASSERT_EQ(frames.size(), 4u);
  ExpectRect(frames[3]->rect, {0.01f * kW, v.RowY(3), 0.98f * kW, h}, "frame of row 3");
  EXPECT_EQ(frames[3]->mode, ScaleMode::ScaleAndCrop);
  const auto bars = v.DrawsOf("guilib 5");
  ASSERT_EQ(bars.size(), 4u);
  ExpectRect(bars[1]->rect, {0.01f * kW, v.RowY(1), 0.98f * kW, 0.2f * h}, "caption bar");
  EXPECT_EQ(bars[1]->mode, ScaleMode::StretchToFill);
  const GuiDraw* caption = v.gui.FindText("Row 2");
  ASSERT_NE(caption, nullptr);
  const float pad = v.gui.Skin().label.padding;  // text lies inside the label's padding
  ExpectRect(caption->rect, {0.01f * kW + pad, v.RowY(2) + pad, 0.98f * kW - 2 * pad, h - 2 * pad},
             "caption");
  // Back to front within a row: picture, icon, frame, bar, caption.
  auto index = [&](const GuiDraw* d) { return d - v.gui.Draws().data(); };
  // The distance from the start of the draw list is the paint order, so a smaller index lies
  // further back.
  EXPECT_LT(index(v.DrawsOf("thumb 2")[0]), index(v.DrawsOf("type 2")[0]));
  EXPECT_LT(index(v.DrawsOf("type 2")[0]), index(frames[2]));
  EXPECT_LT(index(frames[2]), index(bars[2]));
  EXPECT_LT(index(bars[2]), index(caption));
}

TEST(VideoListRows, OpeningARow) {
  struct Case {
    const char* name;
    bool menu_shown;
    float x;  // position of row 2 just before the tap; 0 is in place
    std::string link;
    // Judged apart because a tap is reported before the link's scheme matters: a file address is
    // logged and warned about but not opened, and an empty link is logged without a warning.
    bool reported, opened;
    int warnings;
  };
  const Case cases[] = {
      {"in place", false, 0, "http://h/tips", true, true, 0},
      {"https", false, 0, "https://h/tips", true, true, 0},
      {"a mail address", false, 0, "mailto:tips@h", true, true, 0},
      {"a phone number", false, 0, "tel:+441234567", true, true, 0},
      {"far enough in", false, -0.15f * kW, "http://h/tips", true, true, 0},
      {"still sliding in", false, -0.3f * kW, "http://h/tips", false, false, 0},
      {"menu shown", true, 0, "http://h/tips", false, false, 0},
      {"a file address", false, 0, "file:///etc/passwd", true, false, 1},
      {"a custom scheme", false, 0, "intent://x#Intent;end", true, false, 1},
      {"no link", false, 0, "", true, false, 0},
  };
  for (const Case& k : cases) {
    VideoList v(4);
    v.Frames(300);
    v.c.VideoAndInfoCaption[2] = "Tips & more";
    v.c.VideoAndInfoLinks[2] = k.link;
    v.c.MenuShow = k.menu_shown;
    v.c.menuTimer = 1e6f;
    // Set right before the tap, so that the tap's frame meets the row close to this place. A row
    // at -81 opens and one at -162 does not.
    v.c.thumbailsXPosition[2] = k.x;
    platform::LogCapture log;
    v.Tap(0.9f * kW, v.RowY(2) + 0.09f * kH);
    // The caption is encoded for the query, space as + and & as %26; a bare & would end the s2
    // value early.
    EXPECT_EQ(v.LinkReports(), k.reported ? std::vector<std::string>{"ID_2_Tips+%26+more"}
                                          : std::vector<std::string>{})
        << k.name;
    EXPECT_EQ(v.f.system.opened,
              k.opened ? std::vector<std::string>{k.link} : std::vector<std::string>{})
        << k.name;
    EXPECT_EQ(log.Texts(platform::LogLevel::Warning).size(), static_cast<std::size_t>(k.warnings))
        << k.name;
  }
}

TEST(VideoListRows, TappingLeftOfTheOpenAreaOpensNothing) {
  VideoList v(4);
  v.Frames(300);
  v.Tap(0.6f * kW, v.RowY(2) + 0.09f * kH);
  EXPECT_TRUE(v.LinkReports().empty());
  EXPECT_TRUE(v.f.system.opened.empty());
}

TEST(VideoListRows, RowsThatArriveWhileTheListIsOpenSlideIn) {
  VideoList v(2);
  v.Frames(300);
  // No reset follows, so the next frame itself has to add two positions. The list also moves: two
  // rows rest at 0.4 H, four at 0, which brings row 3 up to 758.4 and into the band where rows
  // slide in.
  v.SetRows(4);
  v.Frame();
  ASSERT_EQ(v.c.thumbailsXPosition.size(), 4u);
  EXPECT_NEAR(v.c.thumbailsXPosition[0], 0, 1);
  EXPECT_LT(v.c.thumbailsXPosition[3], -0.8f * kW);
  v.Frames(300);
  EXPECT_NEAR(v.c.thumbailsXPosition[3], 0, 1);
  EXPECT_NE(v.gui.FindText("Row 3"), nullptr);
}

TEST(VideoListOffline, MessageAndRestartButton) {
  for (const bool downloading : {false, true}) {
    VideoList v(3);
    v.c.InternetIsAvaiable = false;
    v.c.DownloadContentIsActive = downloading;
    v.Frame();
    EXPECT_NE(v.AllText().find("No internet connection or no mobile data enabled for this "),
              std::string::npos);
    EXPECT_EQ(v.gui.Skin().label.alignment, platform::TextAnchor::MiddleCenter);
    EXPECT_EQ(v.gui.FindText("Row 0"), nullptr);
    EXPECT_EQ(v.gui.FindText("[ Restart Application ]") != nullptr, !downloading);
    // Both runs tap the same spot, so the run with a download in progress shows that the hidden
    // button takes no press either.
    v.Tap(kW / 2, 0.65f * kH);
    EXPECT_EQ(v.f.control.reloads, downloading ? 0 : 1);
    EXPECT_FALSE(v.DrawsOf("menu 5").empty());  // the bottom bar stays
  }
}

TEST(VideoListOffline, SwitchedOffSaysSoWithoutRestart) {
  VideoList v(0);
  // With both flags off, the switched-off text wins over the missing connection, and no restart is
  // offered.
  v.c.EnableOnlineFunctions = false;
  v.c.InternetIsAvaiable = false;
  v.Frame();
  EXPECT_NE(v.gui.FindText("Online videos are switched off in this installation"), nullptr);
  EXPECT_EQ(v.AllText().find("No internet connection"), std::string::npos);
  EXPECT_EQ(v.gui.FindText("[ Restart Application ]"), nullptr);
  v.Tap(kW / 2, 0.65f * kH);
  EXPECT_EQ(v.f.control.reloads, 0);
  EXPECT_FALSE(v.DrawsOf("menu 5").empty());
}

TEST(VideoListBottomBar, QuitAndWebPage) {
  VideoList v(3);
  v.c.MakerWebPage = "http://maker";
  v.Frame();
  const float mit = 0.08f * kH;
  ExpectRect(v.DrawsOf("menu 5").at(0)->rect, {kW - mit, kH - mit, mit, mit}, "quit");
  ExpectRect(v.DrawsOf("menu 2").at(0)->rect, {0, kH - mit, mit, mit}, "web page");
  v.Tap(mit / 2, kH - mit / 2);
  EXPECT_EQ(v.f.system.opened, std::vector<std::string>{"http://maker/vtr"});
  v.Tap(kW - mit / 2, kH - mit / 2);
  EXPECT_EQ(v.f.control.quits, 1);
}

}  // namespace

// However long the list and its captions, only the rows near the screen are drawn, each
// caption inside its row and laid out no further than the row could show it.
TEST(VideoListRows, OnlyWhatTheScreenCanShowIsDrawnAndLaidOut) {
  VideoList v(140000);
  const std::string longest(100000, 'z');
  v.c.VideoAndInfoCaption[1] = longest;
  v.Frames(300);
  EXPECT_EQ(v.DrawsOf("type 3").size(), 4u);  // rows 0 to 3 are on the screen
  const Rect row{0.01f * kW, v.RowY(1), 0.98f * kW, 0.18f * kH};
  std::size_t laid_out = 0;
  for (const GuiDraw& d : v.gui.Draws()) {
    if (d.kind != GuiDraw::Kind::Text || d.text.find('z') == std::string::npos) continue;
    laid_out += d.text.size();
    EXPECT_GE(d.clip.y, row.y - 0.01f);
    EXPECT_LE(d.clip.y + d.clip.height, row.y + row.height + 0.01f);
  }
  // Guards the loop above, whose clip checks would pass unnoticed if no piece of the long caption
  // were drawn.
  EXPECT_GT(laid_out, 0u);
  EXPECT_LT(laid_out, longest.size() / 4);
  // Far down the list the rows there are drawn, as few.
  v.c.CurrentYOffsetTarget = v.c.CurrentYOffset = -0.23f * kH * 100000;
  v.Frames(300);
  // Row 100000 now starts at 96, so rows 99999 to 100003 can touch the screen: the first ends at
  // 48 and the one after the last would start at 979.2.
  EXPECT_LE(v.DrawsOf("type 3").size(), 5u);
  EXPECT_NE(v.gui.FindText("Row 100000"), nullptr);
}

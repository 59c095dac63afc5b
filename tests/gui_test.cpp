// The GUI's control logic through the recording backend, and one real SDL frame.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/null/null_backends.h"
#include "platform/null/recording_gui.h"
#include "platform/sdl/png_writer.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/sdl_video.h"
#include "tests/fake_services.h"

namespace {

using platform::GuiDraw;
using platform::GuiEventType;
using platform::GuiInput;
using platform::NullTexture;
using platform::Picture;
using platform::RecordingGui;
using platform::Rect;
using platform::ScaleMode;
using KC = GuiInput::KeyCode;

// The texture carries only a name and a size, which is enough here: placement depends on the size,
// and tests find a draw again by its name, through FindPicture or picture->Name().
Picture Pic(const std::string& name, int w, int h) {
  return std::make_shared<NullTexture>(name, w, h);
}

// The four checks are non-fatal, so one wrong rect reports each side that is off. The tolerance of
// 0.01 pixel absorbs float rounding but still catches a placement that is off by a pixel.
void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.x, want.x, 0.01);
  EXPECT_NEAR(got.y, want.y, 0.01);
  EXPECT_NEAR(got.width, want.width, 0.01);
  EXPECT_NEAR(got.height, want.height, 0.01);
}

// Frames split into events as the host delivers them: each inner list is one frame.
using Frames = std::vector<std::vector<GuiInput>>;

GuiInput Wheel(float x, float y, float steps) {
  GuiInput g;
  g.type = GuiEventType::Wheel;
  g.x = x;
  g.y = y;
  g.wheel = steps;
  return g;
}

// Covers x 100..200 and y 100..150. kIn and kInUp sit at its centre (150, 125), while kOut and
// kOutUp at (300, 300) miss it on both axes, so moving or resizing this rect means moving those
// points too.
constexpr Rect kButton{100, 100, 100, 50};
const GuiInput kIn = RecordingGui::Press(150, 125);
const GuiInput kInUp = RecordingGui::Release(150, 125);
const GuiInput kOut = RecordingGui::Press(300, 300);
const GuiInput kOutUp = RecordingGui::Release(300, 300);

// ---------------------------------------------------------------- buttons

struct ClickCase {
  const char* name;
  // An empty inner list is a frame without input. It still runs the screen code, so it checks that
  // a press is remembered while nothing happens.
  Frames frames;
  // Sum of what Button returned over each pass of each frame, so a click reported twice fails just
  // as a lost one does.
  int clicks;
};

TEST(GuiButton, ClickNeedsPressAndReleaseOnTheSameButton) {
  // The slop is 2 % of 540, about 10.8 pixels. The wobble from (150, 125) to (157, 130) travels
  // about 8.6 pixels and still clicks. The swipe ends at (180, 125), inside the button but 30
  // pixels away, so it does not. A case meant to test the slop therefore has to stay inside
  // kButton, or it would only test the hit area.
  const ClickCase cases[] = {
      {"press and release inside", {{kIn, kInUp}}, 1},
      {"across frames", {{kIn}, {}, {kInUp}}, 1},
      {"press inside, release outside", {{kIn, kOutUp}}, 0},
      {"press outside, release inside", {{kOut, kInUp}}, 0},
      // A press that travels further than the slop (2 % of the 540-pixel width) is a
      // drag, even when it comes back.
      {"dragged out and back in",
       {{kIn, RecordingGui::Drag(300, 300)}, {RecordingGui::Drag(150, 125), kInUp}},
       0},
      {"a wobble within the slop",
       {{kIn, RecordingGui::Drag(157, 130)}, {RecordingGui::Release(157, 130)}},
       1},
      {"a swipe across the button", {{kIn}, {RecordingGui::Release(180, 125)}}, 0},
      {"release without a press", {{kInUp}}, 0},
  };
  for (const ClickCase& c : cases) {
    // A new GUI for each case, because the pressed state lives in it between frames. "press
    // inside, release outside" must not leave anything behind for the next case.
    RecordingGui gui;
    int clicks = 0;
    // The frames of one case share the GUI. That is what lets a press in the first frame meet its
    // release in the third.
    for (const auto& events : c.frames)
      gui.Frame([&] { clicks += gui.Button(kButton, "OK"); }, events);
    EXPECT_EQ(clicks, c.clicks) << c.name;
  }
}

TEST(GuiButton, OnlyTheFirstOfTwoOverlappingButtonsSeesTheEvent) {
  RecordingGui gui;
  int first = 0, second = 0;
  // Starts as Layout, a value the lambda never stores, so the final check also fails if no input
  // pass reached the assignment.
  GuiEventType seen_after = GuiEventType::Layout;
  gui.Frame(
      [&] {
        first += gui.Button(kButton, "A");
        // The lambda runs once per event. Skipping Layout and Repaint leaves the two input passes,
        // and the later one, the release, decides the final value. It is read between the two
        // buttons, so Used shows that A consumed the event before B was asked.
        if (gui.CurrentEventType() != GuiEventType::Repaint &&
            gui.CurrentEventType() != GuiEventType::Layout)
          seen_after = gui.CurrentEventType();
        second += gui.Button(kButton, "B");
      },
      {kIn, kInUp});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(seen_after, GuiEventType::Used);
}

TEST(GuiButton, ClickSurvivesARectThatMovesWhilePressed) {
  // Screens animate rects on every event; the press must still find its button.
  RecordingGui gui;
  // x drops by half a pixel on each pass, so the rect at the release is not the rect of the press.
  // An identity built from the exact rect would lose the press. The pointer at x 150 stays well
  // inside throughout, so only the identity is tested.
  float x = 100;
  int clicks = 0;
  for (const auto& events : Frames{{kIn}, {}, {kInUp}}) {
    gui.Frame(
        [&] {
          x -= 0.5f;
          clicks += gui.Button({x, 100, 100, 50}, "Status");
        },
        events);
  }
  EXPECT_EQ(clicks, 1);
}

TEST(GuiButton, PressOutsideTheGroupClipDoesNotHit) {
  RecordingGui gui;
  int clicks = 0;
  auto screen = [&] {
    // The group starts at (0, 0), so local and screen coordinates agree and only its clip matters.
    // The press at x 175 is inside the button's rect but right of the clip edge at 150 and must
    // miss, while the one at x 125 is inside both and clicks.
    gui.BeginGroup({0, 0, 150, 600});
    clicks += gui.Button(kButton, "half hidden");  // x 100..200, clipped at 150
    gui.EndGroup();
  };
  gui.Frame(screen, {RecordingGui::Press(175, 125), RecordingGui::Release(175, 125)});
  EXPECT_EQ(clicks, 0);
  gui.Frame(screen, {RecordingGui::Press(125, 125), RecordingGui::Release(125, 125)});
  EXPECT_EQ(clicks, 1);
}

TEST(GuiButton, LowerDepthTakesThePressFirst) {
  RecordingGui gui;
  int under = 0, over = 0;
  auto screen = [&] {
    // Runs at the depth a pass starts with. The -10 set below must not carry over into the next
    // pass: both buttons would then have the same depth, and the one called first would win the
    // press.
    under += gui.Button(kButton, "under");  // called first, lies below
    gui.SetDepth(-10);
    over += gui.Button(kButton, "menu");
  };
  gui.Frame(screen, {kIn, kInUp});
  EXPECT_EQ(under, 0);
  EXPECT_EQ(over, 1);
}

// What is drawn on top takes the press: an input-blocking area refuses it to controls
// called before it at its depth and to those of a higher depth, never to later ones.
TEST(GuiButton, ABlockingAreaTakesThePressesInsideIt) {
  // Button and bar overlap only in y 120..150. A press at y 140 is on both and tests who wins,
  // while one at y 110 is on the button alone and must click whatever the bar does.
  constexpr Rect kBar{0, 120, 540, 60};  // covers the lower part of kButton (100..150)
  const struct {
    const char* name;
    // Lower values lie on top. With equal depths the call order decides, which is why
    // button_after_bar is varied separately.
    int depth_under, depth_bar;
    bool button_after_bar;
    GuiInput press, release;
    // Clicks expected on the button under test, not on the one that sits on the bar.
    int clicks;
  } cases[] = {
      {"under the bar", 0, 0, false, RecordingGui::Press(150, 140), RecordingGui::Release(150, 140),
       0},
      {"above the bar", 0, 0, false, RecordingGui::Press(150, 110), RecordingGui::Release(150, 110),
       1},
      {"called after the bar lies on it", 0, 0, true, RecordingGui::Press(150, 140),
       RecordingGui::Release(150, 140), 1},
      {"a bar of lower depth covers later controls", 0, -10, true, RecordingGui::Press(150, 140),
       RecordingGui::Release(150, 140), 0},
      {"a bar of higher depth lies below", -10, 0, false, RecordingGui::Press(150, 140),
       RecordingGui::Release(150, 140), 1},
  };
  for (const auto& c : cases) {
    RecordingGui gui;
    int clicks = 0, bar_button = 0;
    auto screen = [&] {
      gui.SetDepth(c.depth_under);
      if (!c.button_after_bar) clicks += gui.Button(kButton, "row");
      gui.SetDepth(c.depth_bar);
      // Comes before the "quit" button on purpose. At equal depth the area refuses presses only to
      // controls called earlier, so "quit" keeps working; called after it, the block would cover
      // it as well.
      gui.BlockInput(kBar);
      bar_button += gui.Button({400, 120, 60, 60}, "quit");  // on the bar: still works
      // Back to the button's own depth, because the bar's depth would otherwise apply to a button
      // called after it and the depth cases would no longer differ.
      gui.SetDepth(c.depth_under);
      if (c.button_after_bar) clicks += gui.Button(kButton, "row");
    };
    gui.Frame(screen, {c.press, c.release});
    EXPECT_EQ(clicks, c.clicks) << c.name;
    // (430, 150) is on "quit" (x 400..460, y 120..180) and outside kButton. The total of 1 also
    // shows that the first frame's press, at x 150, did not reach it.
    gui.Frame(screen, {RecordingGui::Press(430, 150), RecordingGui::Release(430, 150)});
    EXPECT_EQ(bar_button, 1) << c.name;
  }
}

struct RepeatCase {
  const char* name;
  Frames frames;
  std::vector<int> true_per_frame;  // Repaints that reported true, per frame
};

// A press counts in the frame it arrives, since the Repaint follows that frame's input. For the
// same reason a tap within one frame gives 0: the release has been handled before the Repaint.
// Unlike Button, dragging out and back resumes the hold instead of cancelling it, but a press that
// began outside never starts one.
TEST(GuiRepeatButton, TrueOnEveryRepaintWhileHeldInside) {
  const RepeatCase cases[] = {
      {"held three frames, then released", {{kIn}, {}, {}, {kInUp}, {}}, {1, 1, 1, 0, 0}},
      {"dragged out and back",
       {{kIn}, {RecordingGui::Drag(300, 300)}, {RecordingGui::Drag(150, 125)}},
       {1, 0, 1}},
      {"press began outside", {{kOut}, {RecordingGui::Drag(150, 125)}, {}}, {0, 0, 0}},
      {"tap within one frame", {{kIn, kInUp}}, {0}},
  };
  for (const RepeatCase& c : cases) {
    RecordingGui gui;
    std::vector<int> got;
    for (const auto& events : c.frames) {
      int n = 0, outside_repaint = 0;
      gui.Frame(
          [&] {
            const bool held = gui.RepeatButton(kButton, "+");
            // The result is split by event type. It must be true on Repaint only, so that a caller
            // stepping a value on true steps once per frame, however many input events that frame
            // holds.
            if (gui.CurrentEventType() == GuiEventType::Repaint)
              n += held;
            else
              outside_repaint += held;
          },
          events);
      got.push_back(n);
      EXPECT_EQ(outside_repaint, 0) << c.name;
    }
    EXPECT_EQ(got, c.true_per_frame) << c.name;
  }
}

// ---------------------------------------------------------------- pictures

struct FitCase {
  const char* name;
  int w, h;
  ScaleMode mode;
  // dest is where the picture lands on screen, with the group's offset added. source is the part
  // of the picture shown, in the picture's own pixels. Cropping changes source, fitting changes
  // dest, and stretching leaves both whole.
  Rect dest, source;
};

TEST(GuiPicture, FitsPlaceWideAndTallPictures) {
  // The rect is (10, 20, 200, 200) inside a group at (5, 5).
  const FitCase cases[] = {
      {"wide stretched", 800, 400, ScaleMode::StretchToFill, {15, 25, 200, 200}, {0, 0, 800, 400}},
      {"wide covered", 800, 400, ScaleMode::ScaleAndCrop, {15, 25, 200, 200}, {200, 0, 400, 400}},
      {"wide fitted", 800, 400, ScaleMode::ScaleToFit, {15, 75, 200, 100}, {0, 0, 800, 400}},
      {"tall stretched", 300, 600, ScaleMode::StretchToFill, {15, 25, 200, 200}, {0, 0, 300, 600}},
      {"tall covered", 300, 600, ScaleMode::ScaleAndCrop, {15, 25, 200, 200}, {0, 150, 300, 300}},
      {"tall fitted", 300, 600, ScaleMode::ScaleToFit, {65, 25, 100, 200}, {0, 0, 300, 600}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingGui gui;
    const Picture p = Pic("p", c.w, c.h);
    gui.Frame([&] {
      gui.BeginGroup({5, 5, 500, 500});
      gui.DrawTexture({10, 20, 200, 200}, p, c.mode);
      gui.EndGroup();
    });
    // Fatal, because the next line indexes the first draw.
    ASSERT_EQ(gui.Draws().size(), 1u);
    const GuiDraw& d = gui.Draws()[0];
    // rect is the area that was asked for, only moved by the group, and is the same in each mode.
    // What the mode does shows in dest and source alone.
    ExpectRect(d.rect, {15, 25, 200, 200});
    ExpectRect(d.dest, c.dest);
    ExpectRect(d.source, c.source);
    EXPECT_EQ(d.mode, c.mode);
  }
}

TEST(GuiPicture, OnlyRepaintDrawsAndAnEmptyPictureDrawsNothing) {
  RecordingGui gui;
  int drawn_events = 0;
  gui.Frame(
      [&] {
        // Picture{} is a null pointer, the state of a picture that has not been loaded. Drawing it
        // must do nothing rather than dereference it.
        gui.DrawTexture({0, 0, 10, 10}, Picture{}, ScaleMode::StretchToFill);
        gui.DrawTexture({0, 0, 10, 10}, Pic("p", 4, 4), ScaleMode::StretchToFill);
        ++drawn_events;
      },
      {kIn, kInUp});
  // Two input events give four passes, since the frame adds passes of its own around them. The
  // single recorded draw then shows both that the input passes drew nothing and that the empty
  // picture left no entry.
  EXPECT_EQ(drawn_events, 4);
  ASSERT_EQ(gui.Draws().size(), 1u);
  EXPECT_EQ(gui.Draws()[0].picture->Name(), "p");
}

// ---------------------------------------------------------------- text editing

// Runs `events` as one frame on a text field (or area) at (0, 0, 400, 40) and returns
// the text it holds afterwards; the field is focused first by a press on it.
std::string Edit(const std::string& start, int max_length, std::vector<GuiInput> events,
                 bool area = false) {
  RecordingGui gui;
  std::string text = start;
  // The control hands back the edited text and the caller passes it in again on the next pass.
  // Without the assignment each edit would be lost at the next event.
  auto screen = [&] {
    // The area is 200 high, but the focusing press is at y 10, on its first line. With a text of
    // several lines the caret therefore starts at the end of the first line, not at the end of the
    // text.
    text = area ? gui.TextArea({0, 0, 400, 200}, text, max_length)
                : gui.TextField({0, 0, 400, 40}, text, max_length);
  };
  // A press far right puts the caret at the end.
  gui.Frame(screen, {RecordingGui::Press(390, 10), RecordingGui::Release(390, 10)});
  // Runs on the same GUI as the focusing press, since focus and caret are kept there and not in
  // the text.
  gui.Frame(screen, events);
  return text;
}

// Walks the string one sequence at a time. A length of 1 on a byte of 0x80 or above means the byte
// starts no valid sequence, so the string is rejected. An empty string counts as valid.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = platform::Utf8SequenceLength(s, i);
    if (n == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += n;
  }
  return true;
}

struct LengthCase {
  const char* name;
  std::string start;
  std::vector<GuiInput> events;
  // Counted in code points, not bytes: "éé" has length 2 though it takes 4 bytes. A value of -1
  // means no limit.
  int max_length;
  std::string want;
};

TEST(GuiTextField, MaximumLengthCountsCodePointsAndNeverSplitsOne) {
  // Text past the limit is cut rather than refused as a whole: pasting four code points after "x"
  // with a limit of 4 keeps the first three. The limit also applies to text handed in by the
  // caller, which is shortened without any event. In "a\xC3 b\xFF" the byte C3 announces a second
  // byte that never comes, so it is dropped and the space after it is kept.
  const LengthCase cases[] = {
      {"typed é", "", {RecordingGui::Type("ééé")}, 2, "éé"},
      {"typed 漢", "a", {RecordingGui::Type("漢字漢")}, 3, "a漢字"},
      {"typed emoji",
       "",
       {RecordingGui::Type("😀"), RecordingGui::Type("😀"), RecordingGui::Type("😀")},
       2,
       "😀😀"},
      {"pasted mixed", "x", {RecordingGui::Key(KC::Paste, "é漢😀é")}, 4, "xé漢😀"},
      {"given text too long", "é漢😀é", {}, 3, "é漢😀"},
      {"full: typing does nothing", "ab", {RecordingGui::Type("é")}, 2, "ab"},
      {"no limit", "", {RecordingGui::Type("ééé")}, -1, "ééé"},
      {"stray bytes dropped", "", {RecordingGui::Type("a\xC3 b\xFF")}, 10, "a b"},
      {"backspace takes a whole emoji", "a😀", {RecordingGui::Key(KC::Backspace)}, 10, "a"},
  };
  for (const LengthCase& c : cases) {
    const std::string got = Edit(c.start, c.max_length, c.events);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(ValidUtf8(got)) << c.name;
  }
}

struct CaretCase {
  const char* name;
  std::string start;
  std::vector<GuiInput> events;
  std::string want;
  // Defaults to false, so only the cases that need a text area name it.
  bool area = false;
};

TEST(GuiTextField, CaretEditing) {
  using G = RecordingGui;
  // Caret steps are whole code points. In "a漢b" two steps left from the end pass b and 漢, so
  // Backspace removes the a; stepping by bytes would stop inside 漢. In the last area case the
  // caret starts after "ab": the first Right crosses the line break, the second passes c, Home
  // returns to the start of that second line, and End goes to its end.
  const CaretCase cases[] = {
      {"left twice then type", "abc", {G::Key(KC::Left), G::Key(KC::Left), G::Type("X")}, "aXbc"},
      {"home then type", "abc", {G::Key(KC::Home), G::Type("0")}, "0abc"},
      {"home, delete", "abc", {G::Key(KC::Home), G::Key(KC::Delete)}, "bc"},
      {"delete at the end does nothing", "abc", {G::Key(KC::Delete)}, "abc"},
      {"left over 漢, backspace",
       "a漢b",
       {G::Key(KC::Left), G::Key(KC::Left), G::Key(KC::Backspace)},
       "漢b"},
      {"right past the end stays", "ab", {G::Key(KC::Right), G::Type("c")}, "abc"},
      {"home, right over é, type",
       "éa",
       {G::Key(KC::Home), G::Key(KC::Right), G::Type("-")},
       "é-a"},
      {"return ignored in a field", "ab", {G::Key(KC::Return)}, "ab"},
      {"pasted line break is a space in a field", "", {G::Key(KC::Paste, "a\nb")}, "a b"},
      {"return breaks a line in an area",
       "ab",
       {G::Key(KC::Left), G::Key(KC::Return)},
       "a\nb",
       true},
      {"home and end of a line in an area",
       "ab\ncd",
       {G::Key(KC::Right), G::Key(KC::Right), G::Key(KC::Home), G::Type("<"), G::Key(KC::End),
        G::Type(">")},
       "ab\n<cd>",
       true},
  };
  for (const CaretCase& c : cases)
    EXPECT_EQ(Edit(c.start, 100, c.events, c.area), c.want) << c.name;
}

TEST(GuiTextField, PressPlacesTheCaretAndFocusFollowsPresses) {
  RecordingGui gui;
  std::string a = "abcd", b = "xy";
  auto screen = [&] {
    a = gui.TextField({0, 0, 400, 40}, a, 100);
    b = gui.TextField({0, 50, 400, 40}, b, 100);
  };
  // Font 16: a code point is 8 pixels wide; the text starts at the 4-pixel padding.
  gui.Frame(screen, {RecordingGui::Press(4 + 17, 20), RecordingGui::Type("X")});
  // The press at x 21 is 17 pixels into the text, and 17 / 8 is just past two code points, so the
  // caret lands between b and c. The typed X arrives in the same frame, so the press must already
  // have moved focus and caret.
  EXPECT_EQ(a, "abXcd");
  // (390, 70) lies in the second field, y 50..90, right of its text. Focus moves there with the
  // caret at the end, and a must stay untouched by the typing.
  gui.Frame(screen, {RecordingGui::Press(390, 70), RecordingGui::Type("!")});
  EXPECT_EQ(a, "abXcd");
  EXPECT_EQ(b, "xy!");
  // A press that hits no field takes the focus away, so the "?" typed after it goes nowhere.
  gui.Frame(screen, {RecordingGui::Press(300, 500), RecordingGui::Type("?")});  // nothing there
  EXPECT_EQ(b, "xy!");
  EXPECT_FALSE(gui.HasKeyboardFocus());
}

TEST(GuiTextField, EscapeEndsTheEditingAndIsUsedUpThere) {
  for (bool area : {false, true}) {
    RecordingGui gui;
    std::string text = "ab";
    // Stands for a screen that reacts to Escape itself, for example by closing. It is set once and
    // stays set, so each check covers the passes run so far.
    bool key_passed_on = false;
    auto screen = [&] {
      const platform::Rect r{0, 0, 400, 40};
      text = area ? gui.TextArea(r, text, 100) : gui.TextField(r, text, 100);
      // Read after the field has run. A key the field consumed no longer shows as KeyDown at this
      // point, so true means the key got past the field to the code behind it.
      key_passed_on = key_passed_on || gui.CurrentEventType() == GuiEventType::KeyDown;
    };
    gui.Frame(screen, {RecordingGui::Press(300, 20), RecordingGui::Type("c")});
    // Fatal, since without focus here the check after Escape would pass without Escape having done
    // anything.
    ASSERT_TRUE(gui.HasKeyboardFocus()) << area;
    gui.Frame(screen, {RecordingGui::Key(KC::Escape)});
    EXPECT_FALSE(gui.HasKeyboardFocus()) << area;
    EXPECT_FALSE(gui.LastText().focused) << area;
    EXPECT_FALSE(key_passed_on) << area << ": Escape reached the screen";
    EXPECT_EQ(text, "abc") << area;
    // No longer focused, typing changes nothing and Escape goes on to the screen.
    gui.Frame(screen, {RecordingGui::Key(KC::Escape)});
    // The same key as before, now with nothing focused. The field must leave it alone, or a screen
    // holding a text field could never be left with Escape.
    EXPECT_TRUE(key_passed_on) << area;
    gui.Frame(screen, {RecordingGui::Type("d")});
    EXPECT_EQ(text, "abc") << area;
  }
}

TEST(GuiTextField, FocusNextTextSelectsAllSoTypingReplacesIt) {
  using G = RecordingGui;
  const struct {
    const char* name;
    std::vector<GuiInput> events;
    std::string want;
    // Whether Return was reported. It is separate from the text, because Return leaves both text
    // and focus as they are.
    bool returned;
  } cases[] = {
      {"typing replaces", {G::Type("4"), G::Type("3")}, "43", false},
      {"paste replaces", {G::Key(KC::Paste, "7")}, "7", false},
      {"backspace clears", {G::Key(KC::Backspace), G::Type("9")}, "9", false},
      {"end keeps and appends", {G::Key(KC::End), G::Type("5")}, "1255", false},
      {"home keeps and prepends", {G::Key(KC::Home), G::Type("5")}, "5125", false},
      {"return reports, text kept", {G::Key(KC::Return)}, "125", true},
  };
  for (const auto& c : cases) {
    RecordingGui gui;
    std::string text = "125";
    bool returned = false;
    auto screen = [&] {
      text = gui.TextField({0, 0, 400, 40}, text, 100);
      // Collected over the passes, because LastText describes the latest text control call and the
      // next pass would overwrite a Return seen on its own event.
      returned = returned || gui.LastText().returned;
    };
    // Asked for before the frame, with no press involved. The next text control called takes the
    // focus and selects its whole content.
    gui.FocusNextText();
    gui.Frame(screen);
    ASSERT_TRUE(gui.LastText().focused) << c.name;
    // The selection shows as a fill behind the whole text.
    EXPECT_EQ(std::count_if(gui.Draws().begin(), gui.Draws().end(),
                            [](const platform::GuiDraw& d) {
                              // The selection is recognised by its size alone: "125" is three code
                              // points of 8 pixels, and the line is 16 tall. Changing the default
                              // font size breaks this check, not the selection.
                              return d.kind == platform::GuiDraw::Kind::Fill &&
                                     d.dest.width == 3 * 8 && d.dest.height == 16;
                            }),
              1)
        << c.name;
    // Each event gets a frame of its own, so selection, caret and focus have to last from one
    // frame to the next.
    for (const GuiInput& e : c.events) gui.Frame(screen, {e});
    EXPECT_EQ(text, c.want) << c.name;
    EXPECT_EQ(returned, c.returned) << c.name;
    EXPECT_TRUE(gui.LastText().focused) << c.name;
  }
}

// ---------------------------------------------------------------- groups, matrix, layout

TEST(GuiGroups, NestedGroupsOffsetAndIntersectClips) {
  RecordingGui gui;
  gui.Frame([&] {
    gui.BeginGroup({100, 100, 200, 200});
    // Positions add up and clips intersect. The inner origin is (150, 150), and its width of 300
    // would reach x 450 but is cut at the outer edge, 300, which leaves a clip 150 wide.
    gui.BeginGroup({50, 50, 300, 100});  // reaches past the outer group on the right
    gui.DrawTexture({0, 0, 400, 50}, Pic("inside", 8, 8), ScaleMode::StretchToFill);
    // Local y 120 is 270 on screen, while the clip ends at 250. A draw with nothing visible is not
    // recorded, hence two draws below instead of three.
    gui.DrawTexture({0, 120, 10, 10}, Pic("below the clip", 8, 8), ScaleMode::StretchToFill);
    gui.EndGroup();
    // Drawn after the inner group ended, so it must be back at the outer origin (100, 100) with
    // the full outer clip.
    gui.DrawTexture({0, 0, 10, 10}, Pic("outer", 8, 8), ScaleMode::StretchToFill);
    gui.EndGroup();
  });
  ASSERT_EQ(gui.Draws().size(), 2u);
  const GuiDraw* inside = gui.FindPicture("inside");
  ASSERT_NE(inside, nullptr);
  ExpectRect(inside->rect, {150, 150, 400, 50});
  ExpectRect(inside->clip, {150, 150, 150, 100});
  const GuiDraw* outer = gui.FindPicture("outer");
  ASSERT_NE(outer, nullptr);
  ExpectRect(outer->rect, {100, 100, 10, 10});
  ExpectRect(outer->clip, {100, 100, 200, 200});
}

TEST(GuiGroups, RotationsAboutAPivotAccumulateUntilReset) {
  RecordingGui gui;
  gui.Frame([&] {
    gui.BeginGroup({100, 0, 400, 400});
    // Centre (150, 100) of the group, pivot (100, 100): a quarter turn clockwise puts the
    // centre below the pivot, at (100, 150), i.e. (200, 150) on screen.
    gui.RotateAroundPivot(45, 100, 100);
    // The second turn adds to the first, for 90 degrees in total. The pivot is given in the
    // group's coordinates, so on screen both turns go around (200, 100).
    gui.RotateAroundPivot(45, 100, 100);
    gui.DrawTexture({140, 90, 20, 20}, Pic("turned", 8, 8), ScaleMode::StretchToFill);
    gui.ResetMatrix();
    gui.DrawTexture({140, 90, 20, 20}, Pic("straight", 8, 8), ScaleMode::StretchToFill);
    gui.EndGroup();
  });
  const GuiDraw* turned = gui.FindPicture("turned");
  ASSERT_NE(turned, nullptr);
  EXPECT_NEAR(turned->angle, 90, 1e-4);
  EXPECT_NEAR(turned->center_x, 200, 1e-3);
  EXPECT_NEAR(turned->center_y, 150, 1e-3);
  const GuiDraw* straight = gui.FindPicture("straight");
  ASSERT_NE(straight, nullptr);
  EXPECT_EQ(straight->angle, 0);
  // The reset takes away the rotation but not the group's offset: local centre x 150 is still 250
  // on screen.
  EXPECT_NEAR(straight->center_x, 250, 1e-3);
}

TEST(GuiGroups, RotatedButtonIsHitWhereItIsDrawn) {
  RecordingGui gui;
  int clicks = 0;
  auto screen = [&] {
    // Each pass adds this turn and none resets it, so the matrix has to start straight at each
    // event. If it carried over, the button would sit somewhere else on each pass.
    gui.RotateAroundPivot(90, 100, 100);
    clicks += gui.Button({140, 90, 20, 20}, "turned");  // drawn around (100, 150)
  };
  // (150, 100) is the centre of the rect as written and must miss. Only (100, 150), where a
  // quarter turn around (100, 100) puts that centre, may click, so the hit test has to undo the
  // rotation.
  gui.Frame(screen, {RecordingGui::Press(150, 100), RecordingGui::Release(150, 100)});
  EXPECT_EQ(clicks, 0);
  gui.Frame(screen, {RecordingGui::Press(100, 150), RecordingGui::Release(100, 150)});
  EXPECT_EQ(clicks, 1);
}

TEST(GuiGroups, LowerDepthIsDrawnOnTop) {
  RecordingGui gui;
  gui.Frame([&] {
    gui.SetDepth(-10);
    gui.DrawTexture({0, 0, 10, 10}, Pic("menu", 8, 8), ScaleMode::StretchToFill);
    gui.SetDepth(0);
    gui.DrawTexture({0, 0, 10, 10}, Pic("page", 8, 8), ScaleMode::StretchToFill);
  });
  ASSERT_EQ(gui.Draws().size(), 2u);
  // The list is in drawing order, and what is drawn last ends up on top. "page" comes first
  // although it was called second, so the depth sorts the draws.
  EXPECT_EQ(gui.Draws()[0].picture->Name(), "page");
  EXPECT_EQ(gui.Draws()[1].picture->Name(), "menu");
}

TEST(GuiLayout, HorizontalGroupGivesTheLabelTheFreeWidth) {
  // A frequency row: two buttons, the label, two buttons, in a 540-wide area.
  RecordingGui gui;
  // Centred so that the middle of the text gives away the middle of the label's rect, which is not
  // recorded for itself.
  gui.Skin().label.alignment = platform::TextAnchor::MiddleCenter;
  const Picture b = Pic("b", 85, 76);
  int last_clicks = 0;
  // The label's width depends on the two buttons called after it. With four buttons of 85 and four
  // gaps, the 540 pixels leave 200 minus four gaps for the label.
  auto row = [&] {
    gui.BeginArea({0, 400, 540, 76});
    gui.BeginHorizontal();
    gui.LayoutRepeatButton(b, 85, 76);
    gui.LayoutButton(b, 85, 76);
    gui.LayoutLabel("100.00");
    gui.LayoutButton(b, 85, 76);
    last_clicks += gui.LayoutRepeatButton(b, 85, 76);
    gui.EndHorizontal();
    gui.EndArea();
  };
  gui.Frame(row);
  std::vector<float> xs;
  for (const GuiDraw& d : gui.Draws())
    if (d.kind == GuiDraw::Kind::Picture) xs.push_back(d.dest.x);
  const float gap = gui.Skin().layout_spacing;
  // The outer pairs sit tight against the left and right edges. The values are compared as exact
  // floats, which holds as long as button widths and spacing are whole numbers.
  EXPECT_EQ(xs, (std::vector<float>{0, 85 + gap, 540 - 170 - gap, 540 - 85}));
  const GuiDraw* label = gui.FindText("100.00");
  ASSERT_NE(label, nullptr);
  // Label rect from 170 + 2 gaps to the third button; text centred in it.
  const float left = 170 + 2 * gap, right = 540 - 170 - gap * 2;
  EXPECT_NEAR(label->dest.x + label->dest.width / 2, (left + right) / 2, 0.01);
  EXPECT_NEAR(label->dest.y + label->dest.height / 2, 400 + 38, 0.01);
  // The last button is where it is drawn, so it takes a press there.
  gui.Frame(row, {RecordingGui::Press(530, 430)});
  // The press at x 530 is inside the last button, x 455..540. A repeat button is true on the
  // Repaint, and one frame has one, hence exactly 1; the first frame had no press and added
  // nothing.
  EXPECT_EQ(last_clicks, 1);
}

struct AlignCase {
  platform::TextAnchor anchor;
  float x, y;  // top left of the only line
};

TEST(GuiLabel, AlignmentPlacesTheLinesInsideThePadding) {
  // "abcd" at 20 pixels: 40 wide, 20 tall, in (0, 0, 200, 100) with 4 pixels padding.
  using A = platform::TextAnchor;
  // The free space is split according to the anchor. Centred x is (200 - 40) / 2 = 80 and centred
  // y is (100 - 20) / 2 = 40. Right and bottom count from the padding: 200 - 4 - 40 = 156 and 100
  // - 4 - 20 = 76.
  const AlignCase cases[] = {
      {A::UpperLeft, 4, 4},    {A::MiddleCenter, 80, 40}, {A::LowerRight, 156, 76},
      {A::UpperCenter, 80, 4}, {A::MiddleRight, 156, 40},
  };
  for (const AlignCase& c : cases) {
    RecordingGui gui;
    platform::GuiStyle style;
    style.font_size = 20;
    style.alignment = c.anchor;
    gui.Frame([&] { gui.Label({0, 0, 200, 100}, "abcd", style); });
    ASSERT_EQ(gui.Draws().size(), 1u);
    EXPECT_FLOAT_EQ(gui.Draws()[0].dest.x, c.x) << static_cast<int>(c.anchor);
    EXPECT_FLOAT_EQ(gui.Draws()[0].dest.y, c.y) << static_cast<int>(c.anchor);
  }
}

TEST(GuiLabel, WrapsAtSpacesButNotAtNoBreakSpacesAndBreaksLongWords) {
  RecordingGui gui;
  platform::GuiStyle style;
  style.font_size = 10;  // 5 pixels a code point; 50 pixels hold ten
  style.padding = 0;
  std::vector<std::string> lines;
  gui.Frame([&] {
    gui.Label({0, 0, 50, 500},
              "one two three\xC2\xA0"
              "four abcdefghijklmno",
              style);
  });
  // Each wrapped line is a draw of its own, in reading order, and the space at a break belongs to
  // neither line.
  for (const GuiDraw& d : gui.Draws()) lines.push_back(d.text);
  // "one two three" would be 13 code points, so the line breaks before "three". "three" and "four"
  // with the no-break space between them make exactly ten code points, though eleven bytes, so
  // measuring in bytes would split them. The 15-letter word fits no line and is cut after ten
  // letters.
  EXPECT_EQ(lines, (std::vector<std::string>{"one two",
                                             "three\xC2\xA0"
                                             "four",
                                             "abcdefghij", "klmno"}));
}

// Text that does not fit its rect is drawn at the largest size that fits (no smaller
// than 6 pixels) and never outside the rect; what cannot fit even then is cut and noted.
TEST(GuiLabel, TextTooLargeForItsRectIsFittedAndKeptInside) {
  // Font s: s/2 pixels a code point, s tall. The rect's inside is 92 x 32 (padding 4).
  const Rect r{10, 20, 100, 40};
  const struct {
    const char* name;
    std::string text;
    int size;
    bool wrap;
    // The font size expected in each draw, so the lines of one label share a single size.
    int want;
    bool cut;
  } cases[] = {
      {"fits as it is", "abcd", 20, true, 20, false},
      // Two lines of "aaaa bbbb" (9 code points) fit 32 pixels up to size 16.
      {"two lines too tall", "aaaa bbbb cccc dddd", 20, true, 16, false},
      // Three lines of at most 10 code points at size 10.
      {"wrapped anew", "abcdefghij abcdefghij abcdefghij", 60, true, 10, false},
      // One line of 30 code points is at most 92 wide at size 6.
      {"one line that may not wrap", std::string(30, 'x'), 60, false, 6, false},
      {"too much even at 6", std::string(400, 'x'), 20, true, 6, true},
  };
  for (const auto& c : cases) {
    RecordingGui gui;
    platform::GuiStyle style;
    style.font_size = c.size;
    style.word_wrap = c.wrap;
    gui.Frame([&] { gui.Label(r, c.text, style); });
    // Fatal, because the loop below would pass without checking anything if nothing were drawn.
    ASSERT_FALSE(gui.Draws().empty()) << c.name;
    for (const GuiDraw& d : gui.Draws()) {
      EXPECT_EQ(d.font_size, c.want) << c.name;
      // What shows is the draw cut by its clip: inside the label's rect.
      const float x0 = std::max(d.dest.x, d.clip.x), y0 = std::max(d.dest.y, d.clip.y);
      const float x1 = std::min(d.dest.x + d.dest.width, d.clip.x + d.clip.width);
      const float y1 = std::min(d.dest.y + d.dest.height, d.clip.y + d.clip.height);
      // This draw lies wholly outside its clip and shows nothing, so its position does not matter.
      if (x1 <= x0 || y1 <= y0) continue;
      EXPECT_GE(x0, r.x) << c.name;
      EXPECT_GE(y0, r.y) << c.name;
      EXPECT_LE(x1, r.x + r.width) << c.name;
      EXPECT_LE(y1, r.y + r.height) << c.name;
    }
    // A text that was merely shrunk leaves no entry; only one that had to be cut does.
    EXPECT_EQ(gui.Overflows().size(), c.cut ? 1u : 0u) << c.name;
  }
}

// ---------------------------------------------------------------- scroll labels

// The text draws of the last Repaint, and its fills (the scroll bar: track, then thumb).
std::vector<const GuiDraw*> DrawsOf(const RecordingGui& gui, GuiDraw::Kind kind) {
  std::vector<const GuiDraw*> out;
  for (const GuiDraw& d : gui.Draws())
    if (d.kind == kind) out.push_back(&d);
  return out;
}

// Text that fits its rect at the skin's size is drawn exactly as a label draws it.
TEST(GuiScrollLabel, TextThatFitsIsDrawnAsALabelIs) {
  const Rect r{10, 20, 200, 100};  // inside: 192 x 92
  for (const std::string text :
       {"abcd", "one two three four five six seven eight nine ten", "a\nb\nc\nd"}) {
    RecordingGui label, scroll;
    label.Skin().label.font_size = scroll.Skin().label.font_size = 20;
    label.Frame([&] { label.Label(r, text); });
    scroll.Frame([&] { scroll.ScrollLabel(r, text); });
    ASSERT_EQ(scroll.Draws().size(), label.Draws().size()) << text;
    for (std::size_t i = 0; i < label.Draws().size(); ++i) {
      const GuiDraw &a = label.Draws()[i], &b = scroll.Draws()[i];
      EXPECT_EQ(b.text, a.text) << text;
      EXPECT_EQ(b.font_size, a.font_size) << text;
      ExpectRect(b.dest, a.dest);
      ExpectRect(b.clip, a.clip);
    }
    EXPECT_FALSE(scroll.PointerScrollsText());
  }
}

// Too tall a text keeps the chosen size, shows the lines its offset brings into the
// rect and nothing outside it, and scrolls by drag and wheel to its last line, no further.
TEST(GuiScrollLabel, TallTextKeepsItsSizeAndScrollsToItsLastLineOnly) {
  // Size 20: 10 pixels a code point, 20 a line. Inside 192 x 132; the bar takes the right
  // edge, so lines hold 12 code points: 30 lines of "lineNN .....", 600 pixels tall.
  const Rect r{10, 20, 200, 140};
  std::string text;
  for (int k = 0; k < 30; ++k)
    text +=
        (k ? " " : "") + std::string("line") + (k < 10 ? "0" : "") + std::to_string(k) + " .....";
  constexpr float kInnerTop = 24, kInnerBottom = 156, kEnd = 600 - 132;
  const float slop = RecordingGui().TouchSlop();
  const struct {
    const char* name;
    Frames frames;
    float offset;  // pixels scrolled out above
    bool held;     // the pointer is the label's after the last frame
  } cases[] = {
      {"at rest", {}, 0, false},
      {"drag up by 50", {{RecordingGui::Press(100, 100)}, {RecordingGui::Drag(100, 50)}}, 50, true},
      {"released",
       {{RecordingGui::Press(100, 100), RecordingGui::Drag(100, 50),
         RecordingGui::Release(100, 50)}},
       50,
       false},
      {"dragging down at the top stays",
       {{RecordingGui::Press(100, 30), RecordingGui::Drag(100, 90)}},
       0,
       true},
      {"within the slop nothing moves",
       {{RecordingGui::Press(100, 100), RecordingGui::Drag(100, 100 - slop / 2)}},
       0,
       true},
      {"a far drag ends at the last line",
       {{RecordingGui::Press(100, 100), RecordingGui::Drag(100, -2000)}},
       kEnd,
       true},
      {"two wheel steps: three lines each", {{Wheel(100, 60, 2)}}, 120, false},
      {"the wheel back past the top", {{Wheel(100, 60, 2)}, {Wheel(100, 60, -5)}}, 0, false},
      {"a long turn ends at the last line", {{Wheel(100, 60, 100)}}, kEnd, false},
      {"the wheel beside it does nothing", {{Wheel(300, 60, 2)}}, 0, false},
      {"a press beside it does nothing",
       {{RecordingGui::Press(300, 100)}, {RecordingGui::Drag(300, 50)}},
       0,
       false},
  };
  for (const auto& c : cases) {
    RecordingGui gui;
    gui.Skin().label.font_size = 20;
    auto on_gui = [&] { gui.ScrollLabel(r, text); };
    gui.Frame(on_gui);
    for (const auto& events : c.frames) gui.Frame(on_gui, events);
    EXPECT_EQ(gui.PointerScrollsText(), c.held) << c.name;

    const auto lines = DrawsOf(gui, GuiDraw::Kind::Text);
    ASSERT_FALSE(lines.empty()) << c.name;
    for (const GuiDraw* d : lines) {
      EXPECT_EQ(d->font_size, 20) << c.name;
      EXPECT_GE(d->clip.y, kInnerTop) << c.name;
      EXPECT_LE(d->clip.y + d->clip.height, kInnerBottom) << c.name;
      EXPECT_LE(d->dest.x + d->dest.width, 10 + 200 - 4) << c.name;
      // Only lines that show are drawn.
      EXPECT_GT(d->dest.y + d->dest.height, kInnerTop) << c.name;
      EXPECT_LT(d->dest.y, kInnerBottom) << c.name;
    }
    // Line k lies at the top of the inside less the offset.
    const int first = std::stoi(lines.front()->text.substr(4, 2));
    EXPECT_FLOAT_EQ(lines.front()->dest.y, kInnerTop + 20.f * first - c.offset) << c.name;
    if (c.offset == kEnd) {
      EXPECT_EQ(lines.back()->text, "line29 .....") << c.name;
      EXPECT_FLOAT_EQ(lines.back()->dest.y + 20, kInnerBottom) << c.name;
    }

    // The bar: a track down the inside's height, a thumb from its top to its bottom.
    const auto bar = DrawsOf(gui, GuiDraw::Kind::Fill);
    ASSERT_EQ(bar.size(), 2u) << c.name;
    const Rect track = bar[0]->dest, thumb = bar[1]->dest;
    EXPECT_FLOAT_EQ(track.y, kInnerTop) << c.name;
    EXPECT_FLOAT_EQ(track.height, 132) << c.name;
    EXPECT_LT(track.x + track.width, 10 + 200 - 4) << c.name;
    EXPECT_NEAR(thumb.y - track.y, (track.height - thumb.height) * c.offset / kEnd, 0.01) << c.name;
  }
}

// A drag that turns out sideways is the screen's (a swipe), as is a press that a control
// called after the label takes; one that goes down along the text is the label's.
TEST(GuiScrollLabel, OnlyADragAlongTheTextHoldsThePointer) {
  const Rect r{0, 0, 540, 200};
  const std::string text(4000, 'x');
  const float slop = RecordingGui().TouchSlop();
  const struct {
    const char* name;
    std::vector<GuiInput> drag;  // after a press at (200, 100)
    bool button_after;           // a button over the label, called after it
    bool held, moved, clicked;
  } cases[] = {
      {"pressed, not yet moved", {}, false, true, false, false},
      {"down the text", {RecordingGui::Drag(210, 100 - 2 * slop)}, false, true, true, false},
      {"sideways", {RecordingGui::Drag(200 + 2 * slop, 90)}, false, false, false, false},
      {"sideways, then down",
       {RecordingGui::Drag(200 + 2 * slop, 100), RecordingGui::Drag(200, 0)},
       false,
       false,
       false,
       false},
      {"a button on top takes it",
       {RecordingGui::Drag(200, 100), RecordingGui::Release(200, 100)},
       true,
       false,
       false,
       true},
  };
  for (const auto& c : cases) {
    RecordingGui gui;
    gui.Skin().label.font_size = 20;
    int clicks = 0;
    auto on_gui = [&] {
      gui.ScrollLabel(r, text);
      if (c.button_after && gui.Button({150, 50, 100, 100}, std::string("b"))) ++clicks;
    };
    gui.Frame(on_gui);
    gui.Frame(on_gui);
    std::vector<GuiInput> events{RecordingGui::Press(200, 100)};
    events.insert(events.end(), c.drag.begin(), c.drag.end());
    gui.Frame(on_gui, events);
    EXPECT_EQ(gui.PointerScrollsText(), c.held) << c.name;
    const auto bar = DrawsOf(gui, GuiDraw::Kind::Fill);
    ASSERT_GE(bar.size(), 2u) << c.name;
    EXPECT_EQ(bar[1]->dest.y > bar[0]->dest.y, c.moved) << c.name;
    EXPECT_EQ(clicks, c.clicked ? 1 : 0) << c.name;
  }
}

// The emission screens keep the wheel for the output level.
TEST(GuiScrollLabel, WithoutTheWheelItLeavesTheWheelEventAlone) {
  for (const bool wheel : {true, false}) {
    RecordingGui gui;
    gui.Skin().label.font_size = 20;
    GuiEventType seen = GuiEventType::Layout;
    auto on_gui = [&] {
      gui.ScrollLabel({0, 0, 200, 100}, std::string(2000, 'x'), wheel);
      if (gui.CurrentEventType() != GuiEventType::Layout &&
          gui.CurrentEventType() != GuiEventType::Repaint)
        seen = gui.CurrentEventType();
    };
    gui.Frame(on_gui);
    gui.Frame(on_gui, {Wheel(50, 50, 1)});
    EXPECT_EQ(seen, wheel ? GuiEventType::Used : GuiEventType::Wheel);
  }
}

TEST(GuiSkin, UseSkinLastsForTheEventAndFollowsChanges) {
  RecordingGui gui;
  platform::GuiSkin app_skin;
  app_skin.label.font_size = 30;
  gui.Frame([&] {
    gui.UseSkin(&app_skin);
    app_skin.label.font_size = 12;  // a change after making it current still counts
    gui.Label({0, 0, 300, 100}, "hello");
  });
  // Fatal, because the next line uses the pointer that FindText returns.
  ASSERT_NE(gui.FindText("hello"), nullptr);
  EXPECT_EQ(gui.FindText("hello")->font_size, 12);
  // Between events the GUI holds no pointer into a skin that may go with its scene.
  EXPECT_NE(&gui.Skin(), &app_skin);
}

// ---------------------------------------------------------------- SDL, headless

Picture SolidPicture(SDL_Renderer* r, int w, int h, SDL_Color c) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  // Creating the texture copied the pixels, so the surface can go at once.
  SDL_FreeSurface(s);
  return std::make_shared<platform::SdlTexture>(t, "solid", w, h);
}

// A copy of the output, stored row by row without gaps, so pixel (x, y) is at y * w + x. The
// accessors do not check the range; callers keep x below w and y below h.
struct Pixels {
  int w = 0, h = 0;
  std::vector<Uint32> p;  // ABGR8888: r in the low byte
  int R(int x, int y) const { return p[y * w + x] & 0xFF; }
  int G(int x, int y) const { return (p[y * w + x] >> 8) & 0xFF; }
  int B(int x, int y) const { return (p[y * w + x] >> 16) & 0xFF; }
  // x1 and y1 are exclusive. A pixel must pass 128 in all three channels, so white text counts
  // while the red picture and the blue background do not.
  int Bright(int x0, int y0, int x1, int y1) const {  // pixels brighter than the background
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += R(x, y) > 128 && G(x, y) > 128 && B(x, y) > 128;
    return n;
  }
};

// A headless video of the test's size with its renderer, an opaque red picture of 8x8 and
// a GUI on it (declared last, so that it goes before the renderer it draws with).
class GuiSdl : public ::testing::Test {
 protected:
  void Open(int w, int h) {
    std::string err;
    video_ = platform::SdlVideo::Create(true, w, h, &err);
    ASSERT_TRUE(video_) << err;
    r_ = video_->Renderer();
    red_ = SolidPicture(r_, 8, 8, {255, 0, 0, 255});
    gui_ = std::make_unique<platform::SdlGui>(r_);
  }

  std::unique_ptr<platform::SdlVideo> video_;
  SDL_Renderer* r_ = nullptr;
  Picture red_;
  std::unique_ptr<platform::SdlGui> gui_;
};

TEST_F(GuiSdl, DrawsLabelButtonAndFittedPictureHeadless) {
  ASSERT_NO_FATAL_FAILURE(Open(540, 960));
  gui_->Skin().font_own_size = 24;
  gui_->Skin().button.alignment = platform::TextAnchor::MiddleCenter;
  const Picture red = SolidPicture(r_, 100, 50, {255, 0, 0, 255});
  auto screen = [&] {
    gui_->Label({0, 0, 540, 100}, "Veltrano label");
    gui_->Button({0, 200, 540, 100}, "YES");
    gui_->DrawTexture({300, 400, 200, 200}, red, ScaleMode::ScaleToFit);  // lands at y 450..550
    gui_->BeginGroup({0, 700, 100, 100});
    gui_->DrawTexture({50, 0, 200, 100}, red, ScaleMode::StretchToFill);  // cut at x 100
    gui_->EndGroup();
  };
  Pixels px;
  std::size_t cached_after_first = 0;
  for (int frame = 0; frame < 2; ++frame) {
    video_->Clear({0, 0, 0.2f, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    screen();
    gui_->EndEvent();
    if (frame == 0) cached_after_first = gui_->CachedTextCount();
  }
  EXPECT_EQ(cached_after_first, 2u);
  EXPECT_EQ(gui_->CachedTextCount(), 2u);  // the second frame reused both lines

  px.w = video_->Width();
  px.h = video_->Height();
  px.p.resize(static_cast<std::size_t>(px.w * px.h));
  ASSERT_EQ(SDL_RenderReadPixels(r_, nullptr, SDL_PIXELFORMAT_ABGR8888, px.p.data(), px.w * 4), 0)
      << SDL_GetError();
  EXPECT_GT(px.Bright(0, 0, 540, 40), 100) << "label text at the top left";
  EXPECT_EQ(px.Bright(0, 40, 540, 200), 0);
  EXPECT_GT(px.Bright(220, 230, 320, 270), 50) << "button text in the middle";
  EXPECT_EQ(px.R(400, 500), 255);
  EXPECT_EQ(px.G(400, 500), 0);
  EXPECT_LT(px.R(400, 430), 10) << "fit leaves the top of the rect empty";
  EXPECT_EQ(px.R(75, 750), 255);
  EXPECT_LT(px.R(120, 750), 10) << "the group clips";
  gui_.reset();
}

// A picture whose colour and alpha change from pixel to pixel, so that scaling, rotation
// and blending all show in the result.
Picture GradientPicture(SDL_Renderer* r, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  // The pixels are written straight into the surface. Rows are addressed by pitch, which is in
  // bytes and may exceed w * 4, hence the division by 4. Alpha runs from 40 to 239, so no pixel is
  // fully transparent or fully opaque.
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[y * (s->pitch / 4) + x] =
          SDL_MapRGBA(s->format, static_cast<Uint8>(x * 255 / w), static_cast<Uint8>(y * 255 / h),
                      160, static_cast<Uint8>(40 + (x + y) % 200));
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  SDL_FreeSurface(s);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return std::make_shared<platform::SdlTexture>(t, "gradient", w, h);
}

// Returns a copy, so a result can be kept and compared after the output has been cleared and drawn
// again.
Pixels ReadPixels(platform::SdlVideo& video) {
  Pixels px;
  px.w = video.Width();
  px.h = video.Height();
  px.p.resize(static_cast<std::size_t>(px.w * px.h));
  SDL_RenderReadPixels(video.Renderer(), nullptr, SDL_PIXELFORMAT_ABGR8888, px.p.data(), px.w * 4);
  return px;
}

// Leading layers that stay put are drawn once and copied afterwards; every frame must come
// out exactly as a GUI without any history draws it, also when a lower layer moves.
TEST_F(GuiSdl, LayersDrawnOnceLookExactlyAsDrawnEveryFrame) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 480));
  const Picture gradient = GradientPicture(r_, 97, 61);
  const Picture red = SolidPicture(r_, 8, 8, {255, 0, 0, 120});
  auto screen = [&](platform::SdlGui& gui, int frame) {
    gui.DrawTexture({-30, -10, 330, 500}, gradient, ScaleMode::ScaleAndCrop);
    gui.SetColor({1, 0.8f, 0.6f, 0.7f});
    gui.DrawTexture({20.5f, 40.25f, 200, 130}, gradient, ScaleMode::StretchToFill);
    gui.SetColor({1, 1, 1, 1});
    gui.Label({10, 200, 250, 40}, "Layers");
    // From frame 4 a lower layer moves; the top one moves every frame.
    gui.DrawTexture({frame >= 4 ? 60.f : 30.f, 260, 120, 90}, gradient, ScaleMode::ScaleToFit);
    gui.RotateAroundPivot(7.5f * frame, 135, 380);
    gui.DrawTexture({85, 330, 100, 100}, red, ScaleMode::StretchToFill);
    gui.ResetMatrix();
  };
  auto draw = [&](platform::SdlGui& gui, int frame) {
    video_->Clear({0.1f, 0.2f, 0.3f, 1});
    gui.BeginEvent(GuiEventType::Repaint, nullptr);
    screen(gui, frame);
    gui.EndEvent();
    return ReadPixels(*video_);
  };
  std::size_t most_composed = 0;
  for (int frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    const Pixels kept = draw(*gui_, frame);
    most_composed = std::max(most_composed, gui_->ComposedLayerCount());
    if (frame == 4) {
      EXPECT_LE(gui_->ComposedLayerCount(), 3u) << "the moved layer is drawn anew";
    }
    platform::SdlGui fresh(r_);
    const Pixels reference = draw(fresh, frame);
    ASSERT_EQ(kept.p.size(), reference.p.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < kept.p.size(); ++k) differing += kept.p[k] != reference.p[k];
    EXPECT_EQ(differing, 0u);
  }
  EXPECT_EQ(most_composed, 4u) << "everything below the rotating square";
  gui_.reset();
}

// Transparent everywhere but a band and a few single texels (one at each corner, one
// barely visible), so that leaving out empty parts shows wherever it goes wrong.
SDL_Surface* SparseSurface(int w, int h) {
  // The caller owns the returned surface and must free it. The size has to be more than 70 x 30,
  // because fixed texels are set at (41, 17) and (70, 30).
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  // Zero clears alpha too, so each texel not written below is fully transparent.
  SDL_FillRect(s, nullptr, 0);
  auto* px = static_cast<Uint32*>(s->pixels);
  const int pitch = s->pitch / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::abs(x - 2 * y) < 3)
        px[y * pitch + x] = SDL_MapRGBA(s->format, 250, static_cast<Uint8>(4 * y), 90,
                                        static_cast<Uint8>(60 + x % 190));
  // The four corners and (41, 17) are fully opaque and stand apart, so trimming one texel too many
  // at an edge loses a bright dot.
  const int singles[][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {41, 17}};
  for (const auto& at : singles)
    px[at[1] * pitch + at[0]] = SDL_MapRGBA(s->format, 255, 255, 0, 255);
  // Alpha 1 is the least a texel can have and still count as visible. Treating it as empty would
  // change the result.
  px[30 * pitch + 70] = SDL_MapRGBA(s->format, 255, 255, 255, 1);
  return s;
}

// A picture with its coverage is drawn only where a visible texel can land; scaled up or
// down, turned, cropped, clipped or partly outside, it must come out exactly as drawn whole.
TEST_F(GuiSdl, PartlyTransparentPicturesLookExactlyAsDrawnWhole) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 480));
  SDL_Surface* surface = SparseSurface(100, 80);
  auto texture = [&](std::shared_ptr<const platform::PictureCoverage> coverage) {
    SDL_Texture* t = SDL_CreateTextureFromSurface(r_, surface);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return std::make_shared<platform::SdlTexture>(t, "sparse", 100, 80, std::move(coverage));
  };
  const auto coverage = platform::CoverageOf(surface);
  ASSERT_TRUE(coverage);
  const Picture pieces = texture(coverage), whole = texture(nullptr);
  SDL_FreeSurface(surface);
  const Picture background = GradientPicture(r_, 97, 61);
  struct Case {
    const char* name;
    Rect rect;
    float angle;
    ScaleMode mode;
  };
  const Case cases[] = {
      {"magnified", {-40.3f, 10.7f, 420, 336}, 0, ScaleMode::StretchToFill},
      {"shrunk", {13.2f, 300.5f, 71, 57}, 0, ScaleMode::StretchToFill},
      {"turned a little", {-20, 60, 330, 264}, 17.3f, ScaleMode::StretchToFill},
      {"turned a lot", {30, 100, 400, 320}, 200, ScaleMode::StretchToFill},
      {"cropped", {0, 0, 270, 480}, 0, ScaleMode::ScaleAndCrop},
      {"mostly outside", {200, 420, 600, 480}, 48, ScaleMode::StretchToFill},
  };
  auto draw = [&](platform::SdlGui& gui, const Case& c, const Picture& p) {
    video_->Clear({0.1f, 0.2f, 0.3f, 1});
    gui.BeginEvent(GuiEventType::Repaint, nullptr);
    gui.DrawTexture({0, 0, 270, 480}, background, ScaleMode::StretchToFill);
    gui.SetColor({1, 0.9f, 0.8f, 0.75f});
    gui.RotateAroundPivot(c.angle, c.rect.x + c.rect.width / 2, c.rect.y + c.rect.height / 2);
    gui.DrawTexture(c.rect, p, c.mode);
    gui.ResetMatrix();
    gui.BeginGroup({50, 150, 120, 90});  // a clip cutting through the picture
    gui.DrawTexture({-60, -40, 250, 200}, p, ScaleMode::StretchToFill);
    gui.EndGroup();
    gui.EndEvent();
    return ReadPixels(*video_);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SdlGui in_pieces(r_), drawn_whole(r_);
    const Pixels got = draw(in_pieces, c, pieces), want = draw(drawn_whole, c, whole);
    ASSERT_EQ(got.p.size(), want.p.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < got.p.size(); ++k) differing += got.p[k] != want.p[k];
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(in_pieces.MeanFilledPixels(), drawn_whole.MeanFilledPixels())
        << "the empty parts are left out";
  }
}

// Coverage is kept only for pictures with enough transparent cells to leave out.
TEST_F(GuiSdl, CoverageMarksTheCellsWithVisibleTexels) {
  SDL_Surface* sparse = SparseSurface(100, 80);
  const auto c = platform::CoverageOf(sparse);
  SDL_FreeSurface(sparse);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cols, 13);
  EXPECT_EQ(c->rows, 10);
  struct Query {
    int x0, y0, x1, y1;
    bool any;
  } const queries[] = {
      {0, 0, 1, 1, true},       {1, 1, 8, 8, true},  // the corner texel's cell
      {0, 40, 8, 48, false},    {-50, -50, 0, 0, false},
      {40, 16, 48, 24, true},   {64, 24, 72, 32, true},  // the alpha-1 texel at (70, 30)
      {96, 72, 500, 500, true}, {8, 40, 40, 72, false},
  };
  for (const Query& q : queries)
    EXPECT_EQ(c->Any(q.x0, q.y0, q.x1, q.y1), q.any)
        << q.x0 << "," << q.y0 << " " << q.x1 << "," << q.y1;

  SDL_Surface* opaque = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(opaque, nullptr, 0xFFFFFFFF);
  EXPECT_FALSE(platform::CoverageOf(opaque)) << "nothing to leave out";
  SDL_Surface* no_alpha = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 24, SDL_PIXELFORMAT_RGB24);
  EXPECT_FALSE(platform::CoverageOf(no_alpha));
  SDL_FreeSurface(opaque);
  SDL_FreeSurface(no_alpha);
}

// A minimised window draws nothing, while the controls answer as ever.
TEST_F(GuiSdl, WithoutDrawingTheControlsStillWork) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 480));
  gui_->SetDrawing(false);
  int clicks = 0;
  auto event = [&](GuiEventType type, const platform::GuiInput* input) {
    gui_->BeginEvent(type, input);
    gui_->DrawTexture({0, 0, 270, 480}, red_, ScaleMode::StretchToFill);
    clicks += gui_->Button({10, 10, 100, 50}, "Go");
    gui_->EndEvent();
  };
  platform::GuiInput down, up;
  down.type = GuiEventType::MouseDown;
  up.type = GuiEventType::MouseUp;
  down.x = up.x = 50;
  down.y = up.y = 30;
  video_->Clear({0, 0, 1, 1});
  for (const auto* input : {&down, &up}) {
    event(GuiEventType::Layout, nullptr);
    event(input->type, input);
    event(GuiEventType::Repaint, nullptr);
  }
  EXPECT_EQ(clicks, 1);
  const Pixels px = ReadPixels(*video_);
  EXPECT_EQ(px.R(135, 240), 0);
  EXPECT_EQ(px.B(135, 240), 255) << "only the clear colour";
}

// A frame whose draws are the last frame's is not drawn again: the output keeps showing
// it. Any change, or an output that lost its pixels, draws the whole frame.
TEST_F(GuiSdl, AnUnchangedFrameIsNotDrawnAgain) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 480));
  gui_->SetSkipUnchanged(true);
  auto frame = [&](float x) {
    gui_->ClearWith({0, 0, 1, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    gui_->DrawTexture({x, 100, 50, 50}, red_, ScaleMode::StretchToFill);
    gui_->Label({10, 300, 200, 40}, "Still");
    gui_->EndEvent();
    return gui_->FrameDrawn();
  };
  EXPECT_TRUE(frame(10));
  EXPECT_FALSE(frame(10));
  EXPECT_FALSE(frame(10));
  Pixels px = ReadPixels(*video_);
  EXPECT_EQ(px.R(30, 120), 255) << "the output still shows the frame";
  EXPECT_EQ(px.B(200, 120), 255);
  EXPECT_TRUE(frame(150));
  px = ReadPixels(*video_);
  EXPECT_EQ(px.B(30, 120), 255) << "the picture moved";
  EXPECT_EQ(px.R(170, 120), 255);
  EXPECT_FALSE(frame(150.f));
  gui_->RedrawNext();
  EXPECT_TRUE(frame(150));
  gui_->SetSkipUnchanged(false);
  EXPECT_TRUE(frame(150));
  // Without ClearWith the caller clears, so every frame draws.
  gui_->SetSkipUnchanged(true);
  for (int k = 0; k < 3; ++k) {
    video_->Clear({0, 1, 0, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    gui_->DrawTexture({150, 100, 50, 50}, red_, ScaleMode::StretchToFill);
    gui_->EndEvent();
    EXPECT_TRUE(gui_->FrameDrawn());
  }
}

// A glyph the skin font lacks, whose font is still on its way, is left out rather than
// drawn as a missing glyph; the frame after the font arrives draws the text whole, and the
// frames after that rest again.
TEST_F(GuiSdl, AGlyphOnItsWayIsLeftOutUntilItsFontArrives) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 120));
  gui_->Skin().font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";  // lacks U+01C4
  gui_->Skin().font_own_size = 40;
  bool here = false;
  int asked = 0;
  gui_->SetFontOnTheWay("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", [&] {
    ++asked;
    return here;
  });
  gui_->SetSkipUnchanged(true);
  auto frame = [&](const char* text) {
    gui_->ClearWith({0, 0, 0, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    gui_->Label({0, 0, 270, 120}, text);
    gui_->EndEvent();
    return gui_->FrameDrawn();
  };
  ASSERT_TRUE(frame("A B"));
  const int without = ReadPixels(*video_).Bright(0, 0, 270, 120);
  EXPECT_EQ(asked, 0) << "a text the skin font has asks for nothing";
  ASSERT_TRUE(frame("A \u01C4B"));
  EXPECT_GT(asked, 0);
  EXPECT_EQ(ReadPixels(*video_).Bright(0, 0, 270, 120), without)
      << "the glyph is left out, not drawn as a missing one";
  EXPECT_FALSE(frame("A \u01C4B"));
  here = true;
  EXPECT_TRUE(frame("A \u01C4B")) << "the font arrived: drawn again";
  EXPECT_GT(ReadPixels(*video_).Bright(0, 0, 270, 120), without + 20);
  EXPECT_FALSE(frame("A \u01C4B"));
  EXPECT_FALSE(frame("A \u01C4B"));
}

// Picture files on their way (the browser's later bundles): a screen draws what it has,
// rests while they are missing, and draws every picture that arrived in one frame.
TEST_F(GuiSdl, PicturesOnTheirWayShowTogetherInOneRedrawWhenTheyArrive) {
  testing_support::TempDir dir;
  struct Later : platform::PictureArrivals {
    std::vector<std::string> paths;
    bool here = false;
    int drawn_asks = 0;
    bool Coming(const std::string& path, int* w, int* h) override {
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) return false;
      *w = *h = 16;
      return true;
    }
    bool Want(const std::string&, bool now) override {
      drawn_asks += now ? 1 : 0;
      return here;
    }
  } later;
  for (int k = 0; k < 3; ++k) later.paths.push_back(dir / ("p" + std::to_string(k) + ".png"));
  ASSERT_NO_FATAL_FAILURE(Open(270, 120));
  std::string err;
  video_->SetWaitForPictures(false);  // as in a window or a page
  video_->SetPictureArrivals(&later);
  std::vector<Picture> pictures;
  for (const std::string& path : later.paths) {
    pictures.push_back(video_->GetTextures().LoadFile(path, &err));
    ASSERT_TRUE(pictures.back()) << err;
    EXPECT_EQ(pictures.back()->Width(), 16);
  }
  EXPECT_FALSE(video_->GetTextures().LoadFile(dir / "neither.png", &err)) << "not on its way";
  gui_->SetSkipUnchanged(true);
  auto frame = [&] {
    gui_->ClearWith({0, 0, 1, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    for (int k = 0; k < 3; ++k)
      gui_->DrawTexture({20.f + 80 * k, 20, 60, 60}, pictures[k], ScaleMode::StretchToFill);
    gui_->Label({0, 90, 270, 30}, "Here");
    gui_->EndEvent();
    return gui_->FrameDrawn();
  };
  ASSERT_TRUE(frame());
  EXPECT_GT(later.drawn_asks, 0);
  EXPECT_EQ(ReadPixels(*video_).B(50, 50), 255) << "a missing picture draws nothing";
  EXPECT_GT(ReadPixels(*video_).Bright(0, 90, 270, 120), 0) << "the rest of the screen shows";
  EXPECT_FALSE(frame()) << "at rest while they are on their way";
  EXPECT_FALSE(frame());
  // The files arrive.
  std::vector<std::uint8_t> red(16 * 16 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  std::vector<unsigned char> png;
  ASSERT_TRUE(platform::EncodePng(red.data(), 16, 16, 64, platform::PngChannels{}, &png, &err))
      << err;
  for (const std::string& path : later.paths)
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  later.here = true;
  ASSERT_TRUE(frame());
  const Pixels px = ReadPixels(*video_);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(px.R(50 + 80 * k, 50), 255) << "picture " << k;
  EXPECT_FALSE(frame()) << "one redraw for the arrival";
  EXPECT_FALSE(frame());
}

// With a stillness allowance, an easing that creeps by less than it in each frame is drawn
// again only once it has moved past the allowance from the frame on the output, not never.
TEST_F(GuiSdl, StepsBelowTheStillnessAllowanceAreNotDrawn) {
  ASSERT_NO_FATAL_FAILURE(Open(270, 480));
  gui_->SetSkipUnchanged(true);
  gui_->SetStillPixels(1.0f / 64);
  auto frame = [&](float x, const char* text) {
    gui_->ClearWith({0, 0, 1, 1});
    gui_->BeginEvent(GuiEventType::Repaint, nullptr);
    gui_->DrawTexture({x, 100, 50, 50}, red_, ScaleMode::StretchToFill);
    gui_->Label({10, 300, 200, 40}, text);
    gui_->EndEvent();
    return gui_->FrameDrawn();
  };
  EXPECT_TRUE(frame(10, "Still"));
  int drawn = 0;
  for (int k = 1; k <= 100; ++k)
    drawn += frame(10 + 0.001f * static_cast<float>(k), "Still") ? 1 : 0;
  // 0.1 px in steps of 0.001: one frame drawn for each 1/64 px passed.
  EXPECT_GE(drawn, 5);
  EXPECT_LE(drawn, 7);
  EXPECT_TRUE(frame(11, "Still")) << "a whole pixel is drawn at once";
  EXPECT_FALSE(frame(11.005f, "Still"));
  EXPECT_TRUE(frame(11.005f, "Stilt")) << "what is not a place is never allowed for";
}

}  // namespace

/*
 * Tests a parser for timed input scripts and a tracker that turns pointer, key and wheel events
 * into per-frame touches, key presses and GUI events. Most script tests go through RunFrames,
 * which steps a manual clock, takes the events that fell due since the previous frame, feeds them
 * to the tracker and logs what the frame showed. The tracker tests skip the script and pass event
 * lists directly. One tracker and one input have to live through a whole run, since phases and
 * deltas depend on the frame before.
 */
#include "host/input_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input_tracker.h"
#include "platform/clock.h"

namespace host {
namespace {

using platform::GuiEventType;
using platform::GuiInput;
using platform::InputEvent;
using platform::Key;
using platform::Touch;
using platform::TouchPhase;

// Scripts and GUI events measure y down from the top, touches measure it up from the bottom, and
// this height converts between them: script y 300 is touch y 500.
constexpr int kHeight = 800;

// What one frame showed, copied out because the same input object is filled anew by the next
// frame.
struct FrameLog {
  float time = 0;
  std::vector<Touch> touches;
  std::vector<GuiInput> gui;
  std::vector<Key> keys;
  bool mouse_held = false;
  bool finished = false;
};

// Drives a script through the tracker at 60 fps, as the host's frame loop does.
std::vector<FrameLog> RunFrames(const std::string& text, int frames) {
  InputScript script;
  std::string error;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(InputScript::Parse(text, &script, &error)) << error;
  InputTracker tracker;
  platform::Input input;
  platform::ManualClock clock;
  std::vector<FrameLog> out;
  // Lies before time 0, so an action at 0 falls inside the first interval from prev to now.
  float prev = -1;
  for (int k = 0; k < frames; ++k) {
    // Frame 0 runs at time 0, which puts frame k at k/60 s: an action at 0.1 s is expected in
    // frame 6.
    if (k > 0) clock.Advance(1.0 / 60);
    FrameLog f;
    f.time = clock.Time();
    // The last argument tells the tracker whether a text field has the focus; with false, Escape,
    // Space, Plus and Minus stay app keys and reach GetKeyDown below.
    tracker.Frame(script.Take(prev, f.time), kHeight, &input, &f.gui, false);
    prev = f.time;
    for (int i = 0; i < input.TouchCount(); ++i) f.touches.push_back(input.GetTouch(i));
    // The keys are polled in this fixed order, so f.keys follows the list and not the order of
    // presses; expected key lists have to be written the same way.
    for (Key key : {Key::Escape, Key::Left, Key::Right, Key::Space, Key::Plus, Key::Minus}) {
      if (input.GetKeyDown(key)) f.keys.push_back(key);
    }
    f.mouse_held = input.GetMouseButton(0);
    f.finished = script.Finished(f.time);
    out.push_back(std::move(f));
  }
  return out;
}

// One letter a frame for finger 0: Began, Moved, Stationary, Ended, or '-' when absent.
std::string PrimaryPhases(const std::vector<std::vector<Touch>>& frames) {
  std::string s;
  for (const std::vector<Touch>& touches : frames) {
    // Stands when finger 0 reports nothing in the frame, so the string keeps one letter per frame
    // and its index is the frame number.
    char c = '-';
    for (const Touch& t : touches) {
      if (t.finger_id != 0) continue;
      switch (t.phase) {
        case TouchPhase::Began:
          c = 'B';
          break;
        case TouchPhase::Moved:
          c = 'M';
          break;
        case TouchPhase::Stationary:
          c = 'S';
          break;
        case TouchPhase::Ended:
          c = 'E';
          break;
        case TouchPhase::Canceled:
          c = 'C';
          break;
      }
    }
    s += c;
  }
  return s;
}

std::string PrimaryPhases(const std::vector<FrameLog>& frames) {
  std::vector<std::vector<Touch>> touches;
  for (const FrameLog& f : frames) touches.push_back(f.touches);
  return PrimaryPhases(touches);
}

InputEvent Pointer(InputEvent::Type type, float x, float y) {
  InputEvent e;
  e.type = type;
  e.x = x;
  e.y = y;
  return e;
}

std::vector<GuiEventType> GuiTypes(const std::vector<FrameLog>& frames) {
  std::vector<GuiEventType> types;
  for (const FrameLog& f : frames) {
    for (const GuiInput& g : f.gui) types.push_back(g.type);
  }
  return types;
}

TEST(InputScriptTest, RejectsBadLinesNamingLineAndFault) {
  struct Case {
    std::string line;
    std::string message;
  };
  // 'nan' needs its own row because the C library's number readers accept it, and such a time has
  // no place in an ordering. The rows for touches lie just outside the range 1 to 10 on both
  // sides, with one fraction inside it.
  const Case cases[] = {
      {"at 1 jump 3 4", "line 2: unknown action 'jump'"},
      {"tap 1 2", "line 2: expected 'at TIME ACTION', got 'tap'"},
      {"at soon tap 1 2", "line 2: time 'soon' is not a number"},
      {"at nan tap 1 2", "line 2: time 'nan' is not a number"},
      {"at -1 tap 1 2", "line 2: negative time"},
      {"at 1", "line 2: missing action"},
      {"at 1 tap 5", "line 2: missing Y for tap"},
      {"at 1 tap 5 6px", "line 2: Y '6px' is not a number"},
      {"at 1 tap 5 6 7", "line 2: unexpected '7' after tap"},
      {"at 1 press 1 2", "line 2: missing duration for press"},
      {"at 1 press 1 2 long", "line 2: duration 'long' is not a number"},
      {"at 1 drag 1 2 3 4 -0.5", "line 2: negative duration for drag"},
      {"at 1 drag 1 2 3", "line 2: missing Y2 for drag"},
      {"at 1 touches 0 1", "line 2: touches count must be a whole number from 1 to 10"},
      {"at 1 touches 11 1", "line 2: touches count must be a whole number from 1 to 10"},
      {"at 1 touches 2.5 1", "line 2: touches count must be a whole number from 1 to 10"},
      {"at 1 touches 2", "line 2: missing duration for touches"},
      {"at 1 key enter", "line 2: unknown key 'enter'"},
      {"at 1 key", "line 2: missing key name for key"},
      {"at 1 type", "line 2: missing text for type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InputScript script;
    std::string error;
    EXPECT_FALSE(InputScript::Parse("# first line is fine\n" + c.line + "\n", &script, &error));
    EXPECT_EQ(error, c.message);
  }
}

// In a type line '#' starts no comment and the two trailing blanks survive, while the carriage
// return is dropped; in the key line the same '#' ends the action.
TEST(InputScriptTest, CommentsBlankLinesAndCarriageReturnsAreIgnoredButTypedTextIsKept) {
  std::vector<FrameLog> frames =
      RunFrames("# keys\n\n   \n  at 0 key space # go\r\nat 0 type a # b  \r\n", 1);
  EXPECT_EQ(frames[0].keys, std::vector<Key>{Key::Space});
  ASSERT_EQ(frames[0].gui.size(), 2u);
  EXPECT_EQ(frames[0].gui[1].type, GuiEventType::KeyDown);
  EXPECT_EQ(frames[0].gui[1].text, "a # b  ");
}

TEST(InputScriptTest, FailedParseLeavesThePreviousScript) {
  InputScript script;
  std::string error;
  ASSERT_TRUE(InputScript::Parse("at 0 key escape", &script, &error));
  EXPECT_FALSE(InputScript::Parse("at 0 key nowhere", &script, &error));
  // Yields Escape from the first text; a parser that cleared or half filled the script before
  // finding the fault would give something else.
  std::vector<InputEvent> events = script.Take(-1, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, Key::Escape);
}

TEST(InputScriptTest, ActionsFireInTimeOrderKeepingFileOrderForTies) {
  // Enough ties that an unstable sort would reorder them.
  std::string text, expected_early, expected_late;
  for (char c = 'a'; c <= 'z'; ++c) {
    // 'a', 'c', 'e' and so on get 0.5 and 'b', 'd', 'f' get 0.1, so the file alternates between
    // two times with 13 ties at each. The typed result has to be "bdf...z" followed by "ace...y".
    bool late = (c - 'a') % 2 == 0;
    text += std::string("at ") + (late ? "0.5" : "0.1") + " type " + c + "\n";
    (late ? expected_late : expected_early) += c;
  }
  std::vector<FrameLog> frames = RunFrames(text, 31);
  std::string typed;
  for (const FrameLog& f : frames) {
    for (const GuiInput& g : f.gui) typed += g.text;
  }
  EXPECT_EQ(typed, expected_early + expected_late);
}

TEST(InputScriptTest, TapGoesDownThenUpInTheNextFrame) {
  std::vector<FrameLog> frames = RunFrames("at 0 tap 200 300\n", 4);
  EXPECT_EQ(PrimaryPhases(frames), "BE--");
  ASSERT_EQ(frames[0].touches.size(), 1u);
  EXPECT_FLOAT_EQ(frames[0].touches[0].x, 200);
  EXPECT_FLOAT_EQ(frames[0].touches[0].y, kHeight - 300);
  EXPECT_TRUE(frames[0].mouse_held);
  EXPECT_FALSE(frames[1].mouse_held);
  ASSERT_EQ(frames[0].gui.size(), 1u);
  EXPECT_EQ(frames[0].gui[0].type, GuiEventType::MouseDown);
  EXPECT_FLOAT_EQ(frames[0].gui[0].y, 300);
  // The MouseUp in a second frame shows that the script itself spaces the two events; the tracker
  // would pass both to the GUI at once.
  ASSERT_EQ(frames[1].gui.size(), 1u);
  EXPECT_EQ(frames[1].gui[0].type, GuiEventType::MouseUp);
  EXPECT_TRUE(frames[2].gui.empty());
}

TEST(InputScriptTest, PressHoldsUntilItsDurationHasPassed) {
  // 0.1 s and 0.6 s are frames 6 and 36 at 60 fps.
  std::vector<FrameLog> frames = RunFrames("at 0.1 press 50 60 0.5\n", 38);
  // Frames 0 to 5 are empty, 6 is Began, 7 to 35 are 29 Stationary, 36 is Ended and 37 is empty:
  // 38 letters.
  EXPECT_EQ(PrimaryPhases(frames), std::string(6, '-') + "B" + std::string(29, 'S') + "E-");
  EXPECT_TRUE(frames[35].mouse_held);
  EXPECT_FALSE(frames[36].mouse_held);
}

TEST(InputScriptTest, DragMovesEveryFrameAndCoversTheWholeDistance) {
  struct Case {
    const char* script;
    float dx, dy;  // y grows upward
  };
  // In the third case script y runs down from 100 to 700, so the touch moves by -600. That drag
  // ends at 0.7 s, frame 42, inside the 70 frames run.
  const Case cases[] = {
      {"at 0 drag 100 500 400 500 0.5", 300, 0},
      {"at 0 drag 100 500 100 200 0.5", 0, 300},
      {"at 0.2 drag 300 100 250 700 0.5", -50, -600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::vector<FrameLog> frames = RunFrames(c.script, 70);
    std::string phases = PrimaryPhases(frames);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 'B'), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), 'E'), 1);
    long moved = std::count(phases.begin(), phases.end(), 'M');
    // Half a second is 30 frame steps: Began, 29 moves, Ended. One move either way is allowed for
    // rounding of the frame times.
    EXPECT_GE(moved, 28);
    EXPECT_LE(moved, 30);
    // The sums take in the Ended touch too, because the last stretch of a drag can arrive together
    // with the up and would otherwise be missing.
    float sum_x = 0, sum_y = 0;
    Touch last;
    for (const FrameLog& f : frames) {
      for (const Touch& t : f.touches) {
        sum_x += t.delta_x;
        sum_y += t.delta_y;
        last = t;
      }
    }
    EXPECT_NEAR(sum_x, c.dx, 1e-3);
    EXPECT_NEAR(sum_y, c.dy, 1e-3);
    EXPECT_EQ(last.phase, TouchPhase::Ended);

    std::vector<GuiEventType> gui = GuiTypes(frames);
    ASSERT_GE(gui.size(), 2u);
    EXPECT_EQ(gui.front(), GuiEventType::MouseDown);
    EXPECT_EQ(gui.back(), GuiEventType::MouseUp);
    EXPECT_EQ(std::count(gui.begin(), gui.end(), GuiEventType::MouseDrag), moved);
  }
}

TEST(InputScriptTest, DragTouchPositionsHaveYUpward) {
  std::vector<FrameLog> frames = RunFrames("at 0 drag 100 500 100 200 0.5", 40);
  // Below any y the drag reaches, so the first comparison holds. Began must then report delta 0,
  // not the 301 that 300 - (-1) would give.
  float previous = -1;
  for (const FrameLog& f : frames) {
    if (f.touches.empty()) continue;
    // Strict, and it covers the Ended frame as well, so the drag must not reach its end place
    // before the up.
    EXPECT_GT(f.touches[0].y, previous) << "at " << f.time;
    EXPECT_FLOAT_EQ(f.touches[0].delta_y,
                    f.touches[0].phase == TouchPhase::Began ? 0 : f.touches[0].y - previous);
    previous = f.touches[0].y;
  }
  EXPECT_FLOAT_EQ(previous, kHeight - 200);
}

TEST(InputScriptTest, FourTouchesAreHeldTogetherThenReleased) {
  // 0.25 s is frame 15.
  std::vector<FrameLog> frames = RunFrames("at 0 touches 4 0.25\n", 17);
  // Includes frame 15, in which the touches are still reported, as Ended; frame 16 is the first
  // without them.
  for (int k = 0; k <= 15; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(frames[k].touches.size(), 4u);
    TouchPhase expected = k == 0    ? TouchPhase::Began
                          : k == 15 ? TouchPhase::Ended
                                    : TouchPhase::Stationary;
    for (const Touch& t : frames[k].touches) {
      EXPECT_EQ(t.phase, expected);
      EXPECT_EQ(t.delta_x, 0);
      EXPECT_EQ(t.delta_y, 0);
    }
  }
  // Taken from the middle of the hold. Two touches may share x or y, but not both, and never an
  // id.
  const std::vector<Touch>& held = frames[5].touches;
  for (size_t i = 0; i < held.size(); ++i) {
    for (size_t j = i + 1; j < held.size(); ++j) {
      EXPECT_NE(held[i].finger_id, held[j].finger_id);
      EXPECT_FALSE(held[i].x == held[j].x && held[i].y == held[j].y);
    }
  }
  EXPECT_TRUE(frames[16].touches.empty());
  EXPECT_TRUE(GuiTypes(frames).empty());
}

// The press lasts to 1 s, so it is still held when two more fingers come down in frame 6 (0.1 s):
// one touch before, three after, with finger 0 first and undisturbed.
TEST(InputScriptTest, ExtraTouchesJoinAHeldPointer) {
  std::vector<FrameLog> frames = RunFrames("at 0 press 10 10 1\nat 0.1 touches 2 0.1\n", 10);
  EXPECT_EQ(frames[5].touches.size(), 1u);
  ASSERT_EQ(frames[6].touches.size(), 3u);
  EXPECT_EQ(frames[6].touches[0].finger_id, 0);
  EXPECT_EQ(frames[6].touches[0].phase, TouchPhase::Stationary);
  EXPECT_EQ(frames[6].touches[1].phase, TouchPhase::Began);
}

TEST(InputScriptTest, KeysGoDownInOneFrameOnly) {
  // 0.05 s and 0.2 s are frames 3 and 12.
  std::vector<FrameLog> frames = RunFrames(
      "at 0.2 key space\nat 0.05 key escape\nat 0.05 key left\nat 0.1 key right\n"
      "at 0.1 key plus\nat 0.2 key minus\n",
      20);
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    // Stays empty for the other 17 frames, which catches a key that is reported for longer than
    // one frame.
    std::vector<Key> expected;
    if (k == 3) expected = {Key::Escape, Key::Left};
    if (k == 6) expected = {Key::Right, Key::Plus};
    if (k == 12) expected = {Key::Space, Key::Minus};
    EXPECT_EQ(frames[k].keys, expected);
    ASSERT_EQ(frames[k].gui.size(), expected.size());
    for (size_t j = 0; j < expected.size(); ++j) {
      const GuiInput& g = frames[k].gui[j];
      EXPECT_EQ(g.type, GuiEventType::KeyDown);
      // The arrows also reach text fields as caret keys, Escape as the end of editing.
      const auto code = expected[j] == Key::Left     ? GuiInput::KeyCode::Left
                        : expected[j] == Key::Right  ? GuiInput::KeyCode::Right
                        : expected[j] == Key::Escape ? GuiInput::KeyCode::Escape
                                                     : GuiInput::KeyCode::None;
      EXPECT_EQ(g.key, code);
      EXPECT_TRUE(g.text.empty());
    }
  }
}

TEST(InputScriptTest, EditingKeysReachOnlyTheGui) {
  struct Case {
    const char* name;
    GuiInput::KeyCode code;
  };
  const Case cases[] = {
      {"backspace", GuiInput::KeyCode::Backspace},
      {"delete", GuiInput::KeyCode::Delete},
      {"return", GuiInput::KeyCode::Return},
      {"home", GuiInput::KeyCode::Home},
      {"end", GuiInput::KeyCode::End},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FrameLog> frames = RunFrames(std::string("at 0 key ") + c.name, 2);
    EXPECT_TRUE(frames[0].keys.empty());
    ASSERT_EQ(frames[0].gui.size(), 1u);
    EXPECT_EQ(frames[0].gui[0].type, GuiEventType::KeyDown);
    EXPECT_EQ(frames[0].gui[0].key, c.code);
    EXPECT_TRUE(frames[1].gui.empty());
  }
}

// With an exact comparison the actions due at 1 s would slip into the next frame, since the summed
// time stays slightly below 1; Take has to bridge that gap.
TEST(InputScriptTest, FloatClockRoundingDoesNotDelayActions) {
  InputScript script;
  std::string error;
  ASSERT_TRUE(InputScript::Parse("at 1 key space\nat 0 press 5 5 1\n", &script, &error));
  // Summing 1/60 in floats reaches 0.9999997 after 60 frames.
  float t = 0, prev = -1;
  for (int k = 0; k <= 60; ++k) {
    std::vector<InputEvent> events = script.Take(prev, t);
    if (k == 60) {
      ASSERT_EQ(events.size(), 2u);
      // The up comes ahead of the key although both are due at 1 s and the key's line is first in
      // the text.
      EXPECT_EQ(events[0].type, InputEvent::Type::PointerUp);
      EXPECT_EQ(events[1].type, InputEvent::Type::Key);
    }
    prev = t;
    t += 1.0f / 60;
  }
  // Checks the premise: prev holds the last time given to Take, and if the sum had reached 1 the
  // test would prove nothing.
  EXPECT_LT(prev, 1.0f);
}

// The key line stands last in the text but fires at 0.05 s, so finishing depends on the latest
// event and not on the last line.
TEST(InputScriptTest, FinishedOnlyAfterTheLastEventIsOut) {
  std::vector<FrameLog> frames = RunFrames("at 0 drag 0 0 10 10 0.1\nat 0.05 key space\n", 10);
  for (size_t k = 0; k < frames.size(); ++k) {
    // The drag's up comes in frame 6 (0.1 s).
    EXPECT_EQ(frames[k].finished, k >= 6) << k;
  }
}

// Raw pointer events arriving faster than frames must still give every touch its phases.
TEST(InputTrackerTest, EveryDownAndUpGetsItsOwnPhase) {
  auto down = [](float x, float y) { return Pointer(InputEvent::Type::PointerDown, x, y); };
  auto move = [](float x, float y) { return Pointer(InputEvent::Type::PointerMove, x, y); };
  auto up = [](float x, float y) { return Pointer(InputEvent::Type::PointerUp, x, y); };
  struct Case {
    const char* name;
    // One inner list per frame; an empty list is a frame without new events, in which the tracker
    // can report what it held back.
    std::vector<std::vector<InputEvent>> frames;
    std::string phases;
  };
  // Traced for two taps: four events arrive in frame 0 and a finger shows one phase per frame, so
  // frames 0 to 3 report B, E, B, E and frame 4 nothing. When an up and the next down come
  // together in frame 1, the down waits for frame 2.
  const Case cases[] = {
      {"down and up in one frame", {{down(5, 5), up(5, 5)}, {}, {}}, "BE-"},
      {"two taps in one frame",
       {{down(5, 5), up(5, 5), down(9, 9), up(9, 9)}, {}, {}, {}, {}},
       "BEBE-"},
      {"up and the next down together",
       {{down(5, 5)}, {up(5, 5), down(9, 9)}, {}, {up(9, 9)}, {}},
       "BEBE-"},
      {"held, moved, held", {{down(5, 5)}, {}, {move(8, 5)}, {}, {up(8, 5)}, {}}, "BSMSE-"},
      {"move to the same place", {{down(5, 5)}, {move(5, 5)}, {up(5, 5)}}, "BSE"},
      {"hover is no touch", {{move(5, 5)}, {move(9, 9)}}, "--"},
      {"up without a down", {{up(5, 5)}, {}}, "--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputTracker tracker;
    platform::Input input;
    std::vector<std::vector<Touch>> reported;
    for (const std::vector<InputEvent>& events : c.frames) {
      std::vector<GuiInput> gui;
      tracker.Frame(events, kHeight, &input, &gui, false);
      std::vector<Touch> touches;
      for (int i = 0; i < input.TouchCount(); ++i) touches.push_back(input.GetTouch(i));
      reported.push_back(touches);
    }
    EXPECT_EQ(PrimaryPhases(reported), c.phases);
  }
}

TEST(InputTrackerTest, DelayedDownAndUpKeepTheirPlaces) {
  InputTracker tracker;
  platform::Input input;
  std::vector<GuiInput> gui;
  tracker.Frame({Pointer(InputEvent::Type::PointerDown, 10, 100),
                 Pointer(InputEvent::Type::PointerUp, 40, 100)},
                kHeight, &input, &gui, false);
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_FLOAT_EQ(input.GetTouch(0).x, 10);
  // The GUI needs no delay: it sees the whole click at once.
  ASSERT_EQ(gui.size(), 2u);
  EXPECT_EQ(gui[0].type, GuiEventType::MouseDown);
  EXPECT_EQ(gui[1].type, GuiEventType::MouseUp);
  EXPECT_FLOAT_EQ(gui[1].x, 40);
  gui.clear();
  tracker.Frame({}, kHeight, &input, &gui, false);
  EXPECT_TRUE(gui.empty());
  ASSERT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_FLOAT_EQ(input.GetTouch(0).x, 40);
  // Measured from the place reported in the frame before: 40 - 10.
  EXPECT_FLOAT_EQ(input.GetTouch(0).delta_x, 30);
}

// A focused text field takes the keys that end editing or type; the others stay app keys.
TEST(InputTrackerTest, AFocusedTextFieldTakesEscapeSpacePlusAndMinus) {
  using platform::Key;
  const struct {
    Key key;
    bool taken;  // by the field while it has the focus
  } cases[] = {{Key::Escape, true}, {Key::Space, true}, {Key::Plus, true},
               {Key::Minus, true},  {Key::Left, false}, {Key::Right, false}};
  for (const auto& c : cases) {
    for (bool focus : {false, true}) {
      InputTracker tracker;
      platform::Input input;
      std::vector<GuiInput> gui;
      InputEvent e;
      e.type = InputEvent::Type::Key;
      e.key = c.key;
      tracker.Frame({e}, kHeight, &input, &gui, focus);
      const int key = static_cast<int>(c.key);
      // False in one combination only: a key the field takes while it has the focus. Left with
      // focus is still an app key, and so is Escape without focus.
      EXPECT_EQ(input.GetKeyDown(c.key), !(focus && c.taken)) << key << " focus " << focus;
      ASSERT_EQ(gui.size(), 1u) << key;
      EXPECT_EQ(gui[0].type, GuiEventType::KeyDown);
      if (c.key == Key::Escape) {
        EXPECT_EQ(gui[0].key, GuiInput::KeyCode::Escape);
      }
    }
  }
}

// A key held down comes again and again, flagged as a repeat: it is one press of an app key
// and nothing to the GUI, but for moving the caret and deleting in a focused field.
TEST(InputTrackerTest, AHeldKeyIsOnePressButKeepsEditingAFocusedField) {
  using KC = GuiInput::KeyCode;
  // The rows with a code other than None share Key::Escape, so the code has to decide whether
  // repeats pass: Backspace repeats in a field, plain Escape does not.
  const struct {
    Key key;
    KC code;
    bool repeats_in_field;
  } cases[] = {{Key::Escape, KC::None, false},   {Key::Right, KC::None, true},
               {Key::Left, KC::None, true},      {Key::Space, KC::None, false},
               {Key::Plus, KC::None, false},     {Key::Escape, KC::Backspace, true},
               {Key::Escape, KC::Delete, true},  {Key::Escape, KC::Home, true},
               {Key::Escape, KC::Return, false}, {Key::Escape, KC::Paste, false}};
  for (const auto& c : cases) {
    for (bool focus : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "key " << static_cast<int>(c.key) << " code "
                                        << static_cast<int>(c.code) << " focus " << focus);
      InputTracker tracker;
      platform::Input input;
      InputEvent e;
      e.type = InputEvent::Type::Key;
      e.key = c.key;
      e.code = c.code;
      std::vector<GuiInput> first;
      tracker.Frame({e}, kHeight, &input, &first, focus);
      EXPECT_EQ(first.size(), 1u);
      e.repeat = true;
      for (int frame = 0; frame < 3; ++frame) {
        std::vector<GuiInput> gui;
        // Two repeats in one frame must give two GUI events, so a fast key repeat is not merged.
        tracker.Frame({e, e}, kHeight, &input, &gui, focus);
        EXPECT_FALSE(input.GetKeyDown(c.key));
        EXPECT_EQ(gui.size(), focus && c.repeats_in_field ? 2u : 0u);
      }
    }
  }
}

// The wheel reaches the app as the frame's steps and the GUI as one event at the pointer,
// where a scrolling text may take it, however many steps a touchpad sends in the frame.
TEST(InputTrackerTest, TheWheelIsOneGuiEventAFrameAtThePointer) {
  auto wheel = [](float steps) {
    InputEvent e;
    e.type = InputEvent::Type::Wheel;
    e.wheel = steps;
    return e;
  };
  InputTracker tracker;
  platform::Input input;
  std::vector<GuiInput> gui;
  // The move stands before the wheel events, so the GUI event lands at 120, 300, and 0.5 + 1.5
  // gives its single value of 2.
  tracker.Frame({Pointer(InputEvent::Type::PointerMove, 120, 300), wheel(0.5f), wheel(1.5f)},
                kHeight, &input, &gui, false);
  EXPECT_FLOAT_EQ(input.WheelSteps(), 2);
  ASSERT_EQ(gui.size(), 1u);  // hovering is no GUI event
  EXPECT_EQ(gui[0].type, GuiEventType::Wheel);
  EXPECT_FLOAT_EQ(gui[0].wheel, 2);
  EXPECT_FLOAT_EQ(gui[0].x, 120);
  EXPECT_FLOAT_EQ(gui[0].y, 300);
  gui.clear();
  // The steps add up to 0, and a sum of 0 sends no event.
  tracker.Frame({wheel(1), wheel(-1)}, kHeight, &input, &gui, false);
  EXPECT_TRUE(gui.empty());
}

}  // namespace
}  // namespace host

/*
 * Checks how host::SceneRunner starts, reloads and runs a frame, using fake services and the
 * content folder read from disk. Each test fills a Runner, hands its services and content to a
 * SceneRunner and calls Begin before asking anything of it.
 */
#include "host/scene_runner.h"

#include <gtest/gtest.h>

#include "app/base_script.h"
#include "fake_services.h"
#include "host/content_loader.h"
#include "veltrano_test_paths.h"

namespace {

using testing_support::FakeServices;

struct Runner {
  Runner() {
    std::string error;
    EXPECT_TRUE(host::LoadContent(VELTRANO_SOURCE_DIR "/content", {}, f.textures, &content, &error))
        << error;
  }
  FakeServices f;
  host::DeliveredContent content;
};

platform::Task Forever() {
  // Never finishes by itself, so a task count of zero after Reload can only mean that the reload
  // ended it.
  for (;;) co_await platform::NextFrame();
}

TEST(SceneRunner, ReloadEndsTasksAndBuildsEverythingAnew) {
  Runner r;
  host::SceneRunner runner(r.f.services, r.content);
  runner.Begin();
  app::BaseScript* first = runner.Controller();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GUIMENUID, -2);
  EXPECT_EQ(first->CoilID, 6);
  EXPECT_EQ(first->Title, r.content.state.Title);  // delivered content applied
  ASSERT_NE(runner.Scene().Find("LeftChannel"), nullptr);
  ASSERT_NE(runner.Scene().Find("RightChannel"), nullptr);

  r.f.tasks.Start(Forever());
  // Without this key the first controller started at -2; with it the next one starts at 1. The 5
  // written below would still be there if the old controller lived on.
  r.f.settings.SetInt("emitter_ok", 1);
  first->GUIMENUID = 5;
  runner.Reload();
  EXPECT_EQ(r.f.tasks.Count(), 0);
  app::BaseScript* second = runner.Controller();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GUIMENUID, 1);  // a fresh start step, reading the store
}

// Records the order of GUI events the runner delivers.
class RecordingGui : public platform::NullGui {
 public:
  void BeginEvent(platform::GuiEventType type, const platform::GuiInput* in) override {
    NullGui::BeginEvent(type, in);
    events.push_back(type);
  }
  std::vector<platform::GuiEventType> events;
};

TEST(SceneRunner, FrameDeliversLayoutEachInputThenRepaint) {
  Runner r;
  host::SceneRunner runner(r.f.services, r.content);
  runner.Begin();
  RecordingGui gui;
  std::vector<platform::GuiInput> input(2);
  input[0].type = platform::GuiEventType::MouseDown;
  input[1].type = platform::GuiEventType::MouseUp;
  std::size_t cleared_after = 0;
  // The callback notes how many events had arrived when it ran: 3 places it after both inputs and
  // before Repaint.
  runner.Frame(input, gui, [&] { cleared_after = gui.events.size(); });
  using E = platform::GuiEventType;
  EXPECT_EQ(gui.events, (std::vector<E>{E::Layout, E::MouseDown, E::MouseUp, E::Repaint}));
  EXPECT_EQ(cleared_after, 3u);
}

}  // namespace

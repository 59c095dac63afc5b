#include <gtest/gtest.h>

#include "app/base_script.h"
#include "fake_services.h"

namespace {

using testing_support::FakeServices;

// What each screen plays or would play on its start button, for the output's limit.
TEST(ChosenFrequency, FollowsTheScreenThatChoosesIt) {
  FakeServices f;
  app::BaseScript c(f.services);
  c.FreqfrencyDB = {1000, 23000};
  c.solefiggo9 = {174, 963, 285};
  c.solefiggo12 = {174, 1296};
  c.LeftCFreqfrency = 440;
  c.RightCFreqfrency = 22500;
  const struct {
    int menu, sub, tone, programme;
    float hz;
  } cases[] = {
      {1, 0, 1, 0, 23000}, {1, 0, 0, 0, 1000},  {1, 0, 7, 0, 0},  // a tone past the list
      {1, 1, 0, 0, 963},   {1, 1, 0, 1, 1296},  {1, 1, 0, 2, 0},  // an empty programme
      {1, 1, 0, 9, 0},     {1, 2, 0, 0, 22500}, {1, 3, 1, 0, 0},
      {1, 5, 1, 0, 0},     {-2, 0, 1, 0, 0},    {2, 0, 1, 0, 0},  // emitting without a tone engine
  };
  for (const auto& k : cases) {
    c.GUIMENUID = k.menu;
    c.SUBGUIMENUID = k.sub;
    c.ToneID = k.tone;
    c.SelectedSeqID = k.programme;
    EXPECT_EQ(c.ChosenFrequency(), k.hz)
        << k.menu << "/" << k.sub << " tone " << k.tone << " programme " << k.programme;
  }
}

}  // namespace

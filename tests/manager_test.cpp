// Manager: the start-up task against a scripted location service, the frame step with its
// distance, speed and acceleration, and the running total with its first-run check.
#include "utilities/manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fake_services.h"
#include "platform/format.h"
#include "platform/log.h"

namespace {

using platform::LocationStatus;
using utilities::Manager;

// A location service whose status and fix the test sets; it comes up `ready_after`
// seconds of clock time after Start.
class ScriptedLocation : public platform::LocationService {
 public:
  // Keeps only a reference, so the clock must outlive this object.
  explicit ScriptedLocation(const platform::Clock& clock) : clock_(clock) {}
  bool IsEnabledByUser() override { return enabled; }
  void Start() override {
    ++starts;
    started_at_ = clock_.Time();
  }
  void Stop() override {}
  // Works out the status from the clock at each call: Stopped before the first Start, Initializing
  // until ready_after seconds have passed, then outcome. With the default of 0 the first call
  // after Start already gives outcome.
  LocationStatus Status() override {
    if (starts == 0) return LocationStatus::Stopped;
    if (clock_.Time() - started_at_ < ready_after) return LocationStatus::Initializing;
    return outcome;
  }
  // Gives the fix whatever the status, even if the service was never started. The first-jump test
  // relies on this to move a manager that had no start-up fix.
  platform::LocationFix LastData() override { return fix; }

  bool enabled = true;
  float ready_after = 0;
  LocationStatus outcome = LocationStatus::Running;
  platform::LocationFix fix;
  int starts = 0;

 private:
  const platform::Clock& clock_;
  float started_at_ = 0;
};

class ManagerTest : public ::testing::Test {
 protected:
  // Connects the manager's text fields to widgets through pointers to members. The order of the
  // list fixes the widget numbers, and the references at the end of the fixture use the same
  // numbers, so both must change together: result is entry 6 here and widgets[6] there.
  ManagerTest() {
    platform::TextWidget* Manager::*slots[] = {
        &Manager::longitude,    &Manager::latitude,      &Manager::lonAText,
        &Manager::latAText,     &Manager::lonBText,      &Manager::latBText,
        &Manager::result,       &Manager::overallResult, &Manager::speedText,
        &Manager::lastTimeText, &Manager::timerText,     &Manager::accelerationText,
        &Manager::speed0Text};
    for (int k = 0; k < 13; ++k) manager.*slots[k] = &widgets[k];
  }
  // Drops waiting tasks while the manager still exists. Members are destroyed in reverse order of
  // declaration, so the manager goes before the task queue held in fake.
  ~ManagerTest() override { fake.tasks.Clear(); }

  void Begin() {
    manager.Awake();
    manager.Start();
  }
  // One frame as the host runs it: clock, tasks, then the frame step.
  void Frame(double dt = 0.1) {
    fake.Frame(dt, [this] { manager.Update(); });
  }
  // The frame count is rounded because a quotient such as 0.3 / 0.1 comes out just below 3 in
  // floating point, and a plain cast would lose a frame.
  void Frames(double seconds, double dt = 0.1) {
    for (int n = static_cast<int>(std::lround(seconds / dt)); n > 0; --n) Frame(dt);
  }
  void MoveTo(float lon, float lat) {
    location.fix.longitude = lon;
    location.fix.latitude = lat;
  }
  // Reads the number at the start of a label and ignores a unit after it, as in "111.19 meters". A
  // label that does not begin with a number makes std::stof throw, which fails the test.
  static float Number(const platform::TextWidget& w) { return std::stof(w.text); }

  testing_support::FakeServices fake;
  // Declared after fake, whose clock it refers to, and before services, which takes its address;
  // the manager is built from services last.
  ScriptedLocation location{fake.clock};
  platform::Services services = fake.With({.location = &location});
  Manager manager{services};
  platform::TextWidget widgets[13];
  platform::TextWidget &longitude = widgets[0], &lonAText = widgets[2], &latAText = widgets[3],
                       &lonBText = widgets[4], &latBText = widgets[5], &result = widgets[6],
                       &overallResult = widgets[7], &speedText = widgets[8],
                       &lastTimeText = widgets[9], &timerText = widgets[10],
                       &accelerationText = widgets[11], &speed0Text = widgets[12];
};

TEST(ManagerDistanceTest, HaversineInSinglePrecision) {
  struct Case {
    float lon1, lat1, lon2, lat2;
    double metres, tolerance;
  } cases[] = {
      {0, 0, 0, 0.001f, 111.19, 0.01},      {0, 0, 0.001f, 0, 111.19, 0.01},
      {0, 0, 19.0f, 47.5f, 5593e3, 1e3},    {0, 0, 100, 60, 10561e3, 1e3},
      {0, 0, 180, 0, 20015086.8, 5},  // antipodes: rounding must not give NaN
      {19.04f, 47.5f, 19.04f, 47.5f, 0, 0},
  };
  testing_support::FakeServices fake;
  Manager manager(fake.services);
  platform::TextWidget result;
  manager.result = &result;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metres);
    manager.CalculateDistances(c.lon1, c.lat1, c.lon2, c.lat2);
    EXPECT_NEAR(manager.lastDistance, c.metres, c.tolerance);
    EXPECT_EQ(result.text, platform::FormatDefault(manager.lastDistance) + " meters");
  }
  EXPECT_FLOAT_EQ(Manager::Radians(180), 3.1415927f);
  fake.tasks.Clear();
}

// The status is looked at once a second for at most 20 waits. A service that is up at 18.5 s is
// therefore noticed at 19 s, while one that comes up at 19.5 s is too late and counts as timed
// out.
TEST_F(ManagerTest, StartUpOutcomes) {
  struct Case {
    const char* name;
    bool enabled;
    float ready_after;
    LocationStatus outcome;
    const char* log;  // expected debug line, or its start for the fix line
    double logged_by;
  } cases[] = {
      {"running after 3 s", true, 3, LocationStatus::Running,
       "Location: 47.5 19 120 NaN 1700000000", 3},
      {"failed", true, 0.5, LocationStatus::Failed, "Unable to determine device location", 1},
      {"still initialising after 20 waits", true, 1e9, LocationStatus::Running, "Timed out", 20},
      {"up during the 19th wait", true, 18.5, LocationStatus::Running,
       "Location: 47.5 19 120 NaN 1700000000", 19},
      {"up during the last wait", true, 19.5, LocationStatus::Running, "Timed out", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::FakeServices fresh;
    ScriptedLocation where(fresh.clock);
    where.enabled = c.enabled;
    where.ready_after = c.ready_after;
    where.outcome = c.outcome;
    where.fix = {47.5f, 19.0f, 120.0f, 1700000000.0};
    platform::Services s = fresh.With({.location = &where});
    Manager m(s);
    platform::TextWidget lon, lat;
    m.longitude = &lon;
    m.latitude = &lat;
    platform::LogCapture log;
    m.Awake();
    m.Start();
    EXPECT_EQ(where.starts, 1);
    // Runs the clock and the tasks but not Update, so no log line can come from the frame step.
    auto frame = [&] { fresh.Frame(0.1); };
    while (fresh.clock.Time() < c.logged_by - 0.15) frame();
    // Checked about a tenth of a second before the line is due, for instance near 2.9 s when it is
    // expected at 3 s. The message after the check is evaluated only on failure, so front() is not
    // called on an empty list.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front().text;
    while (fresh.clock.Time() < c.logged_by + 0.05) frame();
    EXPECT_EQ(log.Texts(platform::LogLevel::Debug), std::vector<std::string>{c.log});
    EXPECT_EQ(fresh.tasks.Count(), 0);
    const bool fixed = std::string(c.log).rfind("Location: ", 0) == 0;
    // The braces that fill the fix give latitude before longitude, so 19 belongs to lonA and 47.5
    // to latA. The other outcomes leave the start point at 0, 0.
    EXPECT_EQ(m.lonA, fixed ? 19.0f : 0.0f);
    EXPECT_EQ(m.latA, fixed ? 47.5f : 0.0f);
    EXPECT_EQ(lon.text, fixed ? "19" : "");
  }
}

TEST_F(ManagerTest, DisabledServiceIsNeverStarted) {
  location.enabled = false;
  platform::LogCapture log;
  Begin();
  Frames(1);
  EXPECT_EQ(location.starts, 0);
  EXPECT_EQ(fake.tasks.Count(), 0);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ManagerTest, MovementShowsDistanceTimeSpeedAndAcceleration) {
  Begin();  // the start-up task takes the fix at 0, 0 as the start point
  // These 99 frames and the one that carries the move make up the 10 s. The speed is 111.19 / 10 *
  // 3.6 = 40.03 km/h, and starting from 0 the acceleration is 40.03 / 10 = 4.003.
  Frames(9.9);
  MoveTo(0, 0.001f);
  Frame();
  // 111.19 m in 10 s.
  EXPECT_NEAR(Number(result), 111.19, 0.01);
  EXPECT_EQ(lonAText.text, "0");
  EXPECT_EQ(latAText.text, "0");
  EXPECT_EQ(lonBText.text, "0");
  EXPECT_EQ(latBText.text, "0.001");
  EXPECT_NEAR(Number(lastTimeText), 10, 1e-3);
  EXPECT_EQ(manager.timer, 0);
  EXPECT_EQ(speed0Text.text, "0");
  EXPECT_NEAR(Number(speedText), 40.03, 0.01);
  EXPECT_NEAR(Number(accelerationText), 4.003, 1e-3);

  // Twice as fast: the change of speed per second of the last movement.
  Frames(4.9);
  MoveTo(0, 0.002f);
  Frame();
  // The same 111.19 m in 5 s gives 80.06 km/h. The previous speed has moved to speed0Text, and the
  // timer had restarted from 0 at the last movement.
  EXPECT_NEAR(Number(lastTimeText), 5, 1e-3);
  EXPECT_NEAR(Number(speed0Text), 40.03, 0.01);
  EXPECT_NEAR(Number(speedText), 80.06, 0.02);
  EXPECT_NEAR(Number(accelerationText), (80.06 - 40.03) / 5, 0.005);
}

TEST_F(ManagerTest, ARepeatedFixChangesNothingButTheTimer) {
  Begin();
  Frame();
  MoveTo(0, 0.001f);
  // The first of these ten frames registers the move and sets the timer to 0, and the other nine
  // bring it to 0.9 s. With the 3 s that follow, that makes the 3.9 expected below.
  Frames(1);
  const std::string shown[] = {result.text, speedText.text, accelerationText.text,
                               lastTimeText.text, overallResult.text};
  const float distance = manager.overallDistance;
  Frames(3);
  EXPECT_EQ(result.text, shown[0]);
  EXPECT_EQ(speedText.text, shown[1]);
  EXPECT_EQ(accelerationText.text, shown[2]);
  EXPECT_EQ(lastTimeText.text, shown[3]);
  EXPECT_EQ(manager.overallDistance, distance);
  EXPECT_NEAR(Number(timerText), 3.0 + 0.9, 1e-3);
  EXPECT_EQ(longitude.text, "0");
  // The smallest change of the fix is a movement again.
  MoveTo(0, std::nextafter(0.001f, 1.0f));
  Frame();
  EXPECT_NE(result.text, shown[0]);
  EXPECT_EQ(manager.timer, 0);
}

TEST_F(ManagerTest, TheTotalCountsEachMovementOnce) {
  Begin();
  Frame();
  MoveTo(0, 0.001f);
  Frame();
  Frames(1);
  MoveTo(0, 0.002f);
  Frame();
  // The label of the total stays empty until the check two seconds after the first movement, so
  // the text can be compared only once that moment has passed.
  Frames(2.5);  // past the first-run check
  EXPECT_NEAR(manager.overallDistance, 2 * 111.19, 0.05);
  EXPECT_EQ(overallResult.text, platform::FormatDefault(manager.overallDistance) + " meters");
}

// The two jumps lie on either side of the limit: about 5593 km stays in the total, while about
// 10561 km is set back to 0.
TEST_F(ManagerTest, AFirstJumpFromZeroIsDroppedTwoSecondsLaterWhenBeyond6000Km) {
  struct Case {
    float lon, lat;
    double total_after;  // metres
  } cases[] = {{19.0f, 47.5f, 5593e3}, {100, 60, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat);
    testing_support::FakeServices fresh;
    ScriptedLocation where(fresh.clock);
    where.enabled = false;  // no start-up fix: the first movement starts at 0, 0
    platform::Services s = fresh.With({.location = &where});
    Manager m(s);
    platform::TextWidget total;
    m.overallResult = &total;
    m.Awake();
    m.Start();
    auto frame = [&] { fresh.Frame(0.1, [&] { m.Update(); }); };
    frame();
    where.fix.longitude = c.lon;
    where.fix.latitude = c.lat;
    frame();
    EXPECT_GT(m.overallDistance, 5000e3);
    EXPECT_EQ(total.text, "");  // shown only after the check
    // These 19 frames reach 1.9 s after the jump, when the total must still be untouched. The two
    // frames after them reach 2.1 s, which leaves a frame of margin on each side of the check.
    for (int k = 0; k < 19; ++k) frame();
    EXPECT_GT(m.overallDistance, 5000e3);
    for (int k = 0; k < 2; ++k) frame();
    EXPECT_NEAR(m.overallDistance, c.total_after, 1e3);
    EXPECT_EQ(total.text, platform::FormatDefault(m.overallDistance) + " meters");
    // Dropping the jump clears the last distance along with the total.
    if (c.total_after == 0) {
      EXPECT_EQ(m.lastDistance, 0);
    }
    // As in the fixture's destructor, waiting tasks go before m, which is destroyed ahead of
    // fresh.
    fresh.tasks.Clear();
  }
}

}  // namespace

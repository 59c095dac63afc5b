/*
 * Turns changes of the location fix into distance, speed and acceleration, and shows each value in
 * its text widget. LocationStartup waits in a task for the service and then stores the reference
 * position, while Update compares the current fix with that position on every call. When it
 * differs, distance, speed and acceleration are computed in that order, because each step leaves
 * its result in a field that the next one reads.
 */
#include "utilities/manager.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/format.h"
#include "platform/log.h"

namespace utilities {

namespace {

void Show(platform::TextWidget* widget, std::string text) {
  if (widget) widget->text = std::move(text);
}

std::string Text(float value) {
  return platform::FormatDefault(value);
}

// The platform's fix may not carry an accuracy; the log then says NaN in its place.
template <typename Fix>
float HorizontalAccuracy(const Fix& fix) {
  // A missing member makes this test false instead of stopping compilation, which works only
  // because Fix is a template parameter.
  if constexpr (requires { fix.horizontal_accuracy; }) {
    return static_cast<float>(fix.horizontal_accuracy);
  } else {
    return std::numeric_limits<float>::quiet_NaN();
  }
}

}  // namespace

Manager::Manager(platform::Services& services) : s_(services) {}

void Manager::Awake() {
  overallDistance = 0;
  lastDistance = 0;
  timer = 0;
  lastTime = 0;
  speed = 0;
  speed0 = 0;
  firstTime = true;
}

void Manager::Start() {
  s_.tasks.Start(LocationStartup());
}

platform::Task Manager::LocationStartup() {
  platform::LocationService& location = s_.location;
  if (!location.IsEnabledByUser()) co_return;
  // The platform's service takes no accuracy or update distance; gpsd reports every fix.
  location.Start();
  // Counts one-second waits, so start-up gives up after about 20 seconds.
  int maxWait = 20;
  while (location.Status() == platform::LocationStatus::Initializing && maxWait > 0) {
    platform::WaitFor second = platform::WaitSeconds(s_.clock, 1);
    co_await second;
    --maxWait;
  }
  // Every wait used up is a time-out, even when the service came up during the last one.
  if (maxWait < 1) {
    platform::Log::Debug("Timed out");
    co_return;
  }
  if (location.Status() == platform::LocationStatus::Failed) {
    platform::Log::Debug("Unable to determine device location");
    co_return;
  }
  const platform::LocationFix fix = location.LastData();
  platform::Log::Debug("Location: " + Text(fix.latitude) + " " + Text(fix.longitude) + " " +
                       Text(fix.altitude) + " " + Text(HorizontalAccuracy(fix)) + " " +
                       platform::FormatDefault(fix.timestamp));
  Show(longitude, Text(fix.longitude));
  Show(latitude, Text(fix.latitude));
  // Makes this fix the reference, so the distance from 0, 0 is not taken for a movement if Update
  // has not yet seen a fix.
  lonA = fix.longitude;
  latA = fix.latitude;
}

void Manager::Update() {
  const platform::LocationFix fix = s_.location.LastData();
  Show(longitude, Text(fix.longitude));
  Show(latitude, Text(fix.latitude));
  timer += s_.clock.DeltaTime();
  Show(timerText, Text(timer));
  if (fix.longitude == lonA && fix.latitude == latA) return;

  CalculateDistances(lonA, latA, fix.longitude, fix.latitude);
  lonA = fix.longitude;
  latA = fix.latitude;
  // The timer already includes this frame, so lastTime covers the whole span since the previous
  // movement. It must be saved before the reset, as both calculations below divide by it.
  lastTime = timer;
  Show(lastTimeText, Text(lastTime));
  timer = 0;
  // Keeps the old speed before CalculateSpeed overwrites it; CalculateAcceleration needs both.
  speed0 = speed;
  Show(speed0Text, Text(speed0));
  CalculateSpeed();
  CalculateAcceleration();
}

float Manager::Radians(float x) {
  return x * 3.1415927f / 180;
}

void Manager::CalculateDistances(float firstLon, float firstLat, float secondLon, float secondLat) {
  Show(lonAText, Text(firstLon));
  Show(latAText, Text(firstLat));
  Show(lonBText, Text(secondLon));
  Show(latBText, Text(secondLat));
  // Haversine formula: a is the squared sine of half the angle between the two points as seen from
  // the earth's centre, and c is that angle in radians.
  const float dLat = Radians(secondLat - firstLat);
  const float dLon = Radians(secondLon - firstLon);
  const float sinLat = std::sin(dLat / 2);
  const float sinLon = std::sin(dLon / 2);
  const float a = sinLat * sinLat +
                  std::cos(Radians(firstLat)) * std::cos(Radians(secondLat)) * sinLon * sinLon;
  // Rounding can lift a just above 1 for nearly antipodal points.
  const float c = 2 * std::atan2(std::sqrt(a), std::sqrt(std::fmax(0.0f, 1 - a)));
  // Angle times the earth's mean radius, 6371 km, in metres. One degree of latitude gives c =
  // 0.01745 and about 111,195 m.
  lastDistance = c * 6371 * 1000;
  Show(result, Text(lastDistance) + " meters");
  overallDistance += lastDistance;
  s_.tasks.Start(Overall());
}

void Manager::CalculateSpeed() {
  // Metres per second times 3.6 is km/h: 50 m in 10 s gives 18.
  speed = lastDistance / lastTime * 3.6f;
  Show(speedText, Text(speed));
}

void Manager::CalculateAcceleration() {
  // Going from 18 to 36 km/h over 5 s gives 3.6 km/h per second.
  acceleration = (speed - speed0) / lastTime;
  Show(accelerationText, Text(acceleration));
}

platform::Task Manager::Overall() {
  if (firstTime) {
    // Cleared before the wait, so tasks started by later movements skip the check and show the
    // total at once. The check itself sees the total as it stands after two seconds.
    firstTime = false;
    platform::WaitFor settle = platform::WaitSeconds(s_.clock, 2);
    co_await settle;
    if (overallDistance > 6000000) {
      overallDistance = 0;
      lastDistance = 0;
    }
  }
  Show(overallResult, Text(overallDistance) + " meters");
}

}  // namespace utilities

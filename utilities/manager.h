// The location tracker: follows the location service's fix and shows, in text widgets,
// the position, the great-circle distance of the last movement, a running total, the time
// between movements, the speed in km/h and its change. Main thread only.
//
// The running total counts each movement once: CalculateDistances adds the distance and
// the Overall task only shows the total (after its first-run check, which drops a first
// movement of more than 6000 km, measured from 0°, 0° before any fix was known).
#pragma once

#include "platform/location.h"
#include "platform/services.h"
#include "platform/tasks.h"

namespace utilities {

class Manager : public platform::Component {
 public:
  explicit Manager(platform::Services& services);

  // Configured per object; a widget left null is not shown.
  platform::TextWidget* longitude = nullptr;
  platform::TextWidget* latitude = nullptr;
  platform::TextWidget* lonAText = nullptr;
  platform::TextWidget* latAText = nullptr;
  platform::TextWidget* lonBText = nullptr;
  platform::TextWidget* latBText = nullptr;
  platform::TextWidget* result = nullptr;
  platform::TextWidget* overallResult = nullptr;
  platform::TextWidget* speedText = nullptr;
  platform::TextWidget* lastTimeText = nullptr;
  platform::TextWidget* timerText = nullptr;
  platform::TextWidget* accelerationText = nullptr;
  platform::TextWidget* speed0Text = nullptr;
  float lonA = 0;
  float latA = 0;
  float overallDistance = 0;  // metres
  float lastDistance = 0;     // metres
  float timer = 0;            // seconds since the last movement
  float lastTime = 0;         // seconds the last movement took
  float speed = 0;            // km/h
  float speed0 = 0;           // km/h, the movement before
  float acceleration = 0;     // km/h per second
  bool firstTime = true;

  void Awake() override;
  void Start() override;   // starts the start-up task
  void Update() override;  // the frame step

  static float Radians(float x);
  void CalculateDistances(float firstLon, float firstLat, float secondLon, float secondLat);
  void CalculateSpeed();
  void CalculateAcceleration();
  platform::Task Overall();
  platform::Task LocationStartup();

 private:
  platform::Services& s_;
};

}  // namespace utilities

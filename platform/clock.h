// Clock and screen: time since start, last frame's duration, time scale, screen size.
// The host advances it once per frame; everything reads it on the main thread.
#pragma once

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual float Time() const = 0;       // seconds since start, scaled by the time scale
  virtual float DeltaTime() const = 0;  // last frame's duration, scaled
  virtual float TimeScale() const = 0;
  virtual long FrameCount() const = 0;  // frames begun since the scene started
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int Width() const = 0;   // pixels
  virtual int Height() const = 0;  // pixels
};

// A clock that tests and the host step by hand.
class ManualClock : public Clock {
 public:
  float Time() const override { return static_cast<float>(time_); }
  float DeltaTime() const override { return static_cast<float>(dt_); }
  float TimeScale() const override { return scale_; }
  long FrameCount() const override { return frames_; }

  void SetTimeScale(float scale) { scale_ = scale; }
  // Starts a frame that lasted `unscaled_dt` seconds of real time.
  void Advance(double unscaled_dt) {
    dt_ = unscaled_dt * scale_;
    time_ += dt_;
    ++frames_;
  }
  void Reset() {
    time_ = dt_ = 0;
    frames_ = 0;
  }
  void SetTime(double t) { time_ = t; }

 private:
  double time_ = 0;
  double dt_ = 0;
  float scale_ = 1;
  long frames_ = 0;
};

class FixedScreen : public Screen {
 public:
  FixedScreen(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  void Resize(int w, int h) {
    w_ = w;
    h_ = h;
  }

 private:
  int w_, h_;
};

}  // namespace platform

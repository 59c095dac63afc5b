// Backends that do nothing observable: for headless runs of pieces not built yet,
// for unit tests about something else, and as a guide for a port. What they start has
// already finished and failed (a request, a clip load) rather than being null, so callers
// never test for null; a caller tells a missing backend from a failure by the error alone.
#pragma once

#include <string>

#include "platform/gui.h"
#include "platform/http.h"
#include "platform/location.h"
#include "platform/log.h"
#include "platform/texture.h"

namespace platform {

// Every request fails at once as a network error.
class NullHttp : public Http {
 public:
  std::shared_ptr<HttpRequest> Get(const std::string& url) override;
  void Poll() override {}
  int InFlight() const override { return 0; }
  void Drain(double) override {}
};

class NullLocationService : public LocationService {
 public:
  bool IsEnabledByUser() override { return false; }
  void Start() override { status_ = LocationStatus::Failed; }
  void Stop() override { status_ = LocationStatus::Stopped; }
  LocationStatus Status() override { return status_; }
  LocationFix LastData() override { return {}; }

 private:
  LocationStatus status_ = LocationStatus::Stopped;
};

// A picture with a size and a name but no pixels.
class NullTexture : public Texture {
 public:
  NullTexture(std::string name, int w, int h) : name_(std::move(name)), w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
  int w_, h_;
};

// A GUI that tracks the current event and the skin and draws nothing.
class NullGui : public GuiBackend {
 public:
  void BeginEvent(GuiEventType type, const GuiInput*) override { event_ = type; }
  void EndEvent() override { skin_in_use_ = nullptr; }
  void SetEvent(GuiEventType type) { event_ = type; }
  GuiEventType CurrentEventType() const override { return event_; }
  GuiSkin& Skin() override { return skin_in_use_ ? *skin_in_use_ : skin_; }
  void UseSkin(GuiSkin* skin) override { skin_in_use_ = skin; }
  void Label(const Rect&, const std::string&) override {}
  void Label(const Rect&, const std::string&, const GuiStyle&) override {}
  void ScrollLabel(const Rect&, const std::string&, bool) override {}
  bool PointerScrollsText() const override { return false; }
  bool Button(const Rect&, const std::string&) override { return false; }
  bool Button(const Rect&, const Picture&) override { return false; }
  bool RepeatButton(const Rect&, const std::string&) override { return false; }
  bool RepeatButton(const Rect&, const Picture&) override { return false; }
  std::string TextField(const Rect&, const std::string& text, int) override { return text; }
  std::string TextArea(const Rect&, const std::string& text, int) override { return text; }
  TextState LastText() const override { return {}; }
  void FocusNextText() override {}
  void DrawTexture(const Rect&, const Picture&, ScaleMode, bool) override {}
  void BlockInput(const Rect&) override {}
  void BeginGroup(const Rect&) override {}
  void EndGroup() override {}
  void BeginArea(const Rect&) override {}
  void EndArea() override {}
  void BeginHorizontal() override {}
  void EndHorizontal() override {}
  bool LayoutButton(const Picture&, float, float) override { return false; }
  bool LayoutRepeatButton(const Picture&, float, float) override { return false; }
  void LayoutLabel(const std::string&) override {}
  Rect LayoutSpace() override { return {}; }
  void RotateAroundPivot(float, float, float) override {}
  void ResetMatrix() override {}
  void SetDepth(int) override {}
  void SetColor(const Color&) override {}

 private:
  GuiEventType event_ = GuiEventType::Layout;
  GuiSkin skin_;
  GuiSkin* skin_in_use_ = nullptr;
};

}  // namespace platform

// The --input script reader on arbitrary text. A failure names its line and leaves the
// script as it was; a script that parses plays out to the end with every pointer and
// finger put down released again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "host/input_script.h"

namespace {

using host::InputScript;
using platform::InputEvent;

void Require(bool ok) {
  if (!ok) std::abort();
}

struct Balance {
  long pointers = 0;
  bool fingers = false;

  void Add(const std::vector<InputEvent>& events) {
    for (const InputEvent& e : events) {
      switch (e.type) {
        case InputEvent::Type::PointerDown:
          ++pointers;
          break;
        case InputEvent::Type::PointerUp:
          Require(--pointers >= 0);
          break;
        case InputEvent::Type::Fingers:
          fingers = e.fingers > 0;
          Require(e.fingers >= 0 && e.fingers <= 10);
          break;
        case InputEvent::Type::Text:
          Require(!e.text.empty());
          break;
        default:
          break;
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InputScript script;
  std::string error = "untouched";
  if (!InputScript::Parse(text, &script, &error)) {
    Require(error.rfind("line ", 0) == 0);
    Require(script.Finished(0));  // still the empty script
    return 0;
  }
  Require(error == "untouched");

  // A few frames of ordinary length, then windows that reach past any action's end.
  Balance balance;
  float t_prev = -1;
  for (int frame = 0; frame < 8; ++frame) {
    const float t = static_cast<float>(frame) / 60;
    balance.Add(script.Take(t_prev, t));
    t_prev = t;
  }
  const float kMax = std::numeric_limits<float>::max();
  for (float t : {1e3f, 1e6f, 1e12f, 1e24f, kMax / 2, kMax, kMax}) {
    balance.Add(script.Take(t_prev, t));
    t_prev = t;
  }
  // Finite times and durations may still add up past the largest float.
  if (!script.Finished(kMax)) {
    balance.Add(script.Take(kMax, std::numeric_limits<float>::infinity()));
    Require(script.Finished(std::numeric_limits<float>::infinity()));
  }
  Require(balance.pointers == 0 && !balance.fingers);
  return 0;
}

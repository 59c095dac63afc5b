// The custom generator's typed frequency between events: a readout opened as a text field.
#pragma once

#include <string>

namespace app {

struct TypedFrequency {
  int readout = 0;  // the readout that is a field: 0 none, 1 the coupled row or channel A, 2 B
  std::string text;
  bool refused = false;  // the value returned is no frequency: the rule shows beside it
  int tab_to = 0;        // the readout Tab opens next
};

}  // namespace app

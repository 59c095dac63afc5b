// The emissions as a host sees them: the last one told to it, and the last start, which a
// host's play key makes again.
#pragma once

#include <string>

namespace app {

struct HostEmission {
  int screen = 0;  // of the emission last told: 2 or 5, 0 none
  std::string title;

  enum class Start { None, Library, Custom, Sequence };
  Start last_start = Start::None;
  float custom_l = 0, custom_r = 0;  // hertz
  std::string custom_comment;
};

}  // namespace app

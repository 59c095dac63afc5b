// The experience form's own state between events: whether the information screen shows
// it, and how the mail link it handed to the system fared.
#pragma once

#include <memory>

#include "platform/system.h"

namespace app {

struct ExperienceForm {
  bool open = false;  // the information screen shows the form in its place
  std::shared_ptr<const platform::UrlOpening> mail_opening;  // null before a send
};

}  // namespace app

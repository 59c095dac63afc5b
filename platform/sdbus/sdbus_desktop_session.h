// The desktop session over D-Bus (sd-bus): logind's idle inhibitor on the system bus and
// the media player on the session bus. A bus that is not there leaves its part out.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop_session.h"

namespace platform {

// `name`: the program's name (the inhibitor's owner, the player's identity); the player's
// bus name is org.mpris.MediaPlayer2.<lowercase name>.instance<pid>.
std::unique_ptr<DesktopSession> CreateSdbusDesktopSession(const std::string& name);

}  // namespace platform

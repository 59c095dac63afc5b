// The desktop host: builds the services and the scene and runs the frame loop.
#pragma once

#include "host/options.h"

namespace host {

// Returns the process exit code: 0 after a normal quit, 2 for bad input or no display.
int RunApplication(const Options& options);

}  // namespace host

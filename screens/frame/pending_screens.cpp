// Screens of other subsystems that the dispatcher already calls; each moves to its own
// file when it is built.
#include "app/base_script.h"

namespace app {}  // namespace app

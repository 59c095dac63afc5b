// Settings delivered with the build that the record has no field for: the addresses the
// screens and the server requests use, and whether usage reports leave the program.
#pragma once

#include <string>

#include "app/base_script_state.h"

namespace app {

struct DeliveredSettings {
  std::string ContentServerBase;      // scheme, host and "/android/veltrano/"
  std::string MakerWebPage;           // scheme and host; screens append "/vtr"
  std::string ExperienceMailAddress;  // recipient of the experience mail link
  // Off: no usage report and no experience upload leaves the program (a person's choice).
  bool UsageReports = true;
};

// The controller's plain fields: the record, and these settings beside it.
struct ControllerFields : BaseScriptState, DeliveredSettings {};

}  // namespace app

// Links database download. The download task itself arrives with the online content.
#include "app/base_script.h"
#include "platform/log.h"

namespace app {

void BaseScript::StartVideoLinksDownloadOrUpdate() {
  platform::Log::Warning("links database download is not part of this build yet");
}

}  // namespace app

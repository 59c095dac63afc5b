// Usage reports: one fire-and-forget GET to the content server's "addline.php", unless the
// person switched reports off (then nothing is sent, not even a connection attempt).
#include "app/base_script.h"

namespace app {

namespace {
void SendLine(platform::Services& s, const std::string& base, const std::string& log_name,
              const std::string& line) {
  // Both values go through EscapeURL so that "&" or "=" inside a line cannot split it into further
  // parameters. base is joined as it stands, so it has to end with a slash; the returned request
  // is dropped.
  s.http.Fetch(base + "addline.php" + "?&s1=" + platform::EscapeURL(log_name) +
                   "&s2=" + platform::EscapeURL(line),
               platform::kReportLimits);
}
}  // namespace

void BaseScript::WriteStatistic(const std::string& _sent_Data) {
  if (!UsageReports) return;
  SendLine(s_, ContentServerBase, s_.system.DeviceUniqueIdentifier(), _sent_Data);
}

void BaseScript::WriteURLStatistic(const std::string& _sent_Data) {
  if (!UsageReports) return;
  SendLine(s_, ContentServerBase, "URL_Satistic.html", _sent_Data);
}

}  // namespace app

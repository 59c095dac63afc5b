/*
 * Builds a scene host on plain backends and runs its frames for tools that have no scene. The
 * constructor hands files, textures, HTTP and an optional location service to the host. Requests
 * pass through a wrapper that remembers the latest one, which LastRequest returns. RunFrames then
 * drives the host at a steady pace until a condition, a time limit, a quit or a signal ends it.
 */
#include "tools/tool_runtime.h"

#include <chrono>

#include "platform/curl/curl_http.h"
#include "platform/sdl/surface_textures.h"
#include "platform/std/std_files.h"
#include "tools/stop_signals.h"

namespace tools {

class ToolRuntime::RememberingHttp : public platform::Http {
 public:
  explicit RememberingHttp(std::unique_ptr<platform::Http> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<platform::HttpRequest> Get(const std::string& url) override {
    // Shares ownership, so the latest request stays readable until another replaces it.
    last = inner_->Get(url);
    return last;
  }
  void Poll() override { inner_->Poll(); }
  int InFlight() const override { return inner_->InFlight(); }
  void Drain(double seconds) override { inner_->Drain(seconds); }
  std::shared_ptr<platform::HttpRequest> last;

 private:
  std::unique_ptr<platform::Http> inner_;
};

ToolRuntime::ToolRuntime(platform::LocationService* location, bool with_http) {
  platform::Files& files = *host_.Keep(platform::CreateStdFiles("."));
  // Before the HTTP backend, which decodes with it.
  auto* textures = host_.Keep(std::make_unique<platform::SurfaceTextures>());
  http_ = host_.Keep(std::make_unique<RememberingHttp>(
      with_http ? platform::CreateCurlHttp(textures)
                : std::unique_ptr<platform::Http>(new platform::NullHttp)));
  host_.Bundle(files, nullptr, {.http = http_, .location = location, .textures = textures});
}

// Tasks refer to components the caller still owns; the host ends them first.
ToolRuntime::~ToolRuntime() = default;

std::shared_ptr<platform::HttpRequest> ToolRuntime::LastRequest() const {
  return http_->last;
}

bool ToolRuntime::RunFrames(double seconds, const std::function<void()>& frame,
                            const std::function<bool()>& until) {
  // Clears any earlier stop request and restores the previous handlers on return.
  const StopSignals stop;
  host::FrameSteps steps;
  steps.present = frame;
  host_.SetSteps(std::move(steps));
  const auto start = std::chrono::steady_clock::now();
  bool ended_by_condition = false;
  for (long n = 1; !StopSignals::Asked() && !host_.StandIns().control.quit; ++n) {
    host_.Frame();
    // Checked after the host's frame and before the time limit, so a condition met on the last
    // allowed frame still returns true.
    if (until && until()) {
      ended_by_condition = true;
      break;
    }
    // Time is counted in frames, n / 60, not read from the clock.
    if (seconds > 0 && static_cast<double>(n) * kFrameSeconds >= seconds) break;
    PaceFrame(start, n);
  }
  return ended_by_condition;
}

}  // namespace tools

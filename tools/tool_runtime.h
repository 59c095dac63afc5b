// What the subcommands that run components share: the scene host with quiet backends and
// no scene, its frames (1/60 s steps paced by real sleeps) polling HTTP and resuming tasks,
// and pictures that keep their pixels so they can be written as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/scene_host.h"
#include "platform/services.h"
#include "tools/tool_args.h"

namespace tools {

class ToolRuntime {
 public:
  static constexpr double kFrameSeconds = tools::kFrameSeconds;

  // `location` (may be null: none) must outlive the runtime; `with_http` uses libcurl.
  ToolRuntime(platform::LocationService* location, bool with_http);
  ~ToolRuntime();  // tasks end before the backends
  ToolRuntime(const ToolRuntime&) = delete;
  ToolRuntime& operator=(const ToolRuntime&) = delete;

  platform::Services& services() { return host_.Services(); }
  // The request most recently started through services().http, if any.
  std::shared_ptr<platform::HttpRequest> LastRequest() const;

  // Runs frames until `until()` holds after a frame, `seconds` have passed (no limit when
  // <= 0), or SIGINT or SIGTERM arrives. Each frame: the host's, then `frame()`.
  // Returns true when `until` ended the loop.
  bool RunFrames(double seconds, const std::function<void()>& frame,
                 const std::function<bool()>& until);

 private:
  class RememberingHttp;

  host::SceneHost host_;
  RememberingHttp* http_ = nullptr;
};

}  // namespace tools

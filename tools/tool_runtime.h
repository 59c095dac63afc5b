// What the subcommands that run components share: a Services bundle of quiet backends, a
// small frame loop (1/60 s steps paced by real sleeps) that polls HTTP and resumes tasks,
// and pictures that keep their pixels so they can be written as PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/null/quiet_services.h"
#include "platform/sdl/surface_textures.h"
#include "platform/services.h"
#include "tools/tool_args.h"

namespace tools {

class ToolRuntime {
 public:
  static constexpr double kFrameSeconds = tools::kFrameSeconds;

  // `location` (may be null: none) must outlive the runtime; `with_http` uses libcurl.
  ToolRuntime(platform::LocationService* location, bool with_http);
  ~ToolRuntime();
  ToolRuntime(const ToolRuntime&) = delete;
  ToolRuntime& operator=(const ToolRuntime&) = delete;

  platform::Services& services() { return *services_; }
  // The request most recently started through services().http, if any.
  std::shared_ptr<platform::HttpRequest> LastRequest() const;

  // Runs frames until `until()` holds after a frame, `seconds` have passed (no limit when
  // <= 0), or SIGINT or SIGTERM arrives. Each frame: clock, HTTP poll, tasks, `frame()`.
  // Returns true when `until` ended the loop.
  bool RunFrames(double seconds, const std::function<void()>& frame,
                 const std::function<bool()>& until);

 private:
  class RememberingHttp;

  platform::QuietServices quiet_;
  std::unique_ptr<platform::Files> files_;
  platform::SurfaceTextures textures_;  // before the HTTP backend, which decodes with it
  std::unique_ptr<RememberingHttp> http_;
  std::unique_ptr<platform::Services> services_;
};

}  // namespace tools

/*
 * Implements the System interface for a desktop process, mostly by forwarding to the shared std
 * resource helpers with the paths from a copied config. Opening a URL is the one asynchronous
 * call: the caller gets a shared result at once, and a detached thread settles it later.
 */
#include "platform/sdl/sdl_system.h"

#include <SDL2/SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "platform/std/std_resources.h"

namespace platform {

namespace {

// xdg-open hands the URL to the desktop's browser or mail program and says by its exit
// status whether one took it (SDL_OpenURL cannot tell). A thread waits for it, so the
// frame loop never does and no process is left unreaped.
std::shared_ptr<const UrlOpening> OpenWithXdgOpen(const std::string& url) {
  auto opening = std::make_shared<UrlOpening>();
  std::string arg = url;
  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, so r is what gets
  // turned into text.
  const int r = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (r != 0) {
    Log::Warning("cannot open URL " + url + ": no xdg-open (" + platform::ErrnoText(r) + ")");
    opening->Settle(UrlOpening::Failed);
    return opening;
  }
  // Both captures are copies: the thread's share keeps the result alive even if the caller drops
  // its own before the program exits.
  std::thread([pid, opening] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure too, as does any nonzero exit status, such as 3.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    opening->Settle(ok ? UrlOpening::Opened : UrlOpening::Failed);
  }).detach();
  return opening;
}

class SdlSystem : public System {
 public:
  explicit SdlSystem(SdlSystemConfig c) : c_(std::move(c)) {}

  std::shared_ptr<const UrlOpening> OpenURL(const std::string& url) override {
    if (c_.headless) {
      Log::Debug("open URL: " + url);
      return UrlHandedOver();
    }
    return OpenWithXdgOpen(url);
  }

  std::string DeviceUniqueIdentifier() override {
    // Fetched on first use and then remembered; an empty result is asked for again on the next
    // call.
    if (id_.empty()) id_ = KeptDeviceIdentifier(c_.data_dir);
    return id_;
  }

  bool LoadTextResource(const std::string& name, std::string* text) override {
    return LoadTextResourceFile(c_.content_dir, name, text);
  }

  Picture LoadImageResource(const std::string& name) override {
    return LoadImageResourceFile(c_.textures, c_.content_dir, name);
  }

  std::string NowGeneralDateTime() override { return LocalGeneralDateTime(); }

  bool IsAndroid() const override { return false; }

  bool PowerInfo(bool* has_level, int* percent) override {
    int pct = -1;
    const SDL_PowerState st = SDL_GetPowerInfo(nullptr, &pct);
    // Returning false leaves both outputs untouched.
    if (st == SDL_POWERSTATE_UNKNOWN || st == SDL_POWERSTATE_NO_BATTERY) return false;
    *has_level = pct >= 0;
    *percent = pct;
    return true;
  }

 private:
  SdlSystemConfig c_;
  std::string id_;
};

}  // namespace

std::unique_ptr<System> CreateSdlSystem(const SdlSystemConfig& config) {
  return std::make_unique<SdlSystem>(config);
}

}  // namespace platform

// The application's peak memory with every delivered picture decoded: the host's headless
// set-up and frame loop, with each picture the content names decoded after the first
// frames (the application itself decodes a picture only when a screen first draws it).
//
//   peak_memory DATA_DIR [FRAMES]
//
// Prints "peak memory: N KiB, resident M KiB, pictures D of P decoded".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/content_loader.h"
#include "host/scene_host.h"
#include "platform/curl/curl_http.h"
#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"
#include "veltrano_default_content.h"

namespace {

// Returns the number after "field:" in the process's status file. atol skips the padding and stops
// at the unit, so a line "VmRSS:   5120 kB" gives 5120. An unreadable file or an absent field
// gives 0. The colon in the prefix stops a field from matching a longer name that starts the same
// way.
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return 0;
}

// Hands every picture of the content to the real factory and keeps a note of it.
class NotingTextures : public platform::Textures {
 public:
  // Only a reference is kept, so the real factory must outlive this object.
  explicit NotingTextures(platform::Textures& real) : real_(real) {}
  platform::Picture LoadFile(const std::string& path, std::string* error) override {
    platform::Picture p = real_.LoadFile(path, error);
    // Failed loads are not noted, so the total printed at the end counts loaded pictures, not
    // every picture the content names.
    if (p) loaded.push_back(p);
    return p;
  }
  platform::Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                               std::string* error) override {
    // Pictures made from memory pass straight through and are left out of both counts.
    return real_.LoadMemory(name, bytes, error);
  }
  std::vector<platform::Picture> loaded;

 private:
  platform::Textures& real_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [FRAMES]\n", argv[0]);
    return 2;
  }
  const std::string data_dir = argv[1];
  const int frames = argc > 2 ? std::atoi(argv[2]) : 120;
  platform::Log::SetLevel(platform::LogLevel::Error);
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);

  std::string err;
  host::SceneHost host;
  auto* video = host.Keep(platform::SdlVideo::Create(true, 540, 960, &err));
  if (!video) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  NotingTextures noting(video->GetTextures());
  // Reports go nowhere, so no content server is disturbed.
  if (!host::LoadContent(VELTRANO_DEFAULT_CONTENT,
                         {"ContentServerBase=http://127.0.0.1:1/android/veltrano/"}, noting,
                         &host.Content(), &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  host.Screen().Resize(video->Width(), video->Height());
  auto* gui = host.Keep(std::make_unique<platform::SdlGui>(video->Renderer()));
  gui->Skin() = host.Content().state.customGuiStyle;
  auto* mixer = host.Keep(std::make_unique<platform::Mixer>());
  auto* settings = host.Keep(platform::OpenSqliteSettingsStore(data_dir + "/settings.db"));
  auto* files = host.Keep(platform::CreateStdFiles(data_dir));
  auto* http = host.Keep(platform::CreateCurlHttp(&video->GetTextures()));
  auto* system = host.Keep(
      platform::CreateSdlSystem({true, VELTRANO_DEFAULT_CONTENT, data_dir, &video->GetTextures()}));
  host.Bundle(*files, gui,
              {.audio = mixer,
               .settings = settings,
               .http = http,
               .system = system,
               .textures = &video->GetTextures()});
  std::vector<float> audio(2 * 44100 / 60);
  host::FrameSteps steps;
  steps.audio = [&](double) {
    mixer->Poll();
    mixer->Render(audio.data(), 44100 / 60);
  };
  steps.clear = [&] { video->Clear(gui->Skin().background); };
  steps.present = [&] { video->Present(); };
  host.SetSteps(std::move(steps));
  host.Begin();

  for (int k = 0; k < frames / 2; ++k) host.Frame();
  std::size_t decoded = 0;
  for (const platform::Picture& p : noting.loaded) {
    const auto* sdl = dynamic_cast<const platform::SdlTexture*>(p.get());
    if (sdl && sdl->Get()) ++decoded;
  }
  for (int k = frames / 2; k < frames; ++k) host.Frame();

  std::printf("peak memory: %ld KiB, resident %ld KiB, pictures %zu of %zu decoded\n",
              StatusKiB("VmHWM"), StatusKiB("VmRSS"), decoded, noting.loaded.size());
  host.Quit();
  http->Drain(0);
  host.End();
  return 0;
}

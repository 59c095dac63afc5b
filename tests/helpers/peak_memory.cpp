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
#include "host/scene_runner.h"
#include "platform/curl/curl_http.h"
#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/null/quiet_services.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"

namespace {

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
  explicit NotingTextures(platform::Textures& real) : real_(real) {}
  platform::Picture LoadFile(const std::string& path, std::string* error) override {
    platform::Picture p = real_.LoadFile(path, error);
    if (p) loaded.push_back(p);
    return p;
  }
  platform::Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>& bytes,
                               std::string* error) override {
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
  auto video = platform::SdlVideo::Create(true, 540, 960, &err);
  if (!video) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  NotingTextures noting(video->GetTextures());
  host::DeliveredContent content;
  // Reports go nowhere, so no content server is disturbed.
  if (!host::LoadContent(VELTRANO_DEFAULT_CONTENT,
                         {"ContentServerBase=http://127.0.0.1:1/android/veltrano/"}, noting,
                         &content, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  platform::QuietServices quiet;
  platform::FixedScreen screen(video->Width(), video->Height());
  platform::SdlGui gui(video->Renderer());
  gui.Skin() = content.state.customGuiStyle;
  platform::Mixer mixer;
  auto settings = platform::OpenSqliteSettingsStore(data_dir + "/settings.db");
  auto files = platform::CreateStdFiles(data_dir);
  auto http = platform::CreateCurlHttp(&video->GetTextures());
  auto system =
      platform::CreateSdlSystem({true, VELTRANO_DEFAULT_CONTENT, data_dir, &video->GetTextures()});
  platform::Services services = quiet.With(*files, {.screen = &screen,
                                                    .gui = &gui,
                                                    .audio = &mixer,
                                                    .settings = settings.get(),
                                                    .http = http.get(),
                                                    .system = system.get(),
                                                    .textures = &video->GetTextures()});
  host::SceneRunner runner(services, content);
  runner.Begin();

  std::vector<float> audio(2 * 44100 / 60);
  auto frame = [&] {
    quiet.clock.Advance(1.0 / 60);
    mixer.Poll();
    mixer.Render(audio.data(), 44100 / 60);
    http->Poll();
    runner.Frame({}, gui, [&] { video->Clear(gui.Skin().background); });
    video->Present();
  };
  for (int k = 0; k < frames / 2; ++k) frame();
  std::size_t decoded = 0;
  for (const platform::Picture& p : noting.loaded) {
    const auto* sdl = dynamic_cast<const platform::SdlTexture*>(p.get());
    if (sdl && sdl->Get()) ++decoded;
  }
  for (int k = frames / 2; k < frames; ++k) frame();

  std::printf("peak memory: %ld KiB, resident %ld KiB, pictures %zu of %zu decoded\n",
              StatusKiB("VmHWM"), StatusKiB("VmRSS"), decoded, noting.loaded.size());
  runner.Quit();
  http->Drain(0);
  runner.End();
  return 0;
}

#include "platform/sdl/sdl_system.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/log.h"

namespace platform {

namespace {

std::string NewIdentifier() {
  std::random_device rd;
  std::string id;
  static const char kHex[] = "0123456789abcdef";
  for (int k = 0; k < 32; ++k) id += kHex[rd() & 15];
  return id;
}

bool ValidIdentifier(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

class SdlSystem : public System {
 public:
  explicit SdlSystem(SdlSystemConfig c) : c_(std::move(c)) {}

  void OpenURL(const std::string& url) override {
    if (c_.headless) {
      Log::Debug("open URL: " + url);
      return;
    }
    if (SDL_OpenURL(url.c_str()) != 0) Log::Warning("cannot open URL " + url + ": " + SDL_GetError());
  }

  // A random identifier made once and kept in the data folder, so that resetting the
  // settings keeps it and nothing is derived from hardware serials.
  std::string DeviceUniqueIdentifier() override {
    if (!id_.empty()) return id_;
    const std::string path = c_.data_dir + "/device-id";
    {
      std::ifstream in(path);
      std::string id;
      if (in >> id && ValidIdentifier(id)) return id_ = id;
    }
    id_ = NewIdentifier();
    std::error_code ec;
    std::filesystem::create_directories(c_.data_dir, ec);
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::trunc);
    out << id_ << "\n";
    out.close();
    if (!out || (std::filesystem::rename(tmp, path, ec), ec))
      Log::Warning("cannot keep the device identifier in " + path + "; it lasts for this run only");
    return id_;
  }

  bool LoadTextResource(const std::string& name, std::string* text) override {
    for (const char* ext : {"", ".txt"}) {
      std::ifstream in(ResourcePath(name) + ext, std::ios::binary);
      if (!in) continue;
      std::ostringstream ss;
      ss << in.rdbuf();
      *text = ss.str();
      return true;
    }
    return false;
  }

  Picture LoadImageResource(const std::string& name) override {
    if (!c_.textures) return {};
    for (const char* ext : {".png", ".jpg", ""}) {
      const std::string p = ResourcePath(name) + ext;
      if (!std::filesystem::is_regular_file(p)) continue;
      std::string err;
      if (Picture pic = c_.textures->LoadFile(p, &err)) return pic;
    }
    return {};
  }

  std::string NowGeneralDateTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return GeneralDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec);
  }

  bool IsAndroid() const override { return false; }

  bool PowerInfo(bool* has_level, int* percent) override {
    int pct = -1;
    const SDL_PowerState st = SDL_GetPowerInfo(nullptr, &pct);
    if (st == SDL_POWERSTATE_UNKNOWN || st == SDL_POWERSTATE_NO_BATTERY) return false;
    *has_level = pct >= 0;
    *percent = pct;
    return true;
  }

 private:
  // Resource names are looked up inside the resources folder only.
  std::string ResourcePath(const std::string& name) const {
    std::string safe;
    for (char ch : name) safe += (ch == '/' || ch == '\\') ? '_' : ch;
    if (safe == "." || safe == "..") safe = "_";
    return c_.content_dir + "/resources/" + safe;
  }

  SdlSystemConfig c_;
  std::string id_;
};

}  // namespace

std::string GeneralDateTime(int year, int month, int day, int hour, int minute, int second) {
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", month, day, year, h12, minute, second,
                hour < 12 ? "AM" : "PM");
  return buf;
}

std::unique_ptr<System> CreateSdlSystem(const SdlSystemConfig& config) {
  return std::make_unique<SdlSystem>(config);
}

}  // namespace platform

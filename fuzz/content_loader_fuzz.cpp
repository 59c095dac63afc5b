// The delivered-configuration loader on arbitrary bytes: the text up to the first NUL is
// veltrano.json, every further NUL-separated piece one --set override. A refusal is one
// line naming the file; an acceptance meets the rules the screens rely on.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/content_loader.h"
#include "platform/log.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

class FakeTexture : public platform::Texture {
 public:
  explicit FakeTexture(std::string name) : name_(std::move(name)) {}
  int Width() const override { return 4; }
  int Height() const override { return 4; }
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
};

// Files whose name ends in "x.png" fail to load, so both outcomes are reached.
class FakeTextures : public platform::Textures {
 public:
  platform::Picture LoadFile(const std::string& path, std::string* error) override {
    Require(++loads[path] == 1);  // shared files are decoded once
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, "x.png") == 0) {
      if (error) *error = "no such picture";
      return nullptr;
    }
    return std::make_shared<FakeTexture>(path);
  }
  platform::Picture LoadMemory(const std::string& name, const std::vector<std::uint8_t>&,
                               std::string*) override {
    return std::make_shared<FakeTexture>(name);
  }
  std::map<std::string, int> loads;
};

// Made for each input and removed after it: libFuzzer ends without running exit handlers.
const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    platform::Log::SetLevel(platform::LogLevel::Error);
    return std::filesystem::path("/dev/shm") /
           ("veltrano-content-fuzz-" + std::to_string(::getpid()));
  }();
  return dir;
}

struct Scratch {
  Scratch() { std::filesystem::create_directories(Dir()); }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(Dir(), ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t nul = bytes.find('\0', from);
    pieces.push_back(bytes.substr(from, nul - from));
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  const std::vector<std::string> overrides(pieces.begin() + 1, pieces.end());
  const Scratch scratch;
  {
    std::ofstream out(Dir() / "veltrano.json", std::ios::binary | std::ios::trunc);
    out << pieces[0];
    if (!out) return 0;
  }

  FakeTextures textures;
  host::DeliveredContent content;
  content.file = "untouched";
  std::string error;
  if (!host::LoadContent(Dir().string(), overrides, textures, &content, &error)) {
    const std::string file = (Dir() / "veltrano.json").string();
    Require(error.rfind(file + ": ", 0) == 0);
    Require(content.file == "untouched");
    Require(textures.loads.empty());  // pictures only once the whole file is good
    return 0;
  }
  const app::ControllerFields& s = content.state;
  const std::size_t emitters = s.CoilsName.size();
  Require(emitters >= 7 && s.CoilsImage.size() == emitters && s.DoualLayer.size() == emitters);
  Require(s.Title.size() == s.FreqfrencyDB.size() && !s.Title.empty());
  for (int id : {s.HAlcyonCoiID, s.ORBCoiID, s.SelectedCoilID})
    Require(id >= 0 && static_cast<std::size_t>(id) < emitters);
  for (int f : s.FreqfrencyDB) Require(f > 0);
  for (const platform::Picture& p : s.guilib)
    Require(!p || p->Name().size() < 5 || p->Name().compare(p->Name().size() - 5, 5, "x.png"));

  app::ControllerFields fresh;
  host::ApplyContent(content, fresh);
  Require(fresh.CoilsName == s.CoilsName && fresh.ContentServerBase == s.ContentServerBase);
  return 0;
}

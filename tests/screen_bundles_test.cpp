// The browser's picture bundles (host/web/screen_bundles.json) against what each screen
// draws and prefetches: a screen finds its pictures in the bundles it is expected to wait
// for, never in another screen's or in the rest, and each bundle carries only pictures its
// screens want, the first download only what the first screens draw.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "host/content_loader.h"
#include "platform/null/null_backends.h"
#include "veltrano_test_paths.h"

namespace {

using nlohmann::json;
using platform::Picture;

// Pictures named by their path in the content folder, as the bundles name them.
class PathTextures : public platform::Textures {
 public:
  explicit PathTextures(std::string dir) : prefix_(std::move(dir) + "/") {}
  Picture LoadFile(const std::string& path, std::string*) override {
    return std::make_shared<platform::NullTexture>(path.substr(prefix_.size()), 8, 8);
  }
  Picture LoadMemory(const std::string&, const std::vector<std::uint8_t>&, std::string*) override {
    return {};
  }
  void Prefetch(const Picture& p) override { wanted.insert(p->Name()); }

  std::set<std::string> wanted;

 private:
  std::string prefix_;
};

json ReadJson(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// A screen and the bundles whose pictures it draws or prefetches (one tap away).
struct Screen {
  const char* what;
  int menu, sub;
  bool menu_open;
  std::set<std::string> bundles;
};

TEST(ScreenBundles, EachScreenDrawsFromItsOwnBundlesAndEachBundleOnlyWhatItsScreensDraw) {
  const std::string dir = VELTRANO_SOURCE_DIR "/content";
  const json content = ReadJson(dir + "/veltrano.json");
  const json table = ReadJson(VELTRANO_SOURCE_DIR "/host/web/screen_bundles.json");

  // Each file's bundle as make_bundles.js gives it: the first bundle that names it.
  std::map<std::string, std::string> bundle_of, item_of;
  std::set<std::string> every_bundle;
  for (const json& b : table.at("bundles")) {
    const std::string name = b.at("name");
    every_bundle.insert(name);
    for (const auto& [list, items] : b.at("pictures").items()) {
      ASSERT_TRUE(content.contains(list) && content[list].is_array())
          << name << " names the list " << list << ", which the content lacks";
      const json& files = content[list];
      std::vector<int> ks;
      if (items == "all")
        for (int k = 0; k < static_cast<int>(files.size()); ++k) ks.push_back(k);
      else
        ks = items.get<std::vector<int>>();
      for (const int k : ks) {
        ASSERT_TRUE(k >= 0 && k < static_cast<int>(files.size()))
            << name << ": " << list << " " << k;
        bundle_of.try_emplace(files[k].get<std::string>(), name);
        item_of.try_emplace(files[k].get<std::string>(), list + " " + std::to_string(k));
      }
    }
  }

  PathTextures textures(dir);
  testing_support::FakeServices f;
  platform::Services services = f.With({.textures = &textures});
  host::DeliveredContent delivered;
  std::string err;
  ASSERT_TRUE(host::LoadContent(dir, {}, textures, &delivered, &err)) << err;

  const std::set<std::string> first{"start"};
  const std::set<std::string> emission{"start", "emission", "animations"};
  const auto with = [](std::set<std::string> s, std::initializer_list<const char*> more) {
    s.insert(more.begin(), more.end());
    return s;
  };
  const Screen screens[] = {
      {"the first run's promotion", -2, 0, false, first},
      {"the setup", -1, 0, false, first},
      {"home", 0, 0, false, first},
      {"the frequency library", 1, 0, false, emission},
      {"the sequence programmes", 1, 1, false, with(emission, {"programmes"})},
      {"the custom generator", 1, 2, false, with(emission, {"generator", "programmes"})},
      {"the emitter library", 1, 3, false, with(emission, {"emitters"})},
      {"the video list", 1, 4, false, {"start", "videos"}},
      {"the information screen", 1, 5, false, {"start", "information"}},
      {"the top menu", 1, 0, true, every_bundle},
      {"an emission from the library", 2, 0, false, emission},
      {"an emission from the generator", 2, 2, false, with(emission, {"generator", "programmes"})},
      {"a programme", 5, 1, false, with(emission, {"programmes"})},
  };
  std::map<std::string, std::set<std::string>> allowed_for;  // file -> bundles of its screens
  std::set<std::string> first_screens;                       // what the first download serves
  for (const Screen& screen : screens) {
    for (const std::string& b : screen.bundles)
      EXPECT_TRUE(every_bundle.count(b)) << "no bundle " << b;
    app::BaseScript c(services);
    host::ApplyContent(delivered, c);
    c.GUIMENUID = screen.menu;
    c.SUBGUIMENUID = screen.sub;
    c.MenuShow = screen.menu_open;
    textures.wanted.clear();
    // Every tone, emitter, interval, battery level and timer step.
    for (int k = 0; k <= 64; ++k) {
      c.ToneID = c.CoilID = c.SelectedCoilID = c.time_intervallID = c.battguilevel = k;
      c.guiprecentage = static_cast<float>(k);
      c.PrefetchNearbyPictures();
    }
    for (const std::string& file : textures.wanted) {
      const auto b = bundle_of.find(file);
      const std::string bundle = b == bundle_of.end() ? "rest" : b->second;
      EXPECT_TRUE(screen.bundles.count(bundle))
          << screen.what << " draws " << file << ", which comes in the bundle " << bundle;
      allowed_for[file].insert(screen.bundles.begin(), screen.bundles.end());
      if (screen.bundles == first) first_screens.insert(file);
    }
  }
  for (const auto& [file, bundle] : bundle_of) {
    if (bundle == "start")
      EXPECT_TRUE(first_screens.count(file))
          << "the first download carries " << item_of[file] << ", which no first screen draws";
    else
      EXPECT_TRUE(allowed_for[file].count(bundle))
          << "the bundle " << bundle << " carries " << item_of[file]
          << ", which none of its screens draws";
  }
}

}  // namespace

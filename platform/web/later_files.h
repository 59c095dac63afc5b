// The files the page fetches after the start, a bundle at a time (host/web/make_bundles.js
// wrote the index): every screen's pictures but the first screens', and the whole font. The
// picture bundles come one after another in the background once the first frame is drawn;
// one a frame draws or prefetches comes before the others. The font comes only when a text
// needs it. An arrived bundle's files are written where the package would have put them.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/texture.h"

namespace platform {

class LaterFiles : public PictureArrivals {
 public:
  // Reads the index; null when there is none (every file is in the package).
  static std::unique_ptr<LaterFiles> Open(const std::string& index_path);

  bool Coming(const std::string& path, int* w, int* h) override;
  bool Want(const std::string& path, bool now) override;

  // Once a frame: takes the bundles that arrived or failed and starts the next fetches; the
  // background ones only once `background`. The number of bundles that arrived.
  int Poll(bool background);
  // The path of the whole font, when it comes later; "" when not.
  const std::string& FontPath() const { return font_path_; }

 private:
  struct Bundle {
    std::string name, file;
    std::string list;  // path, offset and size of each file, one a line, for the page
    bool here = false, fetching = false, wanted = false;
    bool demand = false;  // fetched only when wanted, never in the background
    int failures = 0;
    double retry_at = 0;  // seconds on the page's clock
  };
  struct Entry {
    int bundle;
    int w, h;
    bool awaited;  // a frame drew it before it came
  };
  void Read(const nlohmann::json& doc, const std::string& dir);
  void Fetch(Bundle& b, int id);
  void Report() const;

  std::vector<Bundle> bundles_;
  std::unordered_map<std::string, Entry> entries_;
  std::string font_path_;
  int awaited_ = 0;  // drawn pictures found still on their way
  bool all_here_ = false;
};

}  // namespace platform

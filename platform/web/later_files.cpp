#include "platform/web/later_files.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/log.h"

namespace platform {

namespace {

// Fetches at once: one in the background, or two while a screen waits for one.
constexpr int kMostFetches = 2;
// A failed fetch is tried again after this, doubled at each failure up to the most.
constexpr double kRetrySeconds = 1;
constexpr double kMostRetrySeconds = 16;

// Fetches the bundle `file` (mapped to its hashed name by the page) and writes its pieces
// to their paths; `list` has a line per piece: path, offset, size, tab-separated. The
// result waits for WebTakeLater. The page's own fetch ends one that stops moving.
// clang-format off
EM_JS(void, WebFetchLater, (int id, const char* file, const char* list), {
  var name = UTF8ToString(file);
  var pieces = UTF8ToString(list).split('\n').filter(Boolean).map(function(l) { return l.split('\t'); });
  var state = Module.veltranoLater || (Module.veltranoLater = {results: []});
  var url = Module.locateFile ? Module.locateFile(name, "") : name;
  var whole = Module.veltranoFetchWhole ? Module.veltranoFetchWhole(name) : fetch(url).then(function(r) {
    if (!r.ok) throw new Error('HTTP ' + r.status);
    return r.arrayBuffer();
  });
  whole.then(function(buffer) {
    var bytes = new Uint8Array(buffer);
    pieces.forEach(function(p) {
      if (+p[1] + +p[2] > bytes.length) throw new Error('it is shorter than its index says');
    });
    pieces.forEach(function(p) {
      var dir = p[0].slice(0, p[0].lastIndexOf('/'));
      if (dir) FS.mkdirTree(dir);
      FS.writeFile(p[0], bytes.subarray(+p[1], +p[1] + +p[2]));
    });
    state.results.push({id: id, why: ""});
  }).catch(function(e) {
    state.results.push({id: id, why: String(e && e.message || e) || 'failed'});
  });
});
// clang-format on

// The next finished fetch: its id, or -1; `why` (malloc'd, or null) says why it failed.
// clang-format off
EM_JS(int, WebTakeLater, (char** why), {
  var state = Module.veltranoLater;
  HEAPU32[why >> 2] = 0;
  if (!state || !state.results.length) return -1;
  var r = state.results.shift();
  if (r.why) {
    var n = lengthBytesUTF8(r.why) + 1;
    var p = _malloc(n);
    stringToUTF8(r.why, p, n);
    HEAPU32[why >> 2] = p;
  }
  return r.id;
});
// clang-format on

// Every bundle fetched in the background is here: the page may let its worker keep the
// application now, which then takes them from the browser's cache instead of the network.
// clang-format off
EM_JS(void, WebLaterFilesHere, (), { if (Module.onLaterFilesHere) Module.onLaterFilesHere(); });
// clang-format on

// What the page's tests read: the bundles here, and the pictures a frame drew before
// their bundle came.
// clang-format off
EM_JS(void, WebReportLater, (const char* here, int awaited), {
  var s = Module.veltranoStats || (Module.veltranoStats = {});
  s.bundles = UTF8ToString(here).split(' ').filter(Boolean);
  s.awaitedPictures = awaited;
});
// clang-format on

double Now() {
  return emscripten_get_now() / 1000;
}

}  // namespace

std::unique_ptr<LaterFiles> LaterFiles::Open(const std::string& index_path) {
  std::ifstream in(index_path);
  if (!in) return nullptr;
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array()) {
    Log::Error("pictures: " + index_path + " is not a bundle index; later pictures never come");
    return nullptr;
  }
  const std::string dir = index_path.substr(0, index_path.find_last_of('/'));
  auto later = std::unique_ptr<LaterFiles>(new LaterFiles());
  try {
    later->Read(doc, dir);
  } catch (const nlohmann::json::exception& e) {
    Log::Error("pictures: " + index_path + " is not a bundle index (" + e.what() +
               "); later pictures never come");
    return nullptr;
  }
  later->Report();
  return later;
}

void LaterFiles::Read(const nlohmann::json& doc, const std::string& dir) {
  for (const auto& b : doc["bundles"]) {
    Bundle bundle;
    bundle.name = b.value("name", "");
    bundle.file = b["file"].is_string() ? b["file"].get<std::string>() : "";
    bundle.here = bundle.file.empty();  // in the package
    bundle.demand = b.value("demand", false);
    const int id = static_cast<int>(bundles_.size());
    for (const auto& f : b.value("files", nlohmann::json::array())) {
      if (!f.is_array() || f.size() < 5) continue;
      std::string path = f[0].get<std::string>();
      if (path.empty() || path[0] != '/') path = dir + "/" + path;
      bundle.list += path + "\t" + std::to_string(f[1].get<long>()) + "\t" +
                     std::to_string(f[2].get<long>()) + "\n";
      entries_[path] = {id, f[3].get<int>(), f[4].get<int>(), false};
    }
    bundles_.push_back(std::move(bundle));
  }
  if (doc.contains("font") && doc["font"].is_string()) font_path_ = doc["font"];
}

bool LaterFiles::Coming(const std::string& path, int* w, int* h) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return false;
  *w = it->second.w;
  *h = it->second.h;
  return true;
}

bool LaterFiles::Want(const std::string& path, bool now) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return true;
  Bundle& b = bundles_[static_cast<std::size_t>(it->second.bundle)];
  if (b.here) return true;
  b.wanted = true;
  if (now && !it->second.awaited) {
    it->second.awaited = true;
    ++awaited_;
    Report();
  }
  return false;
}

void LaterFiles::Fetch(Bundle& b, int id) {
  b.fetching = true;
  WebFetchLater(id, b.file.c_str(), b.list.c_str());
}

int LaterFiles::Poll(bool background) {
  int arrived = 0;
  for (;;) {
    char* why = nullptr;
    const int id = WebTakeLater(&why);
    if (id < 0) break;
    Bundle& b = bundles_[static_cast<std::size_t>(id)];
    b.fetching = false;
    if (!why) {
      b.here = true;
      ++arrived;
      Log::Debug("later files: " + b.name + " arrived");
      continue;
    }
    const double wait = std::min(kMostRetrySeconds, kRetrySeconds * (1 << std::min(b.failures, 8)));
    if (b.failures++ == 0)
      Log::Warning("later files: cannot fetch " + b.file + " (" + why + "); trying again every " +
                   std::to_string(static_cast<int>(wait)) + " s or more");
    b.retry_at = Now() + wait;
    std::free(why);
  }
  if (arrived) {
    Report();
    if (!all_here_ && std::all_of(bundles_.begin(), bundles_.end(),
                                  [](const Bundle& b) { return b.here || b.demand; })) {
      all_here_ = true;
      WebLaterFilesHere();
    }
  }

  int fetching = 0;
  for (const Bundle& b : bundles_) fetching += b.fetching ? 1 : 0;
  const double now = Now();
  const auto ready = [&](const Bundle& b) { return !b.here && !b.fetching && now >= b.retry_at; };
  for (std::size_t k = 0; k < bundles_.size() && fetching < kMostFetches; ++k) {
    if (bundles_[k].wanted && ready(bundles_[k])) {
      Fetch(bundles_[k], static_cast<int>(k));
      ++fetching;
    }
  }
  if (background && fetching == 0) {
    for (std::size_t k = 0; k < bundles_.size(); ++k) {
      if (!bundles_[k].demand && ready(bundles_[k])) {
        Fetch(bundles_[k], static_cast<int>(k));
        break;
      }
    }
  }
  return arrived;
}

void LaterFiles::Report() const {
  std::string here;
  for (const Bundle& b : bundles_)
    if (b.here) here += b.name + " ";
  WebReportLater(here.c_str(), awaited_);
}

}  // namespace platform

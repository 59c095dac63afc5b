/*
 * Turns the JSON configuration into one finished record and copies that record into controller
 * state. Load works in a fixed order: document with overrides, typed members, rule check, font
 * path, pictures. It fills a local record and hands it over last, so a failure leaves the caller's
 * alone. The listing call stops after the document stage.
 */
#include "host/content_loader.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "host/content_overrides.h"
#include "host/content_reader.h"
#include "host/content_rules.h"
#include "host/content_schema.h"
#include "platform/log.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using content::Reader;
using nlohmann::json;
using platform::GuiSkin;
using platform::Picture;

// Shared files are decoded once; a failed file keeps its slots empty so slot numbers hold.
void LoadPictures(const Reader& r, const fs::path& dir, platform::Textures& textures) {
  // Keyed by path, so a failed file is tried and counted once however many slots name it. If a.png
  // fails and the slots name a.png, b.png, a.png, the warning says 1 of 2.
  std::map<std::string, Picture> cache;
  std::size_t failed = 0;
  std::string first_name, first_reason;
  for (const auto& pending : r.pictures) {
    for (std::size_t i = 0; i < pending.names.size(); ++i) {
      const std::string path = (dir / pending.names[i]).string();
      auto [it, inserted] = cache.try_emplace(path);
      if (inserted) {
        std::string reason;
        it->second = textures.LoadFile(path, &reason);
        if (!it->second && failed++ == 0) {
          first_name = pending.names[i];
          first_reason = reason;
        }
      }
      (*pending.slots)[i] = it->second;
    }
  }
  if (failed == 0) return;
  std::string line =
      r.file + ": " + std::to_string(failed) + " of " + std::to_string(cache.size()) +
      " picture files could not be loaded, their slots stay empty (first: \"" + first_name + "\"";
  if (!first_reason.empty()) line += ": " + first_reason;
  platform::Log::Warning(line + ")");
}

// The delivered content, its pictures loaded with `textures` unless it is null.
bool Load(const std::string& dir, const std::vector<std::string>& overrides,
          platform::Textures* textures, DeliveredContent* out, std::string* error) {
  Reader r;
  auto fail = [&](const std::string& line) {
    if (error != nullptr) *error = line;
    return false;
  };
  json doc;
  if (!content::ReadDocument(r, dir, overrides, &doc)) return fail(r.error);

  DeliveredContent delivered;
  delivered.file = r.file;
  if (!content::ReadContent(r, doc, &delivered) || !content::CheckRules(r, delivered))
    return fail(r.error);

  // A relative font path is taken from the content directory: "content" and "a.ttf" give
  // "content/a.ttf". An empty name stays empty, since joining it would yield a directory path.
  GuiSkin& skin = delivered.state.customGuiStyle;
  if (!skin.font.empty() && fs::path(skin.font).is_relative()) {
    skin.font = (fs::path(dir) / skin.font).string();
  }
  // Must come before the move below, because the pending entries point at the picture vectors
  // inside `delivered`.
  if (textures) LoadPictures(r, dir, *textures);
  *out = std::move(delivered);
  return true;
}

}  // namespace

bool ListSettings(const std::string& dir, const std::vector<std::string>& overrides,
                  std::string* out, std::string* error) {
  Reader r;
  json doc;
  if (!content::ReadDocument(r, dir, overrides, &doc)) {
    if (error != nullptr) *error = r.error;
    return false;
  }
  out->clear();
  content::ListOverridable(doc, out);
  return true;
}

bool LoadContent(const std::string& dir, const std::vector<std::string>& overrides,
                 platform::Textures& textures, DeliveredContent* out, std::string* error) {
  return Load(dir, overrides, &textures, out, error);
}

// The null pointer makes Load skip the pictures; types and rules are still checked.
bool LoadContentWithoutPictures(const std::string& dir, const std::vector<std::string>& overrides,
                                DeliveredContent* out, std::string* error) {
  return Load(dir, overrides, nullptr, out, error);
}

void ApplyContent(const DeliveredContent& delivered, app::ControllerFields& state) {
  // Copies rather than moves, so the same record can be applied again after a scene reload.
  content::ForEachDelivered(
      [&](std::string_view, auto member) { state.*member = delivered.state.*member; });
}

}  // namespace host

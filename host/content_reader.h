// Reading veltrano.json: the text, its nesting limit, the version, the overrides, and every
// member of the schema checked for its type. Picture names are collected, not loaded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/content_loader.h"
#include "platform/texture.h"

namespace host::content {

// Collects the first failure as one line: file, field, rule.
struct Reader {
  std::string file;
  std::string error;
  // Slots to fill once the whole file is known to be good, with the names the file gives.
  struct PendingPictures {
    std::vector<platform::Picture>* slots;
    std::vector<std::string> names;
  };
  std::vector<PendingPictures> pictures;

  bool Fail(const std::string& field, const std::string& rule) {
    error = file + ": field \"" + field + "\": " + rule;
    return false;
  }
};

// The file DIR/veltrano.json as a document with the overrides applied; false with the
// one-line error in r.error.
bool ReadDocument(Reader& r, const std::string& dir, const std::vector<std::string>& overrides,
                  nlohmann::json* out);

// Every member the schema names, type-checked into *out; picture slots are sized and
// left empty, their names pending in r.pictures.
bool ReadContent(Reader& r, const nlohmann::json& doc, DeliveredContent* out);

// A value as an error line quotes it, cut short when long.
std::string Shown(const nlohmann::json& v);

}  // namespace host::content

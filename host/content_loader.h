// The delivered configuration (content/veltrano.json): reading, checking, overrides and
// pictures, and the hand-over into the controller's state record.
#pragma once

#include <string>
#include <vector>

#include "app/delivered_settings.h"
#include "platform/texture.h"

namespace host {

// Read once per process; a scene reload reuses it, so pictures are decoded only once.
struct DeliveredContent {
  std::string file;              // path of the json file
  app::ControllerFields state;   // every delivered field filled, the rest at initial values
  bool resetKeystashes = false;  // belongs to the separate reset component, not the record
};

// Reads DIR/veltrano.json, applies the overrides, checks it and loads its pictures with
// `textures`. An override is NAME=VALUE for a scalar: a top-level field ("boost"), a member
// of the skin ("customGuiStyle.label.alignment") or a list entry ("FreqfrencyStepLib.1").
// Pictures that cannot be loaded leave their slot empty and give one warning in total.
// On failure returns false, leaves *out untouched and sets *error to one line naming the
// file, the field and the rule broken.
bool LoadContent(const std::string& dir, const std::vector<std::string>& overrides,
                 platform::Textures& textures, DeliveredContent* out, std::string* error);

// The same for programs that show nothing (the command-line tool): no picture file is
// opened and every picture slot stays empty.
bool LoadContentWithoutPictures(const std::string& dir, const std::vector<std::string>& overrides,
                                DeliveredContent* out, std::string* error);

// One line per name that an override accepts, "NAME<TAB>TYPE<TAB>VALUE", the value as
// the file (after `overrides`) delivers it, in JSON form. False with *error as LoadContent.
bool ListSettings(const std::string& dir, const std::vector<std::string>& overrides,
                  std::string* out, std::string* error);

// Copies the delivered fields (the skin included) and the delivered settings into a freshly
// constructed controller; every other field keeps what the constructor set.
void ApplyContent(const DeliveredContent& content, app::ControllerFields& state);

}  // namespace host

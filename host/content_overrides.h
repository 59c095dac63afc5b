// NAME=VALUE overrides of single scalars of the delivered configuration, and the list of
// every name an override accepts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace host::content {

// Sets the scalar `text` names in `doc`, parsed as the schema's type for it. False with
// one line in *error naming `file`, the override and what is wrong with it.
bool ApplyOverride(const std::string& file, nlohmann::json& doc, const std::string& text,
                   std::string* error);

// One line per scalar the document holds where the schema has one:
// "NAME<TAB>TYPE<TAB>VALUE", the value in JSON form.
void ListOverridable(const nlohmann::json& doc, std::string* out);

}  // namespace host::content

/*
 * Sets or lists single scalars of the configuration document by dotted name. Both directions are
 * template walks over the schema's types with the JSON document followed alongside, so the schema
 * decides which names exist and what type a value has. Setting splits the text into name and
 * value, walks to the scalar, parses the value for its type and turns the walk's result into an
 * error line. Listing builds the same dotted names on its way down.
 */
#include "host/content_overrides.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/content_schema.h"
#include "platform/format.h"

namespace host::content {
namespace {

using nlohmann::json;

// Override values: the text of one scalar, parsed as the field's type.
template <class T>
bool ParseValue(const std::string& text, json* out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text != "true" && text != "false") return false;
    *out = text == "true";
  } else if constexpr (std::is_same_v<T, int>) {
    int n = 0;
    if (!platform::ParseWholeNumber(text, &n)) return false;
    *out = n;
  } else if constexpr (std::is_same_v<T, float>) {
    double d = 0;
    if (!platform::ParseNumber(text, &d)) return false;
    // Finiteness is tested after narrowing, because 1e39 fits a double but not the float the field
    // holds.
    if (!std::isfinite(static_cast<float>(d))) return false;
    *out = d;
  } else if constexpr (std::is_same_v<T, TextAnchor>) {
    // The anchor only proves that the name exists; the document keeps the text, which the reader
    // converts later like a name from the file.
    TextAnchor anchor;
    if (!AnchorNamed(text, &anchor)) return false;
    *out = text;
  } else {
    static_assert(std::is_same_v<T, std::string>);
    *out = text;
  }
  return true;
}

template <class T>
const char* ValueNoun() {
  if constexpr (std::is_same_v<T, TextAnchor>) {
    return "an alignment name";
  } else {
    return Scalar<T>::one;
  }
}

// Digits only, so "", "-1" and "+1" are refused before from_chars runs; from_chars then refuses a
// number too large for size_t.
bool ParseIndex(const std::string& text, std::size_t* out) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// kNotScalar means the path stopped at an object or a list. kUnknown covers a name outside the
// schema, a bad or too large index, and path parts left over after a scalar.
enum class Found { kSet, kUnknown, kNotScalar, kBadValue };

// Walks `path` through the shape of T and the document together. `node` is null where the
// document's own shape is wrong; the value is then dropped and the field check reports it.
template <class T>
Found SetOverride(std::span<const std::string> path, json* node, const std::string& value,
                  const char** noun) {
  if constexpr (kIsObject<T>) {
    if (path.empty()) return Found::kNotScalar;
    json* child = nullptr;
    if (node != nullptr && node->is_null()) *node = json::object();
    // operator[] adds a missing key as null, so an override can supply a field the file lacks, and
    // the null check above lets this work through nested objects too. The key is added even when
    // the name proves unknown, but ReadDocument then drops the whole document.
    if (node != nullptr && node->is_object()) child = &(*node)[path[0]];
    Found found = Found::kUnknown;
    // Each member is visited and only the one whose name matches recurses; without a match `found`
    // stays kUnknown.
    ForEachMember<T>([&](std::string_view name, auto member) {
      if (name == path[0])
        found = SetOverride<MemberType<decltype(member)>>(path.subspan(1), child, value, noun);
    });
    return found;
  } else if constexpr (kIsList<T>) {
    if (path.empty()) return Found::kNotScalar;
    std::size_t index = 0;
    if (!ParseIndex(path[0], &index)) return Found::kUnknown;
    json* child = nullptr;
    if (node != nullptr && node->is_array()) {
      // An override replaces entries but cannot lengthen a list: with four entries, index 3 is
      // accepted and index 4 is unknown.
      if (index >= node->size()) return Found::kUnknown;
      child = &(*node)[index];
    }
    return SetOverride<ElementOf<T>>(path.subspan(1), child, value, noun);
  } else {
    // A scalar has nothing beneath it, so "boost.x" is unknown although "boost" is a field.
    if (!path.empty()) return Found::kUnknown;
    json parsed;
    if (!ParseValue<T>(value, &parsed)) {
      *noun = ValueNoun<T>();
      return Found::kBadValue;
    }
    if (node != nullptr) *node = std::move(parsed);
    return Found::kSet;
  }
}

std::vector<std::string> SplitPath(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // Without a further dot, npos - start is larger than what is left and substr stops at the end
    // of the name. "customGuiStyle.label.alignment" gives three parts, and an empty name gives one
    // empty part, so the result is never empty.
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

template <class T>
const char* TypeName() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, int>)
    return "int";
  else if constexpr (std::is_same_v<T, float>)
    return "float";
  else if constexpr (std::is_same_v<T, TextAnchor>)
    return "alignment";
  else
    return "string";
}

// Walks the shape of T as SetOverride does, one line per scalar the document holds.
template <class T>
void ListNames(const std::string& path, const json& node, std::string* out) {
  if constexpr (kIsObject<T>) {
    if (!node.is_object()) return;
    ForEachMember<T>([&](std::string_view name, auto member) {
      // Members the document lacks are left out of the list, not reported; checking for them is
      // the reader's work.
      const auto it = node.find(name);
      if (it == node.end()) return;
      const std::string sub = path.empty() ? std::string(name) : path + "." + std::string(name);
      ListNames<MemberType<decltype(member)>>(sub, *it, out);
    });
  } else if constexpr (kIsList<T>) {
    if (!node.is_array()) return;
    for (std::size_t i = 0; i < node.size(); ++i)
      ListNames<ElementOf<T>>(path + "." + std::to_string(i), node[i], out);
  } else {
    *out += path + "\t" + TypeName<T>() + "\t" + node.dump() + "\n";
  }
}

}  // namespace

bool ApplyOverride(const std::string& file, json& doc, const std::string& text,
                   std::string* error) {
  const std::string head = file + ": override \"" + text + "\": ";
  // The first '=' divides the text, so the value may contain more of them: "a=b=c" sets a to
  // "b=c".
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    *error = head + "must have the form NAME=VALUE";
    return false;
  }
  const std::string name = text.substr(0, eq);
  const std::string value = text.substr(eq + 1);
  const std::vector<std::string> path = SplitPath(name);
  const std::string field = head + "field \"" + name + "\": ";
  const char* noun = "";
  switch (SetOverride<DeliveredContent>(path, &doc, value, &noun)) {
    case Found::kSet:
      return true;
    case Found::kUnknown:
      *error = field + "is not a known field";
      return false;
    case Found::kNotScalar:
      *error = field + "is not a scalar field";
      return false;
    case Found::kBadValue:
      *error = field + "value \"" + value + "\" is not " + noun;
      return false;
  }
  return false;
}

void ListOverridable(const json& doc, std::string* out) {
  ListNames<DeliveredContent>("", doc, out);
}

}  // namespace host::content

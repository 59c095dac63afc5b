/*
 * Reads the configuration text and turns it into typed fields, stopping at the first failure with
 * one line in the Reader. ReadDocument checks nesting, parses, checks the version and applies the
 * overrides; ReadContent then walks the schema over the result. Read picks a reader by the field's
 * C++ type and recurses through ReadObject, while the Get overloads test and convert single values
 * without composing messages. Picture names are queued in the Reader with pointers into the output
 * record, which must therefore stay in place until they are loaded.
 */
#include "host/content_reader.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "host/content_overrides.h"
#include "host/content_schema.h"

namespace host::content {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Color;
using platform::Picture;

std::string AnchorNames() {
  std::string names;
  for (const auto& [name, anchor] : kAnchors) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// No conversion from other types: 1 and "true" are both refused.
bool Get(const json& v, bool* out) {
  if (!v.is_boolean()) return false;
  *out = v.get<bool>();
  return true;
}

bool Get(const json& v, int* out) {
  // The unsigned case comes first because is_number_integer also holds for unsigned values, and
  // one above the int64 range would wrap if read as signed. 2147483647 passes and 2147483648 is
  // refused; 3.0 is a floating-point value and is refused too.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX)) return false;
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < INT_MIN || n > INT_MAX) return false;
  } else {
    return false;
  }
  *out = v.get<int>();
  return true;
}

bool Get(const json& v, float* out) {
  if (!v.is_number()) return false;
  // Integers are accepted here as well. The finite check is made after narrowing: 1e39 is a finite
  // double but becomes infinity as a float.
  const float f = static_cast<float>(v.get<double>());
  if (!std::isfinite(f)) return false;
  *out = f;
  return true;
}

bool Get(const json& v, std::string* out) {
  if (!v.is_string()) return false;
  *out = v.get<std::string>();
  return true;
}

bool Get(const json& v, TextAnchor* out) {
  // The string test must come first, since get_ref throws on a value of another type.
  return v.is_string() && AnchorNamed(v.get_ref<const std::string&>(), out);
}

bool Get(const json& v, Color* out) {
  if (!v.is_array() || v.size() != 4) return false;
  float parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    // Parts are fractions, so [1, 0.5, 0, 1] passes and [255, 0, 0, 1] fails at its first part.
    if (!Get(v[i], &parts[i]) || parts[i] < 0 || parts[i] > 1) return false;
  }
  *out = Color{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// Deeper nesting than any field needs is refused before the document is built.
constexpr int kMaxNesting = 64;

// The line of the first bracket nested deeper than `limit`, or 0 when none is.
std::size_t TooDeep(std::string_view text, int limit) {
  // Scans the raw text, so brackets inside strings must not count, and an escaped quote must not
  // end a string. With a limit of 2, "[[[" returns at the third bracket. Unbalanced brackets are
  // left for the parser to report.
  int depth = 0;
  std::size_t line = 1;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (c == '\n') ++line;
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return line;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

// Record fields and the settings beside them live in content.state, the reset switch
// beside it.
template <class T>
T& Access(DeliveredContent& c, T app::BaseScriptState::*m) {
  return c.state.*m;
}
template <class T>
T& Access(DeliveredContent& c, T app::DeliveredSettings::*m) {
  return c.state.*m;
}
// Serves nested objects and direct members of DeliveredContent; for pointers into the two state
// types, overload resolution prefers the more specialised versions above.
template <class Obj, class M>
auto& Access(Obj& o, M m) {
  return o.*m;
}

// Declared ahead because ReadObject and Read call each other.
template <class T>
bool Read(Reader& r, const std::string& path, const json& v, T* out);

template <class T>
bool ReadScalar(Reader& r, const std::string& path, const json& v, T* out) {
  if (Get(v, out)) return true;
  return r.Fail(path, std::string("must be ") + Scalar<T>::one + " (is " + Shown(v) + ")");
}

template <class E>
bool ReadList(Reader& r, const std::string& path, const json& v, std::vector<E>* out) {
  const std::string rule = std::string("must be a list of ") + Scalar<E>::many;
  if (!v.is_array()) return r.Fail(path, rule + " (is " + Shown(v) + ")");
  // Entries gather in a local list, so a bad one leaves *out unchanged. An empty list is accepted,
  // and the entry number in the error counts from 0.
  std::vector<E> items;
  for (std::size_t i = 0; i < v.size(); ++i) {
    E item{};
    if (!Get(v[i], &item)) {
      return r.Fail(path, rule + " (entry " + std::to_string(i) + " is " + Shown(v[i]) + ")");
    }
    items.push_back(item);
  }
  *out = std::move(items);
  return true;
}

template <class T>
bool ReadObject(Reader& r, const std::string& path, const json& v, T* out) {
  if (!v.is_object()) return r.Fail(path, "must be an object (is " + Shown(v) + ")");
  // The walk over the members is not cut short, so this flag turns the remaining calls into no-ops
  // and keeps the first error from being overwritten.
  bool ok = true;
  ForEachMember<T>([&](std::string_view name, auto member) {
    if (!ok) return;
    // Builds the dotted name used in errors: "label" under "customGuiStyle" becomes
    // "customGuiStyle.label", while a top-level name gets no leading dot.
    const std::string sub = path.empty() ? std::string(name) : path + "." + std::string(name);
    const auto it = v.find(name);
    ok = it == v.end() ? r.Fail(sub, "is missing") : Read(r, sub, *it, &Access(*out, member));
  });
  return ok;
}

template <class T>
bool Read(Reader& r, const std::string& path, const json& v, T* out) {
  // Branch order matters: picture lists must be caught before the general list branch, which also
  // excludes Color so that it reaches its own range check.
  if constexpr (kIsObject<T>) {
    return ReadObject(r, path, v, out);
  } else if constexpr (std::is_same_v<T, std::vector<Picture>>) {
    // Names now, pictures once the whole file is known to be good.
    std::vector<std::string> names;
    if (!ReadList(r, path, v, &names)) return false;
    // Sized now, so that LoadPictures can write slot i for name i.
    out->assign(names.size(), nullptr);
    r.pictures.push_back({out, std::move(names)});
    return true;
  } else if constexpr (kIsList<T> && !std::is_same_v<T, Color>) {
    return ReadList(r, path, v, out);
  } else if constexpr (std::is_same_v<T, TextAnchor>) {
    if (Get(v, out)) return true;
    return r.Fail(path, "must be one of " + AnchorNames() + " (is " + Shown(v) + ")");
  } else if constexpr (std::is_same_v<T, Color>) {
    if (Get(v, out)) return true;
    return r.Fail(path,
                  "must be a colour [r, g, b, a] with each part from 0 to 1 (is " + Shown(v) + ")");
  } else {
    return ReadScalar(r, path, v, out);
  }
}

bool ReadText(const std::string& file, std::string* text, std::string* why) {
  std::error_code ec;
  // The error-code form does not throw; a directory is refused here like a missing file.
  if (!fs::is_regular_file(file, ec)) {
    *why = "cannot be read (no such file)";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Catches a file that exists but could not be opened. An empty file gets through and is reported
  // by the parser.
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  *text = buffer.str();
  return true;
}

}  // namespace

std::string Shown(const json& v) {
  // At most this many characters of the value.
  constexpr std::size_t kShownMax = 200;
  std::string text = v.dump();
  if (text.size() > kShownMax) {
    // Cut at a character boundary, not inside a UTF-8 sequence.
    std::size_t cut = kShownMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // If a two-byte character occupies bytes 199 and 200, the cut moves back to 199 and drops it
    // whole.
    text.resize(cut);
    text += "...";
  }
  return text;
}

bool ReadDocument(Reader& r, const std::string& dir, const std::vector<std::string>& overrides,
                  json* out) {
  r.file = (fs::path(dir) / "veltrano.json").string();
  std::string text, why;
  if (!ReadText(r.file, &text, &why)) {
    r.error = r.file + ": " + why;
    return false;
  }
  // Runs before the parse, so that excessive nesting never reaches the parser.
  if (const std::size_t line = TooDeep(text, kMaxNesting)) {
    r.error = r.file + ": is nested deeper than " + std::to_string(kMaxNesting) + " levels (line " +
              std::to_string(line) + ")";
    return false;
  }
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {  // a number out of range is no parse_error
    // Drop the library's "[json.exception.parse_error.N] " tag; keep line and column.
    std::string detail = e.what();
    const std::size_t tag_end = detail.find("] ");
    if (tag_end != std::string::npos) detail.erase(0, tag_end + 2);
    r.error = r.file + ": is not valid JSON (" + detail + ")";
    return false;
  }
  // Without this test, a top-level array would be reported as lacking a version, since find
  // returns end() on anything but an object.
  if (!doc.is_object()) {
    r.error = r.file + ": must hold a JSON object at the top level";
    return false;
  }

  const auto version = doc.find("version");
  if (version == doc.end()) return r.Fail("version", "is missing");
  // Tested before the overrides are applied, so the file's own version decides. A floating-point
  // value is refused even when it is equal.
  if (!version->is_number_integer() || version->get<std::int64_t>() != kVersion)
    return r.Fail("version",
                  "must be " + std::to_string(kVersion) + " (is " + Shown(*version) + ")");

  // Applied in the order given, each to the result of the one before; the first bad one ends the
  // read with *out untouched.
  for (const std::string& o : overrides) {
    if (!ApplyOverride(r.file, doc, o, &r.error)) return false;
  }
  *out = std::move(doc);
  return true;
}

bool ReadContent(Reader& r, const json& doc, DeliveredContent* out) {
  // The empty path marks the top level. A failure can leave *out partly filled, which is why Load
  // passes a local record.
  return Read(r, "", doc, out);
}

}  // namespace host::content

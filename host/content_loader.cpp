#include "host/content_loader.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/format.h"
#include "platform/log.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Color;
using platform::GuiSkin;
using platform::GuiStyle;
using platform::Picture;
using platform::TextAnchor;
using State = app::BaseScriptState;

constexpr int kVersion = 1;
constexpr std::size_t kActivityMarks = 7;
constexpr std::size_t kMinGuiPictures = 30;
constexpr std::size_t kMinMenuPictures = 38;
constexpr std::size_t kMinSteps = 4;

// Every delivered field of the record, in the order of the record's groups; the same list
// drives reading, overrides and the hand-over, so a field cannot be missed by one of them.
template <class F>
void ForEachDelivered(F&& f) {
  f("ResetKeystashOnStart", &State::ResetKeystashOnStart);
  f("resetKeystashEnabledFromInfoMenu", &State::resetKeystashEnabledFromInfoMenu);
  f("EnableOnlineFunctions", &State::EnableOnlineFunctions);
  f("InternetIsAvaiable", &State::InternetIsAvaiable);
  f("AndroidDebugTextEnabled", &State::AndroidDebugTextEnabled);
  f("DisableAnimationMode", &State::DisableAnimationMode);
  f("DebugTimeScale", &State::DebugTimeScale);
  f("Title", &State::Title);
  f("FreqfrencyDB", &State::FreqfrencyDB);
  f("Description", &State::Description);
  f("CoverImageDB", &State::CoverImageDB);
  f("boost", &State::boost);
  f("DirectWaveMode", &State::DirectWaveMode);
  f("FreqfrencyStepLib", &State::FreqfrencyStepLib);
  f("guilib", &State::guilib);
  f("customGuiStyle", &State::customGuiStyle);
  f("guilib2", &State::guilib2);
  f("menu_items", &State::menu_items);
  f("eemmarr", &State::eemmarr);
  f("SelectedCoilID", &State::SelectedCoilID);
  f("CoilsName", &State::CoilsName);
  f("CoilsImage", &State::CoilsImage);
  f("CoilsDetailImage", &State::CoilsDetailImage);
  f("CoilsDetailTextImage", &State::CoilsDetailTextImage);
  f("DoualLayer", &State::DoualLayer);
  f("EnableAnimationOnHalcyon", &State::EnableAnimationOnHalcyon);
  f("HAlcyonCoiID", &State::HAlcyonCoiID);
  f("HalcyonAnimFrames", &State::HalcyonAnimFrames);
  f("EnableAnimationOnOrb", &State::EnableAnimationOnOrb);
  f("ORBCoiID", &State::ORBCoiID);
  f("ORBAnimFrames", &State::ORBAnimFrames);
  f("GUICFreqfrency", &State::GUICFreqfrency);
  f("solefiggo9", &State::solefiggo9);
  f("solefiggo12", &State::solefiggo12);
  f("Chackraballancing", &State::Chackraballancing);
  f("SequenzeInterwallGUI", &State::SequenzeInterwallGUI);
  f("Timer_GUI_DB", &State::Timer_GUI_DB);
  f("battIndicator", &State::battIndicator);
  f("TypeIcon", &State::TypeIcon);
  f("ContentServerBase", &State::ContentServerBase);
  f("MakerWebPage", &State::MakerWebPage);
  f("ExperienceMailAddress", &State::ExperienceMailAddress);
}

// The members of each object in the file. Font sizes are absent: the program computes them.
template <class T, class F>
void ForEachMember(F&& f) {
  if constexpr (std::is_same_v<T, DeliveredContent>) {
    ForEachDelivered(f);
    f("resetKeystashes", &DeliveredContent::resetKeystashes);
  } else if constexpr (std::is_same_v<T, GuiSkin>) {
    f("font", &GuiSkin::font);
    f("font_own_size", &GuiSkin::font_own_size);
    f("background", &GuiSkin::background);
    f("label", &GuiSkin::label);
    f("button", &GuiSkin::button);
    f("text_field", &GuiSkin::text_field);
    f("text_area", &GuiSkin::text_area);
  } else {
    static_assert(std::is_same_v<T, GuiStyle>);
    f("alignment", &GuiStyle::alignment);
    f("word_wrap", &GuiStyle::word_wrap);
    f("text_color", &GuiStyle::text_color);
  }
}

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using type = T;
};
template <class M>
using MemberType = typename MemberOf<M>::type;

// Record fields live in content.state, the reset switch beside it.
template <class T>
T& Access(DeliveredContent& c, T State::*m) {
  return c.state.*m;
}
template <class Obj, class M>
auto& Access(Obj& o, M m) {
  return o.*m;
}

template <class T>
constexpr bool kIsObject = std::is_same_v<T, DeliveredContent> || std::is_same_v<T, GuiSkin> ||
                           std::is_same_v<T, GuiStyle>;

// Lists as the file writes them: pictures by file name, a colour as [r, g, b, a].
template <class T>
struct ListOf : std::false_type {};
template <class E>
struct ListOf<std::vector<E>> : std::true_type {
  using element = E;
};
template <>
struct ListOf<std::vector<Picture>> : std::true_type {
  using element = std::string;
};
template <>
struct ListOf<Color> : std::true_type {
  using element = float;
};
template <class T>
constexpr bool kIsList = ListOf<T>::value;
template <class T>
using ElementOf = typename ListOf<T>::element;

template <class T>
struct Scalar;
template <>
struct Scalar<bool> {
  static constexpr const char* one = "true or false";
  static constexpr const char* many = "true/false values";
};
template <>
struct Scalar<int> {
  static constexpr const char* one = "an int";
  static constexpr const char* many = "ints";
};
template <>
struct Scalar<float> {
  static constexpr const char* one = "a number";
  static constexpr const char* many = "numbers";
};
template <>
struct Scalar<std::string> {
  static constexpr const char* one = "a string";
  static constexpr const char* many = "strings";
};

constexpr std::array<std::pair<std::string_view, TextAnchor>, 9> kAnchors = {{
    {"UpperLeft", TextAnchor::UpperLeft},
    {"UpperCenter", TextAnchor::UpperCenter},
    {"UpperRight", TextAnchor::UpperRight},
    {"MiddleLeft", TextAnchor::MiddleLeft},
    {"MiddleCenter", TextAnchor::MiddleCenter},
    {"MiddleRight", TextAnchor::MiddleRight},
    {"LowerLeft", TextAnchor::LowerLeft},
    {"LowerCenter", TextAnchor::LowerCenter},
    {"LowerRight", TextAnchor::LowerRight},
}};

std::string AnchorNames() {
  std::string names;
  for (const auto& [name, anchor] : kAnchors) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

bool Get(const json& v, bool* out) {
  if (!v.is_boolean()) return false;
  *out = v.get<bool>();
  return true;
}

bool Get(const json& v, int* out) {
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
  if (!v.is_string()) return false;
  for (const auto& [name, anchor] : kAnchors) {
    if (v.get_ref<const std::string&>() == name) {
      *out = anchor;
      return true;
    }
  }
  return false;
}

bool Get(const json& v, Color* out) {
  if (!v.is_array() || v.size() != 4) return false;
  float parts[4];
  for (std::size_t i = 0; i < 4; ++i) {
    if (!Get(v[i], &parts[i]) || parts[i] < 0 || parts[i] > 1) return false;
  }
  *out = Color{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// A value as an error line quotes it: at most this many characters of it.
constexpr std::size_t kShownMax = 200;
// Deeper nesting than any field needs is refused before the document is built.
constexpr int kMaxNesting = 64;

std::string Shown(const json& v) {
  std::string text = v.dump();
  if (text.size() > kShownMax) {
    // Cut at a character boundary, not inside a UTF-8 sequence.
    std::size_t cut = kShownMax;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  return text;
}

// The line of the first bracket nested deeper than `limit`, or 0 when none is.
std::size_t TooDeep(std::string_view text, int limit) {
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

// Collects the first failure as one line: file, field, rule.
struct Reader {
  std::string file;
  std::string error;
  struct PendingPictures {
    std::vector<Picture>* slots;
    std::vector<std::string> names;
  };
  std::vector<PendingPictures> pictures;

  bool Fail(const std::string& field, const std::string& rule) {
    error = file + ": field \"" + field + "\": " + rule;
    return false;
  }
};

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
  bool ok = true;
  ForEachMember<T>([&](std::string_view name, auto member) {
    if (!ok) return;
    const std::string sub = path.empty() ? std::string(name) : path + "." + std::string(name);
    const auto it = v.find(name);
    ok = it == v.end() ? r.Fail(sub, "is missing") : Read(r, sub, *it, &Access(*out, member));
  });
  return ok;
}

template <class T>
bool Read(Reader& r, const std::string& path, const json& v, T* out) {
  if constexpr (kIsObject<T>) {
    return ReadObject(r, path, v, out);
  } else if constexpr (std::is_same_v<T, std::vector<Picture>>) {
    // Names now, pictures once the whole file is known to be good.
    std::vector<std::string> names;
    if (!ReadList(r, path, v, &names)) return false;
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

// Override values: the text of one scalar, parsed as the field's type.
template <class T>
bool ParseValue(const std::string& text, json* out) {
  if constexpr (std::is_same_v<T, bool>) {
    if (text != "true" && text != "false") return false;
    *out = text == "true";
  } else if constexpr (std::is_same_v<T, int>) {
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    *out = n;
  } else if constexpr (std::is_same_v<T, float>) {
    double d = 0;
    if (!platform::ParseNumber(text, &d)) return false;
    if (!std::isfinite(static_cast<float>(d))) return false;
    *out = d;
  } else if constexpr (std::is_same_v<T, TextAnchor>) {
    TextAnchor anchor;
    if (!Get(json(text), &anchor)) return false;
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

bool ParseIndex(const std::string& text, std::size_t* out) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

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
    if (node != nullptr && node->is_object()) child = &(*node)[path[0]];
    Found found = Found::kUnknown;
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
      if (index >= node->size()) return Found::kUnknown;
      child = &(*node)[index];
    }
    return SetOverride<ElementOf<T>>(path.subspan(1), child, value, noun);
  } else {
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
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

bool ApplyOverride(Reader& r, json& doc, const std::string& text) {
  const std::string head = r.file + ": override \"" + text + "\": ";
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    r.error = head + "must have the form NAME=VALUE";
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
      r.error = field + "is not a known field";
      return false;
    case Found::kNotScalar:
      r.error = field + "is not a scalar field";
      return false;
    case Found::kBadValue:
      r.error = field + "value \"" + value + "\" is not " + noun;
      return false;
  }
  return false;
}

struct Sized {
  const char* name;
  std::size_t size;
};

// The first list sets the length the others must share.
bool CheckCommonLength(Reader& r, std::initializer_list<Sized> lists, const std::string& per) {
  const Sized& first = *lists.begin();
  for (const Sized& list : lists) {
    if (list.size != first.size) {
      return r.Fail(list.name, "must have one entry per " + per + ", as many as \"" + first.name +
                                   "\" (has " + std::to_string(list.size) + ", \"" + first.name +
                                   "\" has " + std::to_string(first.size) + ")");
    }
  }
  if (first.size == 0) return r.Fail(first.name, "must list at least one " + per);
  return true;
}

bool CheckEmitterIndex(Reader& r, const char* name, int value, std::size_t emitters) {
  if (value >= 0 && static_cast<std::size_t>(value) < emitters) return true;
  return r.Fail(name, "must be an emitter index from 0 to " + std::to_string(emitters - 1) +
                          " (is " + std::to_string(value) + ")");
}

bool CheckAtLeast(Reader& r, const char* name, std::size_t size, std::size_t min) {
  if (size >= min) return true;
  return r.Fail(name, "must have at least " + std::to_string(min) + " entries (has " +
                          std::to_string(size) + ")");
}

bool CheckPositive(Reader& r, const char* name, const std::vector<int>& frequencies) {
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    if (frequencies[i] <= 0) {
      return r.Fail(name, "entry " + std::to_string(i) + " must be a positive frequency (is " +
                              std::to_string(frequencies[i]) + ")");
    }
  }
  return true;
}

bool CheckRules(Reader& r, const DeliveredContent& c) {
  const State& s = c.state;
  if (!CheckCommonLength(r,
                         {{"Title", s.Title.size()},
                          {"FreqfrencyDB", s.FreqfrencyDB.size()},
                          {"Description", s.Description.size()},
                          {"CoverImageDB", s.CoverImageDB.size()}},
                         "tone")) {
    return false;
  }
  if (!CheckCommonLength(r,
                         {{"CoilsName", s.CoilsName.size()},
                          {"CoilsImage", s.CoilsImage.size()},
                          {"CoilsDetailImage", s.CoilsDetailImage.size()},
                          {"CoilsDetailTextImage", s.CoilsDetailTextImage.size()},
                          {"DoualLayer", s.DoualLayer.size()}},
                         "emitter")) {
    return false;
  }
  const std::size_t emitters = s.CoilsName.size();
  // The emitter library opens on model 6.
  if (!CheckAtLeast(r, "CoilsName", emitters, 7)) return false;
  if (!CheckEmitterIndex(r, "HAlcyonCoiID", s.HAlcyonCoiID, emitters) ||
      !CheckEmitterIndex(r, "ORBCoiID", s.ORBCoiID, emitters) ||
      !CheckEmitterIndex(r, "SelectedCoilID", s.SelectedCoilID, emitters)) {
    return false;
  }
  if (s.eemmarr.size() != kActivityMarks) {
    return r.Fail("eemmarr", "must have exactly " + std::to_string(kActivityMarks) +
                                 " entries (has " + std::to_string(s.eemmarr.size()) + ")");
  }
  return CheckAtLeast(r, "guilib", s.guilib.size(), kMinGuiPictures) &&
         CheckAtLeast(r, "menu_items", s.menu_items.size(), kMinMenuPictures) &&
         CheckAtLeast(r, "FreqfrencyStepLib", s.FreqfrencyStepLib.size(), kMinSteps) &&
         CheckPositive(r, "FreqfrencyDB", s.FreqfrencyDB) &&
         CheckPositive(r, "solefiggo9", s.solefiggo9) &&
         CheckPositive(r, "solefiggo12", s.solefiggo12) &&
         CheckPositive(r, "Chackraballancing", s.Chackraballancing);
}

// Shared files are decoded once; a failed file keeps its slots empty so slot numbers hold.
void LoadPictures(const Reader& r, const fs::path& dir, platform::Textures& textures) {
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

bool ReadText(const std::string& file, std::string* text, std::string* why) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    *why = "cannot be read (no such file)";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  *text = buffer.str();
  return true;
}

// The file as a document with the overrides applied; false with the one-line error.
bool ReadDocument(Reader& r, const std::string& dir, const std::vector<std::string>& overrides,
                  json* out) {
  r.file = (fs::path(dir) / "veltrano.json").string();
  std::string text, why;
  if (!ReadText(r.file, &text, &why)) {
    r.error = r.file + ": " + why;
    return false;
  }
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
  if (!doc.is_object()) {
    r.error = r.file + ": must hold a JSON object at the top level";
    return false;
  }

  const auto version = doc.find("version");
  if (version == doc.end()) return r.Fail("version", "is missing");
  if (!version->is_number_integer() || version->get<std::int64_t>() != kVersion)
    return r.Fail("version",
                  "must be " + std::to_string(kVersion) + " (is " + Shown(*version) + ")");

  for (const std::string& o : overrides) {
    if (!ApplyOverride(r, doc, o)) return false;
  }
  *out = std::move(doc);
  return true;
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

// The delivered content, its pictures loaded with `textures` unless it is null.
bool Load(const std::string& dir, const std::vector<std::string>& overrides,
          platform::Textures* textures, DeliveredContent* out, std::string* error) {
  Reader r;
  auto fail = [&](const std::string& line) {
    if (error != nullptr) *error = line;
    return false;
  };
  json doc;
  if (!ReadDocument(r, dir, overrides, &doc)) return fail(r.error);

  DeliveredContent content;
  content.file = r.file;
  if (!Read(r, "", doc, &content) || !CheckRules(r, content)) return fail(r.error);

  GuiSkin& skin = content.state.customGuiStyle;
  if (!skin.font.empty() && fs::path(skin.font).is_relative()) {
    skin.font = (fs::path(dir) / skin.font).string();
  }
  if (textures) LoadPictures(r, dir, *textures);
  *out = std::move(content);
  return true;
}

}  // namespace

bool ListSettings(const std::string& dir, const std::vector<std::string>& overrides,
                  std::string* out, std::string* error) {
  Reader r;
  json doc;
  if (!ReadDocument(r, dir, overrides, &doc)) {
    if (error != nullptr) *error = r.error;
    return false;
  }
  out->clear();
  ListNames<DeliveredContent>("", doc, out);
  return true;
}

bool LoadContent(const std::string& dir, const std::vector<std::string>& overrides,
                 platform::Textures& textures, DeliveredContent* out, std::string* error) {
  return Load(dir, overrides, &textures, out, error);
}

bool LoadContentWithoutPictures(const std::string& dir, const std::vector<std::string>& overrides,
                                DeliveredContent* out, std::string* error) {
  return Load(dir, overrides, nullptr, out, error);
}

void ApplyContent(const DeliveredContent& content, app::BaseScriptState& state) {
  ForEachDelivered([&](std::string_view, auto member) { state.*member = content.state.*member; });
}

}  // namespace host

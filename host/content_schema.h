// The shape of the delivered configuration (content/veltrano.json), declared once: every
// delivered field of the record, the members of the skin, the alignment names and the
// picture tables. The reader, the overrides, the hand-over into the record, the picture
// generator and the tests all walk these lists, so a field cannot be missed by one of them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/delivered_settings.h"
#include "host/content_loader.h"
#include "platform/gui.h"
#include "platform/texture.h"

namespace host::content {

using State = app::ControllerFields;

constexpr int kVersion = 1;

// Every delivered field of the record, in the order of the record's groups, then the
// settings beside it.
template <class F>
constexpr void ForEachDelivered(F&& f) {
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
  f("UsageReports", &State::UsageReports);
}

// The members of each object in the file. Font sizes are absent: the program computes them.
template <class T, class F>
constexpr void ForEachMember(F&& f) {
  if constexpr (std::is_same_v<T, DeliveredContent>) {
    ForEachDelivered(f);
    f("resetKeystashes", &DeliveredContent::resetKeystashes);
  } else if constexpr (std::is_same_v<T, platform::GuiSkin>) {
    f("font", &platform::GuiSkin::font);
    f("font_own_size", &platform::GuiSkin::font_own_size);
    f("background", &platform::GuiSkin::background);
    f("label", &platform::GuiSkin::label);
    f("button", &platform::GuiSkin::button);
    f("text_field", &platform::GuiSkin::text_field);
    f("text_area", &platform::GuiSkin::text_area);
  } else {
    static_assert(std::is_same_v<T, platform::GuiStyle>);
    f("alignment", &platform::GuiStyle::alignment);
    f("word_wrap", &platform::GuiStyle::word_wrap);
    f("text_color", &platform::GuiStyle::text_color);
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

template <class T>
constexpr bool kIsObject =
    std::is_same_v<T, DeliveredContent> || std::is_same_v<T, platform::GuiSkin> ||
    std::is_same_v<T, platform::GuiStyle>;

// Lists as the file writes them: pictures by file name, a colour as [r, g, b, a].
template <class T>
struct ListOf : std::false_type {};
template <class E>
struct ListOf<std::vector<E>> : std::true_type {
  using element = E;
};
template <>
struct ListOf<std::vector<platform::Picture>> : std::true_type {
  using element = std::string;
};
template <>
struct ListOf<platform::Color> : std::true_type {
  using element = float;
};
template <class T>
constexpr bool kIsList = ListOf<T>::value;
template <class T>
using ElementOf = typename ListOf<T>::element;

// How an error line names a scalar type.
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

using platform::TextAnchor;
inline constexpr std::array<std::pair<std::string_view, TextAnchor>, 9> kAnchors = {{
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

constexpr bool AnchorNamed(std::string_view name, TextAnchor* out) {
  for (const auto& [anchor_name, anchor] : kAnchors) {
    if (name == anchor_name) {
      *out = anchor;
      return true;
    }
  }
  return false;
}

template <class M>
constexpr bool kIsPictureTable = std::is_same_v<MemberType<M>, std::vector<platform::Picture>>;

constexpr std::size_t CountPictureTables() {
  std::size_t n = 0;
  ForEachDelivered([&](const char*, auto member) {
    if constexpr (kIsPictureTable<decltype(member)>) ++n;
  });
  return n;
}

// The delivered fields that list pictures by file name, in the record's order.
inline constexpr auto kPictureTables = [] {
  std::array<const char*, CountPictureTables()> names{};
  std::size_t i = 0;
  ForEachDelivered([&](const char* name, auto member) {
    if constexpr (kIsPictureTable<decltype(member)>) names[i++] = name;
  });
  return names;
}();

}  // namespace host::content

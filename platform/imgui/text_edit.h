// Caret steps over UTF-8 text and the cleaning of typed text, shared by the GUI core's
// text wrapping and its text editing (text_edit.cpp). Internal to platform/imgui.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::imgui {

std::size_t SnapBack(std::string_view s, std::size_t pos);  // the boundary at or before pos
std::size_t PrevBoundary(std::string_view s, std::size_t pos);
std::size_t NextBoundary(std::string_view s, std::size_t pos);
// Typed or pasted text made safe to insert: stray bytes and control characters dropped,
// line breaks kept for a text area and turned into spaces for a field.
std::string CleanInput(std::string_view in, bool multiline);
std::string Truncated(const std::string& s, int max_length);  // to max_length code points

}  // namespace platform::imgui

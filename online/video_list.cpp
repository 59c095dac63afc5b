// The video and information list: the links database as wide rows that scroll with
// vertical swipes and slide out to the left outside the visible band.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/base_script.h"
#include "online/links_database_parser.h"
#include "online/links_rows.h"
#include "platform/log.h"

namespace app {

using platform::ScaleMode;

namespace {

// Rows beyond the visible ones that go on sliding, so that none jumps at the screen's edge.
constexpr int kRowsMovedBeyond = 8;

// As much of `text` as a label of `rect` could show at the smallest text size: a line is
// at least 6 pixels high and a character at least one wide. Cut between characters.
std::string ShowablePart(const std::string& text, const Rect& rect) {
  const auto most = static_cast<std::size_t>(std::max(1.0f, std::ceil(rect.width)) *
                                             std::max(1.0f, std::ceil(rect.height / 6)));
  if (text.size() <= most) return text;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

void BaseScript::ResetVideoListPositions() {
  if (thumbailsXPosition.size() < PreviewThumbails.size())
    thumbailsXPosition.assign(PreviewThumbails.size(), 0);
  CurrentYOffsetTarget = 0;
  for (float& position : thumbailsXPosition) position = static_cast<float>(-W());
}

void BaseScript::Video_list() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;
  const int n = static_cast<int>(PreviewThumbails.size());

  gui.SetDepth(0);
  gui.DrawTexture({0, 0, sw, sh}, ItemAt(menu_items, 0), ScaleMode::StretchToFill);

  CurrentYOffset = Lerp(CurrentYOffset, CurrentYOffsetTarget, dt() * 3);
  MaxYOffset = sh - 0.3f * sh * static_cast<float>(n);
  if (Y_Velocity > 50) CurrentYOffsetTarget = CurrentYOffset - 0.07f * sh;
  if (Y_Velocity < -50) CurrentYOffsetTarget = CurrentYOffset + 0.07f * sh;
  // The wheel turned toward the user shows later rows, as a finger moving up does.
  // Once per frame: this runs on every GUI event.
  if (s_.gui.CurrentEventType() == platform::GuiEventType::Layout)
    CurrentYOffsetTarget -= 0.07f * sh * s_.input.WheelSteps();
  if (CurrentYOffsetTarget > 0) CurrentYOffsetTarget = 0;
  if (CurrentYOffsetTarget < MaxYOffset) CurrentYOffsetTarget = MaxYOffset;

  if (InternetIsAvaiable) {
    // A download that finished while the list is open brings rows that start slid out.
    if (thumbailsXPosition.size() < PreviewThumbails.size())
      thumbailsXPosition.resize(PreviewThumbails.size(), -sw);
    const float h = 0.18f * sh;
    // Only the rows near the screen move and draw, however long the list: a row further
    // away is out of the band, so it comes back slid out.
    int from = 0, to = -1;
    VisibleListRows(&from, &to);
    const int move_from = std::max(0, from - kRowsMovedBeyond);
    const int move_to = std::min(n - 1, to + kRowsMovedBeyond);
    LinksRows& rows = Rows();
    for (int k = move_from; k <= move_to; ++k)
      if (k < rows.list_rows_from || k > rows.list_rows_to)
        thumbailsXPosition[static_cast<std::size_t>(k)] = -1.2f * sw;
    rows.list_rows_from = move_from;
    rows.list_rows_to = move_to;
    for (int k = move_from; k <= move_to; ++k) {
      const float top = CurrentYOffset + 0.1f * sh + 0.23f * sh * static_cast<float>(k);
      float& left = thumbailsXPosition[static_cast<std::size_t>(k)];
      left =
          (top < 0 || top > 0.8f * sh) ? Lerp(left, -1.2f * sw, dt() * 5) : Lerp(left, 0, dt() * 4);
      if (k < from || k > to) continue;

      const Rect row{left + 0.01f * sw, top, 0.98f * sw, h};
      gui.DrawTexture({row.x, top + 0.2f * h, row.width, h},
                      PreviewThumbails[static_cast<std::size_t>(k)], ScaleMode::ScaleAndCrop);
      const std::string type = ItemAt(VideoAndInfoType, k);
      const int icon = type == "vid" ? 0 : type == "lnk" ? 1 : type == "img" ? 2 : -1;
      if (icon >= 0) gui.DrawTexture(row, ItemAt(TypeIcon, icon), ScaleMode::ScaleAndCrop);
      gui.DrawTexture(row, ItemAt(TypeIcon, 3), ScaleMode::ScaleAndCrop);
      gui.DrawTexture({row.x, top, row.width, 0.2f * h}, ItemAt(guilib, 5),
                      ScaleMode::StretchToFill);
      const std::string caption = ItemAt(VideoAndInfoCaption, k);
      // The label keeps its text inside the row; more than the row could show at the
      // smallest text size is not laid out at all.
      gui.Label(row, ShowablePart(caption, row));

      if (!MenuShow && left + 0.71f * sw > static_cast<float>(W() / 2) &&
          gui.Button({left + 0.71f * sw, top, 0.98f * sw, h}, "")) {
        WriteURLStatistic("ID_" + std::to_string(k) + "_" + caption);
        // The database comes over plain HTTP: only web, mail and phone addresses reach the
        // system opener.
        const std::string link = ItemAt(VideoAndInfoLinks, k);
        if (IsOpenableLink(link))
          s_.system.OpenURL(link);
        else if (!link.empty())
          platform::Log::Warning("link of row " + std::to_string(k) +
                                 " is not an http, https, mailto or tel address; not opened");
      }
    }
  } else if (!EnableOnlineFunctions) {
    // Nothing was downloaded because nothing may be: asking to connect and restart would
    // send the person after a fault that is not there.
    gui.Skin().label.alignment = platform::TextAnchor::MiddleCenter;
    gui.Label({0, 0.45f * sh, sw, 0.1f * sh},
              "Online videos are switched off in this installation");
  } else {
    gui.Skin().label.alignment = platform::TextAnchor::MiddleCenter;
    gui.Label({0, 0.45f * sh, sw, 0.1f * sh},
              "  No internet connection or no mobile data enabled for this appliaction. To be "
              "able to see this content, please connect to wifi network and restart the "
              "application.");
    if (!DownloadContentIsActive &&
        gui.Button({0, 0.6f * sh, sw, 0.1f * sh}, "[ Restart Application ]"))
      s_.app.ReloadScene();
  }

  BottomBar(false);
}

}  // namespace app

// Experience sharing: the form, the mail link handed to the system, and the HTML
// experience record sent to the content server.
#include <memory>
#include <string>
#include <string_view>

#include "app/base_script.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "screens/sharing/experience_form.h"

namespace app {

namespace {

using platform::Log;
using platform::ScaleMode;

// What the regular expression "\s" matches: ASCII white space, next line, and the
// Unicode space, line and paragraph separators.
bool IsWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

void AppendEscape(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[byte >> 4];
  *out += kHex[byte & 15];
}

// Characters a typed value keeps as they are in the mail link. The ones that would end or
// bend the link's query, control characters and non-ASCII characters go as %XX escapes, so
// the mail program gets back what was typed; white space stays for the link's own rules.
bool KeptInMailValue(char32_t cp) {
  if (IsWhiteSpace(cp)) return true;
  if (cp <= 0x20 || cp >= 0x7F) return false;
  return std::string_view("&?#%+").find(static_cast<char>(cp)) == std::string_view::npos;
}

std::string MailValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(text, i);
    const bool keep = c.valid && KeptInMailValue(c.code_point);
    for (std::size_t k = 0; k < c.length; ++k) {
      if (keep)
        out += text[i + k];
      else
        AppendEscape(static_cast<unsigned char>(text[i + k]), &out);
    }
    i += c.length;
  }
  return out;
}

std::string SpacesAsEscapes(const std::string& text) {
  std::string out;
  for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

std::string WithoutWhiteSpace(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const platform::Utf8Char c = platform::DecodeUtf8(text, i);
    if (!c.valid || !IsWhiteSpace(c.code_point)) out.append(text, i, c.length);
    i += c.length;
  }
  return out;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// CoilsName[SelectedCoilID], or model 0 for a stored index the list does not have.
std::string SelectedCoilName(const BaseScriptState& s) {
  const int n = static_cast<int>(s.CoilsName.size());
  return ItemAt(s.CoilsName, s.SelectedCoilID >= 0 && s.SelectedCoilID < n ? s.SelectedCoilID : 0);
}
}  // namespace

void OwnDelete::operator()(ExperienceForm* form) const {
  delete form;
}

ExperienceForm& BaseScript::Form() {
  if (!experience_form_) experience_form_.reset(new ExperienceForm);
  return *experience_form_;
}

bool BaseScript::ExperienceFormOpen() const {
  return experience_form_ && experience_form_->open;
}

void BaseScript::UpadteFieldsForSHaring() {
  auto& store = s_.settings;
  NickName = "";
  LastUsedFreqfrency = store.GetString("LastUsedFreqfrency");
  if (store.HasKey("NickName")) NickName = store.GetString("NickName");
  ExperienceByFreqfrency = LastUsedFreqfrency;
  ActivatedEmitter = SelectedCoilName(*this);
  SubmissionMenuSubGUIID = 1;
  SubmittingMessage = "";
}

void BaseScript::GUI_SubmitExperience() {
  auto& gui = s_.gui;
  // Full size here, although the text-size rule gives the input styles half.
  gui.Skin().text_area.font_size = gui.Skin().label.font_size;
  gui.Skin().text_field.font_size = gui.Skin().label.font_size;

  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  const float d = static_cast<float>(W() / 6 - 5), h = 0.6f * d, L = 0.35f * sw;
  const Rect bar{0, sh - mit, sw, mit};
  const Rect close{sw - mit, sh - mit, mit, mit};

  if (SubmissionMenuSubGUIID == 2) {
    gui.DrawTexture({0, 0.22f * sh, sw, static_cast<float>(W() / 2)}, ItemAt(guilib, 23),
                    ScaleMode::ScaleToFit);
    // The picture says the experience was sent; where no mail program took the message,
    // the person learns it and where to write instead.
    if (Form().mail_opening && Form().mail_opening->Now() == platform::UrlOpening::Failed) {
      platform::GuiStyle note = gui.Skin().label;
      note.alignment = platform::TextAnchor::UpperCenter;
      gui.Label({0, 0.22f * sh + static_cast<float>(W() / 2), sw, 0.2f * sh},
                "The mail program could not be opened.\nPlease write to " + ExperienceMailAddress,
                note);
    }
    gui.DrawTexture(bar, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
    gui.DrawTexture(close, ItemAt(menu_items, 29), ScaleMode::StretchToFill);
    if (gui.Button(close, "")) SUBGUIMENUID = 0;
  }

  // Tested after the confirmation, so a send shows it from the next event.
  if (SubmissionMenuSubGUIID != 1) return;

  gui.Label({0, d, L, h}, "Your nickname:");
  gui.Label({0, d + h, L, h}, "Used vibration:");
  gui.Label({0, d + 2 * h, L, h}, "Used Emitter:");
  gui.Label({0, d + 3 * h, sw, h}, "Your experience description:");

  const float B = 2.1f * d + 8 * h;
  const Rect area{0, d + 4 * h, sw, sh - B};
  gui.DrawTexture({0, area.y + area.height, sw, 0.5f * B - h}, ItemAt(guilib, 22),
                  ScaleMode::ScaleToFit);
  gui.DrawTexture(area, ItemAt(guilib, 5), ScaleMode::StretchToFill);
  if (!MenuShow) {
    NickName = gui.TextField({L, d, sw - L, h}, NickName, 100);
    ExperienceByFreqfrency = gui.TextField({L, d + h, sw - L, h}, ExperienceByFreqfrency, 100);
    ActivatedEmitter = gui.TextField({L, d + 2 * h, sw - L, h}, ActivatedEmitter, 100);
    SubmittingMessage = gui.TextArea(area, SubmittingMessage, 3000);
  }

  const Rect send{static_cast<float>(W() / 2) - 0.5f * mit, sh - mit, mit, mit};
  const Rect larger{0, sh - mit, mit, mit};
  const Rect smaller{mit, sh - mit, mit, mit};
  gui.DrawTexture(bar, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
  gui.DrawTexture(send, ItemAt(menu_items, 28), ScaleMode::StretchToFill);
  gui.DrawTexture(close, ItemAt(menu_items, 29), ScaleMode::StretchToFill);
  gui.DrawTexture(larger, ItemAt(menu_items, 26), ScaleMode::StretchToFill);
  gui.DrawTexture(smaller, ItemAt(menu_items, 27), ScaleMode::StretchToFill);
  if (gui.Button(send, "")) {
    // The mail link first: the record's task takes the emitter field back to the model.
    SendExperienceByMail();
    ExperienceText = SubmittingMessage;
    s_.tasks.Start(Submit_Experience());
  }
  if (gui.Button(close, "")) SUBGUIMENUID = 0;
  if (gui.Button(larger, "") && TextSizeMultipiler <= 119) {
    TextSizeMultipiler += 3;
    ApplyTextSize();
  }
  if (gui.Button(smaller, "") && TextSizeMultipiler >= 11) {
    TextSizeMultipiler -= 3;
    ApplyTextSize();
  }
}

void BaseScript::SendExperienceByMail() {
  SubmissionMenuSubGUIID = 2;
  s_.settings.SetString("NickName", NickName);
  // The frequency is the stored last emission; only the record carries the edited field.
  const std::string link =
      "mailto:" + ExperienceMailAddress +
      "?subject=%20VTR%20Experience%20Sharing&body=Experience%20Submission%20by%20" +
      MailValue(NickName) + "%0D%0A%0D%0AUsed%20Frequency:%20" +
      SpacesAsEscapes(MailValue(LastUsedFreqfrency)) + "%0D%0A%0D%0AUsed%20Emitter:%20" +
      SpacesAsEscapes(MailValue(ActivatedEmitter)) +
      "%0D%0A%0D%0AExperience%20description:%0D%0A%0D%0A" +
      SpacesAsEscapes(MailValue(SubmittingMessage));
  const std::string cleaned = WithoutWhiteSpace(link);
  Log::Debug(cleaned);
  Form().mail_opening = s_.system.OpenURL(cleaned);
}

std::string BaseScript::ExperienceRecord() {
  return "\n<!DOCTYPE html>\n<html>\n<body>\n<DT><STRONG>Nickname: " + HtmlEscape(NickName) +
         "   " + s_.system.NowGeneralDateTime() +
         " </ STRONG >\n<DD>Freqfrency: " + HtmlEscape(ExperienceByFreqfrency) +
         "\n<DD>Emitter Type: " + HtmlEscape(ActivatedEmitter) +
         "\n<DD>Experience Descrition: \n<p>" + HtmlEscape(ExperienceText) +
         "</p>\n</DL><br>\n</body>\n</html>";
}

platform::Task BaseScript::Submit_Experience() {
  ActivatedEmitter = SelectedCoilName(*this);
  const std::string record = ExperienceRecord();
  s_.settings.SetString("NickName", NickName);
  // The record is a report too: with reports switched off it stays on the device.
  if (!UsageReports) co_return;
  const std::shared_ptr<platform::HttpRequest> request =
      s_.http.Fetch(ContentServerBase + "addline.php" +
                        "?&s1=" + platform::EscapeURL(ExperienceDatabaseFilename) +
                        "&s2=" + platform::EscapeURL(record),
                    platform::kReportLimits);
  if (!request) co_return;
  platform::WaitFor finished{[request] { return request->IsDone(); }};
  co_await finished;
  if (!request->Error().empty()) Log::Warning(request->Error());
}

}  // namespace app

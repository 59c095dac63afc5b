// The links database of the video list and its thumbnails, the frequency library read
// from the "Database" resource, and the download of the experience reports file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base_script.h"
#include "online/links_database_parser.h"
#include "online/links_rows.h"
#include "platform/log.h"

namespace app {

using platform::Log;

namespace {

// Nobody reads the reports file on screen, yet it must not exhaust memory either.
constexpr std::size_t kReportsFileMaxBytes = 16u << 20;
// Rows beyond the screen's whose thumbnails are fetched ahead, and beyond which a
// thumbnail is given back.
constexpr int kThumbnailRowsAhead = 4;
constexpr int kThumbnailRowsKept = 12;
// The time a frame gives to reading a long links database.
constexpr auto kReadSlice = std::chrono::milliseconds(4);

const char* TrueFalse(bool b) {
  return b ? "True" : "False";
}

// A network error alone gives "True - False" and a line break.
std::string Flags(bool network_error, bool http_error) {
  return std::string(TrueFalse(network_error)) + " - " + TrueFalse(http_error) + "\n";
}

// Rounds down to whole units: 16u << 20 gives "16 MiB", and less than 1 MiB gives "0 MiB".
std::string MiB(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The views point into `text`, which must outlive them. "a\nb\n" gives three lines, the last one
// empty, and an empty text gives one empty line. A '\r' before the break stays in its line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

}  // namespace

void OwnDelete::operator()(LinksRows* rows) const {
  delete rows;
}

LinksRows& BaseScript::Rows() {
  if (!links_rows_) links_rows_.reset(new LinksRows);
  return *links_rows_;
}

void BaseScript::StartVideoLinksDownloadOrUpdate() {
  WebDatabaseFile = ContentServerBase + "data/links.dat";
  s_.tasks.Start(GetLinksDatabase());
}

platform::Task BaseScript::GetLinksDatabase() {
  DownloadContentIsActive = true;
  platform::RequestLimits limits;
  limits.max_body = kLinksDatabaseMaxBytes;
  const auto request = s_.http.Fetch(WebDatabaseFile, limits);
  platform::WaitFor done{[req = request.get()] { return req->IsDone(); }};
  co_await done;

  bool network_error = request->IsNetworkError();
  const bool http_error = request->IsHttpError();
  std::string error = request->Error();
  if (!http_error && (request->BodyTooLarge() || request->Text().size() > kLinksDatabaseMaxBytes)) {
    // A body this large is no links database; it counts as a failed transfer.
    Log::Warning("links database larger than " + MiB(kLinksDatabaseMaxBytes) +
                 ", not used: " + WebDatabaseFile);
    network_error = true;
    error = "response body larger than " + MiB(kLinksDatabaseMaxBytes);
  }

  if (network_error || http_error) {
    Log::Debug(error + " " + WebDatabaseFile);
    InternetIsAvaiable = false;
    AndroidDebugString += Flags(network_error, http_error);
  } else {
    InternetIsAvaiable = true;
    // Read from a copy of its own: a newer download may replace DatabaseRaw meanwhile.
    const std::string text = request->TakeText();
    DatabaseRaw = text;
    Log::Debug(DatabaseRaw);
    LinksDatabaseReader reader(text);
    const std::size_t n = reader.RecordCount();
    LinksRows& rows = Rows();
    const int read = ++rows.reads;
    AndroidDebugString += "Database Records = " + std::to_string(n) + "\n";
    // Room for every row at once, touched only as the rows are read.
    for (auto* texts :
         {&VideoAndInfoType, &ThumbmailImageName, &VideoAndInfoCaption, &VideoAndInfoLinks}) {
      std::vector<std::string>().swap(*texts);
      texts->reserve(n);
    }
    std::vector<Picture>().swap(PreviewThumbails);
    PreviewThumbails.reserve(n);
    std::vector<unsigned char>().swap(rows.thumbnail_state);
    rows.thumbnail_state.reserve(n);
    rows.thumbnails_held.clear();
    rows.thumbnail_pixels_left = kThumbnailPixelsPerDatabase;
    rows.thumbnail_budget_spent = false;
    // A long database is read a few milliseconds a frame; the list grows as it is read.
    using Clock = std::chrono::steady_clock;
    auto slice_end = Clock::now() + kReadSlice;
    for (std::size_t k = 0; k < n; ++k) {
      if (k % 256 == 255 && Clock::now() > slice_end) {
        FetchThumbnailsNearTheList();
        co_await platform::NextFrame();
        if (read != rows.reads) co_return;  // a newer database took the rows
        slice_end = Clock::now() + kReadSlice;
      }
      std::size_t fields = 0;
      LinksRecord r = reader.Next(&fields);
      Log::Debug("SubStrings Lenght=" + std::to_string(fields));
      VideoAndInfoType.push_back(r.well_formed ? std::move(r.type) : "null");
      ThumbmailImageName.push_back(std::move(r.thumbnail));
      VideoAndInfoCaption.push_back(std::move(r.caption));
      VideoAndInfoLinks.push_back(std::move(r.link));
      PreviewThumbails.emplace_back();
      rows.thumbnail_state.push_back(r.well_formed ? kThumbnailNotAsked : kThumbnailSettled);
    }
    Log::Debug("SubStrings Lenght=" + std::to_string(reader.TrailingFieldCount()));
    FetchThumbnailsNearTheList();
  }
  DownloadContentIsActive = false;
}

platform::Task BaseScript::DownloadThumbailTexture(std::string imageFileName,
                                                   int TargetThumbmailID) {
  const std::string url = ContentServerBase + "data/" + ThumbnailUrlPath(imageFileName);
  LinksRows& rows = Rows();
  // Each download holds its body until decoded: only so many at once, the rest in turn.
  platform::WaitFor turn{[&rows] { return rows.thumbnails_running < kThumbnailsAtOnce; }};
  if (rows.thumbnails_running >= kThumbnailsAtOnce) co_await turn;
  ++rows.thumbnails_running;
  struct Turn {
    int& running;
    ~Turn() { --running; }
  } release{rows.thumbnails_running};

  platform::RequestLimits limits;
  limits.max_body = kThumbnailMaxBytes;
  const auto request = s_.http.Fetch(url, limits);
  platform::WaitFor done{[req = request.get()] { return req->IsDone(); }};
  co_await done;

  // A later download may have replaced the rows meanwhile; write only into our own.
  const auto k = static_cast<std::size_t>(TargetThumbmailID);
  auto still_ours = [&] {
    return TargetThumbmailID >= 0 && k < ThumbmailImageName.size() && k < VideoAndInfoType.size() &&
           k < PreviewThumbails.size() && k < rows.thumbnail_state.size() &&
           ThumbmailImageName[k] == imageFileName && rows.thumbnail_state[k] == kThumbnailOnItsWay;
  };
  // However it ends, the row is no longer on its way.
  struct Settle {
    std::function<bool()> ours;
    std::vector<unsigned char>& state;
    std::size_t row;
    ~Settle() {
      if (ours()) state[row] = kThumbnailSettled;
    }
  } settle{still_ours, rows.thumbnail_state, k};

  bool network_error = request->IsNetworkError();
  const bool http_error = request->IsHttpError();
  std::string error = request->Error();
  if (!http_error && (request->BodyTooLarge() || request->Text().size() > kThumbnailMaxBytes)) {
    Log::Warning("thumbnail larger than " + MiB(kThumbnailMaxBytes) + ", not used: " + url);
    network_error = true;
    error = "response body larger than " + MiB(kThumbnailMaxBytes);
  }
  if (network_error || http_error) {
    Log::Debug(error + " " + url);
    if (still_ours()) VideoAndInfoType[k] = "null";
    AndroidDebugString += Flags(network_error, http_error);
    co_return;
  }

  // A body that is no usable picture is a failed thumbnail like a failed transfer.
  std::string why;
  if (!AcceptableThumbnail(request->Text(), &why)) {
    Log::Warning("thumbnail not used, " + why + ": " + url);
    if (still_ours()) VideoAndInfoType[k] = "null";
    co_return;
  }
  if (!still_ours()) co_return;
  // Decoded at the size the list draws it, within the database's budget. A row past the
  // budget keeps its type: its picture was not found damaged.
  const int cover_w = std::max(1, static_cast<int>(std::lround(0.98 * W())));
  const int cover_h = std::max(1, static_cast<int>(std::lround(0.18 * H())));
  const long pixels = static_cast<long>(cover_w) * cover_h;
  if (pixels > rows.thumbnail_pixels_left) {
    if (!rows.thumbnail_budget_spent)
      Log::Warning("thumbnails of the links database past " +
                   std::to_string(kThumbnailPixelsPerDatabase >> 20) + " Mpx are not shown, from " +
                   url);
    rows.thumbnail_budget_spent = true;
    co_return;
  }
  rows.thumbnail_pixels_left -= pixels;
  for (HeldThumbnail& held : rows.thumbnails_held)
    if (held.row == TargetThumbmailID) held.pixels = pixels;
  const Picture picture = s_.textures.DecodeMemory(url, request->TakeText(), cover_w, cover_h);
  platform::WaitFor decoded{[p = picture.get()] { return !p || p->Settled(); }};
  if (!decoded.ready()) co_await decoded;
  if (!picture || picture->Damaged()) {
    if (still_ours())
      for (HeldThumbnail& held : rows.thumbnails_held)
        if (held.row == TargetThumbmailID) {
          rows.thumbnail_pixels_left += held.pixels;
          held.pixels = 0;
        }
    const std::string damage = picture ? picture->Why() : std::string();
    Log::Warning("thumbnail cannot be decoded" + (damage.empty() ? "" : " (" + damage + ")") +
                 ": " + url);
    if (still_ours()) VideoAndInfoType[k] = "null";
    co_return;
  }
  if (still_ours()) PreviewThumbails[k] = picture;
}

void BaseScript::VisibleListRows(int* from, int* to) const {
  const float sh = static_cast<float>(H());
  const float pitch = 0.23f * sh, first_top = CurrentYOffset + 0.1f * sh;
  const float drawn = 0.18f * sh * 1.2f;  // a row's picture reaches below its rect
  const int n = static_cast<int>(PreviewThumbails.size());
  // Rows are placed by a float sum; a row more on either side is harmless.
  *from = std::max(0, static_cast<int>(std::floor((-drawn - first_top) / pitch)));
  *to = std::min(n - 1, static_cast<int>(std::ceil((sh - first_top) / pitch)));
}

void BaseScript::FetchThumbnailsNearTheList() {
  const int n = static_cast<int>(PreviewThumbails.size());
  LinksRows& rows = Rows();
  if (n == 0 || rows.thumbnail_state.size() != PreviewThumbails.size() ||
      ThumbmailImageName.size() != PreviewThumbails.size())
    return;
  int from = 0, to = -1;
  VisibleListRows(&from, &to);
  if (to < from) from = to = std::clamp(from, 0, n - 1);

  // Pictures far from the list are given back; their rows are asked for again later.
  std::size_t live = 0;
  for (const HeldThumbnail& held : rows.thumbnails_held) {
    const auto k = static_cast<std::size_t>(held.row);
    const bool near = held.row >= from - kThumbnailRowsKept && held.row <= to + kThumbnailRowsKept;
    if (near || rows.thumbnail_state[k] == kThumbnailOnItsWay) {
      rows.thumbnails_held[live++] = held;
      continue;
    }
    rows.thumbnail_pixels_left += held.pixels;
    if (PreviewThumbails[k]) {
      PreviewThumbails[k] = Picture();
      rows.thumbnail_state[k] = kThumbnailNotAsked;
    }
  }
  rows.thumbnails_held.resize(live);

  // The rows on the screen first, then those the list reaches next below and above.
  auto ask = [&](int k) {
    if (k < 0 || k >= n || rows.thumbnails_running >= kThumbnailsAtOnce) return;
    const auto row = static_cast<std::size_t>(k);
    if (rows.thumbnail_state[row] != kThumbnailNotAsked) return;
    rows.thumbnail_state[row] = kThumbnailOnItsWay;
    rows.thumbnails_held.push_back({k, 0});
    s_.tasks.Start(DownloadThumbailTexture(ThumbmailImageName[row], k));
  };
  for (int k = from; k <= to; ++k) ask(k);
  for (int d = 1; d <= kThumbnailRowsAhead; ++d) {
    ask(to + d);
    ask(from - d);
  }
}

void BaseScript::loadDB() {
  if (!FreqfrencyDB.empty()) {
    Log::Debug("ToneDB:" + std::to_string(FreqfrencyDB.size()));
    return;
  }
  Log::Debug("ToneDB Was 0 so file is being loaded");
  if (!s_.system.LoadTextResource("Database", &DataContainer)) {
    Log::Warning("the text resource \"Database\" is missing; the library stays empty");
    return;
  }
  const std::vector<std::string_view> lines = Lines(DataContainer);
  id = 0;
  for (std::string_view line : lines)
    if (line.find('#') != std::string_view::npos) ++id;

  CoverImageDB.assign(static_cast<std::size_t>(id), Picture());
  Title.assign(static_cast<std::size_t>(id), "");
  FreqfrencyDB.assign(static_cast<std::size_t>(id), 0);
  Description.assign(static_cast<std::size_t>(id), "");
  // Reads the next line, or tells that the resource ended early.
  auto next = [&](std::string_view* line) {
    if (linetoDB < 0 || static_cast<std::size_t>(linetoDB) >= lines.size()) return false;
    *line = lines[static_cast<std::size_t>(linetoDB++)];
    return true;
  };
  for (int r = 0; r < id; ++r) {
    std::string_view frequency, title, description, separator;
    if (!next(&frequency) || !next(&title) || !next(&description) || !next(&separator)) {
      Log::Warning("the text resource \"Database\" ends inside record " + std::to_string(r) +
                   "; the records from there on stay empty");
      return;
    }
    int hz = 0;
    if (ParseDecimalInt(frequency, &hz)) {
      FreqfrencyDB[static_cast<std::size_t>(r)] = hz;
      CoverImageDB[static_cast<std::size_t>(r)] = s_.system.LoadImageResource(std::to_string(hz));
    } else {
      Log::Warning("the text resource \"Database\" has no frequency in record " +
                   std::to_string(r) + ": \"" + std::string(frequency) + "\"");
    }
    if (!CoverImageDB[static_cast<std::size_t>(r)])
      CoverImageDB[static_cast<std::size_t>(r)] = s_.system.LoadImageResource("noimage");
    Title[static_cast<std::size_t>(r)] = title;
    Description[static_cast<std::size_t>(r)] = description;
  }
}

// Leaves its result in Messages, either the file's text or the failure message, and clears
// isDownloading on both paths.
platform::Task BaseScript::DownloadFile() {
  isDownloading = true;
  platform::RequestLimits limits;
  limits.max_body = kReportsFileMaxBytes;
  const auto request = s_.http.Fetch(ContentServerBase + ExperienceDatabaseFilename, limits);
  platform::WaitFor done{[req = request.get()] { return req->IsDone(); }};
  co_await done;

  std::string error = request->Error();
  // The text is measured only when the transfer reported no error, so a real transfer error is not
  // replaced by the size message.
  if (request->BodyTooLarge() || (error.empty() && request->Text().size() > kReportsFileMaxBytes))
    error = "response body larger than " + MiB(kReportsFileMaxBytes);
  if (!error.empty()) {
    Log::Warning("WWW download failed. No internet or Server connection" + error);
    isDownloading = false;
    Messages = "Download Failed... No internet or Server connection... ERROR CODE:" + error;
  } else {
    Messages = request->Text();
    Log::Debug("WWW datat succefully downloaded...");
    isDownloading = false;
  }
}

}  // namespace app

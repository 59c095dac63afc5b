// The links database of the video list and its thumbnails, the frequency library read
// from the "Database" resource, and the download of the experience reports file.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/base_script.h"
#include "online/links_database_parser.h"
#include "platform/log.h"

namespace app {

using platform::Log;

namespace {

// Nobody reads the reports file on screen, yet it must not exhaust memory either.
constexpr std::size_t kReportsFileMaxBytes = 16u << 20;

const char* TrueFalse(bool b) {
  return b ? "True" : "False";
}

std::string Flags(bool network_error, bool http_error) {
  return std::string(TrueFalse(network_error)) + " - " + TrueFalse(http_error) + "\n";
}

std::string MiB(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

}  // namespace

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
    DatabaseRaw = request->Text();
    Log::Debug(DatabaseRaw);
    const LinksDatabase db = ParseLinksDatabase(DatabaseRaw);
    const std::size_t n = db.records.size();
    if (n < db.record_count)
      Log::Warning("links database has " + std::to_string(db.record_count) +
                   " records; only the first " + std::to_string(n) + " are used");
    AndroidDebugString += "Database Records = " + std::to_string(n) + "\n";
    VideoAndInfoType.assign(n, "");
    ThumbmailImageName.assign(n, "");
    VideoAndInfoCaption.assign(n, "");
    VideoAndInfoLinks.assign(n, "");
    PreviewThumbails.assign(n, Picture());
    thumbnail_pixels_left = kThumbnailPixelsPerDatabase;
    thumbnail_budget_spent = false;
    const auto too_long = std::count_if(db.records.begin(), db.records.end(),
                                        [](const LinksRecord& r) { return r.too_long; });
    if (too_long > 0)
      Log::Warning("links database: " + std::to_string(too_long) +
                   " records have a field longer than " + std::to_string(kLinksFieldMaxBytes) +
                   " bytes and are shown empty");
    for (std::size_t k = 0; k < db.field_counts.size(); ++k) {
      Log::Debug("SubStrings Lenght=" + std::to_string(db.field_counts[k]));
      if (k >= n) continue;
      const LinksRecord& r = db.records[k];
      if (!r.well_formed) {
        VideoAndInfoType[k] = "null";
        continue;
      }
      VideoAndInfoType[k] = r.type;
      ThumbmailImageName[k] = r.thumbnail;
      VideoAndInfoCaption[k] = r.caption;
      VideoAndInfoLinks[k] = r.link;
      s_.tasks.Start(DownloadThumbailTexture(r.thumbnail, static_cast<int>(k)));
    }
  }
  DownloadContentIsActive = false;
}

platform::Task BaseScript::DownloadThumbailTexture(std::string imageFileName,
                                                   int TargetThumbmailID) {
  const std::string url = ContentServerBase + "data/" + ThumbnailUrlPath(imageFileName);
  // Each download holds its body until decoded: only so many at once, the rest in turn.
  platform::WaitFor turn{[this] { return thumbnails_running < kThumbnailsAtOnce; }};
  if (thumbnails_running >= kThumbnailsAtOnce) co_await turn;
  ++thumbnails_running;
  struct Turn {
    int& running;
    ~Turn() { --running; }
  } release{thumbnails_running};

  platform::RequestLimits limits;
  limits.max_body = kThumbnailMaxBytes;
  const auto request = s_.http.Fetch(url, limits);
  platform::WaitFor done{[req = request.get()] { return req->IsDone(); }};
  co_await done;

  // A later download may have replaced the rows meanwhile; write only into our own.
  const auto k = static_cast<std::size_t>(TargetThumbmailID);
  auto still_ours = [&] {
    return TargetThumbmailID >= 0 && k < ThumbmailImageName.size() && k < VideoAndInfoType.size() &&
           k < PreviewThumbails.size() && ThumbmailImageName[k] == imageFileName;
  };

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
  if (pixels > thumbnail_pixels_left) {
    if (!thumbnail_budget_spent)
      Log::Warning("thumbnails of the links database past " +
                   std::to_string(kThumbnailPixelsPerDatabase >> 20) + " Mpx are not shown, from " +
                   url);
    thumbnail_budget_spent = true;
    co_return;
  }
  thumbnail_pixels_left -= pixels;
  const Picture picture = s_.textures.DecodeMemory(url, request->TakeText(), cover_w, cover_h);
  platform::WaitFor decoded{[p = picture.get()] { return !p || p->Settled(); }};
  if (!decoded.ready()) co_await decoded;
  if (!picture || picture->Damaged()) {
    const std::string damage = picture ? picture->Why() : std::string();
    Log::Warning("thumbnail cannot be decoded" + (damage.empty() ? "" : " (" + damage + ")") +
                 ": " + url);
    if (still_ours()) VideoAndInfoType[k] = "null";
    co_return;
  }
  if (still_ours()) PreviewThumbails[k] = picture;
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

  CoverImageDB.assign(id, Picture());
  Title.assign(id, "");
  FreqfrencyDB.assign(id, 0);
  Description.assign(id, "");
  // Reads the next line, or tells that the resource ended early.
  auto next = [&](std::string_view* line) {
    if (linetoDB < 0 || static_cast<std::size_t>(linetoDB) >= lines.size()) return false;
    *line = lines[linetoDB++];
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
      FreqfrencyDB[r] = hz;
      CoverImageDB[r] = s_.system.LoadImageResource(std::to_string(hz));
    } else {
      Log::Warning("the text resource \"Database\" has no frequency in record " +
                   std::to_string(r) + ": \"" + std::string(frequency) + "\"");
    }
    if (!CoverImageDB[r]) CoverImageDB[r] = s_.system.LoadImageResource("noimage");
    Title[r] = title;
    Description[r] = description;
  }
}

platform::Task BaseScript::DownloadFile() {
  isDownloading = true;
  platform::RequestLimits limits;
  limits.max_body = kReportsFileMaxBytes;
  const auto request = s_.http.Fetch(ContentServerBase + ExperienceDatabaseFilename, limits);
  platform::WaitFor done{[req = request.get()] { return req->IsDone(); }};
  co_await done;

  std::string error = request->Error();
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

// The links database parser and the readers beside it, then the download tasks and the
// library loader against scripted HTTP answers and packaged resources.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "online/links_database_parser.h"
#include "platform/log.h"

namespace {

using platform::LogCapture;
using platform::LogLevel;
using testing_support::FakeServices;

// --- Pure readers

struct Row {
  bool well_formed;
  std::string type, thumbnail, caption, link;
};

// Copies the parser's records into the local Row, which has the comparison and the printer that
// gtest uses on whole vectors.
std::vector<Row> Rows(const app::LinksDatabase& db) {
  std::vector<Row> out;
  for (const auto& r : db.records)
    out.push_back({r.well_formed, r.type, r.thumbnail, r.caption, r.link});
  return out;
}

bool operator==(const Row& a, const Row& b) {
  return a.well_formed == b.well_formed && a.type == b.type && a.thumbnail == b.thumbnail &&
         a.caption == b.caption && a.link == b.link;
}

// gtest finds this by name to print a Row in a failure message; without it the object would be
// shown as raw bytes.
void PrintTo(const Row& r, std::ostream* os) {
  *os << (r.well_formed ? "{" : "{malformed ") << r.type << "|" << r.thumbnail << "|" << r.caption
      << "|" << r.link << "}";
}

TEST(LinksDatabaseParser, CutsAtDollarThenHash) {
  // A malformed record is expected to keep its place in the list with empty fields, so row numbers
  // do not shift.
  const Row bad{false, "", "", "", ""};
  struct Case {
    const char* name;
    std::string text;
    std::size_t record_count;
    std::vector<Row> rows;
    // One entry per piece between dollars, including what follows the last one: an empty file is
    // one piece with one field.
    std::vector<std::size_t> field_counts;
  };
  // A well-formed record has five hashes and so six fields, with the four values between an
  // ignored first and last; "#vid#a.png#Five#" has four hashes and is one field short. A line
  // break after a dollar falls into the next record's ignored first field, or forms a piece of one
  // field at the end. An unclosed last record appears in field_counts but gives no row.
  const Case cases[] = {
      {"two records closed, then a line break",
       "#vid#a.png#Intro#http://h/a#$\n#lnk#b.png#Links#https://h/b#$\n",
       2,
       {{true, "vid", "a.png", "Intro", "http://h/a"},
        {true, "lnk", "b.png", "Links", "https://h/b"}},
       {6, 6, 1}},
      {"the last record is not closed",
       "#vid#a.png#Intro#http://h/a#$\n#img#b.png#Open#http://h/b#",
       1,
       {{true, "vid", "a.png", "Intro", "http://h/a"}},
       {6, 6}},
      {"an empty file", "", 0, {}, {1}},
      {"a record of five fields", "#vid#a.png#Five#$\n", 1, {bad}, {5, 1}},
      {"seven fields and a lone dollar", "#a#b#c#d#e#f$$", 2, {bad, bad}, {7, 1, 1}},
      {"captions keep spaces and punctuation",
       "\r\n#img#p q.png#  Tips & tricks: (1/2) \"50%\", é! #http://h/?a=1&b=2#$",
       1,
       {{true, "img", "p q.png", "  Tips & tricks: (1/2) \"50%\", é! ", "http://h/?a=1&b=2"}},
       {6, 1}},
      {"prefix and suffix are ignored, empty fields count",
       "junk#other###mailto:x@y#tail$",
       1,
       {{true, "other", "", "", "mailto:x@y"}},
       {6, 1}},
  };
  for (const Case& k : cases) {
    const app::LinksDatabase db = app::ParseLinksDatabase(k.text);
    EXPECT_EQ(db.record_count, k.record_count) << k.name;
    EXPECT_EQ(Rows(db), k.rows) << k.name;
    EXPECT_EQ(db.field_counts, k.field_counts) << k.name;
  }
}

// Every record the body's bound lets through is read, each field whole; a caller may
// still ask for the first few only.
TEST(LinksDatabaseParser, KeepsEveryRecordWithFieldsOfAnyLength) {
  const std::string longest(100000, 'c');
  std::string text = "#vid#t.png#" + longest + "#http://h/#$";
  // One long record and 139999 short ones of 24 bytes come to about 3.46 million bytes, which the
  // ASSERT below checks against the body limit.
  for (int k = 1; k < 140000; ++k) text += "#vid#t.png#c#http://h/#$";
  ASSERT_LT(text.size(), app::kLinksDatabaseMaxBytes);
  const app::LinksDatabase db = app::ParseLinksDatabase(text);
  EXPECT_EQ(db.record_count, 140000u);
  ASSERT_EQ(db.records.size(), 140000u);
  EXPECT_TRUE(db.records[0].well_formed);
  EXPECT_EQ(db.records[0].caption, longest);
  EXPECT_TRUE(db.records.back().well_formed);
  // One more than the records: the empty piece after the last dollar counts too.
  EXPECT_EQ(db.field_counts.size(), 140001u);

  const app::LinksDatabase first = app::ParseLinksDatabase(text, 2);
  // The limit cuts what is kept, not what is counted.
  EXPECT_EQ(first.record_count, 140000u);
  EXPECT_EQ(first.records.size(), 2u);
  // Only the kept pieces are read: no count for the pieces beyond them.
  EXPECT_EQ(first.field_counts.size(), 2u);
}

TEST(DecimalInt, SignAndWhiteSpaceOnly) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Both ends of the int range are accepted, and one past the upper end is refused rather than
  // wrapped. The smallest int is written as a subtraction because 2147483648 does not fit an int,
  // so its negation would have a wider type.
  const Case cases[] = {
      {"528", true, 528},
      {" +528\r", true, 528},
      {"\t-12 ", true, -12},
      {"0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"+", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"--1", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& k : cases) {
    // 0 is also the value expected after a refusal, so no partial number such as 12 from "12a" may
    // be left behind.
    int v = 0;
    EXPECT_EQ(app::ParseDecimalInt(k.text, &v), k.ok) << '"' << k.text << '"';
    EXPECT_EQ(v, k.value) << k.text;
  }
}

// High byte first, the order PNG uses: 160 becomes 00 00 00 A0.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A PNG signature and header chunk: all that the size check reads.
std::string PngHead(std::uint32_t w, std::uint32_t h) {
  // Lengths are passed because a zero byte inside a literal would otherwise end the string early.
  // The 13 is the size of the header's data: 4 bytes for the width, 4 for the height and 5 more.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + Be32(0);
}

std::string JpegHead(int w, int h, bool with_frame = true) {
  std::string s("\xFF\xD8", 2);
  s += std::string("\xFF\xE0\x00\x06JF", 6);  // an application segment to step over
  s += std::string("\xFF\xFF", 2);            // a fill byte before the next marker
  if (with_frame) {
    s += std::string("\xFF\xC2\x00\x0B\x08", 5);
    // Height goes before width, each high byte first, so 3 x 4 is stored as 00 04 00 03.
    s += {static_cast<char>(h >> 8), static_cast<char>(h), static_cast<char>(w >> 8),
          static_cast<char>(w)};
    s += std::string("\x01\x01\x11\x00", 4);
  }
  return s + std::string("\xFF\xDA\x00\x02", 4);
}

TEST(ThumbnailCheck, OnlyPngAndJpegOfBoundedSize) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // Both the side and the pixel count are bounded: 4096 x 1024 is 4194304 pixels and passes, while
  // 3000 x 3000 is 9000000 and fails though each side is below 4096. Sides of 2^31 multiply to 0
  // in 32 bits, so a wrapped product would let them through. The cut JPEG keeps 16 bytes, which
  // ends after the first of the two height bytes.
  const Case cases[] = {
      {"PNG 160 x 90", PngHead(160, 90), true},
      {"PNG 4096 x 1024", PngHead(4096, 1024), true},
      {"PNG wider than 4096", PngHead(4097, 10), false},
      {"PNG of 3000 x 3000 pixels", PngHead(3000, 3000), false},
      {"PNG of no width", PngHead(0, 10), false},
      {"PNG side beyond 2^31", PngHead(0x80000000u, 0x80000000u), false},
      {"PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8), false},
      {"JPEG 3 x 4", JpegHead(3, 4), true},
      {"JPEG 65535 x 65535", JpegHead(65535, 65535), false},
      {"JPEG without frame header", JpegHead(0, 0, false), false},
      {"JPEG cut inside its frame header", JpegHead(3, 4).substr(0, 16), false},
      {"GIF", "GIF89a\x10\x00\x10\x00", false},
      {"text", "<html>not found</html>", false},
      {"nothing", "", false},
  };
  for (const Case& k : cases) {
    std::string why;
    EXPECT_EQ(app::AcceptableThumbnail(k.bytes, &why), k.ok) << k.name << ": " << why;
    EXPECT_EQ(why.empty(), k.ok) << k.name;
  }
}

TEST(OpenableLink, WebMailAndPhoneOnly) {
  // The scheme is matched without regard to case but has to be complete and start the text: a
  // leading blank, a longer scheme and a single slash fail. A line break refuses web and phone
  // links alike, so no second line such as "--help" is passed on.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/a.html", true},
      {"https://example.org/", true},
      {"HTTPS://Example.org/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"mailto:a@b", true},
      {"MAILTO:a@b?subject=Hi", true},
      {"tel:+441234567", true},
      {"tel:+44\n--help", false},
      {"sms:+441234567", false},
      {"mailto", false},
      {"httpx://h/", false},
      {" http://h/", false},
      {"http:/h", false},
      {"http://h/\n--help", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(app::IsOpenableLink(url), ok) << url;
}

TEST(ThumbnailName, OnlyBytesTheHttpLibraryRefusesAreEscaped) {
  // A percent sign is left as it stands, escape or not, since encoding it would turn a ready-made
  // %20 into %2520. Blanks, control bytes, DEL and bytes above 7F are escaped one byte at a time
  // with upper-case digits: the two UTF-8 bytes of é give %C3%A9.
  const std::pair<std::string, std::string> cases[] = {
      {"intro.png", "intro.png"},
      {"thumb_intro.png?v=2", "thumb_intro.png?v=2"},  // a query that defeats caches
      {"my thumb.png", "my%20thumb.png"},
      {"dir/sub/a-b_c.~png", "dir/sub/a-b_c.~png"},
      {"a\"#<>\\^`{|}b", "a\"#<>\\^`{|}b"},
      {"tab\tnl\ndel\x7F", "tab%09nl%0Adel%7F"},
      {"caf\xC3\xA9.png", "caf%C3%A9.png"},
      {"already%20escaped%2Fok.png", "already%20escaped%2Fok.png"},
      {"100%.png", "100%.png"},
      {"", ""},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(app::ThumbnailUrlPath(name), path) << name;
}

// --- Download tasks against scripted answers

class ScriptedRequest : public platform::HttpRequest {
 public:
  bool IsDone() const override { return done; }
  bool IsNetworkError() const override { return network_error; }
  bool IsHttpError() const override { return http_error; }
  long ResponseCode() const override { return http_error ? 404 : 200; }
  const std::string& Error() const override { return error; }
  const std::string& Text() const override { return body; }
  platform::Picture GetTexture() override { return {}; }

  std::string url, error, body;
  // Open to the tests, which set done to let a pending request finish in a chosen frame.
  bool done = false, network_error = false, http_error = false;
};

// Answers by address; anything unknown is a 404. `hold` keeps new requests pending.
class ScriptedHttp : public platform::Http {
 public:
  // Filled by position, so the order counts: {"", false, true} is an HTTP error and {"", true,
  // false} a failed connection. undecodable is read by ScriptedTextures, not by Get.
  struct Answer {
    std::string body;
    bool network_error = false, http_error = false, undecodable = false;
  };

  std::shared_ptr<platform::HttpRequest> Get(const std::string& url) override {
    auto r = std::make_shared<ScriptedRequest>();
    r->url = url;
    auto it = answers.find(url);
    // Copied when the request is made, so changing answers later does not alter a pending request.
    const Answer a = it != answers.end() ? it->second : Answer{"not found\n", false, true};
    r->body = a.body;
    r->network_error = a.network_error;
    r->http_error = a.http_error;
    if (a.network_error)
      r->error = "Failed to connect";
    else if (a.http_error)
      r->error = "HTTP 404";
    // hold is read at this moment only; clearing it later frees nothing, so held requests need
    // FinishAll or their own done flag.
    r->done = !hold;
    requests.push_back(r);
    return r;
  }
  void Poll() override {}
  int InFlight() const override { return 0; }
  void Drain(double) override {}

  // Finishes what was requested so far; hold stays as it was, so later requests can still wait.
  void FinishAll() {
    for (auto& r : requests) r->done = true;
  }
  std::vector<std::string> Urls() const {
    std::vector<std::string> out;
    for (auto& r : requests) out.push_back(r->url);
    return out;
  }

  std::map<std::string, Answer> answers;
  std::vector<std::shared_ptr<ScriptedRequest>> requests;
  bool hold = false;
};

// Decodes every body into a 4x3 picture, except those the answers call undecodable.
class ScriptedTextures : public platform::Textures {
 public:
  // Keeps a reference, so the ScriptedHttp has to outlive this object; Links declares http ahead
  // of textures.
  explicit ScriptedTextures(const ScriptedHttp& http) : http_(http) {}
  platform::Picture LoadFile(const std::string&, std::string*) override { return {}; }
  platform::Picture LoadMemory(const std::string&, const std::vector<std::uint8_t>&,
                               std::string*) override {
    return {};
  }
  platform::Picture DecodeMemory(const std::string& name, std::string, int, int) override {
    // The name is the picture's address, the same key as in answers. Counted before the
    // undecodable check, so a failed decode counts too.
    ++decodes[name];
    const auto it = http_.answers.find(name);
    if (it != http_.answers.end() && it->second.undecodable) return {};
    // The texture carries the address as its name, which lets the tests tell from PreviewThumbails
    // which file filled a row.
    return std::make_shared<platform::NullTexture>(name, 4, 3);
  }
  std::map<std::string, int> decodes;

 private:
  const ScriptedHttp& http_;
};

class PictureSystem : public testing_support::FakeSystem {
 public:
  platform::Picture LoadImageResource(const std::string& name) override {
    // An unknown name gives no picture, which is how the loader tests bring up the "noimage"
    // cover.
    if (!images.count(name)) return {};
    return std::make_shared<platform::NullTexture>(name, 8, 8);
  }
  std::set<std::string> images;
};

const std::string kBase = "http://127.0.0.1:9/android/veltrano/";
// Has to stay below kBase: objects at this level in one file are initialized in order.
const std::string kDb = kBase + "data/links.dat";

// Wires one BaseScript to scripted services. The member order is a rule: services points at http,
// system and textures, and c is built from services, so each has to be declared after what it
// uses.
struct Links {
  Links() : c(services) { c.ContentServerBase = kBase; }
  // Resumes the started tasks once per frame; in these tests a download moves forward through this
  // call.
  void Frames(int count) {
    for (int k = 0; k < count; ++k) f.tasks.Resume();
  }
  std::string Name(std::size_t k) const {
    const auto& p = c.PreviewThumbails.at(k);
    return p ? p->Name() : "(none)";
  }

  FakeServices f;
  ScriptedHttp http;
  ScriptedTextures textures{http};
  PictureSystem system;
  platform::Services services = f.With({.http = &http, .system = &system, .textures = &textures});
  app::BaseScript c;
};

const std::string kThree =
    "#vid#a.png#Intro#http://h/a#$\n#lnk#b.png#Tips & tricks#https://h/b#$\n#vid#c.png#Five#$\n";

TEST(LinksDownload, ParsesRowsAndStartsOneThumbnailPerWellFormedRecord) {
  Links l;
  l.http.answers[kDb] = {kThree};
  l.http.answers[kBase + "data/a.png"] = {PngHead(160, 90)};
  l.http.answers[kBase + "data/b.png"] = {PngHead(160, 90)};
  LogCapture log;
  l.c.StartVideoLinksDownloadOrUpdate();
  EXPECT_EQ(l.c.WebDatabaseFile, kDb);
  EXPECT_TRUE(l.c.DownloadContentIsActive);
  // With hold off the answer is ready at once, yet the task looks at it only when resumed, so the
  // rows appear after one frame.
  l.Frames(1);
  EXPECT_FALSE(l.c.DownloadContentIsActive);
  EXPECT_TRUE(l.c.InternetIsAvaiable);
  EXPECT_EQ(l.c.DatabaseRaw, kThree);
  EXPECT_EQ(l.c.AndroidDebugString, "Database Records = 3\n");
  // The short third record still gets a row, typed "null" with empty texts and no thumbnail
  // request, so the lists stay aligned with the file.
  EXPECT_EQ(l.c.VideoAndInfoType, (std::vector<std::string>{"vid", "lnk", "null"}));
  EXPECT_EQ(l.c.ThumbmailImageName, (std::vector<std::string>{"a.png", "b.png", ""}));
  EXPECT_EQ(l.c.VideoAndInfoCaption, (std::vector<std::string>{"Intro", "Tips & tricks", ""}));
  EXPECT_EQ(l.c.VideoAndInfoLinks, (std::vector<std::string>{"http://h/a", "https://h/b", ""}));
  EXPECT_EQ(l.http.Urls(),
            (std::vector<std::string>{kDb, kBase + "data/a.png", kBase + "data/b.png"}));
  // The body first, then one count per piece: the trailing line break is the fourth piece with its
  // single field.
  EXPECT_EQ(log.Texts(LogLevel::Debug),
            (std::vector<std::string>{kThree, "SubStrings Lenght=6", "SubStrings Lenght=6",
                                      "SubStrings Lenght=5", "SubStrings Lenght=1"}));
  ASSERT_EQ(l.c.PreviewThumbails.size(), 3u);
  EXPECT_EQ(l.Name(0), "(none)");  // thumbnails arrive on a later frame
  l.Frames(1);
  EXPECT_EQ(l.Name(0), kBase + "data/a.png");
  EXPECT_EQ(l.Name(1), kBase + "data/b.png");
  EXPECT_EQ(l.Name(2), "(none)");
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

// A long database is all rows, but only the rows near the list's place fetch their
// thumbnails, a few at a time, and a row the list has left far behind gives its picture back.
TEST(LinksDownload, OnlyRowsNearTheListHoldThumbnails) {
  Links l;
  constexpr int kRows = 20000;
  std::string text;
  for (int k = 0; k < kRows; ++k) {
    const std::string name = "t" + std::to_string(k) + ".png";
    text += "#img#" + name + "#Row " + std::to_string(k) + "#http://h/#$";
    l.http.answers[kBase + "data/" + name] = {PngHead(16, 9)};
  }
  text += "#img#long.png#" + std::string(100000, 'c') + "#http://h/#$";
  l.http.answers[kDb] = {text};
  // Thumbnails stay pending until FinishAll, which makes the number started at once visible.
  l.http.hold = true;
  LogCapture log;
  l.c.StartVideoLinksDownloadOrUpdate();
  l.http.requests.back()->done = true;
  // A frame here resumes the tasks first and then lets the script pick the rows to fetch or to
  // give back.
  auto frames = [&](int count) {
    for (int k = 0; k < count; ++k) {
      l.Frames(1);
      l.c.FetchThumbnailsNearTheList();
    }
  };
  // The rows are read a few milliseconds a frame.
  for (int k = 0; k < 1000 && l.c.DownloadContentIsActive; ++k) frames(1);
  ASSERT_FALSE(l.c.DownloadContentIsActive);
  ASSERT_EQ(l.c.VideoAndInfoType.size(), kRows + 1u);
  EXPECT_EQ(l.c.VideoAndInfoCaption.back(), std::string(100000, 'c'));
  EXPECT_EQ(l.c.AndroidDebugString, "Database Records = 20001\n");
  // The rows on the screen and a few below, no more than kThumbnailsAtOnce at a time.
  EXPECT_EQ(l.http.requests.size(), 1u + app::kThumbnailsAtOnce);
  // A round completes the pending thumbnails, then leaves two frames for storing them and starting
  // the next ones.
  for (int round = 0; round < 4; ++round) {
    l.http.FinishAll();
    frames(2);
  }
  auto held = [&] {
    std::vector<int> rows;
    for (int k = 0; k <= kRows; ++k)
      if (l.c.PreviewThumbails[k]) rows.push_back(k);
    return rows;
  };
  EXPECT_EQ(held(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The database plus nine thumbnails: no row was fetched twice.
  EXPECT_EQ(l.http.requests.size(), 10u);

  // Far down the list: the rows there are fetched, the first ones given back.
  l.c.CurrentYOffset = -0.23f * 960 * 15000;
  for (int round = 0; round < 4; ++round) {
    frames(2);
    l.http.FinishAll();
  }
  // The loop ends on FinishAll, so the last pictures still need frames to be stored.
  frames(2);
  const std::vector<int> now = held();
  ASSERT_FALSE(now.empty());
  // Row 15000 is at the top: the rows from two above it to four below the screen, and
  // four more on either side.
  EXPECT_GE(now.front(), 15000 - 2 - 4);
  EXPECT_LE(now.back(), 15000 + 4 + 4);
  // Rows 14994 to 15008 are 15 rows, and the bound allows one request for each.
  EXPECT_LE(l.http.requests.size(), 10u + 15u);
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

TEST(LinksDownload, AFailedDownloadKeepsTheOldRows) {
  struct Case {
    const char* name;
    ScriptedHttp::Answer answer;
    std::string flags, debug_line;
    int warnings;
  };
  // The flags text gives the network error first, then the HTTP error. A body over the limit is
  // reported as a network error although the request itself succeeded, and it is the only case
  // that logs a warning.
  const Case cases[] = {
      {"not found", {"", false, true}, "False - True\n", "HTTP 404 " + kDb, 0},
      {"refused", {"", true, false}, "True - False\n", "Failed to connect " + kDb, 0},
      {"over 4 MiB",
       {std::string(app::kLinksDatabaseMaxBytes + 1, '$')},
       "True - False\n",
       "response body larger than 4 MiB " + kDb,
       1},
  };
  for (const Case& k : cases) {
    Links l;
    l.c.InternetIsAvaiable = true;
    l.c.VideoAndInfoCaption = {"old"};
    l.c.VideoAndInfoType = {"vid"};
    l.c.PreviewThumbails = {nullptr};
    l.c.AndroidDebugString = "before\n";
    l.http.answers[kDb] = k.answer;
    LogCapture log;
    l.c.StartVideoLinksDownloadOrUpdate();
    l.Frames(1);
    EXPECT_FALSE(l.c.InternetIsAvaiable) << k.name;
    EXPECT_FALSE(l.c.DownloadContentIsActive) << k.name;
    EXPECT_EQ(l.c.AndroidDebugString, "before\n" + k.flags) << k.name;
    EXPECT_TRUE(log.Contains(LogLevel::Debug, k.debug_line)) << k.name;
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), static_cast<std::size_t>(k.warnings)) << k.name;
    EXPECT_EQ(l.c.VideoAndInfoCaption, std::vector<std::string>{"old"}) << k.name;
    EXPECT_TRUE(l.c.DatabaseRaw.empty()) << k.name;
    EXPECT_EQ(l.http.requests.size(), 1u) << k.name;
  }
}

TEST(LinksDownload, ThumbnailOutcomes) {
  struct Case {
    const char* name;
    ScriptedHttp::Answer answer;
    bool picture;
    std::string type, debug_text;
    int warnings;
  };
  // A row whose thumbnail fails turns to "null" but keeps its caption. The oversized body starts
  // with an acceptable PNG head, so its length alone can be the cause.
  const Case cases[] = {
      {"arrives", {PngHead(16, 9)}, true, "lnk", "Database Records = 2\n", 0},
      {"not found", {"", false, true}, false, "null", "Database Records = 2\nFalse - True\n", 0},
      {"refused", {"", true, false}, false, "null", "Database Records = 2\nTrue - False\n", 0},
      {"over 8 MiB",
       {PngHead(16, 9) + std::string(app::kThumbnailMaxBytes, 'x')},
       false,
       "null",
       "Database Records = 2\nTrue - False\n",
       1},
      {"not a picture", {"<html>oops</html>"}, false, "null", "Database Records = 2\n", 1},
      {"too large a picture", {PngHead(20000, 20000)}, false, "null", "Database Records = 2\n", 1},
      {"undecodable",
       {PngHead(16, 9), false, false, true},
       false,
       "null",
       "Database Records = 2\n",
       1},
  };
  for (const Case& k : cases) {
    Links l;
    l.http.answers[kDb] = {"#vid#a.png#A#http://h/a#$#lnk#b.png#B#http://h/b#$"};
    l.http.answers[kBase + "data/a.png"] = {PngHead(16, 9)};
    l.http.answers[kBase + "data/b.png"] = k.answer;
    LogCapture log;
    l.c.StartVideoLinksDownloadOrUpdate();
    // One frame reads the database, the second takes the thumbnails.
    l.Frames(2);
    EXPECT_EQ(l.Name(0), kBase + "data/a.png") << k.name;  // the other row is unaffected
    EXPECT_EQ(l.c.VideoAndInfoType[0], "vid") << k.name;
    EXPECT_EQ(l.Name(1), k.picture ? kBase + "data/b.png" : "(none)") << k.name;
    EXPECT_EQ(l.c.VideoAndInfoType[1], k.type) << k.name;
    EXPECT_EQ(l.c.VideoAndInfoCaption[1], "B") << k.name;
    EXPECT_EQ(l.c.AndroidDebugString, k.debug_text) << k.name;
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), static_cast<std::size_t>(k.warnings)) << k.name;
    // Oversized or foreign bodies never reach the picture decoder.
    const bool decodable = k.picture || k.answer.undecodable;
    // operator[] adds a 0 for a name that was never decoded, so the lookup also works for refused
    // bodies.
    EXPECT_EQ(l.textures.decodes[kBase + "data/b.png"], decodable ? 1 : 0) << k.name;
  }
}

TEST(LinksDownload, ALateThumbnailWritesOnlyIntoTheRowThatStillNamesIt) {
  Links l;
  l.http.answers[kDb] = {"#vid#a.png#A#l#$#vid#b.png#B#l#$#vid#c.png#C#l#$"};
  for (const char* n : {"a.png", "b.png", "c.png", "z.png"})
    l.http.answers[kBase + "data/" + n] = {PngHead(8, 8)};
  l.c.StartVideoLinksDownloadOrUpdate();
  l.http.hold = true;  // the first parse's thumbnails stay pending...
  l.Frames(1);
  // ...while a second download brings fewer rows, one of them with another picture.
  l.http.answers[kDb] = {"#vid#z.png#Z#l#$#vid#b.png#B#l#$"};
  // The new answer has to be in place before this call, because Get copies it.
  l.c.StartVideoLinksDownloadOrUpdate();
  l.http.requests.back()->done = true;
  l.Frames(1);
  ASSERT_EQ(l.c.PreviewThumbails.size(), 2u);
  // Old and new thumbnails finish together. The late a.png was meant for row 0, which now names
  // z.png; c.png was meant for row 2, which is gone; b.png still matches row 1.
  l.http.FinishAll();
  l.Frames(2);
  EXPECT_EQ(l.Name(0), kBase + "data/z.png");
  EXPECT_EQ(l.Name(1), kBase + "data/b.png");
  EXPECT_EQ(l.c.VideoAndInfoType, (std::vector<std::string>{"vid", "vid"}));
}

TEST(LinksDownload, ThumbnailOfARowThatNoLongerExistsWritesNothing) {
  Links l;
  l.http.answers[kBase + "data/b.png"] = {PngHead(8, 8)};
  for (auto [name, row] : {std::pair{"b.png", 1}, std::pair{"b.png", -3}, std::pair{"gone.png", 1}})
    l.f.tasks.Start(l.c.DownloadThumbailTexture(name, row));
  l.Frames(2);
  EXPECT_TRUE(l.c.VideoAndInfoType.empty());
  EXPECT_TRUE(l.c.PreviewThumbails.empty());
  // The one line comes from gone.png, which has no answer and so gets a 404; the two that arrive,
  // for row 1 and row -3 of empty lists, leave no trace.
  EXPECT_EQ(l.c.AndroidDebugString, "False - True\n");
}

// --- The library loader

TEST(LoadDB, FillsAnEmptyLibraryWithCoversByFrequency) {
  Links l;
  // Four lines a record: frequency, title, description and a separator whose text may vary, as
  // "#####" and "# end" show. The number tolerates a blank and a carriage return around it, while
  // the texts keep their carriage returns.
  l.system.resources["Database"] =
      "528\nLove\nThe middle tone.\n#\n"
      " 174\r\nFoundation\r\nLow.\r\n#####\r\n"
      "-3\nOdd\nNo picture for it.\n# end\n";
  l.system.images = {"528", "174", "noimage"};
  LogCapture log;
  l.c.loadDB();
  EXPECT_EQ(l.c.id, 3);
  EXPECT_EQ(l.c.FreqfrencyDB, (std::vector<int>{528, 174, -3}));
  EXPECT_EQ(l.c.Title, (std::vector<std::string>{"Love", "Foundation\r", "Odd"}));
  EXPECT_EQ(l.c.Description,
            (std::vector<std::string>{"The middle tone.", "Low.\r", "No picture for it."}));
  ASSERT_EQ(l.c.CoverImageDB.size(), 3u);
  EXPECT_EQ(l.c.CoverImageDB[0]->Name(), "528");
  EXPECT_EQ(l.c.CoverImageDB[1]->Name(), "174");
  // No image is named -3, so the cover falls back to "noimage".
  EXPECT_EQ(l.c.CoverImageDB[2]->Name(), "noimage");
  EXPECT_EQ(l.c.DataContainer, l.system.resources["Database"]);
  EXPECT_EQ(l.c.linetoDB, 12);
  EXPECT_EQ(log.Texts(LogLevel::Debug),
            std::vector<std::string>{"ToneDB Was 0 so file is being loaded"});
  EXPECT_TRUE(log.Texts(LogLevel::Warning).empty());
}

TEST(LoadDB, AFilledLibraryIsLeftAlone) {
  Links l;
  l.system.resources["Database"] = "1\nA\nB\n#\n";
  for (int k = 0; k < 12; ++k) l.c.FreqfrencyDB.push_back(100 + k);
  LogCapture log;
  l.c.loadDB();
  EXPECT_EQ(log.Texts(LogLevel::Debug), std::vector<std::string>{"ToneDB:12"});
  EXPECT_EQ(l.c.FreqfrencyDB.size(), 12u);
  // With frequencies already present the resource is not even read into DataContainer, although a
  // valid one is there.
  EXPECT_TRUE(l.c.DataContainer.empty());
  EXPECT_EQ(l.c.linetoDB, 0);
}

TEST(LoadDB, FaultyResourcesLeaveASafeLibrary) {
  struct Case {
    const char* name;
    bool present;
    std::string text;
    std::vector<int> frequencies;
    std::vector<std::string> titles;
  };
  // In "ends inside a record" record 0 takes 100, A, then # as its description and 200 as its
  // separator; record 1 starts at the final #, which gives frequency 0 and an empty title. A bad
  // number likewise gives 0 and keeps the record.
  const Case cases[] = {
      {"missing", false, "", {}, {}},
      // The separator line of record 0 sits one line early, so record 1 runs off the end.
      {"ends inside a record", true, "100\nA\n#\n200\n#", {100, 0}, {"A", ""}},
      {"frequency not a number", true, "abc\nA\nB\n#\n300\nC\nD\n#\n", {0, 300}, {"A", "C"}},
  };
  for (const Case& k : cases) {
    Links l;
    if (k.present) l.system.resources["Database"] = k.text;
    l.system.images = {"noimage"};
    LogCapture log;
    l.c.loadDB();
    EXPECT_EQ(l.c.FreqfrencyDB, k.frequencies) << k.name;
    EXPECT_EQ(l.c.Title, k.titles) << k.name;
    // The lists have to stay equally long, so that one index is valid in each.
    EXPECT_EQ(l.c.CoverImageDB.size(), k.frequencies.size()) << k.name;
    EXPECT_EQ(l.c.Description.size(), k.frequencies.size()) << k.name;
    EXPECT_EQ(log.Texts(LogLevel::Warning).size(), 1u) << k.name;
  }
}

// --- The reports file

TEST(DownloadFile, BodyOrErrorText) {
  const std::string url = kBase + "Veltrano_UserReports.html";
  struct Case {
    const char* name;
    ScriptedHttp::Answer answer;
    std::string messages, warning;
  };
  const Case cases[] = {
      {"ok", {"<p>report</p>\n"}, "<p>report</p>\n", ""},
      {"not found",
       {"", false, true},
       "Download Failed... No internet or Server connection... ERROR CODE:HTTP 404",
       "WWW download failed. No internet or Server connectionHTTP 404"},
      {"refused",
       {"", true, false},
       "Download Failed... No internet or Server connection... ERROR CODE:Failed to connect",
       "WWW download failed. No internet or Server connectionFailed to connect"},
  };
  for (const Case& k : cases) {
    Links l;
    l.http.answers[url] = k.answer;
    LogCapture log;
    l.f.tasks.Start(l.c.DownloadFile());
    // Start runs the task up to its first wait, so the flag is set before a frame has passed.
    EXPECT_TRUE(l.c.isDownloading) << k.name;
    l.Frames(1);
    EXPECT_FALSE(l.c.isDownloading) << k.name;
    EXPECT_EQ(l.c.Messages, k.messages) << k.name;
    // An empty warning marks the successful case, which has to log the success line checked below
    // instead.
    EXPECT_EQ(log.Texts(LogLevel::Warning),
              k.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.warning})
        << k.name;
    EXPECT_EQ(log.Contains(LogLevel::Debug, "WWW datat succefully downloaded..."),
              k.warning.empty())
        << k.name;
  }
}

}  // namespace

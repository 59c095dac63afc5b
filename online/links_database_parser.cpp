/*
 * Splits the links database text into records at '$' and fields at '#', beside stand-alone checks
 * of numbers, picture headers, thumbnail names and links. The reader keeps a cursor into text it
 * does not own: each Next moves it past one '$', and ParseLinksDatabase repeats that, then counts
 * the fields of the tail if every record was read. The other public functions share no state with
 * it, and both picture formats end in the same size check.
 */
#include "online/links_database_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace app {

namespace {

constexpr std::size_t kLinksFields = 6;

std::size_t CountOf(std::string_view text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

LinksRecord ReadRecord(std::string_view piece, std::size_t field_count) {
  LinksRecord r;
  if (field_count != kLinksFields) return r;
  std::array<std::string_view, kLinksFields> fields;
  std::size_t from = 0;
  for (std::size_t k = 0; k < kLinksFields; ++k) {
    // The field count was checked first, so five '#' are certain to be found and only the last
    // field runs to the end of the piece. "0#vid#a.png#Hi#tel:1#" has six fields, the last one
    // empty.
    const std::size_t at = k + 1 < kLinksFields ? piece.find('#', from) : piece.size();
    fields[k] = piece.substr(from, at - from);
    from = at + 1;
  }
  r.well_formed = true;
  r.type = fields[1];
  r.thumbnail = fields[2];
  r.caption = fields[3];
  r.link = fields[4];
  return r;
}

// The white space that a decimal number may carry around it.
bool IsNumberSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The caller must have checked that `bytes` bytes exist from `at`, and four is the most that fit.
// 0x01 0x00 gives 256.
std::uint32_t BigEndian(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = 0; k < bytes; ++k)
    v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

bool SizeWithinLimits(std::int64_t w, std::int64_t h, std::string* why) {
  if (w <= 0 || h <= 0) return *why = "the picture has no size", false;
  // The sides are tested before the product, so it cannot overflow. 4096 x 1024 is exactly the
  // pixel limit and passes; 4096 x 1025 does not.
  if (w > kThumbnailMaxSide || h > kThumbnailMaxSide || w * h > kThumbnailMaxPixels) {
    *why = "the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")";
    return false;
  }
  return true;
}

bool PngSize(std::string_view b, std::string* why) {
  // The 8-byte signature and a 4-byte chunk length precede the name at 12; width and height follow
  // at 16 and 20, hence 24 bytes.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return *why = "a PNG without its header", false;
  return SizeWithinLimits(BigEndian(b, 16, 4), BigEndian(b, 20, 4), why);
}

// Walks the JPEG segments up to the first frame header, which holds the size.
bool JpegSize(std::string_view b, std::string* why) {
  std::size_t at = 2;
  while (at + 1 < b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) break;
    const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) break;  // end or scan before any frame header
    if (at + 4 > b.size()) break;
    const std::size_t length = BigEndian(b, at + 2, 2);
    if (length < 2) break;
    // C4, C8 and CC lie in the same range but are not frame headers.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > b.size()) break;
      // A precision byte sits at `at + 4`, then height comes before width.
      return SizeWithinLimits(BigEndian(b, at + 7, 2), BigEndian(b, at + 5, 2), why);
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
    // leads to 20.
    at += 2 + length;
  }
  *why = "a JPEG without a frame header";
  return false;
}

}  // namespace

LinksDatabaseReader::LinksDatabaseReader(std::string_view text)
    : text_(text), count_(CountOf(text, '$')) {}

LinksRecord LinksDatabaseReader::Next(std::size_t* field_count) {
  // While not Done, a counted '$' still lies ahead, so the search succeeds.
  const std::size_t at = text_.find('$', from_);
  const std::string_view piece = text_.substr(from_, at - from_);
  from_ = at + 1;
  ++read_;
  *field_count = CountOf(piece, '#') + 1;
  return ReadRecord(piece, *field_count);
}

std::size_t LinksDatabaseReader::TrailingFieldCount() const {
  return CountOf(text_.substr(std::min(from_, text_.size())), '#') + 1;
}

LinksDatabase ParseLinksDatabase(std::string_view text, std::size_t max_records) {
  LinksDatabase db;
  LinksDatabaseReader reader(text);
  db.record_count = reader.RecordCount();
  const std::size_t kept = std::min(db.record_count, max_records);
  db.records.reserve(kept);
  // Pieces beyond the kept records are not read at all, however many there are.
  for (std::size_t i = 0; i < kept; ++i) {
    std::size_t fields = 0;
    db.records.push_back(reader.Next(&fields));
    db.field_counts.push_back(fields);
  }
  // When max_records stops the loop early, the tail is not counted. Empty text has no records but
  // is Done at once, giving a single count of 1.
  if (reader.Done()) db.field_counts.push_back(reader.TrailingFieldCount());
  return db;
}

bool ParseDecimalInt(std::string_view text, int* value) {
  std::size_t a = 0, b = text.size();
  while (a < b && IsNumberSpace(text[a])) ++a;
  while (b > a && IsNumberSpace(text[b - 1])) --b;
  bool negative = false;
  if (a < b && (text[a] == '+' || text[a] == '-')) negative = text[a++] == '-';
  if (a == b) return false;
  long long v = 0;
  for (; a < b; ++a) {
    if (text[a] < '0' || text[a] > '9') return false;
    v = v * 10 + (text[a] - '0');
    // Checking after each digit keeps `v` from overflowing. The extra one admits 2147483648,
    // needed for the lowest int; without a minus sign it is refused below.
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) return false;
  *value = static_cast<int>(v);
  return true;
}

bool AcceptableThumbnail(std::string_view bytes, std::string* why) {
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  if (bytes.substr(0, kPng.size()) == kPng) return PngSize(bytes, why);
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return JpegSize(bytes, why);
  *why = "neither a PNG nor a JPEG picture";
  return false;
}

std::string ThumbnailUrlPath(std::string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const auto b = static_cast<unsigned char>(name[k]);
    // A '%' passes unchanged, so a name already encoded is not encoded twice. A space becomes
    // "%20".
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += name[k];
    }
  }
  return out;
}

bool IsOpenableLink(std::string_view url) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Only the address is lowered, so each prefix must be written in lower case.
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
      if (lower(url[k]) != prefix[k]) return false;
    return true;
  };
  if (!starts("http://") && !starts("https://") && !starts("mailto:") && !starts("tel:"))
    return false;
  // Control characters have no place in an address and could reach a program's arguments.
  return std::none_of(url.begin(), url.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and count as
    // control characters.
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7F;
  });
}

}  // namespace app

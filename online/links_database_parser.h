// Pure readers of downloaded and packaged content: the links database text, the
// frequency lines of the library resource and the header of a downloaded picture.
// Standard library only, so the fuzz build compiles this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The links database travels over plain HTTP; these bound what a rewritten one can cost.
// Every record within the body's bound is a row: the list lays out and fetches only the
// rows near the screen.
inline constexpr std::size_t kLinksDatabaseMaxBytes = 4u << 20;
inline constexpr std::size_t kThumbnailMaxBytes = 8u << 20;
inline constexpr int kThumbnailMaxSide = 4096;
inline constexpr long kThumbnailMaxPixels = 2048L * 2048L;  // decoded whole, then scaled
// Downloads and decodes of thumbnails at once; each holds its body until decoded.
inline constexpr int kThumbnailsAtOnce = 8;
// Pixels of thumbnails held at once, at the size they are drawn.
inline constexpr long kThumbnailPixelsPerDatabase = 24L << 20;

struct LinksRecord {
  // Exactly six fields; otherwise every text below is empty.
  bool well_formed = false;
  std::string type, thumbnail, caption, link;
};

struct LinksDatabase {
  std::size_t record_count = 0;           // N: the number of "$" in the text
  std::vector<LinksRecord> records;       // the first min(N, max_records) records
  std::vector<std::size_t> field_counts;  // of each piece read, the one after the last "$" too
};

LinksDatabase ParseLinksDatabase(std::string_view text, std::size_t max_records = SIZE_MAX);

// Reads a links database a record at a time, so that a long one can be read over several
// frames. The text must outlive the reader.
class LinksDatabaseReader {
 public:
  explicit LinksDatabaseReader(std::string_view text);
  std::size_t RecordCount() const { return count_; }  // N: the number of "$"
  bool Done() const { return read_ == count_; }
  // The next record (while not Done) and the number of fields of its piece.
  LinksRecord Next(std::size_t* field_count);
  // Of the piece after the last "$", once Done.
  std::size_t TrailingFieldCount() const;

 private:
  std::string_view text_;
  std::size_t count_ = 0, read_ = 0, from_ = 0;
};

// A decimal integer with optional white space around it and an optional sign; false when
// the text is anything else or out of the range of int.
bool ParseDecimalInt(std::string_view text, int* value);

// True when `bytes` start as a PNG or JPEG picture whose size is within the thumbnail
// limits, so decoding it costs a bounded amount; else `why` says what is wrong.
bool AcceptableThumbnail(std::string_view bytes, std::string* why);

// A thumbnail name as it goes after the folder's address: as it is (a query such as
// "?v=2" included), but for the bytes the HTTP library refuses in a URL (control
// characters, space, non-ASCII), percent-encoded.
std::string ThumbnailUrlPath(std::string_view name);

// True for an address the system's opener may be given: http, https, mailto or tel, any
// letter case. A link from a server never reaches a file, script or custom handler.
bool IsOpenableLink(std::string_view url);

}  // namespace app

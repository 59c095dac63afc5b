// The readers of downloaded content on arbitrary bytes: the links database parser with
// its invariants, the number reader of the library resource, the picture header check
// and the link filter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/links_database_parser.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// Recounts the records from the raw text, so the parser's totals are checked against an
// independent count of '$'.
void CheckParse(std::string_view text, std::size_t max_records) {
  const app::LinksDatabase db = app::ParseLinksDatabase(text, max_records);
  std::size_t dollars = 0;
  for (char c : text) dollars += c == '$';
  Require(db.record_count == dollars);
  const std::size_t kept = dollars < max_records ? dollars : max_records;
  Require(db.records.size() == kept);
  // The text after the last '$' has a field count but no record, unless the cap cut records off:
  // "a$b" uncapped gives one record and two counts, while three '$' with a cap of 2 give two of
  // each.
  Require(db.field_counts.size() == kept + (kept == dollars ? 1 : 0));
  for (std::size_t i = 0; i < db.records.size(); ++i) {
    const app::LinksRecord& r = db.records[i];
    Require(r.well_formed == (db.field_counts[i] == 6));
    for (const std::string* f : {&r.type, &r.thumbnail, &r.caption, &r.link}) {
      Require(f->find('#') == std::string::npos && f->find('$') == std::string::npos);
      // A record without exactly six fields must leave all four strings empty.
      Require(r.well_formed || f->empty());
      Require(f->size() <= text.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParse(text, SIZE_MAX);
  // SIZE_MAX never truncates; the cap of 2 reaches the truncated case with just three '$'.
  CheckParse(text, 2);

  int value = 0;
  if (app::ParseDecimalInt(text, &value)) {
    int again = 0;
    // Compares values, not texts, so the input may be spelled differently from std::to_string's
    // output.
    Require(app::ParseDecimalInt(std::to_string(value), &again) && again == value);
  }

  std::string why;
  if (!app::AcceptableThumbnail(text, &why)) Require(!why.empty());
  if (app::IsOpenableLink(text)) Require(text.size() >= 4);
  return 0;
}

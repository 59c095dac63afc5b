// veltrano-pictures: draws every picture the delivered configuration lists into the
// content folder, or lays the drawn pictures out on one contact sheet.
//
//   veltrano-pictures --content FILE.json --out CONTENT_DIR [--threads N]
//   veltrano-pictures --contact-sheet OUT.png --out CONTENT_DIR [--columns N]
//   veltrano-pictures --content FILE.json --icons DIR
//   veltrano-pictures --webp DIR --out CONTENT_DIR [--threads N]

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "draw.h"
#include "host/content_schema.h"
#include "pictures.h"
#include "platform/format.h"

namespace fs = std::filesystem;

namespace pictures {

// Entries that are not strings become empty names instead of being dropped, so a position in the
// result is still the slot index. A list of "a.png", null, "b.png" keeps "b.png" at index 2, and
// Add then passes over index 1.
std::vector<std::string> Jobs::Names(const char* field) const {
  std::vector<std::string> names;
  const auto it = doc_.find(field);
  if (it == doc_.end() || !it->is_array()) return names;
  for (const auto& v : *it) names.push_back(v.is_string() ? v.get<std::string>() : "");
  return names;
}

// An index past the end of the list, an absent list and an empty name all end here without a job,
// so callers can offer slots the configuration lacks. For a file named twice, the first call
// decides both size and drawing, which makes the order of the calls matter.
void Jobs::Add(const char* field, std::size_t index, int w, int h,
               std::function<void(cairo_t*, double, double)> draw) {
  const std::vector<std::string> names = Names(field);
  if (index >= names.size() || names[index].empty()) return;
  for (const Job& j : jobs_) {
    if (j.file == names[index]) return;  // a shared file is drawn once, by its first slot
  }
  jobs_.push_back({names[index], w, h, std::move(draw)});
}

void DrawSpare(cairo_t* cr, double w, double h) {
  Tile(cr, w, h, false);
  Glow(cr, w / 2, h / 2, 0.22 * std::min(w, h), colors::kViolet, 0.5);
}

}  // namespace pictures

namespace {

// The strings double as mode switches: main picks its mode by which of them are non-empty. Zero
// threads means the count is chosen from the hardware.
struct Options {
  std::string content, out, contact_sheet, icons, webp;
  int threads = 0, columns = 14;
};

// Arguments are read in flag and value pairs, and each value is taken as it stands, even if it
// looks like a flag. A repeated flag overwrites the earlier value.
bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag in last place has no value, so the whole command line is refused.
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--content") {
      o->content = v;
    } else if (a == "--out") {
      o->out = v;
    } else if (a == "--webp") {
      o->webp = v;
    } else if (a == "--icons") {
      o->icons = v;
    } else if (a == "--contact-sheet") {
      o->contact_sheet = v;
    } else if (a == "--threads") {
      if (!platform::ParseWholeNumber(v, &o->threads)) return false;
    } else if (a == "--columns") {
      if (!platform::ParseWholeNumber(v, &o->columns)) return false;
      // ContactSheet divides by the column count, so zero and negative numbers are raised to 1
      // here.
      o->columns = std::max(1, o->columns);
    } else {
      return false;
    }
  }
  if (!o->icons.empty()) return !o->content.empty();
  if (!o->webp.empty()) return !o->out.empty();
  // Drawing and the contact sheet both need the content folder: one writes into it, the other
  // reads from it.
  return !o->out.empty() && (!o->content.empty() || !o->contact_sheet.empty());
}

// Reports an unopenable file and malformed JSON alike on stderr and returns false. A failed parse
// throws before the assignment, so `doc` then keeps its old value.
bool ReadContent(const std::string& file, nlohmann::json* doc) {
  try {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "veltrano-pictures: cannot read " << file << "\n";
      return false;
    }
    *doc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::cerr << "veltrano-pictures: " << file << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

// Jobs are collected on this thread first and drawn by several threads afterwards. A picture that
// fails does not stop the others; it only turns the exit status into 1.
int Generate(const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  nlohmann::json doc;
  if (!ReadContent(o.content, &doc)) return 1;

  // Jobs holds a reference to `doc`, not a copy, so `doc` has to outlive it.
  pictures::Jobs jobs(doc);
  pictures::AddInterfacePictures(jobs);
  pictures::AddScreenPictures(jobs);
  pictures::AddFieldPictures(jobs);
  pictures::AddLibraryPictures(jobs);
  pictures::AddEmitterPictures(jobs);
  // Slots no screen draws still get a file, so that the loader fills every slot.
  for (const char* field : host::content::kPictureTables) {
    // Add ignores files that already have a job, so only the leftover slots get the spare tile.
    // This loop must stay after the family calls: run earlier, it would claim every listed file at
    // 64 by 64.
    const std::size_t n = jobs.Names(field).size();
    for (std::size_t i = 0; i < n; ++i) jobs.Add(field, i, 64, 64, pictures::DrawSpare);
  }
  std::vector<pictures::Job>& all = jobs.All();
  // Big pictures first, so that the threads finish together.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.width * a.height > b.width * b.height;
  });

  std::atomic<std::size_t> next{0};
  std::mutex errors_lock;
  std::vector<std::string> errors;
  // Every worker takes the next index from the shared counter until the list is used up, so no job
  // is drawn twice. The job list must not change while they run. Draw functions run at the same
  // time as each other, so they may not write shared state without a lock.
  auto work = [&] {
    for (std::size_t i = next++; i < all.size(); i = next++) {
      const pictures::Job& job = all[i];
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, job.width, job.height);
      cairo_t* cr = cairo_create(s);
      job.draw(cr, job.width, job.height);
      cairo_destroy(cr);
      const fs::path path = fs::path(o.out) / job.file;
      std::error_code ec;
      // The error code keeps a failure from throwing, which inside a worker thread would end the
      // process. A folder that is still missing shows up as a failed PNG write just below.
      fs::create_directories(path.parent_path(), ec);
      // Cairo keeps errors in the surface, so one that could not be created is reported here too.
      const cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
      cairo_surface_destroy(s);
      if (st != CAIRO_STATUS_SUCCESS) {
        std::lock_guard<std::mutex> lock(errors_lock);
        errors.push_back(path.string() + ": " + cairo_status_to_string(st));
      }
    }
  };
  // hardware_concurrency may return 0 when the number is unknown; that counts as one.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // The limit of 8 applies only to the automatic choice: 16 hardware threads give 8, while
  // --threads 12 gives 12.
  const unsigned n = o.threads > 0 ? static_cast<unsigned>(o.threads) : std::min(hw, 8u);
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread works as well; with n equal to 1 no thread is created.
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  // After the joins no worker is left, so `errors` can be read without its lock.
  for (auto& t : threads) t.join();

  for (const std::string& e : errors) std::cerr << "veltrano-pictures: " << e << "\n";
  std::uint64_t bytes = 0;
  // Four bytes per pixel, widened to 64 bits before multiplying. A 540 by 960 picture counts
  // 2,073,600 bytes.
  for (const auto& j : all) bytes += static_cast<std::uint64_t>(j.width) * j.height * 4;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("veltrano-pictures: %zu pictures, %.1f MB as RGBA, %.2f s on %u threads\n",
              all.size(), static_cast<double>(bytes) / 1e6, seconds, n);
  return errors.empty() ? 0 : 1;
}

int ContactSheet(const Options& o) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a missing folder yields an empty walk instead of an exception, and the
  // check for no files reports it.
  for (const auto& e : fs::recursive_directory_iterator(fs::path(o.out) / "pictures", ec)) {
    if (e.is_regular_file() && e.path().extension() == ".png") files.push_back(e.path());
  }
  // A directory walk has no fixed order; sorting keeps each picture's place the same from run to
  // run.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "veltrano-pictures: no pictures under " << o.out << "/pictures\n";
    return 1;
  }
  constexpr int kCell = 150, kLabel = 16, kPad = 6;
  const int cols = o.columns;
  // Division rounded up, so a part-filled last row counts: 30 files in 14 columns give 43 / 14 = 3
  // rows.
  const int rows = static_cast<int>((files.size() + cols - 1) / cols);
  // Each cell brings its own padding and one more closes the far edge: 14 columns are 14 * 156 + 6
  // = 2190 pixels wide.
  const int w = cols * (kCell + kPad) + kPad, h = rows * (kCell + kLabel + kPad) + kPad;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
  cairo_paint(cr);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Files fill the sheet row by row. With 14 columns, file 15 lands in column 1 of row 1, at x =
    // 162 and y = 178.
    const double x = kPad + static_cast<double>(i % cols) * (kCell + kPad);
    const double y = kPad + static_cast<double>(i / cols) * (kCell + kLabel + kPad);
    // A checker shows where a picture is transparent.
    for (int cy = 0; cy < kCell; cy += 10) {
      for (int cx = 0; cx < kCell; cx += 10) {
        const bool odd = ((cx + cy) / 10) % 2 != 0;
        cairo_set_source_rgb(cr, odd ? 0.30 : 0.24, odd ? 0.30 : 0.24, odd ? 0.32 : 0.26);
        cairo_rectangle(cr, x + cx, y + cy, 10, 10);
        cairo_fill(cr);
      }
    }
    // Cairo returns a surface in an error state, not null, for an unreadable file. Its cell then
    // shows the bare checker with the label, and the surface is still destroyed below.
    cairo_surface_t* pic = cairo_image_surface_create_from_png(files[i].c_str());
    if (cairo_surface_status(pic) == CAIRO_STATUS_SUCCESS) {
      const double pw = cairo_image_surface_get_width(pic);
      const double ph = cairo_image_surface_get_height(pic);
      // The smaller ratio makes the whole picture fit: 540 by 960 scales by 0.15625 to about 84 by
      // 150. Pictures smaller than the cell are enlarged.
      const double k = std::min(kCell / pw, kCell / ph);
      cairo_save(cr);
      // Translating before scaling keeps the centring offset in sheet pixels. The save and restore
      // around it stop one cell's transform from reaching the next.
      cairo_translate(cr, x + (kCell - pw * k) / 2, y + (kCell - ph * k) / 2);
      cairo_scale(cr, k, k);
      cairo_set_source_surface(cr, pic, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_surface_destroy(pic);
    const std::string label = fs::relative(files[i], fs::path(o.out) / "pictures").string();
    pictures::Text(cr, label, x + kCell / 2.0, y + kCell + kLabel / 2.0, {9, false},
                   pictures::Align::kCenter, {0.9, 0.9, 0.9});
  }
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(sheet, o.contact_sheet.c_str());
  cairo_surface_destroy(sheet);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::cerr << "veltrano-pictures: " << o.contact_sheet << ": " << cairo_status_to_string(st)
              << "\n";
    return 1;
  }
  std::printf("veltrano-pictures: %zu pictures on %s\n", files.size(), o.contact_sheet.c_str());
  return 0;
}

}  // namespace

// An exception ends the generator with its message, which is all a build step needs.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // Exit status is 2 for a bad command line, 1 for a failed run and 0 for success.
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::cerr << "usage: veltrano-pictures --content FILE.json --out CONTENT_DIR [--threads N]\n"
                 "       veltrano-pictures --contact-sheet OUT.png --out CONTENT_DIR "
                 "[--columns N]\n"
                 "       veltrano-pictures --content FILE.json --icons DIR\n"
                 "       veltrano-pictures --webp DIR --out CONTENT_DIR [--threads N]\n";
    return 2;
  }
  if (!o.webp.empty()) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int threads = o.threads > 0 ? o.threads : static_cast<int>(std::min(hw, 8u));
    return pictures::WriteWebpCopies(o.out, o.webp, threads) ? 0 : 1;
  }
  if (!o.icons.empty()) {
    nlohmann::json doc;
    // Icons are written only if the configuration could be read; either failure gives 1.
    return ReadContent(o.content, &doc) && pictures::WriteAppIcons(doc, o.icons) ? 0 : 1;
  }
  // When both a contact sheet and a configuration are named, the contact sheet wins and nothing is
  // drawn.
  return o.contact_sheet.empty() ? Generate(o) : ContactSheet(o);
}

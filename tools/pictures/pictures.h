// The picture families. Each one reads the delivered configuration, so a picture follows
// the content it stands for (a cover shows its entry's frequency, an emitter its model),
// and adds one job per file name the configuration lists.
#pragma once

#include <cairo.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pictures {

struct Job {
  std::string file;  // relative to the content folder, as the configuration names it
  int width = 0, height = 0;
  std::function<void(cairo_t*, double w, double h)> draw;
};

class Jobs {
 public:
  explicit Jobs(const nlohmann::json& doc) : doc_(doc) {}
  const nlohmann::json& Doc() const { return doc_; }
  // Entries of a picture list; empty when the list is absent.
  std::vector<std::string> Names(const char* field) const;
  // Adds a job for entry `index` of `field` if the list has it and the file is new.
  void Add(const char* field, std::size_t index, int w, int h,
           std::function<void(cairo_t*, double, double)> draw);
  std::vector<Job>& All() { return jobs_; }

 private:
  const nlohmann::json& doc_;
  std::vector<Job> jobs_;
};

// A slot nothing draws: a dim tile, so that every listed file exists.
void DrawSpare(cairo_t* cr, double w, double h);

void AddInterfacePictures(Jobs& jobs);  // guilib controls, menu_items, GUICFreqfrency
void AddScreenPictures(Jobs& jobs);     // guilib backgrounds and illustrations, TypeIcon
void AddFieldPictures(Jobs& jobs);      // guilib2, Timer_GUI_DB, battIndicator
void AddLibraryPictures(Jobs& jobs);    // covers, programme cards, intervals, the chart
void AddEmitterPictures(Jobs& jobs);    // models, details, animation frames

// The browser build's home-screen icon, `s` pixels square.
void DrawAppIcon(cairo_t* cr, double s, const nlohmann::json& doc, bool maskable);
// Writes the browser build's icons into `dir`; false with a message on stderr.
bool WriteAppIcons(const nlohmann::json& doc, const std::string& dir);
// Writes a WebP copy of every PNG under `content_dir`/pictures into `out_dir` (same relative
// names, .webp); false with a message on stderr for each picture that failed.
bool WriteWebpCopies(const std::string& content_dir, const std::string& out_dir, int threads);

// Icons shared by the top menu tiles and the sub-screen headers, sub-screens 0 to 5.
void DrawSubScreenIcon(cairo_t* cr, int sub_screen, double cx, double cy, double g, bool lit);
extern const char* const kSubScreenLabels[6];
extern const char* const kSubScreenTitles[6];

}  // namespace pictures

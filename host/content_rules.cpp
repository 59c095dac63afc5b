/*
 * Checks the rules that a field's type cannot express: lists that must match in length, indexes
 * that must fall inside a list, minimum or exact sizes, and positive frequencies. CheckRules works
 * on a record whose types have already been read and runs small helpers, each of which writes its
 * error through the Reader and returns false. The first broken rule ends the check, so one line is
 * reported. The record itself is not changed.
 */
#include "host/content_rules.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace host::content {
namespace {

constexpr std::size_t kActivityMarks = 7;
constexpr std::size_t kMinGuiPictures = 30;
constexpr std::size_t kMinMenuPictures = 38;
constexpr std::size_t kMinSteps = 4;

struct Sized {
  const char* name;
  std::size_t size;
};

// The first list sets the length the others must share.
bool CheckCommonLength(Reader& r, std::initializer_list<Sized> lists, const std::string& per) {
  // The first list is the reference and is quoted in the error. With 12 entries in "Title" and 11
  // in "Description", the line names "Description" and gives both lengths.
  const Sized& first = *lists.begin();
  for (const Sized& list : lists) {
    if (list.size != first.size) {
      return r.Fail(list.name, "must have one entry per " + per + ", as many as \"" + first.name +
                                   "\" (has " + std::to_string(list.size) + ", \"" + first.name +
                                   "\" has " + std::to_string(first.size) + ")");
    }
  }
  // All lengths are equal by now, so testing the first one for zero covers every list.
  if (first.size == 0) return r.Fail(first.name, "must list at least one " + per);
  return true;
}

bool CheckEmitterIndex(Reader& r, const char* name, int value, std::size_t emitters) {
  // With 7 emitters, 0 to 6 pass while -1 and 7 fail. The message computes emitters - 1 in an
  // unsigned type, so the list must not be empty; CheckRules makes sure of that beforehand.
  if (value >= 0 && static_cast<std::size_t>(value) < emitters) return true;
  return r.Fail(name, "must be an emitter index from 0 to " + std::to_string(emitters - 1) +
                          " (is " + std::to_string(value) + ")");
}

bool CheckAtLeast(Reader& r, const char* name, std::size_t size, std::size_t min) {
  if (size >= min) return true;
  return r.Fail(name, "must have at least " + std::to_string(min) + " entries (has " +
                          std::to_string(size) + ")");
}

bool CheckPositive(Reader& r, const char* name, const std::vector<int>& frequencies) {
  // Zero is refused along with negative numbers. An empty list passes, as its length is not this
  // helper's concern.
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    if (frequencies[i] <= 0) {
      return r.Fail(name, "entry " + std::to_string(i) + " must be a positive frequency (is " +
                              std::to_string(frequencies[i]) + ")");
    }
  }
  return true;
}

}  // namespace

bool CheckRules(Reader& r, const DeliveredContent& c) {
  const app::BaseScriptState& s = c.state;
  if (!CheckCommonLength(r,
                         {{"Title", s.Title.size()},
                          {"FreqfrencyDB", s.FreqfrencyDB.size()},
                          {"Description", s.Description.size()},
                          {"CoverImageDB", s.CoverImageDB.size()}},
                         "tone")) {
    return false;
  }
  // These lists must agree before any index is checked, because one emitter index is then valid in
  // all five.
  if (!CheckCommonLength(r,
                         {{"CoilsName", s.CoilsName.size()},
                          {"CoilsImage", s.CoilsImage.size()},
                          {"CoilsDetailImage", s.CoilsDetailImage.size()},
                          {"CoilsDetailTextImage", s.CoilsDetailTextImage.size()},
                          {"DoualLayer", s.DoualLayer.size()}},
                         "emitter")) {
    return false;
  }
  // Taken from CoilsName but equal to the size of every emitter list after the check above.
  const std::size_t emitters = s.CoilsName.size();
  // The emitter library opens on model 6.
  if (!CheckAtLeast(r, "CoilsName", emitters, 7)) return false;
  if (!CheckEmitterIndex(r, "HAlcyonCoiID", s.HAlcyonCoiID, emitters) ||
      !CheckEmitterIndex(r, "ORBCoiID", s.ORBCoiID, emitters) ||
      !CheckEmitterIndex(r, "SelectedCoilID", s.SelectedCoilID, emitters)) {
    return false;
  }
  // An exact count, unlike the minimums below: six or eight entries are both refused.
  if (s.eemmarr.size() != kActivityMarks) {
    return r.Fail("eemmarr", "must have exactly " + std::to_string(kActivityMarks) +
                                 " entries (has " + std::to_string(s.eemmarr.size()) + ")");
  }
  // && stops at the first failure, so a later check cannot overwrite the error line. Frequencies
  // in FreqfrencyDB are tested one by one here, its length having been matched with the tone lists
  // above.
  return CheckAtLeast(r, "guilib", s.guilib.size(), kMinGuiPictures) &&
         CheckAtLeast(r, "menu_items", s.menu_items.size(), kMinMenuPictures) &&
         CheckAtLeast(r, "FreqfrencyStepLib", s.FreqfrencyStepLib.size(), kMinSteps) &&
         CheckPositive(r, "FreqfrencyDB", s.FreqfrencyDB) &&
         CheckPositive(r, "solefiggo9", s.solefiggo9) &&
         CheckPositive(r, "solefiggo12", s.solefiggo12) &&
         CheckPositive(r, "Chackraballancing", s.Chackraballancing);
}

}  // namespace host::content

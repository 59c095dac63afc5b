/*
 * Supplies a kept device identifier, packaged text and pictures, and the local time as text. A
 * stored identifier is checked before reuse, and a new one is written through a temporary file.
 * Both resource loaders build their path with the same helper, then try a list of extensions in
 * order.
 */
#include "platform/std/std_resources.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/log.h"

namespace platform {

namespace {

// Each draw keeps its low four bits as an index into the 16 digits, so 32 draws give 128 bits in
// the form ValidIdentifier accepts.
std::string NewIdentifier() {
  std::random_device rd;
  std::string id;
  static const char kHex[] = "0123456789abcdef";
  for (int k = 0; k < 32; ++k) id += kHex[rd() & 15];
  return id;
}

bool ValidIdentifier(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Resource names are looked up inside the resources folder only.
std::string ResourcePath(const std::string& content_dir, const std::string& name) {
  std::string safe;
  // Separators become underscores, so "a/b" is looked up as "a_b".
  for (char ch : name) safe += (ch == '/' || ch == '\\') ? '_' : ch;
  if (safe == "." || safe == "..") safe = "_";
  return content_dir + "/resources/" + safe;
}

}  // namespace

std::string KeptDeviceIdentifier(const std::string& dir) {
  const std::string path = dir + "/device-id";
  {
    std::ifstream in(path);
    std::string id;
    // A missing, empty or malformed file falls through to a new identifier; >> stops at
    // whitespace, so the trailing newline does not count towards the 32 characters.
    if (in >> id && ValidIdentifier(id)) return id;
  }
  std::string id = NewIdentifier();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string tmp = path + ".tmp";
  std::ofstream out(tmp, std::ios::trunc);
  out << id << "\n";
  out.close();
  // Closing first lets a failed flush show in !out; the comma then runs the rename and tests its
  // error code.
  if (!out || (std::filesystem::rename(tmp, path, ec), ec))
    Log::Warning("cannot keep the device identifier in " + path + "; it lasts for this run only");
  return id;
}

bool LoadTextResourceFile(const std::string& content_dir, const std::string& name,
                          std::string* text) {
  for (const char* ext : {"", ".txt"}) {
    std::ifstream in(ResourcePath(content_dir, name) + ext, std::ios::binary);
    if (!in) continue;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
  }
  return false;
}

Picture LoadImageResourceFile(Textures* textures, const std::string& content_dir,
                              const std::string& name) {
  if (!textures) return {};
  for (const char* ext : {".png", ".jpg", ""}) {
    const std::string p = ResourcePath(content_dir, name) + ext;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    std::string err;
    // A file that exists but does not load is passed over for the next extension.
    if (Picture pic = textures->LoadFile(p, &err)) return pic;
  }
  return {};
}

std::string GeneralDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Hours 0 and 12 both show as 12: 0 gives 12 AM, 13 gives 1 PM.
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", month, day, year, h12, minute, second,
                hour < 12 ? "AM" : "PM");
  return buf;
}

std::string LocalGeneralDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return GeneralDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

}  // namespace platform

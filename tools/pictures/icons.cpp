// The browser build's icons: the manifest's 192 and 512 px ones and a maskable one, the
// touch icon a phone's home screen asks for, and the favicon (an ICO holding a PNG).

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures.h"

namespace pictures {

namespace {

cairo_status_t Append(void* out, const unsigned char* data, unsigned int n) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
  return CAIRO_STATUS_SUCCESS;
}

bool Draw(const nlohmann::json& doc, int size, bool maskable, std::string* png) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  DrawAppIcon(cr, size, doc, maskable);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png_stream(s, &Append, png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

void Le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One image, stored as PNG (read by every browser since the ICO format allowed it).
std::string Ico(const std::string& png, int size) {
  std::string ico;
  Le(ico, 0, 2);
  Le(ico, 1, 2);  // an icon
  Le(ico, 1, 2);  // one image
  ico += static_cast<char>(size >= 256 ? 0 : size);
  ico += static_cast<char>(size >= 256 ? 0 : size);
  Le(ico, 0, 2);   // no palette, reserved
  Le(ico, 1, 2);   // colour planes
  Le(ico, 32, 2);  // bits per pixel
  Le(ico, static_cast<std::uint32_t>(png.size()), 4);
  Le(ico, 6 + 16, 4);
  return ico + png;
}

}  // namespace

bool WriteAppIcons(const nlohmann::json& doc, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const struct {
    const char* file;
    int size;
    bool maskable, ico;
  } icons[] = {
      {"icon-192.png", 192, false, false},
      {"icon-512.png", 512, false, false},
      {"icon-maskable-512.png", 512, true, false},
      {"apple-touch-icon.png", 180, true, false},
      {"favicon.ico", 32, false, true},
  };
  for (const auto& icon : icons) {
    std::string png;
    const fs::path path = fs::path(dir) / icon.file;
    if (!Draw(doc, icon.size, icon.maskable, &png)) {
      std::cerr << "veltrano-pictures: cannot draw " << path.string() << "\n";
      return false;
    }
    const std::string bytes = icon.ico ? Ico(png, icon.size) : png;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "veltrano-pictures: cannot write " << path.string() << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace pictures

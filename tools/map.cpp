// map: the static map loader run once; the picture that reaches the material is written
// as PNG. When the request fails the material keeps its placeholder and nothing is written.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/sdl/surface_textures.h"
#include "tools/tool_commands.h"
#include "tools/tool_runtime.h"
#include "utilities/google_map.h"

namespace tools {

namespace {

using utilities::GoogleMapColor;
using utilities::GoogleMapLocation;
using utilities::GoogleMapMarkerSize;
using utilities::MapType;

// Gives the exit status for wrong usage, 2, so callers can return it directly; status 1 is kept
// for runs that failed.
int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool map: %s (usage: veltrano-tool %s)\n", why.c_str(), kMapUsage);
  return 2;
}

// Gives at least one part and keeps empty ones: "a||b" yields "a", "" and "b", and an empty text
// yields one empty part. Callers have to skip the empty parts they don't want.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// "LAT,LON" gives coordinates; any other text is an address.
GoogleMapLocation ParseLocation(const std::string& text) {
  GoogleMapLocation location;
  const std::vector<std::string> parts = Split(text, ',');
  double lat = 0, lon = 0;
  // Both halves must parse within their bounds. "47.5,19" gives coordinates; "95,10" has no valid
  // latitude and "Main Street,Springfield" no numbers, so both fall through to the address.
  if (parts.size() == 2 && ParseDouble(parts[0], -90, 90, &lat) &&
      ParseDouble(parts[1], -180, 180, &lon)) {
    location.latitude = static_cast<float>(lat);
    location.longitude = static_cast<float>(lon);
  } else {
    // The whole text is kept, commas included, not the split parts.
    location.address = text;
  }
  return location;
}

// Enumerations are numbered from 0 to `last`.
template <typename Enum>
bool ParseName(const std::string& text, Enum last, Enum* out) {
  // Tries each enumerator's own name, so the accepted words follow ToString. The match is exact,
  // and *out keeps its value when nothing fits. An enumerator added after the one passed as `last`
  // is not accepted until the caller passes the new one.
  for (int k = 0; k <= static_cast<int>(last); ++k) {
    if (utilities::ToString(static_cast<Enum>(k)) != text) continue;
    *out = static_cast<Enum>(k);
    return true;
  }
  return false;
}

bool ParseColor(const std::string& text, GoogleMapColor* out) {
  return ParseName(text, GoogleMapColor::white, out);
}

// Splits "name:value" items off a marker or path description; the rest are locations.
bool ParseMarker(const std::string& desc, utilities::GoogleMapMarker* marker, std::string* why) {
  // Items are taken in order, so a repeated setting replaces the earlier one while locations add
  // up. On false the marker may be half filled, and the caller must drop it.
  for (const std::string& item : Split(desc, '|')) {
    // Finding the prefix at position 0 means "starts with"; the 5 given to substr below is its
    // length, and the two must change together.
    if (item.rfind("size:", 0) == 0) {
      // The failing branch uses the comma operator: it stores the message in *why, then returns
      // false.
      if (!ParseName(item.substr(5), GoogleMapMarkerSize::Mid, &marker->size))
        return *why = "marker size must be tiny, small or mid, not \"" + item.substr(5) + "\"",
               false;
    } else if (item.rfind("color:", 0) == 0) {
      if (!ParseColor(item.substr(6), &marker->color))
        return *why = "unknown marker color \"" + item.substr(6) + "\"", false;
    } else if (item.rfind("label:", 0) == 0) {
      marker->label = item.substr(6);
    } else if (!item.empty()) {
      // Empty items are skipped, so a trailing '|' does not add an empty address.
      marker->locations.push_back(ParseLocation(item));
    }
  }
  return true;
}

// Works like ParseMarker, with the same half-filled result on false. The order of the prefix tests
// does not matter, because "fillcolor:" does not start with "color:".
bool ParsePath(const std::string& desc, utilities::GoogleMapPath* path, std::string* why) {
  for (const std::string& item : Split(desc, '|')) {
    if (item.rfind("weight:", 0) == 0) {
      if (!ParseInt(item.substr(7), 0, 1000, &path->weight))
        return *why = "path weight must be a whole number, not \"" + item.substr(7) + "\"", false;
    } else if (item.rfind("color:", 0) == 0) {
      if (!ParseColor(item.substr(6), &path->color))
        return *why = "unknown path color \"" + item.substr(6) + "\"", false;
    } else if (item.rfind("fillcolor:", 0) == 0) {
      if (!ParseColor(item.substr(10), &path->fillColor))
        return *why = "unknown fill color \"" + item.substr(10) + "\"", false;
      // Naming a fill colour is what switches filling on; there is no separate option for it.
      path->fill = true;
    } else if (!item.empty()) {
      path->locations.push_back(ParseLocation(item));
    }
  }
  return true;
}

}  // namespace

// Reads all the options before anything is requested, then starts the loader, runs frames until
// its tasks are done and saves what reached the material. Returns 0 when the PNG is written or
// help was asked for, 1 when no map arrived or saving failed, and 2 for wrong usage.
int RunMap(int argc, char** argv) {
  ToolRuntime runtime(nullptr, true);
  utilities::GoogleMap map(runtime.services());
  std::string out;
  double timeout = 30;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "  --out FILE      the PNG to write with the received map\n"
          "  --base URL      scheme and host of the map service (default %s); the path\n"
          "                  is %s\n"
          "  --key K         the service key, sent with the request and never printed\n"
          "  --center LOC    map centre, \"LAT,LON\" or an address; without it the service\n"
          "                  frames the markers and paths itself\n"
          "  --zoom Z        zoom level with --center (default %d)\n"
          "  --size N        width and height in pixels, N or NxN (default %d)\n"
          "  --scale 2       ask for double resolution (default 1)\n"
          "  --maptype T     roadmap, satellite, terrain or hybrid (default roadmap)\n"
          "  --marker DESC   a marker group, e.g. \"size:mid|color:red|label:A|47.5,19\";\n"
          "                  items other than size:, color:, label: are locations\n"
          "  --path DESC     a path, e.g. "
          "\"weight:5|color:blue|fillcolor:green|47.5,19|47.6,19\";\n"
          "                  fillcolor: fills it\n"
          "  --timeout S     give up waiting after S seconds (default 30)\n"
          "Addresses and the key are URL-decoded (%%20 and + become spaces).\n"
          "Exit status 1 when no map arrived: the material keeps its placeholder.\n",
          kMapUsage, map.MapServiceBase.c_str(), utilities::GoogleMap::kMapPath, map.zoom,
          map.size);
      return 0;
    }
    if (a.rfind("--", 0) != 0) return Bad("unexpected argument \"" + a + "\"");
    if (k + 1 >= argc) return Bad(a + " needs a value");
    // Takes the next argument whatever it looks like and moves k past it, so the loop does not
    // read a value as an option. A southern centre such as "-33.9,151.2" therefore works.
    const std::string v = argv[++k];
    std::string why;
    if (a == "--out") {
      // Refused here, so that an empty `out` after the loop can only mean the option was not
      // given.
      if (v.empty()) return Bad("--out needs a file name");
      out = v;
    } else if (a == "--base") {
      if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
        return Bad("--base wants an http:// or https:// address, not \"" + v + "\"");
      map.MapServiceBase = v;
    } else if (a == "--key") {
      map.GoogleApiKey = v;
    } else if (a == "--center") {
      map.centerLocation = ParseLocation(v);
      // Without this the centre given would compete with the automatic framing, which is on unless
      // --center appears.
      map.autoLocateCenter = false;
    } else if (a == "--zoom") {
      if (!ParseInt(v, 0, 30, &map.zoom)) return Bad("--zoom wants 0 to 30, not \"" + v + "\"");
    } else if (a == "--size") {
      // The map is square: a width and height must agree.
      const std::size_t x = v.find('x');
      int w = 0, h = 0;
      bool ok = false;
      // "640" sets both sides to 640, and so does "640x640". "640x480" parses too, but is refused
      // below because the sides differ.
      if (x == std::string::npos) {
        ok = ParseInt(v, 1, 8192, &w);
        h = w;
      } else {
        ok = ParseInt(v.substr(0, x), 1, 8192, &w) && ParseInt(v.substr(x + 1), 1, 8192, &h);
      }
      if (!ok || w != h) return Bad("--size wants N or NxN pixels (square), not \"" + v + "\"");
      map.size = w;
    } else if (a == "--scale") {
      if (v != "1" && v != "2") return Bad("--scale wants 1 or 2, not \"" + v + "\"");
      map.doubleResolution = v == "2";
    } else if (a == "--maptype") {
      if (!ParseName(v, MapType::Hybrid, &map.mapType))
        return Bad("--maptype wants roadmap, satellite, terrain or hybrid, not \"" + v + "\"");
    } else if (a == "--marker") {
      utilities::GoogleMapMarker marker;
      if (!ParseMarker(v, &marker, &why)) return Bad(why);
      // Each --marker adds another group, in the order given; --path does the same for paths.
      map.markers.push_back(marker);
    } else if (a == "--path") {
      utilities::GoogleMapPath path;
      if (!ParsePath(v, &path, &why)) return Bad(why);
      map.paths.push_back(path);
    } else if (a == "--timeout") {
      // The range passed to ParseDouble includes 0, so the second test is needed to refuse a wait
      // of no time.
      if (!ParseDouble(v, 0, 3600, &timeout) || timeout <= 0)
        return Bad("--timeout wants seconds above 0, not \"" + v + "\"");
    } else {
      return Bad("unknown option " + a);
    }
  }
  // Tested after the loop because --out may stand anywhere, and before the request so that no map
  // is fetched without a place to put it.
  if (out.empty()) return Bad("missing --out FILE");

  // The HTTP backend's debug lines carry whole addresses, key included.
  platform::Log::SetLevel(platform::LogLevel::Warning);
  platform::Material material;
  // The material and the load flag must be set before Start. The map keeps just a pointer, so the
  // material has to live until the picture is saved.
  map.MapMat = &material;
  map.loadOnStart = true;
  map.Start();
  platform::Services& services = runtime.services();
  // The load counts as over when no task is left, whether it succeeded or not; false means the
  // timeout came first. Success is judged below from the material.
  const bool finished =
      runtime.RunFrames(timeout, nullptr, [&services] { return services.tasks.Count() == 0; });

  if (!finished) {
    std::fprintf(stderr,
                 "veltrano-tool map: no answer within %g s; the material keeps the placeholder "
                 "texture\n",
                 timeout);
    return 1;
  }
  const auto request = runtime.LastRequest();
  // The material must show the very texture that was fetched. The null test is needed too, since
  // two null pointers would compare equal and pass for a map.
  if (material.main_texture != map.MapFechtTexture || !material.main_texture) {
    std::string why = "the answer is not a picture";
    // A transport or HTTP error gives a better reason than the default, which is left for an
    // answer that arrived but did not become a texture. The request itself may be null.
    if (request && (request->IsNetworkError() || request->IsHttpError())) why = request->Error();
    std::fprintf(stderr,
                 "veltrano-tool map: the map request failed (%s); the material keeps the "
                 "placeholder texture\n",
                 why.c_str());
    return 1;
  }
  std::string error;
  if (!platform::SavePicturePng(material.main_texture, out, &error)) {
    std::fprintf(stderr, "veltrano-tool map: cannot write %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  // Prints the size of the picture received, which can differ from --size, for example when
  // --scale 2 asks for double resolution.
  std::printf("%s: %dx%d\n", out.c_str(), material.main_texture->Width(),
              material.main_texture->Height());
  return 0;
}

}  // namespace tools

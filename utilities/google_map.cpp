/*
 * Fetches a static map picture over HTTP and puts it on a material. Refresh starts a task that
 * builds the address from the component's public fields, so a field changed after that takes
 * effect with the next Refresh. Query writes the parameters as plain text, RequestAddress puts the
 * base and path before them, and EscapeForTransport makes the whole fit to send. Blank textures
 * stand in while the request runs and stay if it fails.
 */
#include "utilities/google_map.h"

#include <cctype>

#include "platform/format.h"
#include "platform/http.h"
#include "platform/log.h"

namespace utilities {

namespace {

constexpr char kKeyParameter[] = "&key=";

// Brings configured text to one plain form, so that a space typed as such and one typed as %20
// look alike in the query; EscapeForTransport later writes both as %20.
std::string Decode(const std::string& text) {
  return platform::UnEscapeURL(text);
}

// A texture nobody has drawn into: the stand-in until the map arrives.
class BlankTexture : public platform::Texture {
 public:
  BlankTexture(std::string name, int side) : name_(std::move(name)), side_(side) {}
  int Width() const override { return side_; }
  int Height() const override { return side_; }
  const std::string& Name() const override { return name_; }

 private:
  std::string name_;
  int side_;
};

// "%" passes here, so EscapeForTransport has to check separately that it begins a real escape. The
// "|" that Query puts between fields is not in the list and goes out as %7C.
bool AllowedInUrl(unsigned char c) {
  if (std::isalnum(c)) return true;
  static const std::string kAllowed = "-._~:/?[]@!$&'()*+,;=%";
  return c != 0 && kAllowed.find(static_cast<char>(c)) != std::string::npos;
}

bool IsHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string GoogleMapLocation::ToString() const {
  if (!address.empty()) return address;
  return platform::FormatDefault(latitude) + "," + platform::FormatDefault(longitude);
}

std::string ToString(MapType type) {
  switch (type) {
    case MapType::RoadMap:
      return "roadmap";
    case MapType::Satellite:
      return "satellite";
    case MapType::Terrain:
      return "terrain";
    case MapType::Hybrid:
      return "hybrid";
  }
  // Reached only by a value outside the enumerators, which is written as its number: 7 gives "7".
  return std::to_string(static_cast<int>(type));
}

std::string ToString(GoogleMapMarkerSize size) {
  switch (size) {
    case GoogleMapMarkerSize::Tiny:
      return "tiny";
    case GoogleMapMarkerSize::Small:
      return "small";
    case GoogleMapMarkerSize::Mid:
      return "mid";
  }
  return std::to_string(static_cast<int>(size));
}

std::string ToString(GoogleMapColor color) {
  // Indexed by the enumerator's value, so the order must follow GoogleMapColor: gray is 6 and
  // finds the seventh name.
  static const char* const kNames[] = {"black", "brown", "green",  "purple", "yellow",
                                       "blue",  "gray",  "orange", "red",    "white"};
  const int k = static_cast<int>(color);
  return k >= 0 && k < 10 ? kNames[k] : std::to_string(k);
}

std::string EscapeForTransport(const std::string& address) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (std::size_t k = 0; k < address.size(); ++k) {
    const auto c = static_cast<unsigned char>(address[k]);
    // A percent sign without two hex digits after it is escaped itself: "100%" becomes "100%25",
    // while "%41" stays. The length test comes first and keeps both look-aheads inside the string.
    const bool stray_percent =
        c == '%' && !(k + 2 < address.size() && IsHex(address[k + 1]) && IsHex(address[k + 2]));
    if (AllowedInUrl(c) && !stray_percent) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: 0xE9 becomes "%E9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

GoogleMap::GoogleMap(platform::Services& services) : s_(services) {}

void GoogleMap::Start() {
  if (loadOnStart) Refresh();
}

void GoogleMap::Refresh() {
  // The message does not stop the request, which then goes out with neither a centre nor a frame
  // to derive one from.
  if (autoLocateCenter && markers.empty() && paths.empty())
    platform::Log::Error("Auto Center will only work if paths or markers are used.");
  s_.tasks.Start(_Refresh());
}

std::string GoogleMap::Query() const {
  std::string q;
  if (!autoLocateCenter) {
    q += "center=" + Decode(centerLocation.ToString());
    q += "&zoom=" + std::to_string(zoom);
  }
  q += "&size=" + Decode(std::to_string(size) + "x" + std::to_string(size));
  q += std::string("&scale=") + (doubleResolution ? "2" : "1");
  q += "&maptype=" + ToString(mapType);
  q += "&sensor=false";
  // Each marker group is one parameter, its style written once before its places, such as
  // "&markers=size:tiny|color:red|label:A|Paris|Rome".
  for (const GoogleMapMarker& marker : markers) {
    q += "&markers=size:" + ToString(marker.size) + "|color:" + ToString(marker.color) +
         "|label:" + marker.label;
    for (const GoogleMapLocation& location : marker.locations)
      q += "|" + Decode(location.ToString());
  }
  for (const GoogleMapPath& path : paths) {
    q += "&path=weight:" + std::to_string(path.weight) + "|color:" + ToString(path.color);
    if (path.fill) q += "|fillcolor:" + ToString(path.fillColor);
    for (const GoogleMapLocation& location : path.locations) q += "|" + Decode(location.ToString());
  }
  // Must stay the last parameter, because LoggedAddress cuts the text after its name.
  q += kKeyParameter + Decode(GoogleApiKey);
  return q;
}

std::string GoogleMap::RequestAddress() const {
  // Works on a copy. Trailing slashes go because kMapPath brings its own.
  std::string base = MapServiceBase;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kMapPath + "?" + Query();
}

std::string GoogleMap::LoggedAddress() const {
  // The key comes last, so cutting after its parameter name leaves nothing of it.
  const std::string address = RequestAddress();
  const std::size_t key = address.rfind(kKeyParameter);
  // sizeof counts the terminating null, so one is taken off to keep exactly "&key=".
  return address.substr(0, key + sizeof kKeyParameter - 1);
}

platform::Task GoogleMap::_Refresh() {
  const std::shared_ptr<platform::HttpRequest> request =
      s_.http.Get(EscapeForTransport(RequestAddress()));
  platform::Log::Debug(LoggedAddress());

  // Set before the request is checked, so a null request shows the blank as well.
  const auto placeholder = std::make_shared<BlankTexture>("GoogleMap placeholder", size);
  if (MapMat) MapMat->main_texture = placeholder;
  MapFechtTexture = std::make_shared<BlankTexture>("GoogleMap", size);

  if (!request) co_return;
  // The lambda holds its own reference to the request for as long as the wait polls it.
  platform::WaitFor completed{[request] { return request->IsDone(); }};
  co_await completed;
  if (request->IsNetworkError() || request->IsHttpError()) co_return;
  // A body that is not a picture leaves the placeholder too; the platform says why.
  platform::Picture picture = request->GetTexture();
  // The picture may still be decoding after the download. A null one counts as finished, or the
  // wait would never end.
  platform::WaitFor decoded{[picture] { return !picture || picture->Settled(); }};
  if (!decoded.ready()) co_await decoded;
  if (!picture || picture->Damaged()) {
    if (picture)
      platform::Log::Warning("the map cannot be decoded (" + picture->Why() +
                             "): " + LoggedAddress());
    co_return;
  }
  // Replaced only once decoding has succeeded. MapMat is tested again because it is a public field
  // that may have changed during the waits.
  MapFechtTexture = picture;
  if (MapMat) MapMat->main_texture = MapFechtTexture;
}

}  // namespace utilities

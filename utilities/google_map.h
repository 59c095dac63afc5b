// The static map loader: asks the map service for a picture described entirely by the
// query (centre and zoom or automatic framing, size, scale, type, markers, paths) and puts
// it on a material. Main thread only; the request is a task resumed once per frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/tasks.h"
#include "platform/texture.h"

namespace utilities {

enum class MapType { RoadMap = 0, Satellite = 1, Terrain = 2, Hybrid = 3 };
enum class GoogleMapMarkerSize { Tiny = 0, Small = 1, Mid = 2 };
enum class GoogleMapColor {
  black = 0,
  brown = 1,
  green = 2,
  purple = 3,
  yellow = 4,
  blue = 5,
  gray = 6,
  orange = 7,
  red = 8,
  white = 9
};

struct GoogleMapLocation {
  std::string address;
  float latitude = 0;
  float longitude = 0;
  std::string ToString() const;  // the address, else "latitude,longitude"
};

struct GoogleMapMarker {
  GoogleMapMarkerSize size = GoogleMapMarkerSize::Tiny;
  GoogleMapColor color = GoogleMapColor::black;
  std::string label;
  std::vector<GoogleMapLocation> locations;
};

struct GoogleMapPath {
  int weight = 5;
  GoogleMapColor color = GoogleMapColor::black;
  bool fill = false;
  GoogleMapColor fillColor = GoogleMapColor::black;
  std::vector<GoogleMapLocation> locations;
};

std::string ToString(MapType type);              // "roadmap", "satellite", ...
std::string ToString(GoogleMapMarkerSize size);  // "tiny", "small", "mid"
std::string ToString(GoogleMapColor color);      // the enumerator's name

class GoogleMap : public platform::Component {
 public:
  static constexpr const char* kMapPath = "/maps/api/staticmap";

  explicit GoogleMap(platform::Services& services);

  platform::Material* MapMat = nullptr;
  platform::Picture MapFechtTexture;
  std::string GoogleApiKey;  // sent with every request, never written to a log
  bool loadOnStart = true;
  bool autoLocateCenter = true;
  GoogleMapLocation centerLocation;
  int zoom = 13;
  MapType mapType = MapType::RoadMap;
  int size = 512;
  bool doubleResolution = false;
  std::vector<GoogleMapMarker> markers;
  std::vector<GoogleMapPath> paths;
  // Scheme and host of the map service; the path is kMapPath.
  std::string MapServiceBase = "http://127.0.0.1:8081";

  void Start() override;  // Refresh() when loadOnStart is set
  void Refresh();
  platform::Task _Refresh();

  // The query as the service reads it, beginning "center=" or "&size=", ending with the key.
  std::string Query() const;
  // The address of the request with that query, as sent apart from transport escaping.
  std::string RequestAddress() const;
  // The same as the debug log shows it: everything after "&key=" left out.
  std::string LoggedAddress() const;

 private:
  platform::Services& s_;
};

// The address with every byte that may not appear in a URL, and "#" (which would end the
// query), written as %XX; everything else, "%XX" sequences included, passes unchanged.
std::string EscapeForTransport(const std::string& address);

}  // namespace utilities

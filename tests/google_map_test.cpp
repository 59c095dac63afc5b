// GoogleMap: the query for the described maps, the address sent and the one logged (never
// the key), and what the material shows while and after the request runs.
#include "utilities/google_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_services.h"
#include "platform/log.h"

namespace {

using utilities::GoogleMap;
using utilities::GoogleMapColor;
using utilities::GoogleMapLocation;
using utilities::GoogleMapMarker;
using utilities::GoogleMapMarkerSize;
using utilities::GoogleMapPath;
using utilities::MapType;

// Holds only letters, digits and a hyphen, which neither decoding nor escaping changes, so the
// same text can be looked for in the query, in the sent address and in the log.
constexpr char kKey[] = "s3cr3t-K3y";

// An empty address text makes the query use the coordinates: At(47.5f, 19) is written as
// "47.5,19", without trailing zeros.
GoogleMapLocation At(float lat, float lon) {
  return {"", lat, lon};
}
// A text that is not empty takes precedence over the coordinates, so the zeros here do not show:
// Address("Pest") is written as "Pest", not as "0,0".
GoogleMapLocation Address(const std::string& text) {
  return {text, 0, 0};
}

// A request the test finishes by hand.
class HeldRequest : public platform::HttpRequest {
 public:
  bool IsDone() const override { return done; }
  bool IsNetworkError() const override { return network_error; }
  // Derived from the code, so a case sets the status alone: 404 is an error, while 200 and the
  // initial 0 are not. A network error therefore needs its own flag.
  bool IsHttpError() const override { return code >= 400; }
  long ResponseCode() const override { return code; }
  const std::string& Error() const override { return error; }
  const std::string& Text() const override { return body; }
  platform::Picture GetTexture() override { return picture; }

  // A new request is unfinished and keeps its task waiting. The outcome fields must be filled in
  // before the first Frame() that sees done set, because that frame reads them.
  bool done = false, network_error = false;
  long code = 0;
  std::string error, body;
  platform::Picture picture;
};

// Hands out held requests and logs nothing itself, so the log holds only the map's lines.
class HeldHttp : public platform::Http {
 public:
  std::shared_ptr<platform::HttpRequest> Get(const std::string& url) override {
    // Both lists grow by one in each call, so urls[k] and requests[k] belong to the same Get().
    urls.push_back(url);
    // The list shares ownership, so a test can still reach a request whatever the map does with
    // its own pointer.
    requests.push_back(std::make_shared<HeldRequest>());
    return requests.back();
  }
  void Poll() override {}
  int InFlight() const override { return 0; }
  void Drain(double) override {}
  std::vector<std::string> urls;
  std::vector<std::shared_ptr<HeldRequest>> requests;
};

class GoogleMapTest : public ::testing::Test {
 protected:
  GoogleMapTest() {
    map.GoogleApiKey = kKey;
    // The constructor body runs after all members exist, so taking the address of material is
    // valid although it is declared after map.
    map.MapMat = &material;
  }
  // Tests may end with requests still waiting. Members go in reverse order, material and map
  // before fake, so without this the waiting tasks would outlive the objects they write to.
  ~GoogleMapTest() override { fake.tasks.Clear(); }
  // Setting done on a request changes nothing by itself; the map notices it when a frame runs its
  // waiting task.
  void Frame() { fake.Frame(1.0 / 60); }

  // The declaration order matters: services is built from fake and http, and map from services, so
  // each must come after what its initialiser uses.
  testing_support::FakeServices fake;
  HeldHttp http;
  platform::Services services = fake.With({.http = &http});
  GoogleMap map{services};
  platform::Material material;
};

TEST_F(GoogleMapTest, QueryDescribesTheMap) {
  struct Case {
    const char* name;
    std::function<void(GoogleMap&)> configure;
    // The expected text is the decoded form, before escaping, so spaces and bars stand in it as
    // they are.
    std::string query;
  } cases[] = {
      {"one marker, automatic framing",
       [](GoogleMap& m) {
         // With automatic framing neither center nor zoom is written, which is why the query
         // begins with "&".
         m.markers.push_back({GoogleMapMarkerSize::Mid, GoogleMapColor::red, "A", {At(47.5f, 19)}});
       },
       "&size=512x512&scale=1&maptype=roadmap&sensor=false"
       "&markers=size:mid|color:red|label:A|47.5,19&key=s3cr3t-K3y"},
      {"centre address and zoom",
       [](GoogleMap& m) {
         m.autoLocateCenter = false;
         m.centerLocation = Address("Budapest");
       },
       "center=Budapest&zoom=13&size=512x512&scale=1&maptype=roadmap&sensor=false"
       "&key=s3cr3t-K3y"},
      {"centre coordinates, other zoom and type",
       [](GoogleMap& m) {
         m.autoLocateCenter = false;
         m.centerLocation = At(-33.86f, 151.2f);
         m.zoom = 7;
         m.mapType = MapType::Hybrid;
       },
       "center=-33.86,151.2&zoom=7&size=512x512&scale=1&maptype=hybrid&sensor=false"
       "&key=s3cr3t-K3y"},
      {"filled path",
       [](GoogleMap& m) {
         m.paths.push_back({5,
                            GoogleMapColor::blue,
                            true,
                            GoogleMapColor::green,
                            {At(47.5f, 19), At(47.6f, 19.1f)}});
       },
       "&size=512x512&scale=1&maptype=roadmap&sensor=false"
       "&path=weight:5|color:blue|fillcolor:green|47.5,19|47.6,19.1&key=s3cr3t-K3y"},
      {"unfilled path keeps its fill colour out",
       [](GoogleMap& m) {
         m.paths.push_back({3, GoogleMapColor::gray, false, GoogleMapColor::white, {At(1, 2)}});
       },
       "&size=512x512&scale=1&maptype=roadmap&sensor=false&path=weight:3|color:gray|1,2"
       "&key=s3cr3t-K3y"},
      {"double resolution keeps the size",
       [](GoogleMap& m) {
         // Only scale changes, from 1 to 2; the size is still written as 256x256, not doubled to
         // 512x512.
         m.doubleResolution = true;
         m.size = 256;
         m.mapType = MapType::Terrain;
       },
       "&size=256x256&scale=2&maptype=terrain&sensor=false&key=s3cr3t-K3y"},
      {"markers and paths in order, several locations",
       [](GoogleMap& m) {
         m.mapType = MapType::Satellite;
         // An empty label still writes "label:", and a marker or path without locations simply
         // ends after its last attribute.
         m.markers.push_back(
             {GoogleMapMarkerSize::Tiny, GoogleMapColor::purple, "", {At(1, 2), Address("Pest")}});
         m.markers.push_back({GoogleMapMarkerSize::Small, GoogleMapColor::yellow, "Z", {}});
         m.paths.push_back({1, GoogleMapColor::orange, false, GoogleMapColor::black, {}});
       },
       "&size=512x512&scale=1&maptype=satellite&sensor=false"
       "&markers=size:tiny|color:purple|label:|1,2|Pest&markers=size:small|color:yellow|label:Z"
       "&path=weight:1|color:orange&key=s3cr3t-K3y"},
      {"addresses and the key are decoded",
       [](GoogleMap& m) {
         m.autoLocateCenter = false;
         m.centerLocation = Address("Main%20Street+5");
         m.markers.push_back(
             {GoogleMapMarkerSize::Mid, GoogleMapColor::red, "B", {Address("Old+Town%2C%20Hall")}});
         // Decoding is a single pass: "%2B" becomes "+", and that plus is not then turned into a
         // space as the one in "Old+Town" is.
         m.GoogleApiKey = "a%2Bb";
       },
       "center=Main Street 5&zoom=13&size=512x512&scale=1&maptype=roadmap&sensor=false"
       "&markers=size:mid|color:red|label:B|Old Town, Hall&key=a+b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map for each case keeps markers, paths and settings from running into the next one;
    // what a case leaves alone shows the defaults.
    GoogleMap m(services);
    m.GoogleApiKey = kKey;
    c.configure(m);
    EXPECT_EQ(m.Query(), c.query);
    EXPECT_EQ(m.RequestAddress(), "http://127.0.0.1:8081/maps/api/staticmap?" + c.query);
  }
}

TEST_F(GoogleMapTest, BaseAddressIsASettingWithAFixedPath) {
  map.MapServiceBase = "https://maps.example.org/";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // also shows that the base's own trailing slash is not doubled.
  EXPECT_EQ(map.RequestAddress().rfind("https://maps.example.org/maps/api/staticmap?&size=", 0),
            0u);
}

TEST_F(GoogleMapTest, RequestIsSentEscapedAndLoggedWithoutTheKey) {
  map.autoLocateCenter = false;
  map.centerLocation = Address("Main%20Street+5");
  platform::LogCapture log;
  map.Refresh();
  ASSERT_EQ(http.urls.size(), 1u);
  // The address is decoded first and escaped afterwards: "Main%20Street+5" becomes "Main Street 5"
  // and travels as "Main%20Street%205". The log gets the middle form, with nothing after "key=".
  EXPECT_EQ(http.urls[0],
            "http://127.0.0.1:8081/maps/api/staticmap?center=Main%20Street%205&zoom=13"
            "&size=512x512&scale=1&maptype=roadmap&sensor=false&key=s3cr3t-K3y");
  EXPECT_EQ(log.Texts(platform::LogLevel::Debug),
            std::vector<std::string>{"http://127.0.0.1:8081/maps/api/staticmap?center=Main "
                                     "Street 5&zoom=13&size=512x512&scale=1&maptype=roadmap"
                                     "&sensor=false&key="});
  // Finishing the request, here without a picture, lets the search below cover lines logged at
  // completion as well as those from Refresh().
  http.requests[0]->done = true;
  Frame();
  for (const platform::LogLine& line : log.Lines())
    EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
}

TEST(GoogleMapEscapeTest, OnlyWhatCannotTravelInAnAddressIsEscaped) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b", "a%20b"},           {"size:mid|color:red", "size:mid%7Ccolor:red"},
      {"x=1&y=2,3", "x=1&y=2,3"}, {"Apt #5", "Apt%20%235"},
      {"50%", "50%25"},           {"%41ok", "%41ok"},
      {"\xc3\xa9", "%C3%A9"},     {"\"<>\\^`{}", "%22%3C%3E%5C%5E%60%7B%7D"},
  };
  // A percent sign followed by two hex digits counts as an escape already made and stays, as in
  // "%41ok"; the one in "50%" becomes "%25". Text outside ASCII is escaped byte by byte, so one
  // two-byte letter gives "%C3%A9".
  for (const Case& c : cases) EXPECT_EQ(utilities::EscapeForTransport(c.in), c.out) << c.in;
}

TEST_F(GoogleMapTest, AutomaticFramingWithoutMarkersOrPathsIsReportedButStillRequested) {
  platform::LogCapture log;
  map.Refresh();
  EXPECT_EQ(log.Texts(platform::LogLevel::Error),
            std::vector<std::string>{"Auto Center will only work if paths or markers are used."});
  EXPECT_EQ(http.urls.size(), 1u);

  // Drops the first report, so the next check sees only what the second Refresh() logs. The list
  // of addresses is not cleared and goes on counting to 2.
  log.Clear();
  map.markers.push_back({GoogleMapMarkerSize::Mid, GoogleMapColor::red, "A", {At(1, 2)}});
  map.Refresh();
  EXPECT_TRUE(log.Texts(platform::LogLevel::Error).empty());
  EXPECT_EQ(http.urls.size(), 2u);
}

TEST_F(GoogleMapTest, StartRequestsOnlyWhenLoadOnStartIsSet) {
  map.markers.push_back({GoogleMapMarkerSize::Mid, GoogleMapColor::red, "A", {At(1, 2)}});
  map.loadOnStart = false;
  map.Start();
  EXPECT_TRUE(http.urls.empty());
  map.loadOnStart = true;
  map.Start();
  EXPECT_EQ(http.urls.size(), 1u);
}

// All cases share one map and material, so each Refresh() must also replace the picture an earlier
// case left behind. The error status case carries a picture on purpose: the status decides, not
// the presence of a body that can be shown.
TEST_F(GoogleMapTest, MaterialShowsThePlaceholderUntilAPictureArrives) {
  struct Case {
    const char* name;
    bool network_error;
    long code;
    bool has_picture;
    bool shows_picture;
  } cases[] = {
      {"picture", false, 200, true, true},
      {"network error", true, 0, false, false},
      {"error status", false, 404, true, false},
      {"body that is no picture", false, 200, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map.size = 300;
    map.Refresh();
    auto request = http.requests.back();
    const platform::Picture placeholder = material.main_texture;
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->Width(), 300);
    EXPECT_EQ(placeholder->Height(), 300);
    ASSERT_TRUE(map.MapFechtTexture);
    // The map's own texture and the material's placeholder are two separate pictures of the same
    // size until a good answer makes both the arrived one.
    EXPECT_NE(map.MapFechtTexture, placeholder);
    EXPECT_EQ(map.MapFechtTexture->Width(), 300);

    for (int k = 0; k < 3; ++k) Frame();  // still waiting
    EXPECT_EQ(material.main_texture, placeholder);
    // An unfinished refresh holds one task; the count falling to 0 below shows that failures end
    // the wait too.
    EXPECT_EQ(fake.tasks.Count(), 1);

    auto picture = std::make_shared<platform::NullTexture>("map", 640, 640);
    request->network_error = c.network_error;
    request->code = c.code;
    if (c.has_picture) request->picture = picture;
    request->done = true;
    Frame();
    EXPECT_EQ(fake.tasks.Count(), 0);
    if (c.shows_picture) {
      EXPECT_EQ(material.main_texture, picture);
      EXPECT_EQ(map.MapFechtTexture, picture);
    } else {
      EXPECT_EQ(material.main_texture, placeholder);
    }
  }
}

// A second Refresh() does not cancel the first. The requests are finished in reverse order, so the
// older one's picture replaces the newer one's: completion order decides, not request order.
TEST_F(GoogleMapTest, EachRefreshIsIndependentAndTheLastToFinishWins) {
  map.markers.push_back({GoogleMapMarkerSize::Mid, GoogleMapColor::red, "A", {At(1, 2)}});
  map.Refresh();
  map.Refresh();
  ASSERT_EQ(http.requests.size(), 2u);
  auto second = std::make_shared<platform::NullTexture>("second", 4, 4);
  auto first = std::make_shared<platform::NullTexture>("first", 4, 4);
  http.requests[1]->picture = second;
  http.requests[1]->code = 200;
  http.requests[1]->done = true;
  Frame();
  EXPECT_EQ(material.main_texture, second);
  http.requests[0]->picture = first;
  http.requests[0]->code = 200;
  http.requests[0]->done = true;
  Frame();
  EXPECT_EQ(material.main_texture, first);
}

}  // namespace

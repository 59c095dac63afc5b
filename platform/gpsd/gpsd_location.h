// The location service on a gpsd daemon through libgps. Start connects and asks for a
// stream of JSON reports; every later call drains what has arrived without waiting
// (gps_waiting with a zero timeout, then gps_read), so a frame never blocks on the
// daemon. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/location.h"

namespace platform {

class GpsdLocationService : public LocationService {
 public:
  static constexpr const char* kDefaultHost = "127.0.0.1";
  static constexpr const char* kDefaultPort = "2947";

  GpsdLocationService(std::string host, std::string port);
  ~GpsdLocationService() override;
  GpsdLocationService(const GpsdLocationService&) = delete;
  GpsdLocationService& operator=(const GpsdLocationService&) = delete;

  // gpsd runs because the user started it; whether it answers is Start's business.
  bool IsEnabledByUser() override { return true; }
  // Connecting to the daemon is the one call that may wait (for the connection itself).
  void Start() override;
  void Stop() override;
  LocationStatus Status() override;  // Initializing until the first 2-D fix
  LocationFix LastData() override;   // the newest 2-D fix; kept when the daemon goes away
  void Poll();                       // reads every report that has arrived

  float HorizontalAccuracy() const { return horizontal_accuracy_; }  // metres, NaN if unknown

 private:
  struct Connection;
  void Close();

  std::string host_, port_;
  std::unique_ptr<Connection> connection_;
  LocationStatus status_ = LocationStatus::Stopped;
  LocationFix fix_;
  float horizontal_accuracy_;
};

}  // namespace platform

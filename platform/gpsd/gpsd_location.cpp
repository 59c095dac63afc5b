/*
 * Keeps one gpsd session and turns its reports into the newest position fix. Start opens the
 * socket and requests the stream, Status and LastData first run Poll, and Poll copies usable
 * reports into fix_. A non-null connection_ means an open session, and Close ends it without
 * touching status_ or fix_, so its callers set the status and the last fix survives a lost daemon.
 */
#include "platform/gpsd/gpsd_location.h"

#include <gps.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/log.h"

namespace platform {

namespace {
// Bounds the work of one poll when reports arrive faster than frames.
constexpr int kMaxReadsPerPoll = 256;
}  // namespace

struct GpsdLocationService::Connection {
  gps_data_t data{};
};

GpsdLocationService::GpsdLocationService(std::string host, std::string port)
    : host_(std::move(host)),
      port_(std::move(port)),
      horizontal_accuracy_(std::numeric_limits<float>::quiet_NaN()) {}

GpsdLocationService::~GpsdLocationService() {
  Close();
}

void GpsdLocationService::Start() {
  if (connection_) return;
  auto connection = std::make_unique<Connection>();
  // The local object moves into connection_ only after both calls succeed, so a failed Start
  // leaves no half-open session for Poll.
  if (gps_open(host_.c_str(), port_.c_str(), &connection->data) != 0) {
    Log::Debug("gpsd: cannot connect to " + host_ + ":" + port_ + ": " + gps_errstr(errno));
    status_ = LocationStatus::Failed;
    return;
  }
  if (gps_stream(&connection->data, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
    Log::Debug("gpsd: " + host_ + ":" + port_ + " refused to stream reports");
    gps_close(&connection->data);
    status_ = LocationStatus::Failed;
    return;
  }
  connection_ = std::move(connection);
  status_ = LocationStatus::Initializing;
}

void GpsdLocationService::Stop() {
  if (connection_) gps_stream(&connection_->data, WATCH_DISABLE, nullptr);
  Close();
  status_ = LocationStatus::Stopped;
}

void GpsdLocationService::Close() {
  if (!connection_) return;
  gps_close(&connection_->data);
  connection_.reset();
}

LocationStatus GpsdLocationService::Status() {
  Poll();
  return status_;
}

LocationFix GpsdLocationService::LastData() {
  Poll();
  return fix_;
}

void GpsdLocationService::Poll() {
  if (!connection_) return;
  gps_data_t& data = connection_->data;
  for (int k = 0; k < kMaxReadsPerPoll && gps_waiting(&data, 0); ++k) {
    if (gps_read(&data, nullptr, 0) < 0) {
      Log::Debug("gpsd: the connection to " + host_ + ":" + port_ + " was lost");
      Close();
      status_ = LocationStatus::Failed;
      return;
    }
    // Reports without a position, or with a mode below 2-D, leave fix_ and status_ as they were.
    if (!(data.set & LATLON_SET) || data.fix.mode < MODE_2D) continue;
    if (!std::isfinite(data.fix.latitude) || !std::isfinite(data.fix.longitude)) continue;
    fix_.latitude = static_cast<float>(data.fix.latitude);
    fix_.longitude = static_cast<float>(data.fix.longitude);
    // Without a finite altitude the previous one stays.
    if (std::isfinite(data.fix.altMSL)) fix_.altitude = static_cast<float>(data.fix.altMSL);
    // Seconds plus nanoseconds: 5 s and 250000000 ns give 5.25.
    fix_.timestamp = static_cast<double>(data.fix.time.tv_sec) +
                     static_cast<double>(data.fix.time.tv_nsec) * 1e-9;
    horizontal_accuracy_ = static_cast<float>(data.fix.eph);
    fix_.horizontal_accuracy = horizontal_accuracy_;
    status_ = LocationStatus::Running;
  }
}

}  // namespace platform

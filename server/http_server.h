// The HTTP side of the content server, on libmicrohttpd: an epoll thread pool where a
// slow client never holds a thread, a deadline for each request head, connection caps,
// answers given now or later (from any thread) and bodies streamed as they are produced.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server {

inline constexpr std::size_t kMaxTarget = 256u << 10;

struct HttpLimits {
  unsigned connections = 4096;       // open connections in total
  unsigned heads_per_address = 128;  // of one address, still sending their head after 1 s
  // From connecting (or the last answer taken whole) to a full head.
  std::chrono::milliseconds head_timeout{5000};
  // A client that takes less than kMinProgress bytes of an answer in this time is reset.
  std::chrono::milliseconds idle_timeout{5000};
};

// What a client reading an answer must take in each idle window to keep its connection.
inline constexpr std::uint64_t kMinProgress = 1024;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query, still escaped
  std::string client;  // the peer's address
  bool has_body = false;
  std::string accept_encoding;  // the Accept-Encoding header, empty when absent
  std::string if_none_match;    // the If-None-Match header, empty when absent
  std::string host;             // the Host header, empty when absent
  bool secure = false;          // over TLS
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::string file;  // when set, the body is this file's content
  // When set, the body is read from this, sent chunked.
  std::shared_ptr<class BodyStream> stream;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string what;  // names the answer in the log when it fails mid-way (a path)
};

// A body produced while it is sent, whose next bytes may take time to come.
class BodyStream {
 public:
  static constexpr long kLater = -2;
  virtual ~BodyStream() = default;
  // Writes at most `max` bytes to `out` and gives their count: 0 at the end, -1 on a
  // failure, kLater when the next bytes are not there yet (then Prepare is called).
  virtual long Next(char* out, std::size_t max) = 0;
  // Starts getting the next bytes; calls `ready` once, from any thread, when Next has
  // them or knows it has failed.
  virtual void Prepare(std::function<void()> ready) = 0;
  // Why Next failed, for the log.
  virtual std::string Why() const { return ""; }
};

HttpResponse TextResponse(int status, std::string body);

// Takes the answer to one request; call it exactly once, from any thread.
using Reply = std::function<void(HttpResponse)>;

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, Reply)>;

  HttpServer(Handler handler, HttpLimits limits);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on an IPv4 address; port 0 picks a free one.
  bool Listen(const std::string& host, int port, std::string* error);
  int Port() const { return port_; }
  // Serves HTTPS (libmicrohttpd on GnuTLS) with this PEM certificate chain and key; call
  // before Start.
  void UseTls(std::string cert_pem, std::string key_pem);
  bool Start(std::string* error);
  // Refuses new work, waits (bounded) for the answers still owed, closes every connection.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int listen_fd_ = -1;
  int port_ = 0;
};

}  // namespace server

// A small HTTP/1.1 server on POSIX sockets: one thread per connection, keep-alive,
// request heads of up to kMaxTarget bytes of address, no request bodies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace server {

inline constexpr std::size_t kMaxTarget = 256u << 10;

struct HttpRequest {
  std::string method;
  std::string target;                          // as sent: path and query, still escaped
  std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::string file;  // when set, the body is this file's content, streamed
  std::map<std::string, std::string> headers;
};

HttpResponse TextResponse(int status, std::string body);

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on an IPv4 address; port 0 picks a free one.
  bool Listen(const std::string& host, int port, std::string* error);
  int Port() const { return port_; }
  void Run();   // serves until Stop, then waits for the open connections to end
  void Stop();  // from any thread

 private:
  void Serve(int fd);
  bool SendResponse(int fd, const HttpRequest* req, const HttpResponse& res, bool keep_alive);

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable idle_;
  std::set<int> open_;  // connections being served
};

}  // namespace server

#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace server {

namespace {

constexpr std::size_t kMaxHead = kMaxTarget + (32u << 10);
constexpr std::size_t kMaxConnections = 256;
constexpr int kIdleMs = 5000;   // between requests on a kept-alive connection
constexpr int kReadMs = 10000;  // inside a request head
constexpr int kWriteMs = 10000;

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, kWriteMs)) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Lets the client read an answer before the socket goes: closing with unread input
// would reset the connection and could discard the answer on the client's side.
void LingeringClose(int fd) {
  shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char buf[16384];
  std::size_t drained = 0;
  while (drained < (8u << 20) && std::chrono::steady_clock::now() < until) {
    if (!WaitFor(fd, POLLIN, 500)) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

// The end of the head (the blank line) at or after `from`; `sep` gets its length.
std::size_t FindHeadEnd(const std::string& in, std::size_t from, std::size_t* sep) {
  for (std::size_t k = from; k < in.size(); ++k) {
    if (in[k] != '\n') continue;
    if (k + 1 < in.size() && in[k + 1] == '\n') return *sep = 2, k;
    if (k + 2 < in.size() && in[k + 1] == '\r' && in[k + 2] == '\n') return *sep = 3, k;
  }
  return std::string::npos;
}

enum class Parse { Ok, Bad };

Parse ParseHead(const std::string& head, HttpRequest* req, bool* keep_alive) {
  std::size_t pos = 0;
  bool first = true;
  std::string version;
  while (pos <= head.size()) {
    std::size_t eol = head.find('\n', pos);
    if (eol == std::string::npos) eol = head.size();
    std::string line = head.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = eol + 1;
    if (first) {
      first = false;
      const auto a = line.find(' ');
      const auto b = line.rfind(' ');
      if (a == std::string::npos || b == a) return Parse::Bad;
      req->method = line.substr(0, a);
      req->target = line.substr(a + 1, b - a - 1);
      version = line.substr(b + 1);
      if (req->method.empty() || req->target.empty()) return Parse::Bad;
      if (version != "HTTP/1.1" && version != "HTTP/1.0") return Parse::Bad;
      for (unsigned char c : req->target)
        if (c <= 0x20 || c == 0x7f) return Parse::Bad;
      if (req->target.size() > kMaxTarget) return Parse::Bad;
      continue;
    }
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Parse::Bad;
    req->headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  const auto conn = req->headers.find("connection");
  const std::string c = conn == req->headers.end() ? "" : Lower(conn->second);
  *keep_alive = version == "HTTP/1.1" ? c.find("close") == std::string::npos
                                      : c.find("keep-alive") != std::string::npos;
  // No method served here takes a body, so one is refused rather than skipped.
  const auto len = req->headers.find("content-length");
  if (req->headers.count("transfer-encoding") || (len != req->headers.end() && len->second != "0"))
    return Parse::Bad;
  return Parse::Ok;
}

}  // namespace

HttpResponse TextResponse(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

bool HttpServer::Listen(const std::string& host, int port, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return *error = std::string("socket: ") + std::strerror(errno), false;
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 128) != 0) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0)
    return *error = "pipe: " + std::string(std::strerror(errno)), false;
  return true;
}

void HttpServer::Stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &b, 1);
  }
}

void HttpServer::Run() {
  while (!stopping_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::unique_lock lock(mu_);
    if (open_.size() >= kMaxConnections) {
      lock.unlock();
      SendResponse(fd, nullptr, TextResponse(503, "busy\n"), false);
      LingeringClose(fd);
      close(fd);
      continue;
    }
    open_.insert(fd);
    std::thread([this, fd] { Serve(fd); }).detach();
  }
  close(listen_fd_);
  listen_fd_ = -1;
  std::unique_lock lock(mu_);
  for (int fd : open_) shutdown(fd, SHUT_RDWR);
  idle_.wait(lock, [&] { return open_.empty(); });
}

void HttpServer::Serve(int fd) {
  std::string in;
  bool keep_alive = true;
  bool linger = false;
  char buf[65536];
  while (keep_alive && !stopping_) {
    std::size_t sep = 0, end = std::string::npos, scanned = 0;
    bool closed = false;
    while ((end = FindHeadEnd(in, scanned, &sep)) == std::string::npos) {
      scanned = in.size() > 2 ? in.size() - 2 : 0;
      if (in.size() > kMaxHead) break;
      if (!WaitFor(fd, POLLIN, in.empty() ? kIdleMs : kReadMs)) {
        if (!in.empty()) SendResponse(fd, nullptr, TextResponse(408, "request timeout\n"), false);
        closed = true;
        break;
      }
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = true;
        break;
      }
      in.append(buf, static_cast<std::size_t>(n));
    }
    if (closed) break;
    HttpRequest req;
    if (end == std::string::npos || ParseHead(in.substr(0, end), &req, &keep_alive) != Parse::Ok) {
      SendResponse(fd, nullptr, TextResponse(400, "bad request\n"), false);
      linger = true;
      break;
    }
    in.erase(0, end + sep);
    HttpResponse res;
    try {
      res = handler_(req);
    } catch (const std::exception& e) {
      res = TextResponse(500, std::string("internal error: ") + e.what() + "\n");
    }
    if (stopping_) keep_alive = false;
    if (!SendResponse(fd, &req, res, keep_alive)) break;
    linger = !keep_alive;
  }
  if (linger) LingeringClose(fd);
  std::lock_guard lock(mu_);
  close(fd);
  open_.erase(fd);
  idle_.notify_all();
}

bool HttpServer::SendResponse(int fd, const HttpRequest* req, const HttpResponse& res,
                              bool keep_alive) {
  std::ifstream file;
  std::size_t size = res.body.size();
  if (!res.file.empty()) {
    file.open(res.file, std::ios::binary | std::ios::ate);
    if (!file) return SendResponse(fd, req, TextResponse(404, "not found\n"), keep_alive);
    size = static_cast<std::size_t>(file.tellg());
    file.seekg(0);
  }
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + StatusText(res.status) +
                     "\r\nContent-Type: " + res.content_type +
                     "\r\nContent-Length: " + std::to_string(size) +
                     "\r\nConnection: " + (keep_alive ? "keep-alive" : "close") + "\r\n";
  for (const auto& [name, value] : res.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (!SendAll(fd, head.data(), head.size())) return false;
  if (req && req->method == "HEAD") return true;
  if (res.file.empty()) return SendAll(fd, res.body.data(), res.body.size());
  std::size_t left = size;
  char buf[65536];
  while (left > 0) {
    file.read(buf, static_cast<std::streamsize>(std::min(left, sizeof buf)));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got == 0 || !SendAll(fd, buf, got)) return false;
    left -= got;
  }
  return true;
}

}  // namespace server

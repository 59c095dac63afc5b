#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/log.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// A request line of kMaxTarget bytes plus ordinary headers fits; MHD answers longer
// ones itself. Pools above 32 KiB are mapped, so untouched pages cost nothing.
constexpr std::size_t kConnectionMemory = kMaxTarget + (64u << 10);
constexpr std::size_t kStreamBlock = 32u << 10;
constexpr auto kOwedAnswersWait = std::chrono::seconds(5);
constexpr auto kSlowHead = std::chrono::seconds(1);
// TLS 1.2 and 1.3 only, with forward-secret key exchange and AEAD ciphers.
constexpr const char* kTlsPriorities =
    "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:"
    "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:%SERVER_PRECEDENCE";

// One accepted connection, from MHD's start notice to its close notice.
struct Conn {
  MHD_Connection* mhd = nullptr;
  int fd = -1;
  std::uint32_t addr = 0;  // IPv4, network order
  std::string client;
  Clock::time_point head_start;
  bool in_head = true;
  bool shut = false;
  // An answer was queued and the client has not taken all of it yet; it must take
  // kMinProgress bytes in each idle window from window_start on.
  bool sending = false;
  Clock::time_point window_start;
  std::uint64_t window_acked = 0;  // kNotSeen until the watch first looks
  std::string target;              // the raw request target of the request being read
};

// One request handed to the handler; lives until MHD reports the request finished.
struct Call {
  HttpRequest request;
  std::mutex mu;
  bool started = false;
  bool answered = false;
  bool suspended = false;
  bool queued = false;
  std::string sent_file;  // the file being sent, for the log if it fails mid-way
  HttpResponse response;
};

constexpr unsigned kTcpEstablished = 1;  // the kernel's TCP_ESTABLISHED
constexpr std::uint64_t kNotSeen = ~std::uint64_t{0};

// What the client has acknowledged of everything sent on the socket.
std::uint64_t BytesAcked(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_bytes_acked;
}

// Bytes in the socket that the client has not acknowledged yet; 0 on a failure.
int Unacked(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// Log lines from libmicrohttpd, at most a few per window so an attack cannot flood the log.
class RateLimitedLog {
 public:
  void Write(const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    // Clients that give up halfway are the daily lot of a public server, not news.
    for (const char* chatter : {"Connection was closed by remote side",
                                "Connection socket is closed when reading request"})
      if (std::strncmp(text, chatter, std::strlen(chatter)) == 0) return;
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    if (now - window_ > std::chrono::seconds(10)) {
      if (dropped_ > 0)
        std::fprintf(stderr, "veltrano-content-server: http: %u more messages not shown\n",
                     dropped_);
      window_ = now;
      shown_ = 0;
      dropped_ = 0;
    }
    if (shown_ >= 20) {
      ++dropped_;
      return;
    }
    ++shown_;
    std::fprintf(stderr, "veltrano-content-server: http: %s\n", text);
  }

 private:
  std::mutex mu_;
  Clock::time_point window_{};
  unsigned shown_ = 0, dropped_ = 0;
};

}  // namespace

HttpResponse TextResponse(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

struct HttpServer::Impl {
  Handler handler;
  HttpLimits limits;
  std::string tls_cert, tls_key;  // PEM; both empty for plain HTTP
  MHD_Daemon* daemon = nullptr;
  RateLimitedLog log;

  std::mutex mu;  // guards the connection table and the per-address head counts
  std::unordered_set<Conn*> conns;
  std::unordered_map<std::uint32_t, unsigned> slow_heads;  // as of the last watch
  Clock::time_point refusal_logged{};
  unsigned refusals = 0;

  std::mutex watch_mu;
  std::condition_variable watch_cv;
  bool watch_stop = false;
  std::thread watchdog;

  std::mutex owed_mu;  // answers owed to suspended connections
  std::condition_variable owed_cv;
  int owed = 0;
  bool refusing = false;
  bool abandoned = false;

  static Conn* ConnOf(MHD_Connection* c) {
    const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Conn*>(info->socket_context) : nullptr;
  }

  void EnterHead(Conn* conn) {
    std::lock_guard lock(mu);
    conn->head_start = Clock::now();
    conn->in_head = true;
  }

  void LeaveHead(Conn* conn) {
    std::lock_guard lock(mu);
    conn->in_head = false;
  }

  // Most answers are taken whole before the watch looks: what the client has acknowledged
  // is read only then, the first window starting there.
  void StartSending(MHD_Connection* c) {
    Conn* conn = ConnOf(c);
    if (!conn) return;
    std::lock_guard lock(mu);
    conn->sending = true;
    conn->window_acked = kNotSeen;
  }

  // The engine's own idle time-out counts only its writes, and the kernel asks for more
  // bytes only once much of a large send buffer has drained: a phone reading slowly would
  // be cut while it is still reading. So an answer's pace is judged by what the client
  // acknowledges instead.
  void WatchAnswer(Conn* conn, Clock::time_point now) {
    const std::uint64_t acked = BytesAcked(conn->fd);
    if (conn->window_acked == kNotSeen) {
      conn->window_start = now;
      conn->window_acked = acked;
    }
    if (acked >= conn->window_acked + kMinProgress) {
      conn->window_start = now;
      conn->window_acked = acked;
    } else if (Unacked(conn->fd) == 0) {
      if (conn->in_head) {
        // Taken whole: the deadline for the next head starts now.
        conn->sending = false;
        conn->head_start = now;
      } else {
        // The next bytes are the server's to produce.
        conn->window_start = now;
        conn->window_acked = acked;
      }
    } else if (now - conn->window_start > limits.idle_timeout) {
      // A reset: a plain close would still hand the buffered bytes out at the client's pace.
      const linger abort{1, 0};
      setsockopt(conn->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      shutdown(conn->fd, SHUT_RDWR);
      conn->shut = true;
    }
  }

  // 0.9.75's own time-out restarts with every byte, so a head sent a byte at a time
  // would never end; this cuts the socket of any head older than the deadline. It also
  // counts each address's slow heads: a phone sends its head in one go, so only an
  // attack keeps many heads of one address open for long, while thousands of phones
  // behind one carrier address are never refused.
  void Watch() {
    std::unique_lock wl(watch_mu);
    while (!watch_stop) {
      watch_cv.wait_for(wl, std::chrono::milliseconds(100));
      const auto now = Clock::now();
      std::unordered_map<std::uint32_t, unsigned> slow;
      std::lock_guard lock(mu);
      for (Conn* conn : conns) {
        if (conn->shut) continue;
        if (conn->sending) WatchAnswer(conn, now);
        if (!conn->in_head || conn->sending || conn->shut) continue;
        const auto age = now - conn->head_start;
        // Bytes still waiting in the socket mean the server is behind, not the client.
        int unread = 0;
        if (age > limits.head_timeout && !(ioctl(conn->fd, FIONREAD, &unread) == 0 && unread > 0)) {
          shutdown(conn->fd, SHUT_RDWR);
          conn->shut = true;
        } else if (age > kSlowHead) {
          ++slow[conn->addr];
        }
      }
      slow_heads.swap(slow);
    }
  }

  MHD_Result Accept(const sockaddr* addr) {
    if (addr->sa_family != AF_INET) return MHD_YES;
    const auto a = reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr;
    std::lock_guard lock(mu);
    const auto it = slow_heads.find(a);
    if (it == slow_heads.end() || it->second < limits.heads_per_address) return MHD_YES;
    ++refusals;
    const auto now = Clock::now();
    if (now - refusal_logged > std::chrono::seconds(10)) {
      char text[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &a, text, sizeof text);
      std::fprintf(stderr,
                   "veltrano-content-server: refused %u connections (the last from %s): %u "
                   "slow request heads from one address\n",
                   refusals, text, limits.heads_per_address);
      refusal_logged = now;
      refusals = 0;
    }
    return MHD_NO;
  }

  void Notify(MHD_Connection* c, void** socket_context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* conn = new Conn;
      conn->mhd = c;
      if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
        conn->fd = i->connect_fd;
      if (const auto* i = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
          i && i->client_addr && i->client_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->client_addr);
        conn->addr = in->sin_addr.s_addr;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        conn->client = text;
      }
      conn->head_start = Clock::now();
      std::lock_guard lock(mu);
      conns.insert(conn);
      *socket_context = conn;
      return;
    }
    auto* conn = static_cast<Conn*>(*socket_context);
    if (!conn) return;
    {
      std::lock_guard lock(mu);
      conns.erase(conn);
    }
    delete conn;
    *socket_context = nullptr;
  }

  // A streamed body as MHD holds it.
  struct Streaming {
    Impl* impl;
    MHD_Connection* c;
    std::shared_ptr<BodyStream> stream;
    std::string what;
  };

  // The body's next bytes are on their way: the connection waits without a thread.
  void AwaitStream(Streaming* s) {
    {
      std::lock_guard lock(owed_mu);
      ++owed;
    }
    MHD_suspend_connection(s->c);
    s->stream->Prepare([this, c = s->c] {
      std::lock_guard lock(owed_mu);
      if (--owed == 0) owed_cv.notify_all();
      if (!abandoned) MHD_resume_connection(c);
    });
  }

  MHD_Result Queue(MHD_Connection* c, HttpResponse r) {
    MHD_Response* resp = nullptr;
    if (r.stream) {
      auto* s = new Streaming{this, c, std::move(r.stream), std::move(r.what)};
      resp = MHD_create_response_from_callback(
          MHD_SIZE_UNKNOWN, kStreamBlock,
          [](void* cls, std::uint64_t, char* buf, std::size_t max) -> ssize_t {
            auto* body = static_cast<Streaming*>(cls);
            const long n = body->stream->Next(buf, max);
            if (n == BodyStream::kLater) {
              body->impl->AwaitStream(body);
              return 0;
            }
            if (n == 0) return MHD_CONTENT_READER_END_OF_STREAM;
            if (n < 0) {
              std::fprintf(stderr, "veltrano-content-server: the answer for %s was cut short: %s\n",
                           body->what.c_str(), body->stream->Why().c_str());
              return MHD_CONTENT_READER_END_WITH_ERROR;
            }
            return n;
          },
          s, [](void* cls) { delete static_cast<Streaming*>(cls); });
      if (!resp) delete s;
    } else if (!r.file.empty()) {
      const int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        resp = MHD_create_response_from_fd64(static_cast<std::uint64_t>(st.st_size), fd);
        if (!resp) close(fd);
      } else {
        const int why = fd < 0 ? errno : ENOENT;
        if (fd >= 0) close(fd);
        if (why == ENOENT || why == ENOTDIR) return Queue(c, TextResponse(404, "not found\n"));
        if (why == EACCES || why == EPERM) return Queue(c, TextResponse(403, "forbidden\n"));
        // It is there but cannot be opened now (descriptors run out): a retry may do.
        auto busy = TextResponse(503, "busy, try again\n");
        busy.headers.emplace_back("Retry-After", "1");
        return Queue(c, std::move(busy));
      }
    } else {
      resp = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!resp) return MHD_NO;
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, r.content_type.c_str());
    // Every type given here is meant; a browser must not guess a more active one.
    MHD_add_response_header(resp, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : r.headers)
      MHD_add_response_header(resp, name.c_str(), value.c_str());
    const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), resp);
    MHD_destroy_response(resp);
    return ok;
  }

  MHD_Result Access(MHD_Connection* c, const char* url, const char* method, const char* version,
                    std::size_t* upload_size, void** con_cls) {
    auto* call = static_cast<Call*>(*con_cls);
    if (!call) {
      // The head is complete. Answering already here would make MHD close the
      // connection, so the request is handled on the next call.
      call = new Call;
      *con_cls = call;
      Conn* conn = ConnOf(c);
      if (conn) LeaveHead(conn);
      call->request.method = method;
      call->request.target = conn && !conn->target.empty() ? std::move(conn->target) : url;
      if (conn) call->request.client = conn->client;
      if (const char* enc = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept-Encoding"))
        call->request.accept_encoding = enc;
      if (const char* tag = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "If-None-Match"))
        call->request.if_none_match = tag;
      if (const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Host"))
        call->request.host = host;
      call->request.secure = !tls_cert.empty();
      // Two lengths that differ are how a request is smuggled past a proxy that reads the
      // other one; the engine would take the first.
      std::vector<std::string> lengths;
      MHD_get_connection_values(
          c, MHD_HEADER_KIND,
          [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            if (strcasecmp(key, "Content-Length") == 0)
              static_cast<std::vector<std::string>*>(cls)->push_back(value ? value : "");
            return MHD_YES;
          },
          &lengths);
      // HTTP/1.1 needs a Host. (The engine's own strict mode refuses it too, but sends its
      // answer's head twice.)
      const bool hostless = std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 &&
                            !MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Host");
      if (hostless || std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) !=
                          lengths.end()) {
        call->queued = true;
        StartSending(c);
        return Queue(c, TextResponse(400, "bad request\n"));
      }
      const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
      call->request.has_body = (length && std::strcmp(length, "0") != 0) ||
                               MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Transfer-Encoding");
      // No method served here takes a body, so one is refused rather than read.
      if (call->request.has_body) {
        call->queued = true;
        StartSending(c);
        return Queue(c, TextResponse(400, "bad request\n"));
      }
      return MHD_YES;
    }
    if (*upload_size != 0) {
      *upload_size = 0;
      return MHD_YES;
    }
    std::unique_lock lock(call->mu);
    if (call->queued) return MHD_YES;
    if (!call->started) {
      call->started = true;
      lock.unlock();
      Handle(c, call);
      lock.lock();
      if (!call->answered) {
        call->suspended = true;
        {
          std::lock_guard owed_lock(owed_mu);
          ++owed;
        }
        MHD_suspend_connection(c);
        return MHD_YES;
      }
    }
    if (!call->answered) return MHD_YES;
    if (call->suspended) {
      call->suspended = false;
      std::lock_guard owed_lock(owed_mu);
      if (--owed == 0) owed_cv.notify_all();
    }
    call->queued = true;
    HttpResponse r = std::move(call->response);
    lock.unlock();
    call->sent_file = r.file;
    if (r.stream && call->request.method == "HEAD") {
      // The engine would still end a chunked body that a HEAD answer must not have, and
      // break the next answer on the connection.
      r.stream.reset();
      r.body.clear();
    }
    StartSending(c);
    return Queue(c, std::move(r));
  }

  void Handle(MHD_Connection* c, Call* call) {
    bool refuse;
    {
      std::lock_guard lock(owed_mu);
      refuse = refusing;
    }
    auto reply = [this, c, call](HttpResponse r) {
      std::lock_guard lock(call->mu);
      call->response = std::move(r);
      call->answered = true;
      if (!call->suspended) return;
      std::lock_guard owed_lock(owed_mu);
      if (!abandoned) MHD_resume_connection(c);
    };
    if (refuse) return reply(TextResponse(503, "shutting down\n"));
    try {
      handler(call->request, reply);
    } catch (const std::exception& e) {
      std::lock_guard lock(call->mu);
      if (!call->answered) {
        call->answered = true;
        call->response = TextResponse(500, std::string("internal error: ") + e.what() + "\n");
      }
    }
  }

  bool StillUp(MHD_Connection* c) {
    Conn* conn = ConnOf(c);
    if (!conn) return false;
    {
      std::lock_guard lock(mu);
      if (conn->shut) return false;
    }
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(conn->fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
           info.tcpi_state == kTcpEstablished;
  }

  void Completed(MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode code) {
    // A streamed answer says itself why it stopped. The engine reports a client that went
    // away as the same error as a file it could not read: only the second leaves the
    // connection up.
    if (auto* call = static_cast<Call*>(*con_cls);
        call && code == MHD_REQUEST_TERMINATED_WITH_ERROR && !call->sent_file.empty() && StillUp(c))
      std::fprintf(stderr,
                   "veltrano-content-server: the answer for %s was cut short: cannot "
                   "read %s\n",
                   call->request.target.c_str(), call->sent_file.c_str());
    delete static_cast<Call*>(*con_cls);
    *con_cls = nullptr;
    if (Conn* conn = ConnOf(c)) EnterHead(conn);
  }
};

HttpServer::HttpServer(Handler handler, HttpLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->limits = limits;
}

HttpServer::~HttpServer() {
  Stop();
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool HttpServer::Listen(const std::string& host, int port, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return *error = std::string("socket: ") + platform::ErrnoText(errno), false;
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 4096) != 0) {
    *error =
        "cannot listen on " + host + ":" + std::to_string(port) + ": " + platform::ErrnoText(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

void HttpServer::UseTls(std::string cert_pem, std::string key_pem) {
  impl_->tls_cert = std::move(cert_pem);
  impl_->tls_key = std::move(key_pem);
}

bool HttpServer::Start(std::string* error) {
  Impl* s = impl_.get();
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  const bool tls = !s->tls_cert.empty();
  if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    *error = "this libmicrohttpd has no TLS support";
    return false;
  }
  const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME |
                         MHD_USE_ERROR_LOG | (tls ? MHD_USE_TLS : 0);
  MHD_OptionItem tls_options[] = {
      {tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, 0, const_cast<char*>(s->tls_cert.c_str())},
      {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(s->tls_key.c_str())},
      {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)},
      {MHD_OPTION_END, 0, nullptr}};
  using LogFn = void (*)(void*, const char*, va_list);
  const LogFn log = [](void* cls, const char* fmt, va_list ap) {
    static_cast<Impl*>(cls)->log.Write(fmt, ap);
  };
  const MHD_AcceptPolicyCallback accept = [](void* cls, const sockaddr* a, socklen_t) {
    return static_cast<Impl*>(cls)->Accept(a);
  };
  const MHD_AccessHandlerCallback access = [](void* cls, MHD_Connection* c, const char* url,
                                              const char* method, const char* version, const char*,
                                              std::size_t* upload_size, void** con_cls) {
    return static_cast<Impl*>(cls)->Access(c, url, method, version, upload_size, con_cls);
  };
  const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* c, void** ctx,
                                                 MHD_ConnectionNotificationCode code) {
    static_cast<Impl*>(cls)->Notify(c, ctx, code);
  };
  const MHD_RequestCompletedCallback completed = [](void* cls, MHD_Connection* c, void** con_cls,
                                                    MHD_RequestTerminationCode code) {
    static_cast<Impl*>(cls)->Completed(c, con_cls, code);
  };
  using UriFn = void* (*)(void*, const char*, MHD_Connection*);
  const UriFn uri = [](void*, const char* target, MHD_Connection* c) -> void* {
    if (Conn* conn = Impl::ConnOf(c)) conn->target = target;
    return nullptr;
  };
  s->daemon = MHD_start_daemon(flags, 0, accept, s, access, s,                      //
                               MHD_OPTION_EXTERNAL_LOGGER, log, s,                  //
                               MHD_OPTION_LISTEN_SOCKET, listen_fd_,                //
                               MHD_OPTION_THREAD_POOL_SIZE, threads,                //
                               MHD_OPTION_CONNECTION_LIMIT, s->limits.connections,  //
                               MHD_OPTION_CONNECTION_TIMEOUT, 0u,  // the watch's instead
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,  //
                               MHD_OPTION_CONNECTION_MEMORY_INCREMENT,
                               static_cast<std::size_t>(16u << 10),        //
                               MHD_OPTION_NOTIFY_CONNECTION, notify, s,    //
                               MHD_OPTION_NOTIFY_COMPLETED, completed, s,  //
                               MHD_OPTION_URI_LOG_CALLBACK, uri, s,        //
                               MHD_OPTION_ARRAY, tls_options,              //
                               MHD_OPTION_END);
  if (!s->daemon) {
    *error = std::string("cannot start the HTTP engine on port ") + std::to_string(port_) +
             (tls ? " (is the certificate and key pair valid PEM?)" : "");
    return false;
  }
  listen_fd_ = -1;  // the daemon's now
  s->watchdog = std::thread([s] { s->Watch(); });
  return true;
}

void HttpServer::Stop() {
  Impl* s = impl_.get();
  if (!s->daemon) return;
  std::unique_lock lock(s->owed_mu);
  s->refusing = true;
  if (!s->owed_cv.wait_for(lock, kOwedAnswersWait, [&] { return s->owed == 0; })) {
    // Stopping the daemon with suspended connections is undefined; the process is
    // ending anyway, so the daemon is left as it is.
    s->abandoned = true;
    std::fprintf(stderr, "veltrano-content-server: %d answers still owed at the end\n", s->owed);
    lock.unlock();
  } else {
    lock.unlock();
    MHD_stop_daemon(s->daemon);
  }
  s->daemon = nullptr;
  {
    std::lock_guard wl(s->watch_mu);
    s->watch_stop = true;
  }
  s->watch_cv.notify_all();
  if (s->watchdog.joinable()) s->watchdog.join();
}

}  // namespace server

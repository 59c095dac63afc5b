// The reference content server: files under --root at "/android/veltrano/", usage and
// report lines through "addline.php" into SQLite or PostgreSQL, logs read back by name.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/content_server.h"
#include "server/http_server.h"
#include "server/log_store.h"
#include "server/web_files.h"

namespace {

// ParseArgs fills this from the command line, and main reads it. An empty string means an option
// was not given, so an explicit empty value counts as missing too.
struct Args {
  std::string root, db, host = "127.0.0.1";
  std::string web, tls_cert, tls_key;
  int port = 8080;
  std::string tls_host;  // an HTTPS listener beside the plain one, when set
  // -1 means no second listener. It can't be 0, because port 0 is a valid request for a port
  // picked at bind time.
  int tls_port = -1;
  server::HttpLimits limits;
  server::AppendLimitSettings appends;
  bool help = false;
};

bool ParseAddress(const std::string& opt, const std::string& v, std::string* host, int* port,
                  std::string* error) {
  const auto colon = v.rfind(':');
  // from_chars leaves p alone when the number doesn't fit an int, so starting at -1 makes the
  // range test refuse that case as well.
  int p = -1;
  const char* end = v.data() + v.size();
  // Comparing ptr with end refuses trailing text: "host:80x" stops at the x. The returns below use
  // the comma operator to set *error and then yield false.
  if (colon == std::string::npos || colon == 0 || colon + 1 == v.size() ||
      std::from_chars(v.data() + colon + 1, end, p).ptr != end || p < 0 || p > 65535)
    return *error = opt + " wants ADDRESS:PORT with a port from 0 to 65535, got \"" + v + "\"",
           false;
  *host = v.substr(0, colon);
  *port = p;
  return true;
}

bool ParseSeconds(const std::string& opt, const std::string& v, double lo, double hi, double* out,
                  std::string* error) {
  double s = 0;
  const char* end = v.data() + v.size();
  // The range test is written as a negation so that a parsed "nan", for which both comparisons are
  // false, is refused. A value too large for a double leaves s at 0, below the lower bounds used
  // here.
  if (v.empty() || std::from_chars(v.data(), end, s).ptr != end || !(s >= lo && s <= hi)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", lo, hi);
    return *error = opt + " wants seconds from " + range + ", got \"" + v + "\"", false;
  }
  *out = s;
  return true;
}

// One row of the option table, which drives both ParseArgs and Usage, so a new option needs only a
// new row. `value` decides whether the next argument is consumed.
struct Option {
  const char* name;
  const char* value;  // nullptr for a flag
  const char* help;
  // Gets an empty string for a flag. Gives false with the error text set when the value is
  // refused.
  std::function<bool(const std::string&, Args*, std::string*)> set;
};

// The table is built on the first call and never changes, so ParseArgs can keep a pointer to a row
// after its search loop.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--root", "DIR", "the files served under /android/veltrano/",
       [](const std::string& v, Args* a, std::string*) { return a->root = v, true; }},
      {"--db", "FILE|URL",
       "the logs: an SQLite file (created when missing) or a postgresql:// address",
       [](const std::string& v, Args* a, std::string*) { return a->db = v, true; }},
      {"--listen", "ADDRESS:PORT",
       "IPv4 address and port (default 127.0.0.1:8080; port 0 picks one)",
       [](const std::string& v, Args* a, std::string* e) {
         return ParseAddress("--listen", v, &a->host, &a->port, e);
       }},
      {"--tls-listen", "ADDRESS:PORT",
       "also serve HTTPS there with --tls-cert, --listen staying plain HTTP; a page served "
       "over HTTP learns this port",
       [](const std::string& v, Args* a, std::string* e) {
         return ParseAddress("--tls-listen", v, &a->tls_host, &a->tls_port, e);
       }},
      {"--head-timeout", "SECONDS", "time a client has to send a whole request head (default 5)",
       [](const std::string& v, Args* a, std::string* e) {
         double s = 0;
         if (!ParseSeconds("--head-timeout", v, 0.1, 300, &s, e)) return false;
         // Whole milliseconds, the rest cut off: 1.2345 becomes 1234 ms. The lower bound of 0.1 s
         // keeps the result from becoming zero.
         a->limits.head_timeout = std::chrono::milliseconds(static_cast<long>(s * 1000));
         return true;
       }},
      {"--idle-timeout", "SECONDS",
       "a client taking less than 1 KiB of an answer in this time is closed (default 5)",
       [](const std::string& v, Args* a, std::string* e) {
         double s = 0;
         if (!ParseSeconds("--idle-timeout", v, 1, 3600, &s, e)) return false;
         a->limits.idle_timeout = std::chrono::milliseconds(static_cast<long>(s * 1000));
         return true;
       }},
      {"--append-rate", "LINES",
       "lines a second that one client address may append, 5 s of them at once (default 200; "
       "0: no limit)",
       [](const std::string& v, Args* a, std::string* e) {
         double n = 0;
         const char* end = v.data() + v.size();
         if (v.empty() || std::from_chars(v.data(), end, n).ptr != end || !(n >= 0 && n <= 1e9))
           return *e = "--append-rate wants lines a second, got \"" + v + "\"", false;
         a->appends.lines_per_second = n;
         // The burst never falls below one line, or a low rate could not let a line through: 0.1
         // lines a second would give 0.5, raised to 1, while 200 gives 1000.
         a->appends.burst = std::max(1.0, 5 * n);
         return true;
       }},
      {"--max-store-mb", "MB",
       "appends are refused (507) once the store takes this much (default 10240; 0: no limit)",
       [](const std::string& v, Args* a, std::string* e) {
         long long mb = 0;
         const char* end = v.data() + v.size();
         if (v.empty() || std::from_chars(v.data(), end, mb).ptr != end || mb < 0 ||
             mb > (1ll << 40))
           return *e = "--max-store-mb wants a count of MiB, got \"" + v + "\"", false;
         // MiB to bytes. The upper bound of 2^40 above keeps the shifted value at 2^60 or less,
         // within a long long.
         a->appends.max_store_bytes = mb << 20;
         return true;
       }},
      {"--web", "DIR", "the browser build (scripts/build-web) served at / beside the content",
       [](const std::string& v, Args* a, std::string*) { return a->web = v, true; }},
      {"--tls-cert", "FILE",
       "serve HTTPS with this PEM certificate (chain), on --listen unless --tls-listen is "
       "given; needs --tls-key",
       [](const std::string& v, Args* a, std::string*) { return a->tls_cert = v, true; }},
      {"--tls-key", "FILE", "the PEM private key of --tls-cert",
       [](const std::string& v, Args* a, std::string*) { return a->tls_key = v, true; }},
      {"--help", nullptr, "this text",
       [](const std::string&, Args* a, std::string*) { return a->help = true, true; }},
  };
  return options;
}

std::string Usage() {
  std::string u = "usage: veltrano-content-server --root DIR --db FILE|URL [options]\n";
  for (const auto& o : Options()) {
    std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
    // Pads the left column to 24 characters, or two past a longer entry: "--db FILE|URL" (13)
    // grows to 24, while "--tls-listen ADDRESS:PORT" (25) grows to 27 and pushes its help text
    // right.
    left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
    u += "  " + left + o.help + "\n";
  }
  return u;
}

// Applies the options in order, so a repeated one overwrites the earlier value, then checks what
// only the whole set can show. On false, *error has the message and *a may be partly filled.
bool ParseArgs(int argc, char** argv, Args* a, std::string* error) {
  for (int k = 1; k < argc; ++k) {
    std::string opt = argv[k];
    if (opt == "-h") opt = "--help";
    const Option* found = nullptr;
    for (const auto& o : Options())
      if (opt == o.name) found = &o;
    if (!found) return *error = "unknown option \"" + opt + "\" (see --help)", false;
    std::string value;
    if (found->value) {
      if (k + 1 >= argc) return *error = "option " + opt + " needs a value", false;
      // The next argument is taken whatever it looks like, even when it starts with "--".
      value = argv[++k];
    }
    if (!found->set(value, a, error)) return false;
  }
  // Help needs no other option, so this comes before the checks for required ones. An unknown
  // option or bad value has already ended the loop with an error, even beside --help.
  if (a->help) return true;
  if (a->root.empty()) return *error = "--root DIR is needed (see --help)", false;
  if (a->db.empty()) return *error = "--db FILE|URL is needed (see --help)", false;
  // The error_code overload makes is_directory give false for an unreadable path instead of
  // throwing.
  std::error_code ec;
  if (!std::filesystem::is_directory(a->root, ec))
    return *error = "--root " + a->root + " is not a folder", false;
  if (!a->web.empty() && !std::filesystem::is_directory(a->web, ec))
    return *error = "--web " + a->web + " is not a folder", false;
  // True when exactly one of the two is given.
  if (a->tls_cert.empty() != a->tls_key.empty())
    return *error = "--tls-cert and --tls-key go together", false;
  if (a->tls_port >= 0 && a->tls_cert.empty())
    return *error = "--tls-listen needs --tls-cert and --tls-key", false;
  return true;
}

// A certificate chain or a key is a few KiB; a path such as /dev/zero must not be read on.
constexpr std::size_t kMaxPemBytes = 1u << 20;

bool ReadWhole(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  std::size_t n;
  // Stops after the first block that passes the limit, so an endless file costs at most one buffer
  // more than 1 MiB. A file of exactly 1 MiB is still accepted.
  while (out->size() <= kMaxPemBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out->append(buf, n);
  const bool ok = !std::ferror(f) && out->size() <= kMaxPemBytes;
  std::fclose(f);
  // An empty file counts as a failure: main takes an empty certificate to mean plain HTTP, so it
  // must not get that far.
  return ok && !out->empty();
}

// Every connection holds a descriptor, so the soft limit is raised as far as allowed and
// the connection cap kept below it: running out of descriptors in accept() is what
// makes a server spin.
void FitConnectionsToDescriptors(server::HttpLimits* limits) {
  constexpr rlim_t kReserve = 64;  // the store, files being sent, the engine's own
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    // Read back because setrlimit may have failed; the sums below need the limit really in force.
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  // A connection sending a file holds its socket and the file.
  constexpr rlim_t kPerConnection = 2;
  if (lim.rlim_cur >= kPerConnection * limits->connections + kReserve) return;
  // With 256 descriptors this gives (256 - 64) / 2 = 96 connections. At 80 or fewer the reserve
  // would leave almost nothing, so a quarter is used instead, 10 out of 40, and never less than
  // one.
  limits->connections = static_cast<unsigned>(lim.rlim_cur > kReserve + 16
                                                  ? (lim.rlim_cur - kReserve) / kPerConnection
                                                  : std::max<rlim_t>(lim.rlim_cur / 4, 1));
  std::fprintf(stderr,
               "veltrano-content-server: only %llu descriptors allowed, so at most %u "
               "connections at once\n",
               static_cast<unsigned long long>(lim.rlim_cur), limits->connections);
}

}  // namespace

// Exits with 2 for bad options or unreadable PEM files, 1 when the store or a listener can't be
// opened, and 0 after help or a stop signal.
int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, &args, &error)) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 2;
  }
  if (args.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }

  // Signals are taken by one thread, so the others never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Must come before the store is opened, since that can start threads and a thread inherits the
  // mask of its creator. sigwait below also needs these signals blocked.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a socket whose client has gone then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Has to precede the HttpServer constructors, which are given these limits.
  FitConnectionsToDescriptors(&args.limits);

  auto logs = server::LogStore::Open(args.db, &error);
  if (!logs) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 1;
  }
  server::ContentServer content(args.root, *logs, args.appends);
  std::unique_ptr<server::WebFiles> web;
  if (!args.web.empty()) {
    // main keeps ownership; content gets only the raw pointer.
    web = std::make_unique<server::WebFiles>(args.web);
    content.ServeWeb(web.get());
  }
  // Shared by both listeners, so they answer from the same content and store. It captures by
  // reference, and the servers are declared after content so that they are destroyed before it.
  const auto handler = [&](const server::HttpRequest& r, const server::Reply& reply) {
    content.Handle(r, reply);
  };
  std::string cert, key;
  if (!args.tls_cert.empty() &&
      (!ReadWhole(args.tls_cert, &cert) || !ReadWhole(args.tls_key, &key))) {
    std::fprintf(stderr, "veltrano-content-server: cannot read %s or %s (at most 1 MiB each)\n",
                 args.tls_cert.c_str(), args.tls_key.c_str());
    return 2;
  }
  // ParseArgs has already made sure that a certificate comes with --tls-listen.
  const bool both = args.tls_port >= 0;
  server::HttpServer http(handler, args.limits);
  if (!cert.empty() && !both) http.UseTls(cert, key);
  std::unique_ptr<server::HttpServer> https;
  if (both) {
    https = std::make_unique<server::HttpServer>(handler, args.limits);
    https->UseTls(cert, key);
  }
  // The HTTPS side first, so that a page served over HTTP can be told its port.
  if (https && (!https->Listen(args.tls_host, args.tls_port, &error) || !https->Start(&error))) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 1;
  }
  // Asks the listener for its port because the requested one may have been 0. Set before the plain
  // listener starts, so its first page already has it.
  if (https) content.SetHttpsPort(https->Port());
  if (!http.Listen(args.host, args.port, &error) || !http.Start(&error)) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    // The HTTPS listener is already running at this point, so it is stopped before leaving.
    if (https) https->Stop();
    return 1;
  }
  // The scheme of --listen alone: it is https only when there is a certificate and no separate
  // HTTPS listener.
  const char* scheme = cert.empty() || both ? "http" : "https";
  std::printf("listening on %s://%s:%d%s\n", scheme, args.host.c_str(), http.Port(),
              server::kBasePath);
  if (https)
    std::printf("listening on https://%s:%d%s\n", args.tls_host.c_str(), https->Port(),
                server::kBasePath);
  if (web) std::printf("the browser build: %s://%s:%d/\n", scheme, args.host.c_str(), http.Port());
  // Output to a pipe or file is buffered, and main now blocks, so a script waiting for these lines
  // would not see them without the flush.
  std::fflush(stdout);
  int sig = 0;
  // A stop signal that arrived during startup has stayed pending and is taken here at once. SIGHUP
  // stops the server like the other two; nothing is reloaded.
  sigwait(&stop_signals, &sig);
  http.Stop();
  if (https) https->Stop();
  return 0;
}

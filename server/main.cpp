// The reference content server: files under --root at "/android/veltrano/", usage and
// report lines through "addline.php" into an SQLite database, logs read back by name.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "server/content_server.h"
#include "server/http_server.h"
#include "server/log_store.h"

namespace {

const char kUsage[] =
    "usage: veltrano-content-server --root DIR --db FILE [--listen ADDRESS:PORT]\n"
    "  --root DIR             the files served under /android/veltrano/\n"
    "  --db FILE              the SQLite database of the logs (created when missing)\n"
    "  --listen ADDRESS:PORT  IPv4 address and port (default 127.0.0.1:8080; port 0 picks one)\n"
    "  --help                 this text\n";

struct Args {
  std::string root, db, host = "127.0.0.1";
  int port = 8080;
  bool help = false;
};

bool ParseArgs(int argc, char** argv, Args* a, std::string* error) {
  for (int k = 1; k < argc; ++k) {
    const std::string opt = argv[k];
    if (opt == "--help" || opt == "-h") {
      a->help = true;
      continue;
    }
    if (opt != "--root" && opt != "--db" && opt != "--listen")
      return *error = "unknown option \"" + opt + "\" (see --help)", false;
    if (k + 1 >= argc) return *error = "option " + opt + " needs a value", false;
    const std::string v = argv[++k];
    if (opt == "--root") {
      a->root = v;
    } else if (opt == "--db") {
      a->db = v;
    } else {
      const auto colon = v.rfind(':');
      int port = -1;
      const char* end = v.data() + v.size();
      if (colon == std::string::npos || colon == 0 ||
          std::from_chars(v.data() + colon + 1, end, port).ptr != end || colon + 1 == v.size() ||
          port < 0 || port > 65535)
        return *error =
                   "--listen wants ADDRESS:PORT with a port from 0 to 65535, got \"" + v + "\"",
               false;
      a->host = v.substr(0, colon);
      a->port = port;
    }
  }
  if (a->help) return true;
  if (a->root.empty()) return *error = "--root DIR is needed (see --help)", false;
  if (a->db.empty()) return *error = "--db FILE is needed (see --help)", false;
  std::error_code ec;
  if (!std::filesystem::is_directory(a->root, ec))
    return *error = "--root " + a->root + " is not a folder", false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, &args, &error)) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 2;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Signals are taken by one thread, so the others never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  auto logs = server::LogStore::Open(args.db, &error);
  if (!logs) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 1;
  }
  server::ContentServer content(args.root, *logs);
  server::HttpServer http([&](const server::HttpRequest& r) { return content.Handle(r); });
  if (!http.Listen(args.host, args.port, &error)) {
    std::fprintf(stderr, "veltrano-content-server: %s\n", error.c_str());
    return 1;
  }

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    http.Stop();
  });
  std::printf("listening on http://%s:%d%s\n", args.host.c_str(), http.Port(), server::kBasePath);
  std::fflush(stdout);
  http.Run();
  kill(getpid(), SIGTERM);  // ends the waiter when Run stopped by itself; harmless otherwise
  waiter.join();
  return 0;
}

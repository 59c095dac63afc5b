// A PostgreSQL server of the tests' (and the load benchmark's) own: initdb and pg_ctl in
// a scratch folder, listening on a free loopback port, never a system service. initdb
// refuses to run as root, so as root the server runs as an unprivileged user.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The test binary's paths; a helper or benchmark that includes this names its own.
#if __has_include("veltrano_test_paths.h")
#include "veltrano_test_paths.h"
#endif

namespace testing_support {

class PostgresRig {
 public:
  // The folder of the server that a whole test run shares (started before the tests
  // that need it and stopped after them).
  static std::string SharedDir() {
#ifdef VELTRANO_PG_RIG_DIR
    return VELTRANO_PG_RIG_DIR;
#else
    return "";
#endif
  }

  // Uses the server already running in `dir`, or makes and starts one there.
  // `settings` are extra server settings ("-c name=value ...").
  bool Start(const std::string& dir, const std::string& settings, std::string* error) {
    if (Attach(dir)) return true;
    Stop(dir);
    std::string bin = BinDir();
    if (bin.empty())
      return *error = "no initdb under /usr/lib/postgresql (install postgresql)", false;
    std::string user;
    if (geteuid() == 0 && !UnprivilegedUser(&user, error)) return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return *error = "cannot make " + dir + ": " + ec.message(), false;
    if (!user.empty()) {
      const passwd* pw = getpwnam(user.c_str());
      if (!pw || chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        return *error = "cannot give " + dir + " to " + user, false;
    }
    chmod(dir.c_str(), 0700);
    const std::string log = dir + "/server.log";
    if (Run(user,
            {bin + "/initdb", "-D", dir + "/data", "-A", "trust", "-U", "veltrano", "-E", "UTF8",
             "--locale=C", "--no-sync"},
            dir + "/initdb.log") != 0)
      return *error = "initdb failed: " + Tail(dir + "/initdb.log"), false;
    const int port = FreePort();
    if (port <= 0) return *error = "no free loopback port", false;
    const std::string options = "-p " + std::to_string(port) + " -k " + dir +
                                " -c listen_addresses=127.0.0.1 -c max_connections=300 " + settings;
    if (Run(user,
            {bin + "/pg_ctl", "-D", dir + "/data", "-l", log, "-o", options, "-w", "-t", "30",
             "start"},
            dir + "/pg_ctl.log") != 0)
      return *error = "pg_ctl start failed: " + Tail(log), false;
    address_ = "postgresql://veltrano@127.0.0.1:" + std::to_string(port) + "/postgres";
    std::ofstream(dir + "/address") << address_;
    if (!Attach(dir)) return *error = "the server started but does not answer: " + Tail(log), false;
    return true;
  }

  // Stops the server in `dir` (whoever started it) and removes the folder.
  static void Stop(const std::string& dir) {
    if (std::filesystem::exists(dir + "/data/postmaster.pid")) {
      std::string user;
      std::string ignored;
      if (geteuid() == 0) UnprivilegedUser(&user, &ignored);
      Run(user, {BinDir() + "/pg_ctl", "-D", dir + "/data", "-m", "immediate", "-w", "stop"},
          "/dev/null");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  const std::string& Address() const {
    return address_;
  }

  // A new, empty database; gives its address.
  bool NewDatabase(const std::string& name, std::string* address, std::string* error) const {
    if (!Sql("DROP DATABASE IF EXISTS " + name, error) || !Sql("CREATE DATABASE " + name, error))
      return false;
    *address = address_.substr(0, address_.rfind('/') + 1) + name;
    return true;
  }

  bool Sql(const std::string& sql, std::string* error) const {
    PGconn* c = PQconnectdb(address_.c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, sql.c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
      PQclear(r);
    }
    if (!ok) *error = PQerrorMessage(c);
    PQfinish(c);
    return ok;
  }

  // Uses the server running in `dir`, if there is one that answers.
  bool Attach(const std::string& dir) {
    dir_ = dir;
    std::ifstream in(dir + "/address");
    std::string address;
    if (!std::getline(in, address) || address.empty()) return false;
    PGconn* c = PQconnectdb((address + "?connect_timeout=2").c_str());
    const bool ok = PQstatus(c) == CONNECTION_OK;
    PQfinish(c);
    if (ok) address_ = address;
    return ok;
  }

 private:
  static std::string BinDir() {
    glob_t g{};
    std::string bin;
    if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
      bin = std::filesystem::path(g.gl_pathv[g.gl_pathc - 1]).parent_path().string();
    globfree(&g);
    return bin;
  }

  // The package's own "postgres" account, or one made for the purpose.
  static bool UnprivilegedUser(std::string* user, std::string* error) {
    for (const char* name : {"postgres", "veltrano-pg"})
      if (getpwnam(name)) return *user = name, true;
    if (Run("",
            {"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
             "veltrano-pg"},
            "/dev/null") != 0 ||
        !getpwnam("veltrano-pg"))
      return *error = "no unprivileged user to run PostgreSQL as (useradd failed)", false;
    *user = "veltrano-pg";
    return true;
  }

  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
    close(fd);
    return port;
  }

  // Runs a program (as `user` when given) with its output in `log`; gives its exit code.
  static int Run(const std::string& user, std::vector<std::string> args, const std::string& log) {
    if (!user.empty()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", user, "--"});
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      // The server outlives this process: it must not hold a pipe that someone waits on.
      close_range(3, ~0u, 0);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string Tail(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    if (t.size() > 400) t = t.substr(t.size() - 400);
    for (char& c : t)
      if (c == '\n') c = ' ';
    return t;
  }

  std::string dir_, address_;
};

}  // namespace testing_support

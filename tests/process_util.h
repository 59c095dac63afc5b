// Runs a program and collects its exit code and its standard error (tests only).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int exit_code = -1;
  std::string err;  // standard error
  std::string out;  // standard output
};

inline ProcessResult RunProcess(const std::vector<std::string>& args) {
  int err_pipe[2], out_pipe[2];
  ProcessResult r;
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    dup2(out_pipe[1], 1);
    close(err_pipe[0]);
    close(out_pipe[0]);
    // Sanitizer runs may give the programs under test options of their own.
    if (const char* child = getenv("VELTRANO_CHILD_ASAN_OPTIONS")) setenv("ASAN_OPTIONS", child, 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  // Read both pipes without deadlocking on a full one.
  char buf[4096];
  bool err_open = true, out_open = true;
  while (err_open || out_open) {
    fd_set set;
    FD_ZERO(&set);
    if (err_open) FD_SET(err_pipe[0], &set);
    if (out_open) FD_SET(out_pipe[0], &set);
    if (select(std::max(err_pipe[0], out_pipe[0]) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
    for (auto [fd, open, text] :
         {std::tuple{err_pipe[0], &err_open, &r.err}, std::tuple{out_pipe[0], &out_open, &r.out}}) {
      if (!*open || !FD_ISSET(fd, &set)) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0)
        *open = false;
      else
        text->append(buf, static_cast<std::size_t>(n));
    }
  }
  close(err_pipe[0]);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace testing_support

// A tmpfs a test mounts for a disk that really fills up or turns read-only (tests only).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "content_server_process.h"

namespace testing_support {

// A small tmpfs of its own, so that a full disk is a real ENOSPC and read-only a real
// EROFS (root ignores permissions). Mounting needs privileges: without them Ok() is false.
class Tmpfs {
 public:
  Tmpfs(const std::string& tag, int kib) : dir_(tag) {
    ok_ = ::mount("tmpfs", dir_.path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  ("size=" + std::to_string(kib) + "k").c_str()) == 0;
  }
  ~Tmpfs() {
    if (ok_) ::umount2(dir_.path.c_str(), MNT_DETACH);
  }
  bool Ok() const { return ok_; }
  std::string Path() const { return dir_.path.string(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // A file still open for writing there makes a read-only remount busy for a moment (a
  // process another test thread forks may hold one it inherited): tried again for a second.
  bool Remount(int kib, bool read_only) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    const std::string size = "size=" + std::to_string(kib) + "k";
    for (int k = 0; k < 50; ++k) {
      if (::mount(nullptr, dir_.path.c_str(), nullptr, flags, size.c_str()) == 0) return true;
      if (errno != EBUSY) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Takes every byte that is left.
  void Fill() {
    const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
  }

 private:
  ScratchDir dir_;
  bool ok_ = false;
};

#define REQUIRE_TMPFS(mount)                                    \
  do {                                                          \
    if (!(mount).Ok()) {                                        \
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)"; \
    }                                                           \
  } while (false)

}  // namespace testing_support

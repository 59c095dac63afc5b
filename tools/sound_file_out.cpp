/*
 * Writes a sound file under a temporary name and moves it to its target only after a clean close.
 * Open creates the temporary file and hands its descriptor to libsndfile, and Finish closes and
 * renames it. Discard closes and removes whatever is left, and does nothing after a successful
 * Finish.
 */
#include "tools/sound_file_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace tools {

bool PartialFile::Open(const std::string& target, SF_INFO* info, std::string* error) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = "cannot write " + target +
             ": it is not a regular file, and a sound file needs to seek back";
    return false;
  }
  target_ = target;
  // Staying in the target's directory keeps the rename within one file system.
  temp_ = target + ".XXXXXX";
  const int fd = mkstemp(temp_.data());
  if (fd < 0) {
    *error = "cannot write " + target + ": " + platform::ErrnoText(errno);
    temp_.clear();
    return false;
  }
  // mkstemp creates the file with mode 0600, and umask can be read only by setting it. A mask of
  // 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = sf_open_fd(fd, SFM_WRITE, info, SF_TRUE);
  if (!file_) {
    *error = "cannot write " + target + ": " + sf_strerror(nullptr);
    close(fd);
    Discard();
    return false;
  }
  return true;
}

bool PartialFile::Finish(std::string* error) {
  const int closed = sf_close(file_);
  // sf_close has released the handle even on an error, so Discard must not close it again.
  file_ = nullptr;
  if (closed != 0) {
    *error = "cannot write " + target_ + ": " + sf_error_number(closed);
    Discard();
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write " + target_ + ": " + platform::ErrnoText(errno);
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

void PartialFile::Discard() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

}  // namespace tools

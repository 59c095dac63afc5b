/*
 * Writes a buffer to a path in one go, choosing between two routes by what stat finds there. Both
 * share the write loop and the error code `why`; only the temporary-file route ends in a rename or
 * an unlink.
 */
#include "platform/sdl/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform {

// `error` must not be null: each failure stores through it unchecked.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error) {
  struct stat st {};
  // A path that doesn't exist fails stat and so takes the temporary-file route.
  const bool stream = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (stream && S_ISDIR(st.st_mode)) {
    *error = platform::ErrnoText(EISDIR);
    return false;
  }
  // Same directory, hence same filesystem, which rename needs.
  std::string temp = path + ".XXXXXX";
  // Without a reader a FIFO would hold the open for ever.
  const int fd =
      stream ? ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : ::mkstemp(temp.data());
  if (fd < 0) {
    *error = stream && errno == ENXIO ? "nothing reads from it" : platform::ErrnoText(errno);
    return false;
  }
  if (stream) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    // The mask can be read only by setting it. mkstemp creates the file as 0600; a mask of 022
    // makes it 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  const auto* at = static_cast<const char*>(data);
  std::size_t left = size;
  int why = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and retrying could loop for ever.
      why = n < 0 ? errno : ENOSPC;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && why == 0) why = errno;
  if (why == 0 && !stream && ::rename(temp.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) {
    *error = platform::ErrnoText(why);
    if (!stream) ::unlink(temp.c_str());
  }
  return why == 0;
}

}  // namespace platform

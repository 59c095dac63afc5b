#include "platform/std/std_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A regular file is written under a temporary name beside it and renamed into place once
// complete, so that a failed write leaves what was there before; anything else at the path
// (a device, a FIFO) is written straight through, as a stream.
class StdWriteFile : public WriteFile {
 public:
  StdWriteFile(std::FILE* f, std::string path, std::string temp, bool stream)
      : f_(f), path_(std::move(path)), temp_(std::move(temp)), stream_(stream) {}
  ~StdWriteFile() override {
    if (f_ && !temp_.empty()) Fail("never closed");  // abandoned: nothing replaces the file
    Close();
  }

  bool Write(const void* data, std::size_t size) override {
    if (!f_) return Fail("file is closed");
    if (std::fwrite(data, 1, size, f_) != size) return Fail(platform::ErrnoText(errno));
    return true;
  }
  bool Seek(std::int64_t offset) override {
    if (!f_) return Fail("file is closed");
    if (stream_) return Fail("not a regular file, so it cannot seek back");
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0)
      return Fail(platform::ErrnoText(errno));
    return true;
  }
  std::int64_t Length() const override {
    if (!f_) return 0;
    const long here = std::ftell(f_);
    std::fseek(f_, 0, SEEK_END);
    const long end = std::ftell(f_);
    std::fseek(f_, here, SEEK_SET);
    return end;
  }
  bool Close() override {
    if (!f_) return error_.empty();
    bool ok = std::fflush(f_) == 0;
    if (!ok) Fail(platform::ErrnoText(errno));
    if (std::fclose(f_) != 0 && ok) {
      ok = false;
      Fail(platform::ErrnoText(errno));
    }
    f_ = nullptr;
    ok = ok && error_.empty();
    if (!temp_.empty()) {
      if (ok && std::rename(temp_.c_str(), path_.c_str()) != 0)
        ok = Fail(platform::ErrnoText(errno));
      if (!ok) std::remove(temp_.c_str());
      temp_.clear();
    }
    return ok;
  }
  const std::string& Error() const override { return error_; }
  bool Seekable() const override { return !stream_; }

 private:
  bool Fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }
  std::FILE* f_;
  std::string path_, temp_;  // temp_: empty once renamed, or for a stream
  bool stream_;
  std::string error_;
};

class StdFiles : public Files {
 public:
  explicit StdFiles(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  }
  const std::string& PersistentDataPath() const override { return root_; }
  bool Exists(const std::string& path) override {
    std::error_code ec;
    const fs::file_status entry = fs::symlink_status(path, ec);
    return fs::is_regular_file(entry) || fs::is_symlink(entry);
  }
  bool Delete(const std::string& path, std::string* error) override {
    std::error_code ec;
    fs::remove(path, ec);
    std::error_code probe;
    if (!ec && !fs::exists(fs::symlink_status(path, probe))) return true;
    if (error) *error = ec ? ec.message() : "still there after deleting";
    return false;
  }
  bool CreateDirectories(const std::string& path) override {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
  }
  std::unique_ptr<WriteFile> Create(const std::string& path, std::string* error) override {
#if defined(__EMSCRIPTEN__)
    // The page's own file system holds no devices and no other writer: written in place.
    std::FILE* direct = std::fopen(path.c_str(), "wb");
    if (!direct) {
      if (error) *error = platform::ErrnoText(errno);
      return nullptr;
    }
    return std::make_unique<StdWriteFile>(direct, path, "", /*stream=*/false);
#else
    std::error_code ec;
    const fs::file_status target = fs::status(path, ec);
    if (fs::exists(target) && !fs::is_regular_file(target)) {
      if (fs::is_directory(target)) {
        if (error) *error = platform::ErrnoText(EISDIR);
        return nullptr;
      }
      // Without a reader a FIFO would hold the open for ever.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (error) *error = errno == ENXIO ? "nothing reads from it" : platform::ErrnoText(errno);
        return nullptr;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      std::FILE* f = fdopen(fd, "wb");
      if (!f) {
        if (error) *error = platform::ErrnoText(errno);
        close(fd);
        return nullptr;
      }
      return std::make_unique<StdWriteFile>(f, path, "", /*stream=*/true);
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
      if (error) *error = platform::ErrnoText(errno);
      return nullptr;
    }
    // A new file's usual permissions, not the private ones of a temporary file; the owner
    // keeps reading and writing it whatever the mask (the browser's file system masks
    // everything by default).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, (0666 & ~mask) | 0600);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
      if (error) *error = platform::ErrnoText(errno);
      close(fd);
      std::remove(temp.c_str());
      return nullptr;
    }
    return std::make_unique<StdWriteFile>(f, path, temp, /*stream=*/false);
#endif
  }
  bool ReadAll(const std::string& path, std::string* bytes) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *bytes = ss.str();
    return !in.bad();
  }

 private:
  std::string root_;
};

}  // namespace

std::unique_ptr<Files> CreateStdFiles(const std::string& persistent_data_path) {
  return std::make_unique<StdFiles>(persistent_data_path);
}

std::string DefaultPersistentDataPath() {
  // A relative XDG_DATA_HOME is no base directory at all (and would follow the working
  // directory), so it counts as unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::string(xdg) + "/veltrano";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/veltrano";
  return "./veltrano-data";
}

}  // namespace platform

// Files: the persistent data folder and the few file operations the application makes.
// Main thread only. Failures are reported by return values, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A file opened for writing (created or truncated). Closing flushes and reports failure.
class WriteFile {
 public:
  virtual ~WriteFile() = default;
  virtual bool Write(const void* data, std::size_t size) = 0;
  virtual bool Seek(std::int64_t offset) = 0;  // from the start
  virtual std::int64_t Length() const = 0;
  virtual bool Close() = 0;  // false when flushing failed (disk full); idempotent
  virtual const std::string& Error() const = 0;  // text of the last failure
  // False for a stream (a device or FIFO at the path), which cannot go back to the start.
  virtual bool Seekable() const { return true; }
};

class Files {
 public:
  virtual ~Files() = default;
  virtual const std::string& PersistentDataPath() const = 0;  // without a trailing '/'
  // A file, or a symbolic link (even a dangling one), is at `path`.
  virtual bool Exists(const std::string& path) = 0;
  // True when nothing is at `path` afterwards; a link is removed, not what it points to.
  // On failure `error`, when given, gets the reason.
  virtual bool Delete(const std::string& path, std::string* error) = 0;
  virtual bool CreateDirectories(const std::string& path) = 0;
  virtual std::unique_ptr<WriteFile> Create(const std::string& path, std::string* error) = 0;
  virtual bool ReadAll(const std::string& path, std::string* bytes) = 0;
};

}  // namespace platform

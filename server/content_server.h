// What the content server answers under "/android/veltrano/": the files under the root
// folder, "addline.php" appending to a log, and a log's lines by its name.
#pragma once

#include <filesystem>
#include <string>

#include "server/http_server.h"
#include "server/log_store.h"

namespace server {

inline constexpr const char* kBasePath = "/android/veltrano/";
inline constexpr std::size_t kMaxLogName = 200;
inline constexpr std::size_t kMaxLine = 64u << 10;

// A log name is one file name: not empty, at most kMaxLogName bytes, no "/", "\",
// "..", nor control characters.
bool ValidLogName(const std::string& name);

class ContentServer {
 public:
  // `root` must be an existing folder.
  ContentServer(const std::filesystem::path& root, LogStore& logs);
  HttpResponse Handle(const HttpRequest& req);

 private:
  HttpResponse AddLine(const std::string& query);
  HttpResponse Fetch(const std::string& relative);

  std::filesystem::path root_;  // canonical
  LogStore& logs_;
};

}  // namespace server

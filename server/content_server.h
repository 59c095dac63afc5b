// What the content server answers under "/android/veltrano/": the files under the root
// folder, "addline.php" appending to a log, and a log's lines by its name, streamed.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "server/append_limits.h"
#include "server/http_server.h"
#include "server/log_store.h"
#include "server/request_rules.h"
#include "server/web_files.h"

namespace server {

inline constexpr const char* kBasePath = "/android/veltrano/";

// Served logs hold what anyone sent: a browser may show them but must run nothing.
inline constexpr const char* kLogPolicy =
    "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:";

class ContentServer {
 public:
  // `root` must be an existing folder.
  ContentServer(const std::filesystem::path& root, LogStore& logs, AppendLimitSettings limits = {});
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;
  void Handle(const HttpRequest& req, const Reply& reply);
  // Answers the requests outside the base path from `web` (it must outlive this).
  void ServeWeb(const WebFiles* web) { web_ = web; }
  // The port of the HTTPS listener beside this one, which "/veltrano-https.json" names to
  // a page served over plain HTTP. Call before serving.
  void SetHttpsPort(int port) { https_port_ = port; }

 private:
  bool RootHas(const std::string& name) const;
  void AddLine(const std::string& query, const std::string& client, const Reply& reply);
  void MeasureStore();
  // `origin`: the site's address as the client reached it, empty when unknown.
  void Fetch(const std::string& relative, const std::string& query, const std::string& origin,
             const Reply& reply);
  void ReadLog(const std::string& name, const std::string& query, const Reply& reply);

  std::filesystem::path root_;  // canonical
  int root_fd_ = -1;            // the root folder, for a look at one of its names
  LogStore& logs_;
  const WebFiles* web_ = nullptr;
  // Shared with the store's threads, which may measure it after this is gone.
  std::shared_ptr<AppendLimits> limits_;
  std::shared_ptr<std::atomic<std::int64_t>> measured_at_;  // steady ns; -1 while measuring
  int https_port_ = -1;
};

}  // namespace server

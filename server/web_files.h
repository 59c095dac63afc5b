// The browser build served beside the content: the files of one folder at the top of the
// site ("/" is its page), so that the page reaches the content on its own origin.
#pragma once

#include <filesystem>
#include <string>

#include "server/http_server.h"

namespace server {

class WebFiles {
 public:
  // `dir` must be an existing folder.
  explicit WebFiles(const std::filesystem::path& dir);
  // `path` is the request path (no query), outside the content's base path. Only plain
  // files directly in the folder with a known type are served; a gzip copy beside a file
  // ("veltrano.wasm.gz") is sent when the client accepts gzip. Names with a content hash
  // are sent as immutable; the others carry an ETag, and `if_none_match` naming it gets a
  // 304 without a body.
  HttpResponse Fetch(const std::string& path, const std::string& accept_encoding,
                     const std::string& if_none_match = "") const;

 private:
  std::filesystem::path dir_;  // canonical
};

// Whether an Accept-Encoding header value allows gzip (a q of 0 refuses it).
bool AcceptsGzip(const std::string& accept_encoding);
// Whether an If-None-Match header value names `tag` (or is "*").
bool TagMatches(const std::string& if_none_match, const std::string& tag);

}  // namespace server

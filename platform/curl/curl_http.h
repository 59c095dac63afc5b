// HTTP GET on libcurl's multi interface. Every call returns at once: transfers run on a
// worker thread of the backend's own (name lookups on libcurl's resolver threads), and
// Poll(), which the host calls once per frame on the main thread, hands the ended ones to
// their requests.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/http.h"
#include "platform/texture.h"

namespace platform {

// `textures` decodes bodies for HttpRequest::GetTexture and must outlive every request
// handle; null means GetTexture always gives none.
std::unique_ptr<Http> CreateCurlHttp(Textures* textures);

// Bodies above this size end the transfer as a network error.
inline constexpr std::size_t kCurlHttpMaxBody = 64u << 20;

}  // namespace platform

// HTTP GET through the browser's Fetch API (emscripten_fetch). Every call returns at once;
// the browser completes transfers between frames and Poll() collects them, as the desktop
// backend does, with the same limits: the body cap, a body past its request's limit ended
// as it arrives, the request's time-out, and so many reports in flight.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/http.h"
#include "platform/texture.h"

namespace platform {

// `textures` decodes bodies for HttpRequest::GetTexture and must outlive every request
// handle; null means GetTexture always gives none.
std::unique_ptr<Http> CreateFetchHttp(Textures* textures);

// Bodies above this size end the transfer as a network error.
inline constexpr std::size_t kFetchHttpMaxBody = 64u << 20;

}  // namespace platform

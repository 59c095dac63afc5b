// HTTP GET through the browser's Fetch API (emscripten_fetch). Every call returns at once;
// the browser completes transfers between frames and Poll() collects them, as the desktop
// backend does.
#pragma once

#include <memory>

#include "platform/http.h"
#include "platform/texture.h"

namespace platform {

// `textures` decodes bodies for HttpRequest::GetTexture and must outlive every request
// handle; null means GetTexture always gives none.
std::unique_ptr<Http> CreateFetchHttp(Textures* textures);

}  // namespace platform

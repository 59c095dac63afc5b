// The rules the screens rely on beyond each field's type: common lengths, emitter
// indices, minimum table sizes, positive frequencies.
#pragma once

#include "host/content_loader.h"
#include "host/content_reader.h"

namespace host::content {

// False at the first rule broken, with the one-line error in r.error.
bool CheckRules(Reader& r, const DeliveredContent& c);

}  // namespace host::content

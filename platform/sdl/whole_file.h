// Files the programs write in one piece (screenshots, the map): a regular file is written
// beside its path and renamed into place when complete, so that a failure leaves any
// earlier file as it was; anything else there (a device, a FIFO) is written straight
// through and never removed or replaced.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Writes all of `size` bytes; false with *error (the system's reason) when that fails.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error);

}  // namespace platform

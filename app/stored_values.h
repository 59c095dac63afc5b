// Numbers read back from the settings store, held to what the engines and screens can use:
// a store written by an older version, edited by hand or damaged yields a usable value.
#pragma once

#include <string>

#include "platform/settings_store.h"

namespace app {

constexpr float kLowestFrequency = 3, kHighestFrequency = 23000;
constexpr float kDefaultFrequency = 125;  // the constructor's channel frequency
// What the larger and smaller text buttons can reach (steps of 3 while below 120 and from 11).
constexpr int kTextSizeMultipilerMin = 8, kTextSizeMultipilerMax = 122;
// What the sequence list's plus and minus buttons can reach, in minutes.
constexpr int kIntervalMin = 1, kIntervalMax = 60;

// The frequency under `key` in whole hertz from 3 to 23000 (a fraction is cut off, as the
// tone engines do); a non-finite value reads as 125. A replaced value is written back
// with one warning naming the key.
float ReadStoredFrequency(platform::SettingsStore& store, const std::string& key);

// The integer under `key` within [lo, hi]; a replaced value is written back with one
// warning naming the key.
int ReadStoredInt(platform::SettingsStore& store, const std::string& key, int lo, int hi);

}  // namespace app

// Persistent key/value settings: integers, floats and strings under case-sensitive keys.
// Absent numbers read 0, absent strings empty. A set is seen by every later read at once.
// It is acknowledged (durable) when it has returned and Unsaved() is 0: a store another
// program holds locked keeps sets in memory and writes them in the background.
// Main thread only.
#pragma once

#include <string>

namespace platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool HasKey(const std::string& key) = 0;
  virtual int GetInt(const std::string& key) = 0;      // 0 when absent or not an int; saturates
  virtual float GetFloat(const std::string& key) = 0;  // 0 when absent or not a float
  virtual std::string GetString(const std::string& key) = 0;  // empty when absent or not a string
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void DeleteAll() = 0;  // every key returns to absent
  // Changes not yet written, waiting for the store to be free.
  virtual int Unsaved() { return 0; }
};

}  // namespace platform

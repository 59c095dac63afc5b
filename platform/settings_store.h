// Persistent key/value settings: integers, floats and strings under case-sensitive keys.
// Absent numbers read 0, absent strings empty. Every set is durable when it returns.
// Main thread only.
#pragma once

#include <string>

namespace platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool HasKey(const std::string& key) = 0;
  virtual int GetInt(const std::string& key) = 0;            // 0 when absent or not an int
  virtual float GetFloat(const std::string& key) = 0;        // 0 when absent or not a float
  virtual std::string GetString(const std::string& key) = 0; // empty when absent or not a string
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void DeleteAll() = 0;  // every key returns to absent
};

}  // namespace platform

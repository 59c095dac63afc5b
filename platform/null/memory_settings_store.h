// Settings that live only as long as the object: for tests, and the fallback when the
// settings file cannot be opened.
#pragma once

#include <string>
#include <unordered_map>
#include <variant>

#include "platform/settings_store.h"

namespace platform {

// One map holds all three types, so a key has a single value of a single type: SetFloat on a key
// that held an int replaces the int.
class MemorySettingsStore : public SettingsStore {
 public:
  bool HasKey(const std::string& key) override { return values_.count(key) != 0; }
  int GetInt(const std::string& key) override { return Get<int>(key); }
  float GetFloat(const std::string& key) override { return Get<float>(key); }
  std::string GetString(const std::string& key) override { return Get<std::string>(key); }
  void SetInt(const std::string& key, int value) override { values_[key] = value; }
  void SetFloat(const std::string& key, float value) override { values_[key] = value; }
  void SetString(const std::string& key, const std::string& value) override {
    values_[key] = value;
  }
  void DeleteAll() override { values_.clear(); }

 private:
  // Nothing is converted: after SetInt("a", 3), GetFloat("a") gives 0. A missing key gives the
  // same T{}, so only HasKey tells it from a stored zero. Looking up with find, not operator[],
  // keeps a read from creating the key.
  template <typename T>
  T Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return T{};
    const T* value = std::get_if<T>(&it->second);
    return value ? *value : T{};
  }

  std::unordered_map<std::string, std::variant<int, float, std::string>> values_;
};

}  // namespace platform

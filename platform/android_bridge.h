// Android bridge: handles to Java classes and objects, static fields, construction,
// method calls. Every handle returned must be released with Release. On a platform
// without Java, Available() is false and every call fails (returns a null handle).
// Main thread only; calls are synchronous.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using JavaHandle = std::uintptr_t;  // 0 is null
struct JavaNull {};
using JavaArg = std::variant<JavaNull, JavaHandle, std::string, int>;

class AndroidBridge {
 public:
  virtual ~AndroidBridge() = default;
  virtual bool Available() const = 0;
  // The class through which the platform publishes the running activity ("currentActivity").
  virtual std::string PlayerClassName() const = 0;
  virtual JavaHandle FindClass(const std::string& name) = 0;
  virtual JavaHandle GetStaticObjectField(JavaHandle cls, const std::string& field) = 0;
  virtual JavaHandle NewObject(const std::string& class_name, const std::vector<JavaArg>& args) = 0;
  virtual JavaHandle CallObjectMethod(JavaHandle obj, const std::string& method,
                                      const std::vector<JavaArg>& args) = 0;
  // *ok is false when the call raised a Java exception.
  virtual int CallIntMethod(JavaHandle obj, const std::string& method,
                            const std::vector<JavaArg>& args, bool* ok) = 0;
  virtual void Release(JavaHandle handle) = 0;
};

// The bridge of platforms without Java.
class NoAndroidBridge : public AndroidBridge {
 public:
  bool Available() const override { return false; }
  std::string PlayerClassName() const override { return {}; }
  JavaHandle FindClass(const std::string&) override { return 0; }
  JavaHandle GetStaticObjectField(JavaHandle, const std::string&) override { return 0; }
  JavaHandle NewObject(const std::string&, const std::vector<JavaArg>&) override { return 0; }
  JavaHandle CallObjectMethod(JavaHandle, const std::string&,
                              const std::vector<JavaArg>&) override {
    return 0;
  }
  int CallIntMethod(JavaHandle, const std::string&, const std::vector<JavaArg>&,
                    bool* ok) override {
    *ok = false;
    return 0;
  }
  void Release(JavaHandle) override {}
};

}  // namespace platform

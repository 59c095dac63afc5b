/*
 * Wraps the SQLite settings store so that each write also starts a copy of the in-memory file
 * system to the browser's storage. Reads go straight to the inner store; writes change it first
 * and then call the sync, which would otherwise miss the new value. The copy is asynchronous, so a
 * setter returns before it has finished, and a failed copy only logs a console warning.
 */
#include "platform/web/synced_settings_store.h"

#include <emscripten.h>

#include "platform/sqlite/sqlite_settings_store.h"

namespace platform {

namespace {

// One sync at a time; a write during a sync asks for one more afterwards.
// clang-format off
EM_JS(void, WebSyncPersistent, (), {
  var s = Module.veltranoSync || (Module.veltranoSync = {busy: false, again: false, done: 0});
  if (s.busy) {
    // However many writes arrive during a sync, they set one flag: three writes lead to one
    // further sync, which picks up all of them.
    s.again = true;
    return;
  }
  s.busy = true;
  FS.syncfs(false, function(err) {
    // Cleared before the flag below is looked at, since the repeat call would otherwise find the
    // store busy and start nothing.
    s.busy = false;
    if (err) console.warn('settings: cannot save to the browser storage: ' + err);
    else s.done++;
    if (s.again) {
      s.again = false;
      _veltrano_sync_again();
    }
  });
});
// clang-format on

class SyncedSettingsStore : public SettingsStore {
 public:
  explicit SyncedSettingsStore(std::unique_ptr<SettingsStore> inner) : inner_(std::move(inner)) {}
  bool HasKey(const std::string& key) override { return inner_->HasKey(key); }
  int GetInt(const std::string& key) override { return inner_->GetInt(key); }
  float GetFloat(const std::string& key) override { return inner_->GetFloat(key); }
  std::string GetString(const std::string& key) override { return inner_->GetString(key); }
  void SetInt(const std::string& key, int value) override {
    inner_->SetInt(key, value);
    WebSyncPersistent();
  }
  void SetFloat(const std::string& key, float value) override {
    inner_->SetFloat(key, value);
    WebSyncPersistent();
  }
  void SetString(const std::string& key, const std::string& value) override {
    inner_->SetString(key, value);
    WebSyncPersistent();
  }
  void DeleteAll() override {
    inner_->DeleteAll();
    WebSyncPersistent();
  }

 private:
  std::unique_ptr<SettingsStore> inner_;
};

}  // namespace

std::unique_ptr<SettingsStore> OpenSyncedSettingsStore(const std::string& path) {
  return std::make_unique<SyncedSettingsStore>(OpenSqliteSettingsStore(path));
}

}  // namespace platform

// Called from the sync's JavaScript callback under its C name with a leading underscore; KEEPALIVE
// stops the linker from dropping a function that no C++ code calls.
extern "C" EMSCRIPTEN_KEEPALIVE void veltrano_sync_again() {
  platform::WebSyncPersistent();
}

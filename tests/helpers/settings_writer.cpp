// Writes settings until it is killed, reporting each set that returned, so a test can check
// that every reported set survived the kill.
//
//   settings_writer STORE_PATH [KEY_PREFIX]
//
// Sets KEY_PREFIX + "k<i>" = i for i = 0, 1, ... (int, float, string in turn) and prints
// "i" on its own line after each set returns.
#include <cstdio>
#include <string>

#include "platform/sqlite/sqlite_settings_store.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STORE_PATH [KEY_PREFIX]\n", argv[0]);
    return 2;
  }
  const std::string prefix = argc > 2 ? argv[2] : "";
  auto store = platform::OpenSqliteSettingsStore(argv[1]);
  // Bounded so that a writer whose parent vanished without killing it still ends.
  for (int i = 0; i < 1000000; ++i) {
    const std::string key = prefix + "k" + std::to_string(i);
    switch (i % 3) {
      case 0:
        store->SetInt(key, i);
        break;
      case 1:
        store->SetFloat(key, static_cast<float>(i));
        break;
      default:
        store->SetString(key, std::to_string(i));
        break;
    }
    if (store->Unsaved() != 0) return 1;  // not acknowledged: nothing may hold this store
    if (std::printf("%d\n", i) < 0 || std::fflush(stdout) != 0) return 1;
  }
  return 0;
}

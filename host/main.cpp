#include <cstdio>

#include "host/app.h"

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::UsageText().c_str(), stdout);
    return 0;
  }
  return host::RunApplication(options);
}

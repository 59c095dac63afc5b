// veltrano-tool: the parts of Veltrano that no screen calls, for scripts and people.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/tool_commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

const Command kCommands[] = {
    {"tone", &tools::RunTone, tools::kToneUsage},
    {"export", &tools::RunExport, tools::kExportUsage},
    {"noise", &tools::RunNoise, tools::kNoiseUsage},
    {"track", &tools::RunTrack, tools::kTrackUsage},
    {"map", &tools::RunMap, tools::kMapUsage},
};

void PrintHelp(std::FILE* to) {
  std::fputs("usage: veltrano-tool COMMAND [ARGS]\n\ncommands:\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
  std::fputs("\nveltrano-tool COMMAND --help shows one command's options.\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  for (const Command& c : kCommands)
    if (name == c.name) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "veltrano-tool: unknown command \"%s\" (see veltrano-tool --help)\n",
               name.c_str());
  return 2;
}

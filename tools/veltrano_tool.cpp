// veltrano-tool: the parts of Veltrano that no screen calls, for scripts and people.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "tools/tool_commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);  // null: the command runs in veltrano-tool-full
  const char* usage;
};

#ifdef VELTRANO_TOOL_FULL
#define VELTRANO_HEAVY(fn) (&(fn))
#else
#define VELTRANO_HEAVY(fn) nullptr
#endif

const Command kCommands[] = {
    {"tone", &tools::RunTone, tools::kToneUsage},
    {"export", &tools::RunExport, tools::kExportUsage},
    {"noise", &tools::RunNoise, tools::kNoiseUsage},
    {"render", &tools::RunRender, tools::kRenderUsage},
    {"play", VELTRANO_HEAVY(tools::RunPlay), tools::kPlayUsage},
    {"track", VELTRANO_HEAVY(tools::RunTrack), tools::kTrackUsage},
    {"map", VELTRANO_HEAVY(tools::RunMap), tools::kMapUsage},
};

void PrintHelp(std::FILE* to) {
  std::fputs("usage: veltrano-tool COMMAND [ARGS]\n\ncommands:\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", c.usage);
  std::fputs(
      "\nveltrano-tool COMMAND --help shows one command's options; veltrano-tool "
      "--version the version.\n",
      to);
}

// The commands that need SDL, libcurl or gpsd run in the full tool beside this one, so that
// the audio commands start without loading those libraries.
int RunInFullTool(char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string full = "veltrano-tool-full";
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    full = dir.substr(0, dir.rfind('/') + 1) + full;
  }
  argv[0] = full.data();
  ::execv(full.c_str(), argv);
  std::fprintf(stderr, "veltrano-tool: cannot start %s for \"%s\": %s\n", full.c_str(), argv[1],
               platform::ErrnoText(errno).c_str());
  return 1;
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
  if (name == "--version") {
    std::printf("veltrano-tool %s\n", VELTRANO_VERSION);
    return 0;
  }
  for (const Command& c : kCommands)
    if (name == c.name) return c.run ? c.run(argc - 2, argv + 2) : RunInFullTool(argv);
  std::fprintf(stderr, "veltrano-tool: unknown command \"%s\" (see veltrano-tool --help)\n",
               name.c_str());
  return 2;
}

// The subcommands of veltrano-tool. Each gets the arguments after its name and returns
// the exit status: 0 done, 1 the work failed, 2 bad arguments.
#pragma once

namespace tools {

// tone FREQ --out FILE [--type N] [--rate R] [--seconds S] [--magnitude M]
int RunTone(int argc, char** argv);
extern const char* const kToneUsage;

}  // namespace tools

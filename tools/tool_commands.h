// The subcommands of veltrano-tool. Each gets the arguments after its name and returns
// the exit status: 0 done, 1 the work failed, 2 bad arguments.
#pragma once

namespace tools {

// tone FREQ --out FILE [--type N] [--rate R] [--seconds S] [--magnitude M]
int RunTone(int argc, char** argv);
extern const char* const kToneUsage;

// export IN OUT [--trim MIN]
int RunExport(int argc, char** argv);
extern const char* const kExportUsage;

// noise --seconds S --out FILE [--noise-ratio R] [--frequency F] [--gain G] [--cut-off] ...
int RunNoise(int argc, char** argv);
extern const char* const kNoiseUsage;

// track [--gpsd HOST:PORT] [--seconds S] [--timer]
int RunTrack(int argc, char** argv);
extern const char* const kTrackUsage;

// map --out FILE [--base URL] [--key K] [--center LOC] [--zoom Z] [--size N] ...
int RunMap(int argc, char** argv);
extern const char* const kMapUsage;

}  // namespace tools

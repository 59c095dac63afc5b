// The subcommands of veltrano-tool. Each gets the arguments after its name and returns
// the exit status: 0 done, 1 the work failed, 2 bad arguments. The audio commands run in
// veltrano-tool itself, which loads no display, network or device library; the others
// run in veltrano-tool-full beside it, which veltrano-tool starts in its place.
#pragma once

namespace tools {

int RunTone(int argc, char** argv);
inline constexpr const char* kToneUsage =
    "tone FREQ --out FILE [--type N] [--rate R] [--seconds S] [--magnitude M]";

int RunExport(int argc, char** argv);
inline constexpr const char* kExportUsage = "export IN OUT [--trim MIN]";

int RunNoise(int argc, char** argv);
inline constexpr const char* kNoiseUsage =
    "noise --seconds S --out FILE [--noise-ratio R] [--frequency F] [--gain G] [--offset O] "
    "[--cut-off] [--rate HZ]";

int RunRender(int argc, char** argv);
inline constexpr const char* kRenderUsage =
    "render (--library N|TITLE | --programme NAME [--interval MIN] | --custom L R) --out FILE "
    "[--seconds S] [--format F] [--rate HZ] [--path files|generator] [--content DIR]";

int RunPlay(int argc, char** argv);
inline constexpr const char* kPlayUsage =
    "play (--library N|TITLE | --programme NAME [--interval MIN] | --custom L R) "
    "[--seconds S] [--path files|generator] [--content DIR] [--audio-out FILE] [--headless]";

int RunTrack(int argc, char** argv);
inline constexpr const char* kTrackUsage = "track [--gpsd HOST:PORT] [--seconds S] [--timer]";

int RunMap(int argc, char** argv);
inline constexpr const char* kMapUsage =
    "map --out FILE [--base URL] [--key K] [--center LOC] [--zoom Z] [--size N] [--scale 2] "
    "[--maptype T] [--marker DESC]... [--path DESC]... [--timeout S]";

}  // namespace tools

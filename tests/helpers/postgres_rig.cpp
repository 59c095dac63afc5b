// Starts or stops the PostgreSQL server that one test run shares:
//   postgres_rig start DIR | postgres_rig stop DIR
// A server that cannot start is reported in one line; the tests that need it then say
// so themselves, so the start never fails the run.
#include "postgres_rig.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: postgres_rig start|stop DIR\n");
    return 2;
  }
  const std::string cmd = argv[1], dir = argv[2];
  if (cmd == "stop") {
    testing_support::PostgresRig::Stop(dir);
    return 0;
  }
  if (cmd != "start") return 2;
  testing_support::PostgresRig rig;
  std::string error;
  // The tests never lose the machine's power: flushing to disk only slows them.
  if (rig.Start(dir, "-c fsync=off", &error))
    std::printf("PostgreSQL for the tests at %s\n", rig.Address().c_str());
  else
    std::printf("PostgreSQL cannot start here: %s\n", error.c_str());
  return 0;
}

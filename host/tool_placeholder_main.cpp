/*
 * Prints a notice to stderr and exits with status 2.
 */
#include <cstdio>
int main() {
  std::fputs("veltrano-tool: no commands in this build\n", stderr);
  return 2;
}

// The guardian alone, as a program: what the guardian's tests start in
// place of /proc/self/exe (the test binary itself).
#include "platform/ptt/guardian_process.h"

int main(int argc, char** argv) {
  if (!hell::is_guardian_call(argc, argv)) return 2;
  return hell::guardian_main(argc, argv);
}

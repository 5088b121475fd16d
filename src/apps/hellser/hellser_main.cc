#include "apps/hellser/hellser_app.h"
#include "platform/ptt/guardian_process.h"

int main(int argc, char** argv) {
  // The program run again as the guardian of its own PTT.
  if (hell::is_guardian_call(argc, argv)) return hell::guardian_main(argc, argv);
  return hell::run_hellser(argc, argv);
}

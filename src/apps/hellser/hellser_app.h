// The hellser program: command line, outputs, and the run.
#ifndef HELL_APPS_HELLSER_HELLSER_APP_H_
#define HELL_APPS_HELLSER_HELLSER_APP_H_

namespace hell {

// Returns the exit status.
int run_hellser(int argc, char** argv);

}  // namespace hell

#endif  // HELL_APPS_HELLSER_HELLSER_APP_H_

// The hellspk program: command line, outputs, and the run.
#ifndef HELL_APPS_HELLSPK_HELLSPK_APP_H_
#define HELL_APPS_HELLSPK_HELLSPK_APP_H_

namespace hell {

// Returns the exit status.
int run_hellspk(int argc, char** argv);

}  // namespace hell

#endif  // HELL_APPS_HELLSPK_HELLSPK_APP_H_

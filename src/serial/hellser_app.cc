/*
 * Returns status 0 at once, whatever the arguments are.
 */
#include "serial/hellser_app.h"

namespace hell {
int run_hellser(int, char**) { return 0; }
}  // namespace hell

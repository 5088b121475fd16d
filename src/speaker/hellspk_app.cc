/*
 * Supplies an entry point that ignores its arguments and returns 0.
 */
#include "speaker/hellspk_app.h"

namespace hell {
int run_hellspk(int, char**) { return 0; }
}  // namespace hell

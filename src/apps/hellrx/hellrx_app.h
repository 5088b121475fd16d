// hellrx, the receiving station: the composition root of its parts.
#ifndef HELL_APPS_HELLRX_HELLRX_APP_H_
#define HELL_APPS_HELLRX_HELLRX_APP_H_

#include "apps/hellrx/hellrx_options.h"
#include "rx/view_settings.h"

namespace hell {

// The view the options ask for: the preset's (read here; throws FatalError)
// or the defaults, then every setting given on the command line. A picture
// (`for_picture`) gets four columns per pixel of a preset's signal unless
// --speed says otherwise.
rx::ViewSettings initial_view(const HellrxOptions& o, bool for_picture);

// The program: parses argv and runs; returns the exit status.
int run_hellrx(int argc, char** argv);

}  // namespace hell

#endif  // HELL_APPS_HELLRX_HELLRX_APP_H_

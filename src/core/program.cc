/*
 * Builds a Program whose look, settings and transmitter are one Edition object.
 */
#include "core/program.h"

#include "core/edition.h"

namespace hell {

Program::Program(Edition& e, Screen& s, Keyboard& k) : Program(e, e, e, s, k) {}

}  // namespace hell

/*
 * Hands the command line over and returns the exit status.
 */
#include "apps/hellrx/hellrx_app.h"

int main(int argc, char** argv) { return hell::run_hellrx(argc, argv); }

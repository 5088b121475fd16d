/*
 * Hands the command line to run_hellspk and exits with its status.
 */
#include "apps/hellspk/hellspk_app.h"

int main(int argc, char** argv) { return hell::run_hellspk(argc, argv); }

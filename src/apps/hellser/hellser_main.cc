/*
 * Hands the command line to run_hellser and returns its exit status.
 */
#include "apps/hellser/hellser_app.h"

int main(int argc, char** argv) { return hell::run_hellser(argc, argv); }

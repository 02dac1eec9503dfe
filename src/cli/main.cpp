/*
 * Hands the command line to the CLI runner and exits with its result.
 */
#include "cli/Cli.h"

int main(int argc, char** argv) { return bexo::cli::Run(argc, argv); }

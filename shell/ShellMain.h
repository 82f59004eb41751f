// The command `velkamo`: its arguments, and the run they ask for.
#pragma once

// Parses the arguments and runs; returns the exit status (0 every file
// done, 1 some failed, 2 a usage error, 130 after SIGINT).
int ShellMain(int argc, const char* const argv[]);

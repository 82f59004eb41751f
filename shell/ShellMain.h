// The command `velkamo`: its arguments, and the run they ask for.
#pragma once

// Parses the arguments and runs; returns the exit status (0 every file
// done, 1 some failed, 2 a usage error, 128 + N after signal N).
int ShellMain(int argc, const char* const argv[]);

// The whole program behind main: checks the command line, then loads, finds
// the hull, paints it, saves and reports. Returns the exit status: 0 after a
// complete run, -1 after the usage text, the missing-output error or a fatal
// error. From the check of the command line on, a stop signal ends the
// process by that signal, after removing a save's named temporary file
// (StopSignals.h). Kept apart from main so that tests can run it in-process.
#pragma once

int VelkamoMain(int argc, const char* const argv[]);

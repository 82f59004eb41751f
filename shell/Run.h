// A run of `velkamo` over its inputs: the files shared out to worker
// threads, their results written in the inputs' order as soon as each and
// all before it are done, failures on standard error, and a progress line
// while a person watches.
#pragma once

#include "Formats.h"
#include "Inputs.h"

#include <velkamo/Velkamo.h>

#include <string>
#include <vector>

// The command's name in its messages: "velkamo", or the Windows build's own
// name (see CMakeLists.txt).
constexpr const char* kShellName = VELKAMO_SHELL_NAME;

struct ShellOptions {
    ShellFormat format = ShellFormat::Text;
    VelkamoOptions background;
    std::string drawFolder;  // empty: draw nothing
    unsigned jobs = 1;
    bool quiet = false;      // no progress line
};

// The status a run ends with when the reader of its standard output has
// gone (`velkamo ... | head -1`), as for a command that SIGPIPE ended:
// 128 + 13.
constexpr int kShellBrokenPipeStatus = 141;

// From here on SIGINT, SIGTERM and SIGHUP (on Windows SIGINT alone) ask
// the run to stop: files not started are not started, calls under way end
// at their next poll, leaving no output file. A signal ignored when the
// command started stays ignored. SIGPIPE is ignored, so that a write to a
// pipe without a reader fails and the run stops the same way instead of
// ending part way through a save.
void ShellCatchSignals();

// Whether one of those signals has come.
bool ShellStopSignalled();

// The plain-words reason for a failed file, as `velkamo: PATH: reason`
// gives it.
std::string ShellFailureReason(const VelkamoException& error);

// Works through every input and returns the status: 0 when every file was
// done, 1 when any failed (or standard output could not be written), 128 +
// the signal's number after one of the signals above (130 for SIGINT, 143
// for SIGTERM, 129 for SIGHUP), kShellBrokenPipeStatus when standard output
// is a pipe that lost its reader (without a message). `abandoned` is set
// when the run stopped early while a worker was kept waiting by the system
// outside the library's polls (opening or reading its input): the thread
// still runs, holding what it uses, and the process must then end with
// std::_Exit, before anything static is destroyed under it.
int ShellRun(std::vector<ShellInput> inputs, const ShellOptions& options, bool& abandoned);

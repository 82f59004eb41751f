// What the tool does when it is told to stop: SIGHUP (a closed terminal),
// SIGINT (Ctrl-C), SIGPIPE (a reader gone) or SIGTERM (kill, timeout, a
// service manager).
#pragma once

#include <string>

// From here on each of those signals, unless the process was started with it
// ignored, first removes the named temporary file of an unfinished save to
// `outputPath` (the library's save leaves none where it can write an unnamed
// one), then ends the process by the same signal, so that its parent sees
// the death by that signal (128 + its number in a shell) as without this.
// Does nothing on Windows.
void RemoveUnfinishedSaveOnStopSignals(const std::string& outputPath);

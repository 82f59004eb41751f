// The platform's debug channel: on Windows the text goes to an attached
// debugger through OutputDebugStringA; elsewhere there is no such channel and
// the text is dropped (the error line already carries it).
#pragma once

void DebugOutput(const char* text);

/*
 * Chooses at compile time between the Windows debugger call and an empty function.
 */
#include "DebugOutput.h"

#ifdef _WIN32
#include <windows.h>

void DebugOutput(const char* text)
{
    OutputDebugStringA(text);
}
#else
void DebugOutput(const char*) {}
#endif

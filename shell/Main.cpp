/*
 * Hands the process's arguments to ShellMain and returns its result as the exit status.
 */
#include "ShellMain.h"

int main(int argc, char* argv[])
{
    return ShellMain(argc, argv);
}

/*
 * Hands the command line on unchanged and returns the result as exit status.
 */
#include "VelkamoMain.h"

int main(int argc, char* argv[])
{
    return VelkamoMain(argc, argv);
}

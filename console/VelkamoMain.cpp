#include "VelkamoMain.h"

#include "Report.h"
#include "StopSignals.h"
#include "Velkamo.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

class ReportPrinter final : public VelkamoProgress {
public:
    void StageDone(const char* stage, std::clock_t ticks) override { PrintTickCount(stage, ticks); }
};

int Run(int argc, const char* const argv[])
{
    if (argc != 4) {
        PrintUsage();
        return -1;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The first argument that is exactly "-o" announces the output path; the
    // one argument left over is the input, before or after the pair.
    const auto flag = std::find(arguments.begin(), arguments.end(), "-o");
    if (flag == arguments.end() || flag + 1 == arguments.end()) {
        std::cout << "Error: Output file parameter is missing" << std::endl;
        PrintUsage();
        return -1;
    }
    const std::string outputPath = *(flag + 1);
    arguments.erase(flag, flag + 2);
    const std::string inputPath = arguments.front();
    RemoveUnfinishedSaveOnStopSignals(outputPath);

    try {
        // The library runs load, hull, paint and save; the report's first
        // two lines are printed as their stages end, so that they stay when
        // the save fails.
        ReportPrinter printer;
        const VelkamoRunResult result = VelkamoDrawHull(inputPath, outputPath, VelkamoOptions{}, &printer);
        PrintTickCount("Total ticks", result.totalTicks);
        std::cout << "Points = " << result.points << std::endl;
        std::cout << "Convex Points = " << result.corners.size() << std::endl;
    } catch (const VelkamoException& error) {
        std::cout << "Fatal error: " << error.what() << std::endl;
        return -1;
    }
    // The report is the run's result: a run whose report could not be
    // written (a full device, a closed descriptor) has not succeeded, though
    // the output file it saved stays.
    return std::cout ? 0 : -1;
}

}  // namespace

int VelkamoMain(int argc, const char* const argv[])
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory ran out somewhere: everything the run held has been released
        // on the way here, and the run ends like any other failure.
        std::cout << "Fatal error: Out of memory" << std::endl;
        return -1;
    }
}

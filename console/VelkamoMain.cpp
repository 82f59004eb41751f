#include "VelkamoMain.h"

#include "PointLoader.h"
#include "Report.h"
#include "VelkamoException.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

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

    try {
        const std::clock_t runStart = std::clock();
        PointLoader loader(inputPath, outputPath);

        const std::clock_t loadStart = std::clock();
        loader.Load();
        PrintTicks("Loading the file", loadStart);

        const std::clock_t hullStart = std::clock();
        PointListPtr hull = FindHull(loader);
        PrintTicks("FindHull", hullStart);

        // The list is closed, so neighbouring pairs give every edge once.
        if (hull->size() >= 2) {
            for (auto from = hull->begin(), to = std::next(from); to != hull->end(); ++from, ++to) {
                DrawLine(**from, **to, loader);
            }
        }

        loader.Save();
        PrintTicks("Total ticks", runStart);
        std::cout << "Points = " << loader.PointCount() << std::endl;
        std::cout << "Convex Points = " << (hull->empty() ? std::size_t{0} : hull->size() - 1)
                  << std::endl;
        hull.reset();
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

/*
 * Turns the command line into a ShellOptions and a list of inputs, hands both to ShellRun and
 * makes its status the exit status. Parsing may end the command first: help and the version go to
 * standard output with status 0, a bad argument gives status 2. After that the --draw folder is
 * made, the signals are caught, and the inputs are gathered with a copy of standard input that
 * lives until the run is over. A run that left a worker behind ends the process from here instead
 * of returning.
 */
#include "ShellMain.h"

#include "Inputs.h"
#include "Run.h"

#include <velkamo/Velkamo.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const char* const kDescription =
    "Prints, for each image, its path, how many pixels are not background and the corners of\n"
    "the convex hull of those pixels, in the order the files are given.";

// A std::string has to start the chain, as kShellName is a pointer and not a literal that the
// compiler could join to its neighbours.
std::string Footer()
{
    return std::string("Formats: the default is one line a file, PATH<TAB>POINTS<TAB>x,y x,y ...; --json one\n"
                       "object a line; --csv a header and a row a file; --geojson one FeatureCollection.\n"
                       "Errors go to standard error as ") +
           kShellName +
           ": PATH: reason. Exit status: 0 every file done, 1 some failed,\n"
           "2 a usage error, 128 + N stopped by signal N (130 by Ctrl-C). The manual page velkamo(1)\n"
           "tells more.";
}

unsigned AllCores()
{
    // The library may answer 0 when it cannot tell. No validator sees this default, so 0 is turned
    // into 1, the least that -j takes.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// A whole number in decimal, from `low` to `high`: optional '-', then
// digits. It leaves the value in the plain form that the argument parser's
// own conversion reads as decimal (that conversion alone would also take
// 0x10 for 16 and 010 for 8).
CLI::Validator WholeNumber(long low, long high)
{
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    // The lambda captures by value, because the validator is still used after this function has
    // returned.
    return CLI::Validator(
        [low, high, range](std::string& text) -> std::string {
            // The sign is taken off first, so that -5 is reported as out of range and not as
            // malformed; a lone '-' leaves no digits and is malformed.
            const bool negative = !text.empty() && text[0] == '-';
            const std::string digits = text.substr(negative ? 1 : 0);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
                return "Value " + text + " is not a whole number";
            }
            // For 007 this is 2 and leaves 7; for 000 the search finds nothing and the minimum
            // picks the last digit, leaving 0 and not an empty string.
            const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
            const std::string significant = digits.substr(first);
            // More digits than any bound has: beyond the range either way.
            const long magnitude = significant.size() > 9 ? high + 1 : std::stol(significant);
            const long value = negative ? -magnitude : magnitude;
            if (value < low || value > high) {
                return "Value " + text + " not in range " + range;
            }
            text = std::to_string(value);
            return "";
        },
        "", "WHOLE NUMBER");
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", kShellName, message.c_str(), kShellName);
    return 2;
}

}  // namespace

int ShellMain(int argc, const char* const argv[])
{
    CLI::App app(kDescription, kShellName);
    app.footer(Footer());

    // The parser keeps references to these variables and fills them in during parse. An option not
    // given leaves its variable alone, which makes the values set here the defaults.
    std::vector<std::string> arguments;
    bool json = false;
    bool csv = false;
    bool geojson = false;
    bool recursive = false;
    bool quiet = false;
    std::string drawFolder;
    ShellOptions options;
    options.jobs = AllCores();

    app.add_option("FILE", arguments, "image files, directories with -r, - for standard input")
        ->type_name("");
    CLI::Option* jsonFlag = app.add_flag("--json", json, "one JSON object a line");
    CLI::Option* csvFlag = app.add_flag("--csv", csv, "CSV with a header line");
    CLI::Option* geojsonFlag = app.add_flag("--geojson", geojson, "one GeoJSON FeatureCollection");
    // An exclusion holds both ways in CLI11, so these calls cover the three pairs; two formats
    // together end as a parse error with status 2.
    jsonFlag->excludes(csvFlag)->excludes(geojsonFlag);
    csvFlag->excludes(geojsonFlag);
    app.add_option("--draw", drawFolder, "also write each image with its hull outlined, as PNG into DIR")
        ->type_name("DIR");
    // transform and not check, here and below, because WholeNumber rewrites the text: 010 has to
    // reach the conversion as 10.
    app.add_option("--white", options.background.white,
                   "a pixel whose grey, or red, green and blue, are all at least T is background (default 255)")
        ->type_name("T")
        ->transform(WholeNumber(0, 255));
    app.add_option("--min-alpha", options.background.minAlpha,
                   "a pixel whose alpha is below A is background (default 0: alpha is not looked at)")
        ->type_name("A")
        ->transform(WholeNumber(0, 255));
    app.add_option("--min-speck", options.background.minSpeck,
                   "ink in an 8-connected group of fewer than N pixels is background (default 0: none)")
        ->type_name("N")
        ->transform(WholeNumber(0, VELKAMO_MAX_MIN_SPECK));
    app.add_option("-j,--jobs", options.jobs, "work on N files at a time (default: one a core)")
        ->type_name("N")
        ->transform(WholeNumber(1, 4096));
    app.add_flag("-r,--recursive", recursive, "take the images under directories, at any depth");
    app.add_flag("-q,--quiet", quiet, "no progress line");
    app.set_version_flag("--version", std::string(kShellName) + " " + VelkamoVersion());

    // The help and version exceptions derive from ParseError too, so their handlers stand before
    // it; behind it, --help would end as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Flushed before the stream is tested, so that a write that fails, as on a full disk,
        // gives status 1.
        std::cout << app.help() << std::flush;
        return std::cout ? 0 : 1;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help() << std::flush;
        return std::cout ? 0 : 1;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return std::cout ? 0 : 1;
    } catch (const CLI::ParseError& error) {
        return UsageError(error.what());
    }
    if (arguments.empty()) {
        return UsageError("no files given");
    }
    options.format = json ? ShellFormat::Json : csv ? ShellFormat::Csv : geojson ? ShellFormat::GeoJson
                                                                                  : ShellFormat::Text;
    options.quiet = quiet;
    options.drawFolder = drawFolder;
    if (!drawFolder.empty()) {
        std::error_code error;
        // An existing directory is no error. A failure ends the command before the inputs are
        // gathered, with 1 and not the 2 of a usage error.
        std::filesystem::create_directories(drawFolder, error);
        if (error) {
            std::fprintf(stderr, "%s: %s: %s\n", kShellName, drawFolder.c_str(), error.message().c_str());
            return 1;
        }
    }

    // Comes before the gathering, so that a signal during it is already caught; stdinCopy is given
    // ShellStopSignalled to ask.
    ShellCatchSignals();
    ShellStdinCopy stdinCopy(ShellStopSignalled);
    bool abandoned = false;
    const int status = ShellRun(ShellGatherInputs(arguments, recursive, stdinCopy), options, abandoned);
    if (abandoned) {
        // A worker still waits in the system: nothing it may use is torn
        // down under it. The copy of standard input, if it has a name in the
        // temporary folder, loses it; its bytes go with the process. Only
        // the command's own streams are flushed: the worker may hold the
        // lock of the stream it reads its input through.
        stdinCopy.RemoveName();
        std::fflush(stdout);
        std::fflush(stderr);
        // Runs no destructors, neither stdinCopy's nor those of static objects, and need not flush
        // the C streams, hence the steps by hand above.
        std::_Exit(status);
    }
    return status;
}

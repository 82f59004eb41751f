// The functions that velkamo.mjs calls: the library's public interface with
// plain C arguments, each call's outcome kept until the next call for the
// module's script to read. A failure never crosses into JavaScript as a C++
// exception: the call returns false and the message, kind and any output are
// read afterwards.
//
// A file's bytes go through the in-memory file system of the module, so that
// a file is decoded exactly as the tool decodes it (VelkamoHullOfFile,
// VelkamoDrawHull) and the outlined PNG is the tool's own file.
#include <velkamo/Velkamo.h>

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The kinds as velkamo.mjs names them; "argument" and "memory" are failures
// that are not a VelkamoException.
const char* KindName(VelkamoErrorKind kind)
{
    switch (kind) {
    case VelkamoErrorKind::Open:
        return "open";
    case VelkamoErrorKind::Decode:
        return "decode";
    case VelkamoErrorKind::Truncated:
        return "truncated";
    case VelkamoErrorKind::TooLarge:
        return "too-large";
    case VelkamoErrorKind::NoPixels:
        return "no-pixels";
    case VelkamoErrorKind::Save:
        return "save";
    }
    return "decode";
}

// The last call's outcome.
struct Outcome {
    std::vector<std::int32_t> corners;  // x, y, x, y, ...
    double points = 0;                  // exact: a count below 2^53
    std::vector<std::uint8_t> png;
    std::string error;
    std::string kind;
};

Outcome outcome;

// The module's own files: one call at a time, so fixed names do.
const char kInputPath[] = "/velkamo-input";
const char kOutputPath[] = "/velkamo-output.png";

void Keep(const std::vector<VelkamoCorner>& corners, double points)
{
    outcome.corners.clear();
    outcome.corners.reserve(corners.size() * 2);
    for (const VelkamoCorner& corner : corners) {
        outcome.corners.push_back(corner.x);
        outcome.corners.push_back(corner.y);
    }
    outcome.points = points;
}

void Fail(const std::string& message, const char* kind)
{
    outcome.error = message;
    outcome.kind = kind;
}

bool WriteWhole(const char* path, const std::uint8_t* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

bool ReadWhole(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = size == 0 || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// Runs `work`, turning what it throws into the outcome's message and kind.
template <typename Work>
bool Guarded(Work&& work)
{
    outcome = Outcome();
    try {
        work();
        return true;
    } catch (const VelkamoException& error) {
        Fail(error.what(), KindName(error.Kind()));
    } catch (const std::bad_alloc&) {
        Fail("Out of memory", "memory");
    } catch (const std::invalid_argument& error) {
        Fail(error.what(), "argument");
    } catch (const std::exception& error) {
        // Nothing the library documents; said with its own text.
        Fail(error.what(), "decode");
    } catch (...) {
        Fail("Unknown error", "decode");
    }
    return false;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE bool velkamo_hull_pixels(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                              std::int32_t channels, int white, int minAlpha, int minSpeck)
{
    return Guarded([&] {
        VelkamoOptions options;
        options.white = white;
        options.minAlpha = minAlpha;
        options.minSpeck = minSpeck;
        const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * channels;
        const VelkamoHullResult hull = VelkamoHullOfPixels(pixels, width, height, channels, stride, options);
        Keep(hull.corners, static_cast<double>(hull.points));
    });
}

// The hull of a file's bytes; with `draw` also the outlined PNG.
EMSCRIPTEN_KEEPALIVE bool velkamo_file(const std::uint8_t* bytes, std::size_t size, bool draw, int white,
                                       int minAlpha, int minSpeck)
{
    const bool done = Guarded([&] {
        VelkamoOptions options;
        options.white = white;
        options.minAlpha = minAlpha;
        options.minSpeck = minSpeck;
        // The in-memory file system fails only when the module's memory
        // cannot grow.
        if (!WriteWhole(kInputPath, bytes, size)) {
            throw std::bad_alloc();
        }
        if (draw) {
            const VelkamoRunResult run = VelkamoDrawHull(kInputPath, kOutputPath, options);
            Keep(run.corners, run.points);
            if (!ReadWhole(kOutputPath, outcome.png)) {
                throw std::bad_alloc();
            }
        } else {
            const VelkamoHullResult hull = VelkamoHullOfFile(kInputPath, options);
            Keep(hull.corners, static_cast<double>(hull.points));
        }
    });
    std::remove(kInputPath);
    std::remove(kOutputPath);
    return done;
}

EMSCRIPTEN_KEEPALIVE const std::int32_t* velkamo_corners() { return outcome.corners.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t velkamo_corner_count() { return outcome.corners.size() / 2; }
EMSCRIPTEN_KEEPALIVE double velkamo_points() { return outcome.points; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* velkamo_png() { return outcome.png.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t velkamo_png_size() { return outcome.png.size(); }
EMSCRIPTEN_KEEPALIVE const char* velkamo_error() { return outcome.error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* velkamo_error_kind() { return outcome.kind.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* velkamo_version() { return VelkamoVersion(); }

// The measures of `count` corners at `xy` (x, y, x, y, ...) into `out`, 17
// doubles: area, perimeter, the box's xmin, ymin, xmax, ymax, the
// rectangle's four corners as x, y, its width, height and angle.
EMSCRIPTEN_KEEPALIVE bool velkamo_measures(const std::int32_t* xy, std::size_t count, double* out)
{
    return Guarded([&] {
        std::vector<VelkamoCorner> corners(count);
        for (std::size_t i = 0; i < count; ++i) {
            corners[i] = {xy[2 * i], xy[2 * i + 1]};
        }
        const VelkamoMeasures m = VelkamoMeasureHull(corners);
        const double values[] = {m.area, m.perimeter, double(m.box.xmin), double(m.box.ymin), double(m.box.xmax),
                                 double(m.box.ymax), m.rect.corners[0].x, m.rect.corners[0].y,
                                 m.rect.corners[1].x, m.rect.corners[1].y, m.rect.corners[2].x,
                                 m.rect.corners[2].y, m.rect.corners[3].x, m.rect.corners[3].y,
                                 m.rect.width, m.rect.height, m.rect.angle};
        std::copy(std::begin(values), std::end(values), out);
    });
}

// Frees what the last call kept (a drawn PNG can be large) once the script
// has copied it out.
EMSCRIPTEN_KEEPALIVE void velkamo_release() { outcome = Outcome(); }
}

// The extension velkamo._velkamo: translates between Python and the library,
// nothing more. numpy arrays become buffer descriptions (checked here, since
// only here are dimensions and strides known), results become tuples and
// arrays, VelkamoException becomes velkamo.Error (of the OSError kind that
// matches, made by velkamo/_errors.py), and the library's polls during a
// long call look for Ctrl-C. The documented functions, the conversion of
// other inputs to uint8 arrays and the result types are in velkamo/.
#include "Velkamo.h"
#include "VelkamoMain.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// The corners as an (N, 2) array of int64, columns x and y: 64-bit, so that
// products of coordinates (areas, cross products) cannot overflow.
py::array_t<std::int64_t> CornerArray(const std::vector<VelkamoCorner>& corners)
{
    py::array_t<std::int64_t> array({static_cast<py::ssize_t>(corners.size()), py::ssize_t{2}});
    auto cells = array.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(corners.size()); ++i) {
        cells(i, 0) = corners[static_cast<std::size_t>(i)].x;
        cells(i, 1) = corners[static_cast<std::size_t>(i)].y;
    }
    return array;
}

std::string ShapeText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        text += (d > 0 ? ", " : "") + std::to_string(array.shape(d));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string StridesText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        text += (d > 0 ? ", " : "") + std::to_string(array.strides(d));
    }
    return text + ")";
}

// An image array as the library reads it in place.
struct PixelView {
    std::uint8_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t components;
    std::ptrdiff_t rowStride;
    bool empty;       // no pixel: nothing to read or paint
};

// Checks that `image` is a uint8 array of shape (H, W) or (H, W, C) with C
// from 1 to 4, the pixels of each row next to each other (any row stride:
// slices of a larger array qualify) and, when it is to be painted, writable.
// Raises TypeError or ValueError saying what was expected. An array with no
// pixel (H or W zero) is an empty view.
PixelView ViewOf(const py::handle& image, const char* function, bool paint)
{
    const std::string name = std::string(function) + ": ";
    if (!py::isinstance<py::array>(image)) {
        throw py::type_error(name + "expected a numpy.ndarray of dtype uint8, got " +
                             std::string(py::str(py::type::handle_of(image).attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(image);
    // By kind and size rather than by identity: an equal dtype may be
    // another object.
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        throw py::type_error(name + "expected an array of dtype uint8, got dtype " +
                             std::string(py::str(array.dtype())));
    }
    if (array.ndim() != 2 && array.ndim() != 3) {
        throw py::value_error(name + "expected an array of shape (H, W) or (H, W, C), got shape " +
                              ShapeText(array));
    }
    const py::ssize_t height = array.shape(0);
    const py::ssize_t width = array.shape(1);
    const py::ssize_t components = array.ndim() == 3 ? array.shape(2) : 1;
    if (components < 1 || components > 4) {
        throw py::value_error(name + "expected 1 to 4 channels (C of shape (H, W, C)), got shape " +
                              ShapeText(array));
    }
    if (height == 0 || width == 0) {
        return {nullptr, 0, 0, static_cast<std::int32_t>(components), 0, true};
    }
    const py::ssize_t limit = std::numeric_limits<std::int32_t>::max();
    if (height > limit || width > limit) {
        throw py::value_error(name + "expected a width and height below 2**31, got shape " + ShapeText(array));
    }
    // Strides of an axis of length 1 never take effect, whatever numpy says.
    const bool pixelsTogether = width == 1 || array.strides(1) == components;
    const bool channelsTogether = components == 1 || array.strides(2) == 1;
    if (!pixelsTogether || !channelsTogether) {
        throw py::value_error(name + "expected the channels and pixels of each row next to each other (strides (any, " +
                              std::to_string(components) + (array.ndim() == 3 ? ", 1" : "") + ")), got strides " +
                              StridesText(array) + "; numpy.ascontiguousarray(image) makes such a copy");
    }
    if (paint && !array.writeable()) {
        throw py::value_error(name + "expected a writable array to paint into, got a read-only one");
    }
    return {static_cast<std::uint8_t*>(const_cast<void*>(array.data())), static_cast<std::int32_t>(width),
            static_cast<std::int32_t>(height), static_cast<std::int32_t>(components),
            height == 1 ? static_cast<std::ptrdiff_t>(width * components) : array.strides(0), false};
}

// The library's polls, answered on the thread that called: on Python's main
// thread, which alone runs signal handlers, a pending Ctrl-C (or any other
// handler that raises) ends the call with the handler's exception. The GIL
// is taken at most every 50 ms, so that a call keeps running at full speed
// beside other Python threads; elsewhere a poll does nothing.
class SignalPoll final : public VelkamoProgress {
public:
    SignalPoll() : onMainThread(PyThread_get_thread_ident() == MainThreadIdent()) {}

    void Poll() override
    {
        if (!onMainThread) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck < std::chrono::milliseconds(50)) {
            return;
        }
        lastCheck = now;
        const py::gil_scoped_acquire hold;
        if (PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
    }

private:
    static unsigned long MainThreadIdent()
    {
        return py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    }

    bool onMainThread;
    std::chrono::steady_clock::time_point lastCheck = std::chrono::steady_clock::now();
};

VelkamoOptions OptionsOf(int white, int minAlpha, int minSpeck)
{
    VelkamoOptions options;
    options.white = white;
    options.minAlpha = minAlpha;
    options.minSpeck = minSpeck;
    return options;
}

py::tuple HullTuple(const VelkamoHullResult& result)
{
    return py::make_tuple(CornerArray(result.corners), static_cast<long long>(result.points));
}

// A path as the caller gave it (str, bytes or os.PathLike), encoded for the
// library as os.fsencode encodes it; a failure names it in the same type,
// bytes for bytes, as open() does.
struct PathArgument {
    explicit PathArgument(const py::object& path)
        : bytes(py::isinstance<py::bytes>(path)),
          encoded(py::module_::import("os").attr("fsencode")(path).cast<std::string>())
    {
    }

    bool bytes;
    std::string encoded;
};

const char* KindName(VelkamoErrorKind kind);

// VelkamoException as the velkamo.Error that velkamo._errors makes of its
// message, file, kind and errno, raised: the file's name is bytes when the
// path the failure is about came as bytes.
py::error_already_set LibraryError(const VelkamoException& error, bool bytesName)
{
    const py::object made = py::module_::import("velkamo._errors")
                                .attr("from_library")(error.what(), py::bytes(error.Path()), KindName(error.Kind()),
                                                      error.SystemError(), bytesName);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(made.ptr())), made.ptr());
    return py::error_already_set();
}

py::tuple DrawHull(const py::object& inputPath, const py::object& outputPath, int white, int minAlpha, int minSpeck)
{
    const PathArgument input(inputPath);
    const PathArgument output(outputPath);
    const VelkamoOptions options = OptionsOf(white, minAlpha, minSpeck);
    SignalPoll poll;
    VelkamoRunResult result;
    try {
        py::gil_scoped_release release;
        result = VelkamoDrawHull(input.encoded, output.encoded, options, &poll);
    } catch (const VelkamoException& error) {
        throw LibraryError(error, error.Path() == input.encoded ? input.bytes : output.bytes);
    }
    return py::make_tuple(CornerArray(result.corners), result.points, static_cast<long long>(result.loadTicks),
                          static_cast<long long>(result.hullTicks), static_cast<long long>(result.totalTicks),
                          result.loadSeconds, result.hullSeconds, result.totalSeconds);
}

py::tuple HullOfFile(const py::object& inputPath, int white, int minAlpha, int minSpeck)
{
    const PathArgument input(inputPath);
    const VelkamoOptions options = OptionsOf(white, minAlpha, minSpeck);
    SignalPoll poll;
    VelkamoHullResult result;
    try {
        py::gil_scoped_release release;
        result = VelkamoHullOfFile(input.encoded, options, &poll);
    } catch (const VelkamoException& error) {
        throw LibraryError(error, input.bytes);
    }
    return HullTuple(result);
}

py::tuple Hull(const py::handle& image, int white, int minAlpha, int minSpeck)
{
    const PixelView view = ViewOf(image, "hull", false);
    if (view.empty) {
        return HullTuple(VelkamoHullResult{});
    }
    const VelkamoOptions options = OptionsOf(white, minAlpha, minSpeck);
    SignalPoll poll;
    VelkamoHullResult result;
    {
        py::gil_scoped_release release;
        result = VelkamoHullOfPixels(view.pixels, view.width, view.height, view.components, view.rowStride,
                                     options, &poll);
    }
    return HullTuple(result);
}

py::tuple DrawOutline(const py::handle& image, int white, int minAlpha, int minSpeck, std::uint8_t red,
                      std::uint8_t green, std::uint8_t blue, std::uint8_t grey)
{
    const PixelView view = ViewOf(image, "draw_outline", true);
    if (view.empty) {
        return HullTuple(VelkamoHullResult{});
    }
    const VelkamoOptions options = OptionsOf(white, minAlpha, minSpeck);
    VelkamoPaint paint;
    paint.red = red;
    paint.green = green;
    paint.blue = blue;
    paint.grey = grey;
    SignalPoll poll;
    VelkamoHullResult result;
    {
        py::gil_scoped_release release;
        result = VelkamoDrawOutline(view.pixels, view.width, view.height, view.components, view.rowStride,
                                    options, paint, &poll);
    }
    return HullTuple(result);
}

// The measures of corners that velkamo/ has checked and made a C-ordered
// (N, 2) int32 array: (area, perimeter, (xmin, ymin, xmax, ymax), the
// rectangle's corners as a (4, 2) float64 array, width, height, angle).
py::tuple Measures(const py::array_t<std::int32_t, py::array::c_style>& corners)
{
    if (corners.ndim() != 2 || corners.shape(1) != 2) {
        throw py::value_error("measures: corners must have the shape (N, 2), got " + ShapeText(corners));
    }
    const auto cells = corners.unchecked<2>();
    std::vector<VelkamoCorner> list(static_cast<std::size_t>(corners.shape(0)));
    for (py::ssize_t i = 0; i < corners.shape(0); ++i) {
        list[static_cast<std::size_t>(i)] = {cells(i, 0), cells(i, 1)};
    }
    const VelkamoMeasures measures = VelkamoMeasureHull(list);
    py::array_t<double> rectCorners({py::ssize_t{4}, py::ssize_t{2}});
    auto rect = rectCorners.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < 4; ++i) {
        rect(i, 0) = measures.rect.corners[i].x;
        rect(i, 1) = measures.rect.corners[i].y;
    }
    const VelkamoBox& box = measures.box;
    return py::make_tuple(measures.area, measures.perimeter, py::make_tuple(box.xmin, box.ymin, box.xmax, box.ymax),
                          rectCorners, measures.rect.width, measures.rect.height, measures.rect.angle);
}

int CommandLine(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv = {"Velkamo"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    py::gil_scoped_release release;
    return VelkamoMain(static_cast<int>(argv.size()), argv.data());
}

const char* KindName(VelkamoErrorKind kind)
{
    switch (kind) {
    case VelkamoErrorKind::Open: return "open";
    case VelkamoErrorKind::Decode: return "decode";
    case VelkamoErrorKind::Truncated: return "truncated";
    case VelkamoErrorKind::TooLarge: return "too large";
    case VelkamoErrorKind::NoPixels: return "no pixels";
    case VelkamoErrorKind::Save: return "save";
    }
    return "decode";
}

// A VelkamoException that a call lets through, as LibraryError makes it.
void TranslateLibraryError(std::exception_ptr thrown)
{
    try {
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    } catch (const VelkamoException& error) {
        LibraryError(error, false).restore();
    }
}

}  // namespace

PYBIND11_MODULE(_velkamo, m)
{
    m.doc() = "The library behind the velkamo package; use the functions of velkamo itself.";
    m.attr("__version__") = VelkamoVersion();
    m.attr("MAX_MIN_SPECK") = VELKAMO_MAX_MIN_SPECK;
    py::register_exception_translator(&TranslateLibraryError);
    m.def("draw_hull", &DrawHull, py::arg("input"), py::arg("output"), py::arg("white"), py::arg("min_alpha"),
          py::arg("min_speck"),
          "The tool's run on file paths (str, bytes or os.PathLike): (corners, points, load_ticks, hull_ticks, total_ticks, "
          "load_seconds, hull_seconds, total_seconds).");
    m.def("hull_of_file", &HullOfFile, py::arg("path"), py::arg("white"), py::arg("min_alpha"),
          py::arg("min_speck"),
          "The hull of a decoded file (path as str, bytes or os.PathLike): (corners, points).");
    m.def("hull", &Hull, py::arg("image"), py::arg("white"), py::arg("min_alpha"),
          py::arg("min_speck"),
          "The hull of the points (pixels that are not background) of a uint8 array: (corners, points).");
    m.def("draw_outline", &DrawOutline, py::arg("image"), py::arg("white"), py::arg("min_alpha"),
          py::arg("min_speck"), py::arg("red"), py::arg("green"), py::arg("blue"), py::arg("grey"),
          "As hull, and the outline painted into the array in this colour (grey in grey images).");
    m.def("measures", &Measures, py::arg("corners"),
          "A hull's measures from a C-ordered (N, 2) int32 array of corners: (area, perimeter, box, rect_corners, "
          "width, height, angle).");
    m.def("command_line", &CommandLine, py::arg("arguments"),
          "The command-line tool on these arguments (bytes, without the program name); returns its exit status.");
}

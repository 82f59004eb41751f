// The extension velkamo._velkamo: translates between Python and the library,
// nothing more. numpy arrays become buffer descriptions (checked here, since
// only here are dtype, dimensions and strides known), results become tuples
// and arrays, VelkamoException becomes velkamo.Error. The documented
// functions and result types are in velkamo/__init__.py.
#include "Velkamo.h"
#include "VelkamoMain.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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
};

// Checks that `image` is a uint8 array of shape (H, W) or (H, W, C) with C
// from 1 to 4, at least one pixel, the pixels of each row next to each other
// (any row stride: slices of a larger array qualify) and, when it is to be
// painted, writable. Raises TypeError or ValueError saying what was expected.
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
        throw py::value_error(name + "expected an image of at least one pixel, got shape " + ShapeText(array));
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
            height == 1 ? static_cast<std::ptrdiff_t>(width * components) : array.strides(0)};
}

py::tuple DrawHull(const py::bytes& inputPath, const py::bytes& outputPath)
{
    const std::string input = inputPath;
    const std::string output = outputPath;
    VelkamoRunResult result;
    {
        py::gil_scoped_release release;
        result = VelkamoDrawHull(input, output);
    }
    return py::make_tuple(result.points, CornerArray(result.corners), static_cast<long long>(result.loadTicks),
                          static_cast<long long>(result.hullTicks), static_cast<long long>(result.totalTicks));
}

py::tuple Hull(const py::handle& image, bool paint)
{
    const PixelView view = ViewOf(image, paint ? "draw_outline" : "hull", paint);
    VelkamoHullResult result;
    {
        py::gil_scoped_release release;
        result = paint ? VelkamoDrawOutline(view.pixels, view.width, view.height, view.components, view.rowStride)
                       : VelkamoHullOfPixels(view.pixels, view.width, view.height, view.components, view.rowStride);
    }
    return py::make_tuple(CornerArray(result.corners), result.points);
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

}  // namespace

PYBIND11_MODULE(_velkamo, m)
{
    m.doc() = "The library behind the velkamo package; use the functions of velkamo itself.";
    m.attr("__version__") = VelkamoVersion();
    py::register_exception<VelkamoException>(m, "Error", PyExc_Exception);
    m.def("draw_hull", &DrawHull, py::arg("input"), py::arg("output"),
          "The tool's run on file paths (bytes): (points, corners, load_ticks, hull_ticks, total_ticks).");
    m.def("hull", &Hull, py::arg("image"), py::arg("paint"),
          "The hull of a uint8 array's non-white pixels, painted in when paint is true: (corners, points).");
    m.def("command_line", &CommandLine, py::arg("arguments"),
          "The command-line tool on these arguments (bytes, without the program name); returns its exit status.");
}

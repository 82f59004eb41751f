// How the command `velkamo` writes one file's result in each of its output
// formats, and the file name it draws a file's outline into. Every function
// here is pure: the caller hands in the path as the bytes it was given and
// gets back the bytes to write.
#pragma once

#include <velkamo/Velkamo.h>

#include <cstdint>
#include <string>
#include <vector>

enum class ShellFormat { Text, Json, Csv, GeoJson };

// What one good file gave: its path as given on the command line ("-" for
// standard input), its point count and its hull's corners in the library's
// order.
struct ShellResult {
    std::string path;
    std::int64_t points = 0;
    std::vector<VelkamoCorner> corners;
};

// The path for a line of text: bytes of valid UTF-8 other than control
// characters as they are, a backslash doubled, tab, newline and carriage
// return as \t, \n and \r, and every other control byte and every byte that
// is not part of valid UTF-8 as \xHH; so a path never breaks a line or a
// column, and one path gives one text.
std::string ShellEscapedPath(const std::string& path);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool ShellIsUtf8(const std::string& bytes);

// The corners as "x,y x,y ...": empty when there are none.
std::string ShellCornerText(const std::vector<VelkamoCorner>& corners);

// What comes before the first result, between two results and after the
// last: a CSV header line, a GeoJSON collection's opening and closing.
std::string ShellHeader(ShellFormat format);
std::string ShellSeparator(ShellFormat format);
std::string ShellFooter(ShellFormat format);

// One result in a format, its line end included:
// - Text: escaped path, tab, points, tab, corner text;
// - Json: one object {"path", "points", "corners": [[x, y], ...], "area",
//   "perimeter", "box": [xmin, ymin, xmax, ymax], "rect": {"corners":
//   [[x, y] * 4], "width", "height", "angle"}}, box and rect null without
//   corners (VelkamoMeasureHull gives the measures);
// - Csv: path, points, corner text, then area, perimeter, the box's four
//   values and the rectangle's corners (as "x,y x,y x,y x,y"), width,
//   height and angle, those of the box and the rectangle empty without
//   corners; quoted where a field needs it;
// - GeoJson: one Feature, its geometry null, a Point, a LineString or a
//   closed Polygon ring, by the number of corners, its properties the path,
//   points and measures of Json.
// Every measure is written as nlohmann-json writes a double: digits that
// read back as the same double (at most 17, the shortest in all but rare
// cases), ".0" after a whole number, the same in all three formats.
// In JSON and GeoJSON a path that is not valid UTF-8 is written with U+FFFD
// for each byte that is not, and its bytes also go in full into "path_hex".
std::string ShellRecord(ShellFormat format, const ShellResult& result);

// The name of the PNG that --draw writes for an input: the path as given,
// without the "./" (and the slashes after it) it may begin with, with '%'
// written %25, the folder separator '/' %2F (on Windows also '\\', ':' and
// the other characters a Windows name cannot hold, as %XX) and a '.' that
// would begin the name %2E, followed by ".hull.png". Paths that name
// different files give different names.
std::string ShellDrawName(const std::string& path);

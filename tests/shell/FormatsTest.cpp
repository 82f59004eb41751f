// The command's formats on the paths that could break them, and the names
// --draw gives.
#include "Formats.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Compares the strings the formatting functions return with literal expected text, and reads JSON
// records back through a parser where validity matters. Paths go through the escaping and UTF-8
// checks alone, then inside whole records, and finally through the naming of drawn files. The
// tests share no state and can run in any order. In this table type, utf8 describes the raw path,
// not its escaped form, so a path with a tab is escaped and still counts as UTF-8.
struct EscapeCase {
    std::string path;
    std::string escaped;
    bool utf8;
};

TEST(ShellFormats, PathsInTextKeepToOneFieldOfOneLine)
{
    // The false rows each break UTF-8 differently: a lone lead byte, a sequence missing its last
    // byte, a two-byte form of '/' (C0 AF gives 0x2F), U+D800, and U+110000, one past the last
    // code point. Their bad bytes are escaped one by one, while well-formed multibyte characters
    // stay as they are.
    const EscapeCase cases[] = {
        {"plain/a.png", "plain/a.png", true},
        {"tab\there", "tab\\there", true},
        {"new\nline\r", "new\\nline\\r", true},
        {"back\\slash", "back\\\\slash", true},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7F", true},
        {"\xc3\xbc and \xe2\x82\xac and \xf0\x9f\x98\x80", "\xc3\xbc and \xe2\x82\xac and \xf0\x9f\x98\x80", true},
        {"latin1 \xe9.png", "latin1 \\xE9.png", false},
        {"cut \xe2\x82", "cut \\xE2\\x82", false},
        {"overlong \xc0\xaf", "overlong \\xC0\\xAF", false},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80", false},
        {"beyond \xf4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80", false},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(ShellEscapedPath(c.path), c.escaped) << c.path;
        EXPECT_EQ(ShellIsUtf8(c.path), c.utf8) << c.path;
    }
}

TEST(ShellFormats, JsonOfAPathThatIsNotUtf8IsValidAndKeepsTheBytes)
{
    ShellResult result{"dir/\xff\xfe name\n.png", 3, {{0, 0}, {2, 0}, {1, 1}}};
    for (ShellFormat format : {ShellFormat::Json, ShellFormat::GeoJson}) {
        const std::string record = ShellRecord(format, result);
        EXPECT_TRUE(ShellIsUtf8(record)) << record;
        const nlohmann::json value = nlohmann::json::parse(record);
        // GeoJSON nests under "properties" the members that plain JSON has at the top level.
        const nlohmann::json& members = format == ShellFormat::Json ? value : value["properties"];
        // FF and FE each become their own U+FFFD (EF BF BD), so different paths can read alike
        // here; path_hex keeps the exact bytes.
        EXPECT_EQ(members["path"], "dir/\xef\xbf\xbd\xef\xbf\xbd name\n.png");
        EXPECT_EQ(members["path_hex"], "6469722FFFFE206E616D650A2E706E67");
    }
    result.path = "dir/good.png";
    EXPECT_FALSE(nlohmann::json::parse(ShellRecord(ShellFormat::Json, result)).contains("path_hex"));
}

// The measures in each format, written as the same digits: an obtuse
// triangle (its least rectangle lies along its longest side) and a hull
// without corners, whose box and rectangle are null or empty.
TEST(ShellFormats, MeasuresAreTheSameDigitsInEveryFormat)
{
    // The perimeter is 4 + √10 + √2 and the area 4 · 1 / 2.
    const ShellResult triangle{"t.png", 5, {{0, 0}, {4, 0}, {1, 1}}};
    const std::string measures =
        R"("area":2.0,"perimeter":8.576491222541476,"box":[0,0,4,1],)"
        R"("rect":{"corners":[[0.0,0.0],[4.0,0.0],[4.0,1.0],[0.0,1.0]],"width":4.0,"height":1.0,"angle":0.0})";
    EXPECT_EQ(ShellRecord(ShellFormat::Json, triangle),
              R"({"path":"t.png","points":5,"corners":[[0,0],[4,0],[1,1]],)" + measures + "}\n");
    // The two closing braces pin the measures as the last members of the properties, and the
    // properties as the last member of the record.
    EXPECT_NE(ShellRecord(ShellFormat::GeoJson, triangle).find(R"("points":5,)" + measures + "}}"),
              std::string::npos);
    EXPECT_EQ(ShellRecord(ShellFormat::Csv, triangle),
              "t.png,5,\"0,0 4,0 1,1\",2.0,8.576491222541476,0,0,4,1,\"0.0,0.0 4.0,0.0 4.0,1.0 0.0,1.0\",4.0,1.0,0.0\n");

    const ShellResult none{"white.png", 0, {}};
    EXPECT_EQ(ShellRecord(ShellFormat::Json, none),
              R"({"path":"white.png","points":0,"corners":[],"area":0.0,"perimeter":0.0,"box":null,"rect":null})"
              "\n");
    // Eight empty fields follow the perimeter, four for the box and four for the rectangle, which
    // keeps the row at the header's 13 columns.
    EXPECT_EQ(ShellRecord(ShellFormat::Csv, none), "white.png,0,,0.0,0.0,,,,,,,,\n");
    EXPECT_EQ(ShellHeader(ShellFormat::Csv),
              "path,points,corners,area,perimeter,box_xmin,box_ymin,box_xmax,box_ymax,rect_corners,rect_width,"
              "rect_height,rect_angle\n");
}

TEST(ShellFormats, DrawNamesOfDistinctPathsDiffer)
{
    const std::string paths[] = {"a.png",    "a.jpg",          "x/a.png",    "y/a.png",   "x%2Fa.png",
                                 "x%252Fa.png", "/x/a.png",     "x//a.png",   "-",         "a.png.hull.png",
                                 "a.png.hull",  ".a.png",       "%2Ea.png",   "../a.png",  "/a.png"};
    std::set<std::string> names;
    for (const std::string& path : paths) {
        const std::string name = ShellDrawName(path);
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        names.insert(name);
    }
    // Two paths sharing a name would leave the set smaller than the array. Escaping '%' itself
    // keeps "x/a.png" (x%2Fa.png) apart from a path spelled "x%2Fa.png" (x%252Fa.png).
    EXPECT_EQ(names.size(), std::size(paths));
    EXPECT_EQ(ShellDrawName("x/a%.png"), "x%2Fa%25.png.hull.png");
    // The same file by another path shares the name; no name is hidden.
    for (const std::string path : {"./a.png", ".//a.png", "././/./a.png"}) {
        EXPECT_EQ(ShellDrawName(path), "a.png.hull.png") << path;
    }
    // Only the leading dot is escaped, not the second.
    EXPECT_EQ(ShellDrawName("../a.png"), "%2E.%2Fa.png.hull.png");
    // The "./" goes first, and the dot then leading the name is escaped.
    EXPECT_EQ(ShellDrawName("./.a.png"), "%2Ea.png.hull.png");
}

}  // namespace

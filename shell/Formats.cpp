#include "Formats.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at bytes[at], 0 when none starts
// there.
std::size_t Utf8Length(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only encode characters below U+0080,
    // which one byte already holds.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the reads at at + 1 and beyond: a sequence cut off by the end of the
    // string, such as a last byte 0xC3, counts as invalid.
    if (at + length > bytes.size()) {
        return 0;
    }
    // Only the second byte has a range that depends on the lead: E0 9F 80 fails here, since low is
    // 0xA0, while E0 A0 80 passes as U+0800.
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The prefix is an argument, not part of the format, so "%" can be passed as it is. The buffer has
// room for a prefix of up to five characters, two digits and the terminator.
std::string Hex(unsigned char byte, const char* prefix)
{
    char text[8];
    std::snprintf(text, sizeof text, "%s%02X", prefix, byte);
    return text;
}

std::string HexOf(const std::string& bytes)
{
    std::string hex;
    for (const char byte : bytes) {
        hex += Hex(static_cast<unsigned char>(byte), "");
    }
    return hex;
}

// The path and, when it is not UTF-8, its bytes in full, as JSON members.
void PutPath(nlohmann::ordered_json& object, const std::string& path)
{
    object["path"] = path;
    if (!ShellIsUtf8(path)) {
        object["path_hex"] = HexOf(path);
    }
}

nlohmann::ordered_json Position(const VelkamoCorner& corner)
{
    return nlohmann::ordered_json::array({corner.x, corner.y});
}

nlohmann::ordered_json Positions(const std::vector<VelkamoCorner>& corners)
{
    nlohmann::ordered_json positions = nlohmann::ordered_json::array();
    for (const VelkamoCorner& corner : corners) {
        positions.push_back(Position(corner));
    }
    return positions;
}

// The library's corners run clockwise on the image, whose y grows downward;
// read as GeoJSON reads them, x east and y north, the same sequence runs
// counter-clockwise, as an exterior ring must. The ring ends on its first
// position.
nlohmann::ordered_json Geometry(const std::vector<VelkamoCorner>& corners)
{
    switch (corners.size()) {
    case 0:
        return nullptr;
    case 1:
        return {{"type", "Point"}, {"coordinates", Position(corners.front())}};
    case 2:
        return {{"type", "LineString"}, {"coordinates", Positions(corners)}};
    default: {
        nlohmann::ordered_json ring = Positions(corners);
        ring.push_back(Position(corners.front()));
        // A Polygon holds a list of rings, so the single ring is wrapped once more: corners a, b,
        // c give [[a, b, c, a]].
        return {{"type", "Polygon"}, {"coordinates", nlohmann::ordered_json::array({ring})}};
    }
    }
}

// A hull's measures as JSON members: area and perimeter always, box and
// rect null for a hull without corners.
void PutMeasures(nlohmann::ordered_json& object, const std::vector<VelkamoCorner>& corners)
{
    const VelkamoMeasures measures = VelkamoMeasureHull(corners);
    object["area"] = measures.area;
    object["perimeter"] = measures.perimeter;
    if (corners.empty()) {
        object["box"] = nullptr;
        object["rect"] = nullptr;
        return;
    }
    const VelkamoBox& box = measures.box;
    object["box"] = nlohmann::ordered_json::array({box.xmin, box.ymin, box.xmax, box.ymax});
    nlohmann::ordered_json rectCorners = nlohmann::ordered_json::array();
    for (const VelkamoPlanePoint& corner : measures.rect.corners) {
        rectCorners.push_back(nlohmann::ordered_json::array({corner.x, corner.y}));
    }
    nlohmann::ordered_json rect;
    rect["corners"] = rectCorners;
    rect["width"] = measures.rect.width;
    rect["height"] = measures.rect.height;
    rect["angle"] = measures.rect.angle;
    object["rect"] = rect;
}

// Invalid UTF-8 in a path has been accounted for by path_hex; the text
// member takes U+FFFD in its place.
std::string Dump(const nlohmann::ordered_json& value)
{
    // Indent -1 keeps the value on one line, so a Json record is one line; the false leaves valid
    // non-ASCII text unescaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Doubles inner quotes, so a"b becomes "a""b". Corner text with at least one corner contains a
// comma and is therefore quoted; with no corners the field is empty and stays bare.
std::string CsvField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// A double as JSON writes it, for CSV too: digits that read back as the
// same double, with ".0" after a whole number.
std::string NumberText(double value)
{
    return nlohmann::ordered_json(value).dump();
}

// The measures' CSV fields after the corners: area, perimeter, the box's
// four, then the rectangle's corners as "x,y x,y x,y x,y", width, height and
// angle; the box's and the rectangle's empty for a hull without corners.
std::string CsvMeasures(const std::vector<VelkamoCorner>& corners)
{
    const VelkamoMeasures measures = VelkamoMeasureHull(corners);
    std::string fields = NumberText(measures.area) + "," + NumberText(measures.perimeter);
    if (corners.empty()) {
        return fields + ",,,,,,,,";
    }
    const VelkamoBox& box = measures.box;
    for (const std::int32_t value : {box.xmin, box.ymin, box.xmax, box.ymax}) {
        fields += "," + std::to_string(value);
    }
    std::string rectCorners;
    for (const VelkamoPlanePoint& corner : measures.rect.corners) {
        rectCorners += (rectCorners.empty() ? "" : " ") + NumberText(corner.x) + "," + NumberText(corner.y);
    }
    return fields + "," + CsvField(rectCorners) + "," + NumberText(measures.rect.width) + "," +
           NumberText(measures.rect.height) + "," + NumberText(measures.rect.angle);
}

// The '%' itself must be escaped, or the paths a/b and a%2Fb would both give a%2Fb.
bool NeedsEscapeInName(unsigned char c)
{
#ifdef _WIN32
    return c == '%' || c == '/' || c == '\\' || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' ||
           c == '?' || c == '*' || c < 0x20;
#else
    return c == '%' || c == '/';
#endif
}

}  // namespace

bool ShellIsUtf8(const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8Length(bytes, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string ShellEscapedPath(const std::string& path)
{
    std::string escaped;
    for (std::size_t at = 0; at < path.size();) {
        const unsigned char c = static_cast<unsigned char>(path[at]);
        const std::size_t length = Utf8Length(path, at);
        // Doubling keeps a backslash followed by n in a path apart from an escaped newline.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (length == 0 || c < 0x20 || c == 0x7F) {
            // Only this one byte is consumed, so decoding resumes at the next: the bytes E2 82 41
            // give \xE2\x82A.
            escaped += Hex(c, "\\x");
        } else {
            escaped.append(path, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return escaped;
}

std::string ShellCornerText(const std::vector<VelkamoCorner>& corners)
{
    std::string text;
    for (const VelkamoCorner& corner : corners) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(corner.x) + "," + std::to_string(corner.y);
    }
    return text;
}

std::string ShellHeader(ShellFormat format)
{
    switch (format) {
    case ShellFormat::Csv:
        return "path,points,corners,area,perimeter,box_xmin,box_ymin,box_xmax,box_ymax,rect_corners,rect_width,"
               "rect_height,rect_angle\n";
    case ShellFormat::GeoJson:
        return "{\"type\":\"FeatureCollection\",\"features\":[\n";
    default:
        return "";
    }
}

std::string ShellSeparator(ShellFormat format)
{
    return format == ShellFormat::GeoJson ? ",\n" : "";
}

std::string ShellFooter(ShellFormat format)
{
    return format == ShellFormat::GeoJson ? "\n]}\n" : "";
}

std::string ShellRecord(ShellFormat format, const ShellResult& result)
{
    switch (format) {
    case ShellFormat::Text:
        return ShellEscapedPath(result.path) + "\t" + std::to_string(result.points) + "\t" +
               ShellCornerText(result.corners) + "\n";
    case ShellFormat::Csv:
        return CsvField(result.path) + "," + std::to_string(result.points) + "," +
               CsvField(ShellCornerText(result.corners)) + "," + CsvMeasures(result.corners) + "\n";
    case ShellFormat::Json: {
        nlohmann::ordered_json object;
        PutPath(object, result.path);
        object["points"] = result.points;
        object["corners"] = Positions(result.corners);
        PutMeasures(object, result.corners);
        return Dump(object) + "\n";
    }
    case ShellFormat::GeoJson: {
        nlohmann::ordered_json properties;
        PutPath(properties, result.path);
        properties["points"] = result.points;
        PutMeasures(properties, result.corners);
        nlohmann::ordered_json feature;
        feature["type"] = "Feature";
        feature["geometry"] = Geometry(result.corners);
        feature["properties"] = properties;
        return Dump(feature);
    }
    }
    return "";
}

std::string ShellDrawName(const std::string& path)
{
    // "./a.png" and ".//a.png" are a.png: they share its name, which then
    // does not begin with a dot and so is not hidden.
    std::size_t start = 0;
    while (path.compare(start, 2, "./") == 0) {
        start = path.find_first_not_of('/', start + 1);
        // compare throws when start is past the end, so npos becomes the size, where an empty
        // string is compared and the loop ends.
        start = start == std::string::npos ? path.size() : start;
    }
    std::string name;
    for (std::size_t i = start; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // Only a dot in first place is escaped: ../a.png gives %2E.%2Fa.png.hull.png.
        if (NeedsEscapeInName(c) || (i == start && c == '.')) {
            name += Hex(c, "%");
        } else {
            name += path[i];
        }
    }
    return name + ".hull.png";
}

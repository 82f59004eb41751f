// Arbitrary bytes as a path, and the points and corners after it, through
// the command velkamo's formats: the text format's path must be one field
// of one line in valid UTF-8 that unescapes to the bytes; the JSON and
// GeoJSON records must be valid UTF-8 that parses, giving the path (or its
// bytes through path_hex) and the corners back; a CSV record must read back
// to its thirteen fields, its measures the JSON record's digit for digit
// (the corners need not be a hull's: any polygon must measure); the --draw
// name must hold no folder separator, not begin with a dot, and decode to
// the path less a leading "./".
// The first byte is the number of corners (0 to 7), each taking 2 bytes.
// Replay a finding with: fuzz_shell_formats FILE
#include "Formats.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "shell formats: %s; path bytes:", what);
    for (const char c : path) {
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The text format's escapes undone; false when the text is not one the
// escaping can give.
bool Unescape(const std::string& text, std::string& bytes)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 'x':
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
                return false;
            }
            bytes += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
            break;
        default: return false;
        }
    }
    return true;
}

// The fields of one CSV record (RFC 4180), its line end taken off.
std::vector<std::string> CsvFields(const std::string& line, bool& whole)
{
    std::vector<std::string> fields(1);
    whole = !line.empty() && line.back() == '\n';
    const std::size_t end = whole ? line.size() - 1 : line.size();
    bool quoted = false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < end && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n' || c == '\r' || c == '"') {
            whole = false;
        } else {
            fields.back() += c;
        }
    }
    whole = whole && !quoted;
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    ShellResult result;
    const std::size_t count = std::min<std::size_t>(data[0] % 8, (size - 1) / 2);
    for (std::size_t i = 0; i < count; ++i) {
        result.corners.push_back({data[1 + 2 * i] - 128, data[2 + 2 * i]});
    }
    result.points = static_cast<std::int64_t>(count) * 1000;
    result.path.assign(reinterpret_cast<const char*>(data) + 1 + 2 * count, size - 1 - 2 * count);
    const std::string& path = result.path;

    const std::string escaped = ShellEscapedPath(path);
    for (const char c : escaped) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            Fail("a control byte in the escaped path", path);
        }
    }
    std::string unescaped;
    if (!ShellIsUtf8(escaped) || !Unescape(escaped, unescaped) || unescaped != path) {
        Fail("the escaped path is not valid UTF-8 or does not give the path back", path);
    }
    const std::string text = ShellRecord(ShellFormat::Text, result);
    if (text.compare(0, escaped.size() + 1, escaped + "\t") != 0 || text.find('\n') != text.size() - 1) {
        Fail("the text record is not the path's field and one line", path);
    }

    for (const ShellFormat format : {ShellFormat::Json, ShellFormat::GeoJson}) {
        const std::string record = ShellRecord(format, result);
        if (!ShellIsUtf8(record)) {
            Fail("a JSON record is not valid UTF-8", path);
        }
        const nlohmann::json value = nlohmann::json::parse(record, nullptr, false);
        if (value.is_discarded()) {
            Fail("a JSON record does not parse", path);
        }
        const nlohmann::json& members = format == ShellFormat::Json ? value : value["properties"];
        std::string bytes = members["path"].get<std::string>();
        if (members.contains("path_hex")) {
            const std::string hex = members["path_hex"].get<std::string>();
            bytes.clear();
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
                bytes += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
            }
        }
        if (bytes != path || members.contains("path_hex") == ShellIsUtf8(path)) {
            Fail("a JSON record does not give the path back", path);
        }
        if (format == ShellFormat::Json && value["corners"].size() != count) {
            Fail("the JSON record's corners are not the result's", path);
        }
    }

    bool whole = false;
    const std::vector<std::string> fields = CsvFields(ShellRecord(ShellFormat::Csv, result), whole);
    if (!whole || fields.size() != 13 || fields[0] != path || fields[2] != ShellCornerText(result.corners)) {
        Fail("the CSV record does not read back to its fields", path);
    }
    // The measures are the JSON record's, digit for digit.
    const nlohmann::json value = nlohmann::json::parse(ShellRecord(ShellFormat::Json, result));
    if (fields[3] != value["area"].dump() || fields[4] != value["perimeter"].dump() ||
        (value["box"].is_null() ? fields[5] != "" : fields[5] != value["box"][0].dump()) ||
        (value["rect"].is_null() ? fields[12] != "" : fields[12] != value["rect"]["angle"].dump())) {
        Fail("the CSV record's measures are not the JSON record's", path);
    }

    // The path less its leading "./" (and the slashes after each), which
    // name the same file.
    std::size_t start = 0;
    while (path.compare(start, 2, "./") == 0) {
        start += 2;
        while (start < path.size() && path[start] == '/') {
            ++start;
        }
    }
    // Nothing left names no file that could be drawn ("", "./").
    const std::string name = ShellDrawName(path);
    if (name[0] == '.' && start < path.size()) {
        Fail("the drawn file's name is hidden", path);
    }
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '/') {
            Fail("the drawn file's name holds a folder separator", path);
        }
        if (name[i] == '%' && i + 2 < name.size()) {
            decoded += static_cast<char>(HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]));
            i += 2;
        } else {
            decoded += name[i];
        }
    }
    if (decoded != path.substr(start) + ".hull.png") {
        Fail("the drawn file's name does not decode to the path", path);
    }
    return 0;
}

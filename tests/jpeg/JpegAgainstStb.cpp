// Checks files against the codec library: each file the project's JPEG
// decoder takes must decode in the library too, to the same size,
// components and pixels, and its row-by-row decode must give the same rows.
// Files given after --taken must moreover be taken (not declined); each file
// is also tried cut short at several lengths and with single bits flipped,
// where a decline is always fine but a different image is not.
//   jpeg_against_stb [FILE...] [--taken FILE...]
// Prints one line for each failure and a count at the end; exits 1 on any
// failure.
#include "GatheredRows.h"
#include "JpegDecoder.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int failures = 0;
int taken = 0;
int declined = 0;

void Failure(const std::string& name, const char* what)
{
    std::printf("%s: %s\n", name.c_str(), what);
    ++failures;
}

// Whether the project's decoder took the bytes; a failure is counted where
// it gave another image than the library's.
bool Check(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    std::uint8_t* ours = DecodeJpeg(bytes.data(), bytes.size(), width, height, components);
    if (ours == nullptr) {
        return false;
    }
    int w = 0;
    int h = 0;
    int c = 0;
    stbi_uc* library = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, 0);
    const std::size_t size = static_cast<std::size_t>(width) * height * components;
    if (library == nullptr) {
        Failure(name, "taken, but the library refuses it");
    } else if (w != width || h != height || c != components) {
        Failure(name, "another size or number of components than the library's");
    } else if (std::memcmp(library, ours, size) != 0) {
        Failure(name, "other pixels than the library's");
    }
    JpegRows file;
    GatheredRows rows;
    if (!file.Open(bytes.data(), bytes.size()) || !file.Decode(rows) || rows.rows.size() != size ||
        std::memcmp(rows.rows.data(), ours, size) != 0) {
        Failure(name, "the row-by-row decode gives otherwise than the whole one");
    }
    stbi_image_free(library);
    std::free(ours);
    return true;
}

void CheckDamaged(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    for (const std::size_t cut : {bytes.size() - 1, bytes.size() - 2, bytes.size() * 3 / 4, bytes.size() / 2}) {
        if (cut < bytes.size() && Check(name + " cut to " + std::to_string(cut),
                                        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut))) {
            Failure(name + " cut to " + std::to_string(cut), "a file cut short is taken");
        }
    }
    std::vector<std::uint8_t> flipped = bytes;
    for (std::size_t i = 0; i < 24; ++i) {
        const std::size_t bit = (i * 2654435761u + 12345) % (bytes.size() * 8);
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        Check(name + " with bit " + std::to_string(bit) + " flipped", flipped);
        flipped[bit / 8] = bytes[bit / 8];
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    bool mustTake = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--taken") {
            mustTake = true;
            continue;
        }
        std::ifstream in(name, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in || bytes.empty()) {
            Failure(name, "could not be read");
            continue;
        }
        if (Check(name, bytes)) {
            ++taken;
        } else {
            ++declined;
            if (mustTake) {
                Failure(name, "declined, but it is of a kind the decoder takes");
            }
        }
        CheckDamaged(name, bytes);
    }
    std::printf("%d files taken, %d declined, %d failures\n", taken, declined, failures);
    return failures == 0 ? 0 : 1;
}

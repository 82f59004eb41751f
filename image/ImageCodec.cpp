#include "ImageCodec.h"

#include "DecoderGuard.h"
#include "OutputFile.h"

// The codec is compiled into this file alone, with internal linkage, so it
// cannot clash with another copy of the same library in the process.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

// Why DecodeImage refused a file before the decoder saw it; nullptr when it
// did not.
const char* refusedReason = nullptr;

}  // namespace

std::uint8_t* DecodeImage(const std::string& path, std::int32_t& width, std::int32_t& height,
                          std::int32_t& components)
{
    int w = 0;
    int h = 0;
    int c = 0;
    // Files whose headers the decoder would mishandle are refused first.
    refusedReason = DecoderRefusal(path);
    if (refusedReason != nullptr) {
        width = height = components = 0;
        return nullptr;
    }
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &c, 0);
    width = w;
    height = h;
    components = c;
    return pixels;
}

std::string DecodeFailureReason()
{
    const char* reason = refusedReason != nullptr ? refusedReason : stbi_failure_reason();
    if (reason == nullptr || *reason == '\0') {
        return "unknown reason";
    }
    // Some reasons quote bytes of the file (an unknown PNG chunk's name); any
    // that is not printable ASCII becomes '?', so the error stays one line and
    // the file cannot send control sequences to the terminal.
    std::string text(reason);
    for (char& c : text) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return text;
}

void FreeDecodedImage(std::uint8_t* pixels)
{
    stbi_image_free(pixels);
}

namespace {

// The encoder's write callback: hands the bytes to the output file, which
// remembers any failure for Commit.
void WriteToOutputFile(void* context, void* data, int size)
{
    static_cast<OutputFile*>(context)->Write(data, static_cast<std::size_t>(size));
}

}  // namespace

bool EncodePng(const std::string& path, std::int32_t width, std::int32_t height,
               std::int32_t components, const std::uint8_t* pixels)
{
    OutputFile file(path);
    return file.Open() &&
           stbi_write_png_to_func(WriteToOutputFile, &file, width, height, components, pixels,
                                  width * components) != 0 &&
           file.Commit();
}

// The JPEG check before decoding: a Huffman table of more than 256 codes is
// refused with the decoder's reason for it, everything else reaches the
// decoder as before.
#include "HostileInputs.h"
#include "ImageFiles.h"
#include "JpegCheck.h"
#include "PointLoader.h"
#include "TempDir.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string LoadError(const std::string& path)
{
    PointLoader loader(path, path + ".out.png");
    try {
        loader.Load();
    } catch (const VelkamoException& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(JpegCheck, RefusesAHuffmanTableOfMoreThan256Codes)
{
    TempDir dir;
    WriteBytes(dir.File("bad.jpg"), JpegWithExtraHuffmanTable(257));
    EXPECT_FALSE(JpegHuffmanTablesFit(dir.File("bad.jpg")));
    EXPECT_EQ(LoadError(dir.File("bad.jpg")), "stbi error on loading the image:bad DHT header");
}

TEST(JpegCheck, PassesWhatTheDecoderHandles)
{
    TempDir dir;
    const std::string valid = SmallImageBytes(ImageFormat::Jpeg);
    // Exactly 256 codes: the table is full but fits.
    WriteBytes(dir.File("full-table.jpg"), JpegWithExtraHuffmanTable(256));
    WriteBytes(dir.File("valid.jpg"), valid);
    // A comment segment that holds a marker-like table of many codes is data.
    WriteBytes(dir.File("comment.jpg"),
               valid.substr(0, 2) + std::string("\xFF\xFE\x00\x1A\xFF\xC4\x00\x20\x00", 9) +
                   std::string(16, '\xFF') + std::string(3, 'x') + valid.substr(2));
    WriteBytes(dir.File("not-a-jpeg.png"), SmallImageBytes(ImageFormat::Png));
    for (const char* name : {"full-table.jpg", "valid.jpg", "comment.jpg", "not-a-jpeg.png", "missing.jpg"}) {
        EXPECT_TRUE(JpegHuffmanTablesFit(dir.File(name))) << name;
    }
    EXPECT_EQ(LoadError(dir.File("full-table.jpg")), "(loaded)");
    EXPECT_EQ(LoadError(dir.File("valid.jpg")), "(loaded)");
    EXPECT_EQ(LoadError(dir.File("comment.jpg")), "(loaded)");
}

}  // namespace

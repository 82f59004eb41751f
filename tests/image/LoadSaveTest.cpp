// Decoding the input, its failures, and the saved PNG.
#include "HostileInputs.h"
#include "LoaderFixture.h"
#include "PngBytes.h"
#include "VelkamoException.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(Load, MissingFileNamesTheReason)
{
    TempDir dir;
    EXPECT_EQ(LoadError(dir.File("missing.png"), dir.File("out.png")),
              "stbi error on loading the image:can't fopen");
}

TEST(Load, FileThatIsNoImage)
{
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it.
    std::ofstream(dir.File("notes.png")) << "this is text, not an image\n";
    EXPECT_EQ(LoadError(dir.File("notes.png"), dir.File("out.png")),
              "stbi error on loading the image:unknown image type");
}

// The decoder quotes an unknown chunk's name; its bytes must not break the
// line or reach the terminal as control characters.
TEST(Load, ReasonKeepsToPrintableText)
{
    TempDir dir;
    std::string png = PngFile(1, 1, 8, 0, std::string(2, '\0'));
    png.insert(kPngFirstChunkAfterHeader, PngChunk("\n\x1b[\xC9", ""));
    WriteBytes(dir.File("odd.png"), png);
    EXPECT_EQ(LoadError(dir.File("odd.png"), dir.File("out.png")),
              "stbi error on loading the image:??[? PNG chunk not known");
}

TEST(Load, ReadsNoFileBeforeLoad)
{
    TempDir dir;
    // Constructing the loader is the only step taken here: with a missing input it must neither
    // throw nor create the output file.
    PointLoader loader(dir.File("missing.png"), dir.File("out.png"));
    EXPECT_EQ(loader.PointCount(), 0);
    EXPECT_FALSE(std::ifstream(dir.File("out.png")).good());
}


class SaveRoundTrip : public testing::TestWithParam<int> {};

// A save without painting holds the decoded pixels, at the input's size and
// component count.
TEST_P(SaveRoundTrip, KeepsEveryByteAndTheComponentCount)
{
    const int components = GetParam();
    Image image = FilledImage(9, 4, std::vector<std::uint8_t>(components, 0));
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        // 37 shares no factor with 256, so values repeat only after 256 bytes. The largest image
        // here has 9 * 4 * 4 = 144 bytes, so they all differ and a swapped or shifted one shows.
        image.bytes[i] = static_cast<std::uint8_t>((i * 37) % 256);
    }
    LoadedImage loaded(image);
    const Image saved = loaded.Saved();
    EXPECT_EQ(saved.width, 9);
    EXPECT_EQ(saved.height, 4);
    EXPECT_EQ(saved.components, components);
    EXPECT_EQ(saved.bytes, image.bytes);
}

INSTANTIATE_TEST_SUITE_P(Components, SaveRoundTrip, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Components";
                         });

TEST(Save, IntoMissingFolderFails)
{
    TempDir dir;
    const std::string input = dir.File("in.png");
    WriteImageFile(input, ImageFormat::Png, FilledImage(2, 2, {0, 0, 0}));
    PointLoader loader(input, dir.File("no/such/folder/out.png"));
    // Loading stays outside the try block, so that the exception checked below can only come from
    // Save.
    loader.Load();
    try {
        loader.Save();
        FAIL() << "Save reported success";
    } catch (const VelkamoException& error) {
        EXPECT_STREQ(error.what(), "PointLoader::Save: Cannot save image.");
    }
}

}  // namespace

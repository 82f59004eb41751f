// RowStore: rows kept as literal bytes and repeats come back exactly as they
// went in, each with its readable slack, over every component count, widths
// about the store's block and rows whose repeats start and end at the
// awkward places, given in order or out of order (some as two halves of
// columns); a store past its limit gives up and frees what it held; a
// sink that refuses stops the replay; Start makes a used store new.
#include "RowStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// What a replay hands on: the size, and every row copied together with the
// slack bytes after it (read, so that the sanitizers see a short buffer).
class RecordedRows final : public ImageRowSink {
public:
    explicit RecordedRows(std::int32_t refuseRow = -1) : refuseRow(refuseRow) {}

    bool Start(std::int32_t w, std::int32_t h, std::int32_t c) override
    {
        width = w;
        height = h;
        components = c;
        ++starts;
        return true;
    }

    bool Row(const std::uint8_t* pixels) override
    {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
        std::uint8_t slack[kImageRowSlack];
        std::memcpy(slack, pixels + rowBytes, sizeof slack);
        rows.emplace_back(pixels, pixels + rowBytes);
        return static_cast<std::int32_t>(rows.size()) - 1 != refuseRow;
    }

    std::int32_t refuseRow;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    int starts = 0;
    std::vector<std::vector<std::uint8_t>> rows;
};

using Rows = std::vector<std::vector<std::uint8_t>>;

// Row r, pixel x, component k of a case's image.
using PixelRule = std::function<std::uint8_t(int x, int y, int k, std::mt19937& random)>;

struct StoreCase {
    const char* name;
    PixelRule pixel;
};

const StoreCase kStoreCases[] = {
    {"OneColour", [](int, int, int k, std::mt19937&) { return static_cast<std::uint8_t>(200 + k); }},
    {"White", [](int, int, int, std::mt19937&) { return std::uint8_t{255}; }},
    {"AlternatingPixels", [](int x, int y, int k, std::mt19937&) { return static_cast<std::uint8_t>((x + y) % 2 ? 10 + k : 240); }},
    {"Noise", [](int, int, int, std::mt19937& random) { return static_cast<std::uint8_t>(random()); }},
    // A flat row but its first pixel: the repeat starts at the second pixel.
    {"RepeatAfterTheFirstPixel", [](int x, int, int k, std::mt19937&) { return static_cast<std::uint8_t>(x == 0 ? 7 + k : 99); }},
    // A flat row but its last pixel, and a flat row to its end after a
    // noisy start.
    {"RepeatUpToTheLastPixelButOne", [](int x, int, int k, std::mt19937&) { return static_cast<std::uint8_t>(x % 1000 == 999 ? 3 + k : 180); }},
    {"RepeatEndsAtTheRowEnd",
     [](int x, int y, int k, std::mt19937& random) {
         return static_cast<std::uint8_t>(x < (y % 7) * 3 ? random() : 50 + k);
     }},
    // Stretches of one colour a few bytes shorter and longer than a block
    // (8 or 16 bytes) between noise, and strokes of one pixel.
    {"ShortRepeats",
     [](int x, int y, int k, std::mt19937& random) {
         const int period = 11 + y % 23;
         return static_cast<std::uint8_t>(x % period < period / 2 ? 90 + k : random());
     }},
    {"Strokes", [](int x, int y, int, std::mt19937&) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 41 == 0 ? 0 : 255); }},
    // Equal bytes across a pixel's components, changing every third pixel:
    // repeats of one byte that are not repeats of one pixel.
    {"Ramp", [](int x, int, int, std::mt19937&) { return static_cast<std::uint8_t>(x / 3); }},
};

void PrintTo(const StoreCase& c, std::ostream* out)
{
    *out << c.name;
}

// The case of that name in the table.
const StoreCase& Case(const std::string& name)
{
    for (const StoreCase& c : kStoreCases) {
        if (c.name == name) {
            return c;
        }
    }
    ADD_FAILURE() << "no store case " << name;
    return kStoreCases[0];
}

Rows MakeRows(const StoreCase& c, int width, int height, int components)
{
    std::mt19937 random(static_cast<unsigned>(width * 131 + components));
    Rows rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < components; ++k) {
                rows[y].push_back(c.pixel(x, y, k, random));
            }
        }
    }
    return rows;
}

// Feeds the rows, each copied into a buffer of its own size and the slack
// (the store must read nothing further), and returns whether every Row said
// yes.
bool Feed(RowStore& store, const Rows& rows, int width, int components)
{
    EXPECT_TRUE(store.Start(width, static_cast<std::int32_t>(rows.size()), components));
    bool all = true;
    for (const std::vector<std::uint8_t>& row : rows) {
        std::vector<std::uint8_t> copy(row);
        copy.resize(row.size() + kImageRowSlack, 0xA5);
        all = store.Row(copy.data()) && all;
    }
    return all;
}

// The same rows given out of order, as an interlaced decode gives them: the
// even rows first, bottom up, each as its two halves of columns, then the
// odd ones top down, whole; each in a buffer of its own with the slack.
bool FeedInAnyOrder(RowStore& store, const Rows& rows, int width, int components)
{
    EXPECT_TRUE(store.Start(width, static_cast<std::int32_t>(rows.size()), components));
    EXPECT_TRUE(store.TakesRowsInAnyOrder());
    const auto pixelBytes = static_cast<std::size_t>(components);
    bool all = true;
    const auto height = static_cast<std::int32_t>(rows.size());
    for (std::int32_t y = (height - 1) / 2 * 2; y >= 0; y -= 2) {
        const std::vector<std::uint8_t>& row = rows[static_cast<std::size_t>(y)];
        std::vector<std::uint8_t> halves[2];
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            halves[x % 2].insert(halves[x % 2].end(), row.begin() + static_cast<std::ptrdiff_t>(x * pixelBytes),
                                 row.begin() + static_cast<std::ptrdiff_t>((x + 1) * pixelBytes));
        }
        for (auto& half : halves) {
            half.resize(half.size() + kImageRowSlack, 0xA5);
        }
        all = store.RowAt(y, halves[0].data(), halves[1].data()) && all;
    }
    for (std::int32_t y = 1; y < height; y += 2) {
        std::vector<std::uint8_t> copy(rows[static_cast<std::size_t>(y)]);
        copy.resize(copy.size() + kImageRowSlack, 0xA5);
        all = store.RowAt(y, copy.data(), nullptr) && all;
    }
    return all;
}

constexpr int kWidths[] = {1, 2, 5, 15, 16, 17, 33, 100, 1001};

class RowStoreRoundTrip : public testing::TestWithParam<StoreCase> {};

TEST_P(RowStoreRoundTrip, ReplaysExactlyTheRows)
{
    for (int components = 1; components <= 4; ++components) {
        for (const int width : kWidths) {
            SCOPED_TRACE(testing::Message() << width << " pixels a row, " << components << " components");
            const int height = 9;
            const Rows rows = MakeRows(GetParam(), width, height, components);
            // No limit to speak of: every image is kept.
            RowStore store(std::size_t{1} << 24);
            ASSERT_TRUE(Feed(store, rows, width, components));
            ASSERT_TRUE(store.Complete());
            RecordedRows replayed;
            ASSERT_TRUE(store.Replay(replayed));
            EXPECT_EQ(replayed.starts, 1);
            EXPECT_EQ(replayed.width, width);
            EXPECT_EQ(replayed.height, height);
            EXPECT_EQ(replayed.components, components);
            ASSERT_EQ(replayed.rows, rows);
            // A second replay gives the same rows: the store is read, not used up.
            RecordedRows again;
            ASSERT_TRUE(store.Replay(again));
            EXPECT_EQ(again.rows, rows);
            // Rows given out of order, some as halves, replay in order.
            RowStore scattered(std::size_t{1} << 24);
            ASSERT_TRUE(FeedInAnyOrder(scattered, rows, width, components));
            ASSERT_TRUE(scattered.Complete());
            RecordedRows inOrder;
            ASSERT_TRUE(scattered.Replay(inOrder));
            EXPECT_EQ(inOrder.rows, rows);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowStoreRoundTrip, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// Random rows made of runs of random lengths, each a copy of the pixel to
// its left or fresh noise, in every component count: the shapes no table
// lists.
TEST(RowStore, RandomRunsReplayExactly)
{
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const int components = 1 + static_cast<int>(random() % 4);
        const int width = 1 + static_cast<int>(random() % 150);
        const int height = 1 + static_cast<int>(random() % 6);
        Rows rows(static_cast<std::size_t>(height));
        for (auto& row : rows) {
            while (row.size() < static_cast<std::size_t>(width * components)) {
                const bool repeat = row.size() >= static_cast<std::size_t>(components) && random() % 2 == 0;
                const std::size_t length = 1 + random() % 40;
                for (std::size_t i = 0; i < length && row.size() < static_cast<std::size_t>(width * components); ++i) {
                    row.push_back(repeat ? row[row.size() - components] : static_cast<std::uint8_t>(random() % 4));
                }
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height << " x "
                                        << components);
        RowStore store(std::size_t{1} << 20);
        ASSERT_TRUE(Feed(store, rows, width, components));
        RecordedRows replayed;
        ASSERT_TRUE(store.Replay(replayed));
        ASSERT_EQ(replayed.rows, rows);
    }
}

// A flat image keeps in a small part of its size; noise past the limit
// makes the store give up: not Complete, nothing held, no replay, and Row
// still says yes so that the decode feeding it goes on.
TEST(RowStore, GivesUpPastItsLimit)
{
    const int width = 500;
    const int height = 40;
    const std::size_t imageBytes = static_cast<std::size_t>(width) * height * 3;
    const Rows flat = MakeRows(Case("OneColour"), width, height, 3);
    RowStore kept(imageBytes / 4);
    ASSERT_TRUE(Feed(kept, flat, width, 3));
    EXPECT_TRUE(kept.Complete());
    EXPECT_GT(kept.Size(), 0u);
    EXPECT_LT(kept.Size(), imageBytes / 50);

    const Rows noise = MakeRows(Case("Noise"), width, height, 3);
    RowStore store(imageBytes / 4);
    ASSERT_TRUE(store.Start(width, height, 3));
    std::size_t largest = 0;
    bool gaveUp = false;
    for (const std::vector<std::uint8_t>& row : noise) {
        std::vector<std::uint8_t> copy(row);
        copy.resize(row.size() + kImageRowSlack);
        EXPECT_TRUE(store.Row(copy.data()));
        if (store.Size() == 0 && largest > 0) {
            gaveUp = true;
        }
        EXPECT_LE(store.Size(), imageBytes / 4);
        largest = std::max(largest, store.Size());
    }
    EXPECT_TRUE(gaveUp);
    EXPECT_GT(largest, 0u);
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_FALSE(store.Complete());
    RecordedRows replayed;
    EXPECT_FALSE(store.Replay(replayed));
    EXPECT_TRUE(replayed.rows.empty());

    // A limit of nothing gives up at the first row.
    RowStore none(0);
    ASSERT_TRUE(Feed(none, noise, width, 3));
    EXPECT_FALSE(none.Complete());
    EXPECT_EQ(none.Size(), 0u);
}

// Until every row has come the store is not Complete and does not replay;
// rows after the last are not kept.
TEST(RowStore, ReplaysOnlyAWholeImage)
{
    const int width = 40;
    const Rows rows = MakeRows(Case("RepeatAfterTheFirstPixel"), width, 5, 2);
    RowStore store(1 << 20);
    RecordedRows before;
    EXPECT_FALSE(store.Complete());
    EXPECT_FALSE(store.Replay(before));
    ASSERT_TRUE(store.Start(width, 5, 2));
    std::vector<std::uint8_t> row(rows[0]);
    row.resize(row.size() + kImageRowSlack);
    for (int r = 0; r < 4; ++r) {
        store.Row(row.data());
    }
    EXPECT_FALSE(store.Complete());
    EXPECT_FALSE(store.Replay(before));
    EXPECT_EQ(before.starts, 0);
    store.Row(row.data());
    ASSERT_TRUE(store.Complete());
    const std::size_t size = store.Size();
    store.Row(row.data());
    EXPECT_EQ(store.Size(), size);
    RecordedRows replayed;
    ASSERT_TRUE(store.Replay(replayed));
    EXPECT_EQ(replayed.rows, Rows(5, rows[0]));
}

// A sink that refuses a row stops the replay there: false, and no row
// after it.
TEST(RowStore, ASinkThatRefusesStopsTheReplay)
{
    const Rows rows = MakeRows(Case("RepeatEndsAtTheRowEnd"), 70, 6, 3);
    RowStore store(1 << 20);
    ASSERT_TRUE(Feed(store, rows, 70, 3));
    for (std::int32_t refuse = 0; refuse < 6; ++refuse) {
        RecordedRows sink(refuse);
        EXPECT_FALSE(store.Replay(sink)) << "refused row " << refuse;
        EXPECT_EQ(sink.rows.size(), static_cast<std::size_t>(refuse) + 1);
    }
    // A sink that refuses the size gets no row.
    class RefusesStart final : public ImageRowSink {
    public:
        bool Start(std::int32_t, std::int32_t, std::int32_t) override { return false; }
        bool Row(const std::uint8_t*) override
        {
            ++rows;
            return true;
        }
        int rows = 0;
    } refusesStart;
    EXPECT_FALSE(store.Replay(refusesStart));
    EXPECT_EQ(refusesStart.rows, 0);
}

// Start makes a used store new: after a kept image of another size, and
// after a store that gave up, the next image is kept and replayed alone.
TEST(RowStore, StartResetsAUsedStore)
{
    const Rows noise = MakeRows(Case("Noise"), 64, 8, 4);
    const Rows repeats = MakeRows(Case("ShortRepeats"), 33, 3, 1);
    const Rows small = MakeRows(Case("AlternatingPixels"), 17, 4, 3);
    RowStore store(700);
    ASSERT_TRUE(Feed(store, noise, 64, 4));
    ASSERT_FALSE(store.Complete());
    ASSERT_TRUE(Feed(store, small, 17, 3));
    ASSERT_TRUE(store.Complete());
    const std::size_t smallSize = store.Size();
    ASSERT_TRUE(Feed(store, repeats, 33, 1));
    ASSERT_TRUE(store.Complete());
    RecordedRows replayed;
    ASSERT_TRUE(store.Replay(replayed));
    EXPECT_EQ(replayed.width, 33);
    EXPECT_EQ(replayed.components, 1);
    EXPECT_EQ(replayed.rows, repeats);
    ASSERT_TRUE(Feed(store, small, 17, 3));
    EXPECT_EQ(store.Size(), smallSize);
    RecordedRows again;
    ASSERT_TRUE(store.Replay(again));
    EXPECT_EQ(again.rows, small);
}

}  // namespace

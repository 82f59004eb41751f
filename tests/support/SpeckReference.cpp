/*
 * Measures the 8-connected groups of ink pixels in a mask, drops the groups below a size, and
 * draws masks to try this on. GroupSizes labels pixels in raster order with a union-find forest,
 * then gives each ink pixel the count of its whole group, and WithoutSpecks compares those counts
 * with a limit. SpeckShape picks a drawing function by name; all but the spiral advance the
 * caller's generator, so successive calls differ.
 */
#include "SpeckReference.h"

#include <numeric>
#include <stdexcept>

// Points outside the mask are dropped, so the shapes below can run strokes and walks past the
// border without clipping them first.
void InkMask::Set(int x, int y)
{
    if (x >= 0 && y >= 0 && x < width && y < height) {
        At(x, y) = 1;
    }
}

namespace {

// A root is its own parent, which ends the loop. Halving shortens the path for later calls but
// never changes which root a label leads to.
int Root(std::vector<int>& parent, int label)
{
    // Path halving: each label on the way is pointed at its grandparent.
    while (parent[static_cast<std::size_t>(label)] != label) {
        int& up = parent[static_cast<std::size_t>(label)];
        up = parent[static_cast<std::size_t>(up)];
        label = up;
    }
    return label;
}

}  // namespace

// The result has one entry per pixel, 0 where there is no ink. For ink at (0,0), (2,0) and (1,1),
// the first two get labels 0 and 1; (1,1) takes label 0 from its upper left, then finds root 1 at
// its upper right and links it to 0, so all three entries are 3.
std::vector<std::int64_t> GroupSizes(const InkMask& mask)
{
    const int width = mask.width;
    std::vector<int> labels(mask.ink.size(), -1);
    std::vector<int> parent;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!mask.At(x, y)) {
                continue;
            }
            int label = -1;
            // The neighbours already labelled: left, and the three above.
            const int neighbours[4][2] = {{x - 1, y}, {x - 1, y - 1}, {x, y - 1}, {x + 1, y - 1}};
            for (const auto& n : neighbours) {
                // Without the column checks an index would wrap into another row: at width 10, the
                // upper right of (9,3) would be index 30, which is pixel (0,3). No check against
                // the height is needed, since no neighbour lies below y.
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || !mask.At(n[0], n[1])) {
                    continue;
                }
                const int other = Root(parent, labels[static_cast<std::size_t>(n[1]) * width + n[0]]);
                if (label < 0) {
                    label = other;
                } else if (other != label) {
                    // Both are roots here and differ, so the link cannot form a cycle, and `label`
                    // stays a root for the neighbours still to come.
                    parent[static_cast<std::size_t>(other)] = label;
                }
            }
            if (label < 0) {
                label = static_cast<int>(parent.size());
                parent.push_back(label);
            }
            labels[static_cast<std::size_t>(y) * width + x] = label;
        }
    }
    std::vector<std::int64_t> counts(parent.size(), 0);
    // Labels stored early may have been merged since, so each is replaced by its final root before
    // counting; the loop after this one can then index `counts` directly.
    for (int& label : labels) {
        if (label >= 0) {
            label = Root(parent, label);
            ++counts[static_cast<std::size_t>(label)];
        }
    }
    std::vector<std::int64_t> sizes(labels.size(), 0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] >= 0) {
            sizes[i] = counts[static_cast<std::size_t>(labels[i])];
        }
    }
    return sizes;
}

InkMask WithoutSpecks(const InkMask& mask, int minSpeck)
{
    InkMask kept = mask;
    const std::vector<std::int64_t> sizes = GroupSizes(mask);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A group of exactly minSpeck pixels stays. The test for more than 0 keeps blank pixels
        // blank when minSpeck is 0 or less.
        kept.ink[i] = sizes[i] > 0 && sizes[i] >= minSpeck ? 1 : 0;
    }
    return kept;
}

// The points come out in raster order without repeats.
std::vector<IntPoint> InkPoints(const InkMask& mask)
{
    std::vector<IntPoint> points;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (mask.At(x, y)) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

namespace {

void Blob(InkMask& mask, int x, int y, int pixels, std::mt19937& random)
{
    // A random walk of `pixels` steps from (x, y), each step to one of the
    // eight neighbours: a group of at most that many pixels.
    for (int i = 0; i < pixels; ++i) {
        // A step outside the mask draws nothing but still counts, and the walk may come back in.
        mask.Set(x, y);
        x += static_cast<int>(random() % 3) - 1;
        y += static_cast<int>(random() % 3) - 1;
    }
}

InkMask DustyPage(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    const int lineHeight = 12;
    for (int top = 4; top + 8 < height; top += lineHeight) {
        for (int x = 4; x + 4 < width; x += 1 + static_cast<int>(random() % 4)) {
            // A letter-like stroke: a vertical bar, sometimes with a bowl.
            const int tall = 3 + static_cast<int>(random() % 6);
            for (int y = top + 8 - tall; y < top + 8; ++y) {
                mask.Set(x, y);
            }
            if (random() % 3 == 0) {
                mask.Set(x + 1, top + 8 - tall);
                // For a bar 3 tall the two bowl pixels are in rows top + 5 and top + 6 and touch
                // at a corner; for one 8 tall they are in rows top and top + 3, apart.
                mask.Set(x + 2, top + 7 - tall / 2);
            }
            if (random() % 7 == 0) {
                x += 3;  // a gap between words
            }
        }
    }
    const int dust = width * height / 60 + 1;
    for (int i = 0; i < dust; ++i) {
        Blob(mask, static_cast<int>(random() % width), static_cast<int>(random() % height),
             1 + static_cast<int>(random() % 9), random);
    }
    return mask;
}

InkMask Grid(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    const int step = 2 + static_cast<int>(random() % 2);
    for (int y = 0; y < height; y += step) {
        for (int x = (y / step) % 2; x < width; x += step) {
            mask.Set(x, y);
            if (random() % 4 == 0) {
                // With step 3 it touches only its own point; with step 2 it also touches the next
                // point in the row and the one straight below, so larger groups form.
                mask.Set(x + 1, y + 1);  // a pair that touches only at a corner
            }
        }
    }
    return mask;
}

InkMask Diagonals(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    for (int start = -height; start < width; start += 3 + static_cast<int>(random() % 6)) {
        const bool down = random() % 2 == 0;
        const int length = 1 + static_cast<int>(random() % (width + height));
        for (int i = 0; i < length; ++i) {
            // Pixel i is always in row i. A negative start enters from the side: start -5 reaches
            // the first column, or the last when mirrored, at row 5.
            mask.Set(down ? start + i : width - 1 - start - i, i);
        }
    }
    return mask;
}

InkMask Spiral(int width, int height, std::mt19937&)
{
    InkMask mask(width, height);
    int left = 0;
    int top = 0;
    int right = width - 1;
    int bottom = height - 1;
    while (left <= right && top <= bottom) {
        for (int x = left; x <= right; ++x) {
            mask.Set(x, top);
        }
        for (int y = top; y <= bottom; ++y) {
            mask.Set(right, y);
        }
        for (int x = left; x <= right; ++x) {
            mask.Set(x, bottom);
        }
        // Starting two down leaves (left, top + 1) blank, so the ring stays open there and the
        // spiral is one long path, a single group.
        for (int y = top + 2; y <= bottom; ++y) {
            mask.Set(left, y);
        }
        // The next turn starts two in, joined to this one at its top left.
        mask.Set(left + 1, top + 2);
        left += 2;
        top += 2;
        right -= 2;
        bottom -= 2;
    }
    return mask;
}

InkMask Combs(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    for (int x0 = 0; x0 < width; x0 += 4 + static_cast<int>(random() % 12)) {
        const int teeth = 2 + static_cast<int>(random() % 4);
        const int gap = 1 + static_cast<int>(random() % 3);
        const int bottom = height - 1 - static_cast<int>(random() % 3);
        const int top = static_cast<int>(random() % (height / 2 + 1));
        // Arms that go down apart and meet only in the bottom row, some
        // reaching it only by a corner.
        for (int t = 0; t < teeth; ++t) {
            const int x = x0 + t * (gap + 1);
            for (int y = top + static_cast<int>(random() % 3); y < bottom; ++y) {
                mask.Set(x, y);
            }
        }
        // Starting one column late leaves the first arm, which ends a row higher, touching the bar
        // only diagonally. The arms' separate labels merge only here, unless combs overlap.
        for (int x = x0 + (random() % 2 ? 1 : 0); x <= x0 + (teeth - 1) * (gap + 1); ++x) {
            mask.Set(x, bottom);
        }
    }
    return mask;
}

InkMask Edges(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    const int corners[4][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
    for (const auto& corner : corners) {
        Blob(mask, corner[0], corner[1], 1 + static_cast<int>(random() % 6), random);
    }
    for (int i = 0; i < 6; ++i) {
        const int along = static_cast<int>(random() % width);
        const int down = static_cast<int>(random() % height);
        Blob(mask, along, 0, 1 + static_cast<int>(random() % 6), random);
        Blob(mask, along, height - 1, 1 + static_cast<int>(random() % 6), random);
        Blob(mask, 0, down, 1 + static_cast<int>(random() % 6), random);
        Blob(mask, width - 1, down, 1 + static_cast<int>(random() % 6), random);
    }
    for (int y = 0; y < height; ++y) {
        if (random() % 3 == 0) {
            mask.Set(width - 1, y);  // a broken line down the right edge
        }
    }
    return mask;
}

// The density is drawn once per mask, from 0 to 59 percent, so a mask can come out blank.
InkMask Random(int width, int height, std::mt19937& random)
{
    InkMask mask(width, height);
    const int percent = static_cast<int>(random() % 60);
    for (std::uint8_t& pixel : mask.ink) {
        pixel = static_cast<int>(random() % 100) < percent ? 1 : 0;
    }
    return mask;
}

}  // namespace

// Width and height must be positive, as several shapes take a remainder by them. An unknown name
// throws std::invalid_argument.
InkMask SpeckShape(const std::string& name, int width, int height, std::mt19937& random)
{
    if (name == "dusty page") return DustyPage(width, height, random);
    if (name == "grid") return Grid(width, height, random);
    if (name == "diagonals") return Diagonals(width, height, random);
    if (name == "spiral") return Spiral(width, height, random);
    if (name == "combs") return Combs(width, height, random);
    if (name == "edges") return Edges(width, height, random);
    if (name == "random") return Random(width, height, random);
    throw std::invalid_argument("no speck shape " + name);
}

// Each name here must have its branch in SpeckShape, spelled the same, or asking for it throws.
std::vector<std::string> SpeckShapeNames()
{
    return {"dusty page", "grid", "diagonals", "spiral", "combs", "edges", "random"};
}

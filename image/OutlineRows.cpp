#include "OutlineRows.h"

#include <algorithm>
#include <cstring>

void OutlineRuns::Put(double x1, double y1, double x2, double y2)
{
    const auto row = static_cast<std::int32_t>(y1);
    if (x1 == x2) {
        // Vertical: one pixel in each row from y1 to y2.
        const auto column = static_cast<std::int32_t>(x1);
        const auto lo = static_cast<std::int32_t>(std::min(y1, y2));
        const auto hi = static_cast<std::int32_t>(std::max(y1, y2));
        for (std::int32_t r = lo; r <= hi; ++r) {
            Keep(Run{r, column, column});
        }
    } else {
        Keep(Run{row, static_cast<std::int32_t>(std::min(x1, x2)), static_cast<std::int32_t>(std::max(x1, x2))});
    }
    next = 0;
}

void OutlineRuns::Keep(const Run& run)
{
    sorted = sorted && (runs.empty() || runs.back().row <= run.row);
    runs.push_back(run);
}

void OutlineRuns::SortOnce()
{
    if (!sorted) {
        std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.row < b.row; });
        sorted = true;
    }
}

bool OutlineRuns::PaintsRow(std::int32_t row)
{
    SortOnce();
    while (next < runs.size() && runs[next].row < row) {
        ++next;
    }
    return next < runs.size() && runs[next].row == row;
}

void OutlineRuns::PaintRow(std::int32_t row, std::uint8_t* pixels)
{
    if (!PaintsRow(row)) {
        return;
    }
    // The row as a one-row image, painted by the canvas that paints a
    // whole one, so both paint the same bytes.
    PixelCanvas canvas(pixels, width, 1, components, std::ptrdiff_t{width} * components, paint);
    for (; next < runs.size() && runs[next].row == row; ++next) {
        canvas.Put(runs[next].from, 0, runs[next].to, 0);
    }
}

bool PaintedRows::Start(std::int32_t width, std::int32_t height, std::int32_t components)
{
    painted.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(components) + kImageRowSlack, 0);
    row = 0;
    outline.Rewind();
    return out.Start(width, height, components);
}

bool PaintedRows::Row(const std::uint8_t* pixels)
{
    const std::int32_t current = row++;
    if (!outline.PaintsRow(current)) {
        return out.Row(pixels);
    }
    // The decoder reads its row again for the next one: the paint goes into
    // a copy.
    std::memcpy(painted.data(), pixels, painted.size() - kImageRowSlack);
    outline.PaintRow(current, painted.data());
    return out.Row(painted.data());
}

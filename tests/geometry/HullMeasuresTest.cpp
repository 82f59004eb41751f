// The measures of a hull: named cases with their exact answers (degenerate
// hulls, both directions, coordinates at the ends of the 32-bit range), and
// random hulls against independent computations: the shoelace sum, the
// extremes, and the least rectangle by a brute force over every edge
// direction, checked again over fine angles.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HullMeasures.h"
#include "ReferenceHull.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<GridCorner> Corners(const std::vector<IntPoint>& points)
{
    std::vector<GridCorner> corners;
    for (const IntPoint& p : points) {
        corners.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)});
    }
    return corners;
}

HullMeasures Measure(const std::vector<GridCorner>& corners)
{
    return MeasureHull(corners.data(), corners.size());
}

// The area of the rectangle around every corner with sides along and across
// the angle `radians`.
double RectAreaAt(const std::vector<GridCorner>& corners, double radians)
{
    const double ux = std::cos(radians);
    const double uy = std::sin(radians);
    double lowA = std::numeric_limits<double>::infinity();
    double highA = -lowA;
    double lowC = lowA;
    double highC = -lowA;
    for (const GridCorner& c : corners) {
        const double a = ux * c.x + uy * c.y;
        const double b = -uy * c.x + ux * c.y;
        lowA = std::min(lowA, a);
        highA = std::max(highA, a);
        lowC = std::min(lowC, b);
        highC = std::max(highC, b);
    }
    return (highA - lowA) * (highC - lowC);
}

// The least rectangle over the direction of every edge, each measured over
// all corners: quadratic, and with none of the calipers' bookkeeping.
double BruteForceLeastArea(const std::vector<GridCorner>& corners)
{
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const GridCorner& a = corners[i];
        const GridCorner& b = corners[(i + 1) % corners.size()];
        if (a.x != b.x || a.y != b.y) {
            best = std::min(best, RectAreaAt(corners, std::atan2(double(b.y) - a.y, double(b.x) - a.x)));
        }
    }
    return best;
}

// Twice the signed shoelace area, as the textbook writes it, in 64 bits
// (enough for the small coordinates it is used on).
std::int64_t TwiceShoelace(const std::vector<GridCorner>& corners)
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const GridCorner& a = corners[i];
        const GridCorner& b = corners[(i + 1) % corners.size()];
        sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
    }
    return sum;
}

double Shoelace(const std::array<PlanePoint, 4>& p)
{
    double sum = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        sum += p[i].x * p[(i + 1) % 4].y - p[(i + 1) % 4].x * p[i].y;
    }
    return sum / 2;
}

// Everything a rectangle must be, whatever the corners it came from: four
// corners at right angles with sides of `width` (at `angle`) and `height`,
// the first at the top left once turned back by the angle, running as
// `clockwise` says, and every corner of the hull inside it.
::testing::AssertionResult CheckRect(const std::vector<GridCorner>& corners, const EnclosingRect& rect,
                                     bool clockwise)
{
    const double scale = 1 + rect.width + rect.height;
    const double tolerance = 1e-9 * scale;
    if (!(rect.angle > -45 && rect.angle <= 45)) {
        return ::testing::AssertionFailure() << "angle " << rect.angle << " outside (-45, 45]";
    }
    if (rect.width < 0 || rect.height < 0) {
        return ::testing::AssertionFailure() << "negative side " << rect.width << " x " << rect.height;
    }
    const double radians = rect.angle * kPi / 180;
    const double ux = std::cos(radians);
    const double uy = std::sin(radians);
    // Turned back by the angle: (along the width, along the height).
    const auto turned = [&](double x, double y) { return std::pair<double, double>{ux * x + uy * y, -uy * x + ux * y}; };
    const auto [x0, y0] = turned(rect.corners[0].x, rect.corners[0].y);
    const double w = rect.width;
    const double h = rect.height;
    const std::pair<double, double> expected[4] = {
        {x0, y0}, clockwise ? std::pair{x0 + w, y0} : std::pair{x0, y0 + h}, {x0 + w, y0 + h},
        clockwise ? std::pair{x0, y0 + h} : std::pair{x0 + w, y0}};
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = turned(rect.corners[i].x, rect.corners[i].y);
        if (std::abs(x - expected[i].first) > tolerance || std::abs(y - expected[i].second) > tolerance) {
            return ::testing::AssertionFailure() << "corner " << i << " at " << x << ", " << y << " turned back, expected "
                                                 << expected[i].first << ", " << expected[i].second;
        }
    }
    for (const GridCorner& c : corners) {
        const auto [x, y] = turned(c.x, c.y);
        if (x < x0 - tolerance || x > x0 + w + tolerance || y < y0 - tolerance || y > y0 + h + tolerance) {
            return ::testing::AssertionFailure() << "hull corner " << c.x << ", " << c.y << " outside the rectangle";
        }
    }
    return ::testing::AssertionSuccess();
}

struct NamedCase {
    std::string name;
    std::vector<GridCorner> corners;
    double area;
    double perimeter;
    CornerBox box;
    double width;
    double height;
    double angle;
    std::vector<PlanePoint> rectCorners;  // in order; empty: not pinned
};

void PrintTo(const NamedCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<NamedCase>& info)
{
    return info.param.name;
}

class NamedHulls : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedHulls, GiveTheirMeasures)
{
    const NamedCase& c = GetParam();
    const HullMeasures m = Measure(c.corners);
    EXPECT_EQ(m.area, c.area);
    EXPECT_NEAR(m.perimeter, c.perimeter, 1e-12 * (1 + c.perimeter));
    EXPECT_EQ(m.box.xmin, c.box.xmin);
    EXPECT_EQ(m.box.ymin, c.box.ymin);
    EXPECT_EQ(m.box.xmax, c.box.xmax);
    EXPECT_EQ(m.box.ymax, c.box.ymax);
    EXPECT_NEAR(m.rect.width, c.width, 1e-12 * (1 + c.width));
    EXPECT_NEAR(m.rect.height, c.height, 1e-12 * (1 + c.height));
    EXPECT_NEAR(m.rect.angle, c.angle, 1e-12);
    for (std::size_t i = 0; i < c.rectCorners.size(); ++i) {
        EXPECT_NEAR(m.rect.corners[i].x, c.rectCorners[i].x, 1e-12) << "rectangle corner " << i;
        EXPECT_NEAR(m.rect.corners[i].y, c.rectCorners[i].y, 1e-12) << "rectangle corner " << i;
    }
    if (!c.corners.empty()) {
        EXPECT_TRUE(CheckRect(c.corners, m.rect, TwiceShoelace(c.corners) >= 0));
    }
}

const double kSlope = std::atan2(1.0, 2.0) * 180 / kPi;  // the angle of (2, 1)

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedHulls,
    ::testing::Values(
        NamedCase{"NoCorners", {}, 0, 0, {0, 0, 0, 0}, 0, 0, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        NamedCase{"OnePoint", {{3, 4}}, 0, 0, {3, 4, 3, 4}, 0, 0, 0, {{3, 4}, {3, 4}, {3, 4}, {3, 4}}},
        NamedCase{"AllCornersEqual", {{5, 5}, {5, 5}, {5, 5}}, 0, 0, {5, 5, 5, 5}, 0, 0, 0,
                  {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
        // Two corners: the outline goes there and back.
        NamedCase{"TwoCornersInARow", {{4, 0}, {0, 0}}, 0, 8, {0, 0, 4, 0}, 4, 0, 0,
                  {{0, 0}, {4, 0}, {4, 0}, {0, 0}}},
        // Upright: the width is the side nearer to horizontal, here of length 0.
        NamedCase{"TwoCornersInAColumn", {{2, 1}, {2, 6}}, 0, 10, {2, 1, 2, 6}, 0, 5, 0,
                  {{2, 1}, {2, 1}, {2, 6}, {2, 6}}},
        NamedCase{"TwoCornersDownAt45", {{0, 0}, {3, 3}}, 0, 6 * std::sqrt(2.0), {0, 0, 3, 3}, 3 * std::sqrt(2.0), 0,
                  45, {{0, 0}, {3, 3}, {3, 3}, {0, 0}}},
        // Up at 45 degrees is not in (-45, 45]: the width lies across it.
        NamedCase{"TwoCornersUpAt45", {{0, 0}, {3, -3}}, 0, 6 * std::sqrt(2.0), {0, -3, 3, 0}, 0, 3 * std::sqrt(2.0),
                  45, {{3, -3}, {3, -3}, {0, 0}, {0, 0}}},
        NamedCase{"CollinearCorners", {{0, 0}, {2, 1}, {4, 2}}, 0, 2 * std::sqrt(20.0), {0, 0, 4, 2}, std::sqrt(20.0),
                  0, kSlope, {{0, 0}, {4, 2}, {4, 2}, {0, 0}}},
        // The hull's order: up the left side, along the top, down the right.
        NamedCase{"UprightRectangle", {{0, 3}, {0, 0}, {4, 0}, {4, 3}}, 12, 14, {0, 0, 4, 3}, 4, 3, 0,
                  {{0, 0}, {4, 0}, {4, 3}, {0, 3}}},
        NamedCase{"UprightRectangleOtherWay", {{4, 3}, {4, 0}, {0, 0}, {0, 3}}, 12, 14, {0, 0, 4, 3}, 4, 3, 0,
                  {{0, 0}, {0, 3}, {4, 3}, {4, 0}}},
        NamedCase{"TurnedRectangle", {{-1, 2}, {0, 0}, {4, 2}, {3, 4}}, 10, 2 * (std::sqrt(20.0) + std::sqrt(5.0)),
                  {-1, 0, 4, 4}, std::sqrt(20.0), std::sqrt(5.0), kSlope, {{0, 0}, {4, 2}, {3, 4}, {-1, 2}}},
        NamedCase{"TallTurnedRectangle", {{0, 0}, {2, -4}, {4, -3}, {2, 1}}, 10, 2 * (std::sqrt(20.0) + std::sqrt(5.0)),
                  {0, -4, 4, 1}, std::sqrt(5.0), std::sqrt(20.0), kSlope, {{2, -4}, {4, -3}, {2, 1}, {0, 0}}},
        // An obtuse triangle: the least rectangle lies along its longest side.
        NamedCase{"ObtuseTriangle", {{0, 0}, {4, 0}, {1, 1}}, 2, 4 + std::sqrt(10.0) + std::sqrt(2.0), {0, 0, 4, 1}, 4,
                  1, 0, {{0, 0}, {4, 0}, {4, 1}, {0, 1}}},
        // The longest image side with 128 rows: its area is exact.
        NamedCase{"LongestImage", {{0, 127}, {0, 0}, {16777215, 0}, {16777215, 127}}, 16777215.0 * 127,
                  2 * (16777215.0 + 127), {0, 0, 16777215, 127}, 16777215, 127, 0, {}},
        // The same triangle at the far end of the 32-bit range, where the
        // products of coordinates in a plain shoelace sum (near 2^62) would
        // lose the whole area.
        NamedCase{"FarTriangle",
                  {{2147483643, 2147483646}, {2147483647, 2147483646}, {2147483644, 2147483647}},
                  2,
                  4 + std::sqrt(10.0) + std::sqrt(2.0),
                  {2147483643, 2147483646, 2147483647, 2147483647},
                  4,
                  1,
                  0,
                  {{2147483643, 2147483646}, {2147483647, 2147483646}, {2147483647, 2147483647}, {2147483643, 2147483647}}}),
    CaseName);

TEST(HullMeasures, AreaSpansThe32BitRangeWithoutOverflow)
{
    const std::int32_t low = std::numeric_limits<std::int32_t>::min();
    const std::int32_t high = std::numeric_limits<std::int32_t>::max();
    const std::vector<GridCorner> corners{{low, high}, {low, low}, {high, low}, {high, high}};
    // (2^32 - 1)^2 fits 64 bits unsigned, though not signed.
    const std::uint64_t side = std::uint64_t{1} << 32;
    const std::uint64_t square = (side - 1) * (side - 1);
    const HullMeasures m = Measure(corners);
    EXPECT_EQ(m.area, static_cast<double>(square));
    const std::vector<GridCorner> triangle{{low, high}, {low, low}, {high, high}};
    EXPECT_EQ(Measure(triangle).area, static_cast<double>(square) / 2);
    EXPECT_EQ(m.rect.width, static_cast<double>(side - 1));
    EXPECT_EQ(m.rect.height, static_cast<double>(side - 1));
    EXPECT_TRUE(CheckRect(corners, m.rect, true));
}

// Random hulls of random points in boxes of several shapes, in both
// directions and from every starting corner: the area against the textbook
// shoelace, the perimeter and box against plain sums and extremes, and the
// rectangle against the brute force, and no narrower at any fine angle.
TEST(HullMeasures, RandomHullsAgreeWithBruteForce)
{
    std::mt19937 random(20270102);
    const int spans[][2] = {{10, 10}, {1000, 1000}, {4000, 30}, {30, 4000}, {5000000, 5000000}};
    for (int round = 0; round < 400; ++round) {
        const int* span = spans[round % 5];
        std::uniform_int_distribution<int> count(1, round % 3 == 0 ? 8 : 60);
        std::uniform_int_distribution<std::int64_t> x(-span[0] / 2, span[0]);
        std::uniform_int_distribution<std::int64_t> y(-span[1] / 3, span[1]);
        std::vector<IntPoint> points(static_cast<std::size_t>(count(random)));
        for (IntPoint& p : points) {
            p = {x(random), y(random)};
        }
        const std::vector<GridCorner> hull = Corners(ReferenceHull(points));
        for (const bool reversed : {false, true}) {
            std::vector<GridCorner> corners = hull;
            if (reversed) {
                std::reverse(corners.begin(), corners.end());
            }
            for (std::size_t start = 0; start < corners.size(); ++start) {
                std::vector<GridCorner> rotated(corners.begin() + static_cast<std::ptrdiff_t>(start), corners.end());
                rotated.insert(rotated.end(), corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(start));
                SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rotated.size()) + " corners" +
                             (reversed ? ", reversed" : "") + ", from " + std::to_string(start));
                const HullMeasures m = Measure(rotated);
                const std::int64_t twice = TwiceShoelace(rotated);
                EXPECT_EQ(m.area, std::abs(static_cast<double>(twice)) / 2);
                double perimeter = 0;
                CornerBox box{rotated[0].x, rotated[0].y, rotated[0].x, rotated[0].y};
                for (std::size_t i = 0; i < rotated.size(); ++i) {
                    const GridCorner& a = rotated[i];
                    const GridCorner& b = rotated[(i + 1) % rotated.size()];
                    perimeter += rotated.size() > 1 ? std::hypot(double(b.x) - a.x, double(b.y) - a.y) : 0;
                    box = {std::min(box.xmin, a.x), std::min(box.ymin, a.y), std::max(box.xmax, a.x),
                           std::max(box.ymax, a.y)};
                }
                EXPECT_NEAR(m.perimeter, perimeter, 1e-9 * (1 + perimeter));
                EXPECT_EQ(m.box.xmin, box.xmin);
                EXPECT_EQ(m.box.ymin, box.ymin);
                EXPECT_EQ(m.box.xmax, box.xmax);
                EXPECT_EQ(m.box.ymax, box.ymax);

                ASSERT_TRUE(CheckRect(rotated, m.rect, twice >= 0));
                const double got = m.rect.width * m.rect.height;
                if (twice != 0) {
                    const double least = BruteForceLeastArea(rotated);
                    EXPECT_NEAR(got, least, 1e-9 * least);
                    EXPECT_EQ(Shoelace(m.rect.corners) > 0, twice > 0);
                    if (start == 0) {
                        for (int step = 0; step < 1800; ++step) {
                            const double at = RectAreaAt(rotated, step * kPi / 3600);
                            ASSERT_GE(at, got * (1 - 1e-9)) << "narrower at " << step / 20.0 << " degrees";
                        }
                    }
                } else {
                    EXPECT_EQ(got, 0);
                }
            }
        }
    }
}

}  // namespace

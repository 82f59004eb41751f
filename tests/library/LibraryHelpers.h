// What the library's tests share: corners as the reference hull's points,
// random images, which of their pixels are points under the background
// rule written out as the header states it, and a progress that counts its
// polls and throws at one of them.
#pragma once

#include "ImageFiles.h"
#include "ReferenceHull.h"

#include <velkamo/Velkamo.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

// Throws on its `stopAt`-th Poll (never with 0); counts the polls and the
// stages, and the polls made before the first stage ended (the decode's,
// in VelkamoDrawHull, after the one before it).
class Stopper final : public VelkamoProgress {
public:
    explicit Stopper(int stopAt) : stopAt(stopAt) {}
    struct Stop {};
    void Poll() override
    {
        if (++polls == stopAt) {
            throw Stop();
        }
    }
    void StageDone(const char*, std::clock_t) override
    {
        if (stages++ == 0) {
            pollsBeforeFirstStage = polls;
        }
    }
    int stopAt;
    int polls = 0;
    int stages = 0;
    int pollsBeforeFirstStage = 0;
};

inline std::vector<IntPoint> AsIntPoints(const std::vector<VelkamoCorner>& corners)
{
    std::vector<IntPoint> points;
    for (const VelkamoCorner& corner : corners) {
        points.push_back({corner.x, corner.y});
    }
    return points;
}

// Background: the grey value, or each of red, green and blue, at least
// `white`; or, with alpha, an alpha below `minAlpha`.
inline bool IsPoint(const Image& image, int x, int y, const VelkamoOptions& options = {})
{
    const std::uint8_t* pixel = image.Pixel(x, y);
    const bool hasAlpha = image.components == 2 || image.components == 4;
    if (hasAlpha && pixel[image.components - 1] < options.minAlpha) {
        return false;
    }
    const int colour = image.components >= 3 ? 3 : 1;
    for (int i = 0; i < colour; ++i) {
        if (pixel[i] < options.white) {
            return true;
        }
    }
    return false;
}

// White with about `density` of the pixels not white (one colour byte 254 or
// random), alpha random.
inline Image RandomImage(std::mt19937& random, int width, int height, int components, double density)
{
    Image image{width, height, components, std::vector<std::uint8_t>(width * height * components, 255)};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int colour = components >= 3 ? 3 : 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.Pixel(x, y);
            if (components == 2 || components == 4) {
                pixel[components - 1] = static_cast<std::uint8_t>(random() % 256);
            }
            if (unit(random) < density) {
                pixel[random() % colour] = random() % 2 ? 254 : static_cast<std::uint8_t>(random() % 255);
            }
        }
    }
    return image;
}

inline std::vector<IntPoint> PointsOf(const Image& image, const VelkamoOptions& options = {})
{
    std::vector<IntPoint> points;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (IsPoint(image, x, y, options)) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

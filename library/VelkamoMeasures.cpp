// The public measures of a hull: the library's corner type handed to
// geometry/ and its answer handed back in the library's own types.
#include "Velkamo.h"

#include "HullMeasures.h"

#include <stdexcept>

VelkamoMeasures VelkamoMeasureHull(const VelkamoCorner* corners, std::size_t count)
{
    if (corners == nullptr && count > 0) {
        throw std::invalid_argument("Velkamo: the corners are null");
    }
    std::vector<GridCorner> grid(count);
    for (std::size_t i = 0; i < count; ++i) {
        grid[i] = {corners[i].x, corners[i].y};
    }
    const HullMeasures measured = MeasureHull(grid.data(), grid.size());
    VelkamoMeasures measures;
    measures.area = measured.area;
    measures.perimeter = measured.perimeter;
    measures.box = {measured.box.xmin, measured.box.ymin, measured.box.xmax, measured.box.ymax};
    for (int i = 0; i < 4; ++i) {
        measures.rect.corners[i] = {measured.rect.corners[i].x, measured.rect.corners[i].y};
    }
    measures.rect.width = measured.rect.width;
    measures.rect.height = measured.rect.height;
    measures.rect.angle = measured.rect.angle;
    return measures;
}

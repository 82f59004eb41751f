// The hull's points of an image file decoded row by row, for a hull that
// needs nothing else of the image: each row is scanned as soon as it is
// decoded and only its two ends are kept, so the whole image is never in
// memory. PointLoader::LoadRowByRow loads through it too, for a run that
// paints and saves the image afterwards.
#pragma once

#include "FindHull.h"
#include "PixelScan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class ImageRowSink;
class ImageRowsFile;

class RowByRowPoints final : public PointQueue {
public:
    RowByRowPoints(std::string inputPath, ScanRule rule = ScanRule{}) : inputPath(std::move(inputPath)), rule(rule) {}

    // Decodes the input row by row (ImageRowsFile), keeping the points of
    // PixelScan's RowEnds stream and counting the non-white pixels (with
    // the rule's minSpeck above 1, those of the groups SpeckFilter keeps:
    // the rows' ends come as it decides them), and
    // calls `poll` before the first row and before each later band of rows
    // of about a mebibyte (and, through the decode, while a progressive
    // JPEG's scans are decoded). False, keeping nothing, when the file is not one
    // decoded that way or turns out damaged, or its image is larger than
    // PointLoader takes: the caller then loads it whole (PointLoader::Load),
    // which gives the image or the failure as for any file. What `poll`
    // throws ends the load.
    bool Load(const std::function<void()>& poll = {});

    // The same over a file already opened, which may be decoded again
    // afterwards; each row also goes on to `copyTo` when given (what it
    // refuses ends the load, as a failure).
    bool Load(const ImageRowsFile& file, const std::function<void()>& poll = {}, ImageRowSink* copyTo = nullptr);

    // The kept points in raster order, each a new Point (x column, y row)
    // from a pool of the queue's own; an empty handle after the last.
    PointPtr Pop() override;

    // The non-white pixels of the whole image, once Load has succeeded.
    std::int64_t PointCount() const { return count; }

private:
    std::string inputPath;
    ScanRule rule;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;  // column, row
    std::size_t next = 0;
    std::int64_t count = 0;
    PoolAllocator<Point> allocator = MakePoolAllocator<Point>();
};

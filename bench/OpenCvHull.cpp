// The same job done the way one would with OpenCV, as the benchmark's
// reference: read the image, mask its non-white pixels, collect them, take
// their convex hull, draw it as a closed polyline in cyan, write a PNG.
//
//   OpenCvHull INPUT OUTPUT.png
//
// White is what Velkamo calls white: red, green and blue all 255 (grey 255 in
// a grey image), alpha not looked at. Prints the number of points and of hull
// corners, so that the benchmark can check both tools saw the same points.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: OpenCvHull INPUT OUTPUT.png\n");
        return 2;
    }
    cv::Mat image = cv::imread(argv[1], cv::IMREAD_UNCHANGED);
    if (image.empty() || image.depth() != CV_8U) {
        std::fprintf(stderr, "OpenCvHull: cannot read %s as 8-bit image\n", argv[1]);
        return 1;
    }
    const int channels = image.channels();
    cv::Mat white;
    switch (channels) {
    case 1: cv::inRange(image, cv::Scalar(255), cv::Scalar(255), white); break;
    case 2: cv::inRange(image, cv::Scalar(255, 0), cv::Scalar(255, 255), white); break;
    case 3: cv::inRange(image, cv::Scalar(255, 255, 255), cv::Scalar(255, 255, 255), white); break;
    default: cv::inRange(image, cv::Scalar(255, 255, 255, 0), cv::Scalar(255, 255, 255, 255), white); break;
    }
    cv::Mat nonWhite;
    cv::bitwise_not(white, nonWhite);

    std::vector<cv::Point> points;
    cv::findNonZero(nonWhite, points);
    std::vector<cv::Point> hull;
    if (!points.empty()) {
        cv::convexHull(points, hull);
        // Cyan in OpenCV's blue-green-red order; grey 178 in a grey image.
        const cv::Scalar cyan = channels >= 3 ? cv::Scalar(255, 255, 0, 255) : cv::Scalar(178, 255);
        cv::polylines(image, hull, true, cyan, 1, cv::LINE_8);
    }
    if (!cv::imwrite(argv[2], image)) {
        std::fprintf(stderr, "OpenCvHull: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("Points = %zu\nConvex Points = %zu\n", points.size(), hull.size());
    return 0;
}

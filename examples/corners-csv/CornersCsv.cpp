// Prints the corners of an image's convex hull as CSV, one corner a line in
// the hull's clockwise order:
//   corners-csv IMAGE
// A failure prints the library's message on the error stream and exits 1.
#include <velkamo/Velkamo.h>

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: corners-csv IMAGE   (Velkamo " << VelkamoVersion() << ")\n";
        return 2;
    }
    try {
        const VelkamoHullResult hull = VelkamoHullOfFile(argv[1]);
        std::cout << "x,y\n";
        for (const VelkamoCorner& corner : hull.corners) {
            std::cout << corner.x << ',' << corner.y << '\n';
        }
    } catch (const VelkamoException& error) {
        std::cerr << "corners-csv: " << error.what() << '\n';
        return 1;
    }
    return std::cout.flush() ? 0 : 1;
}

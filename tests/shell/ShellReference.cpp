// The library's own answer for the command's tests: for each file named,
// one line with VelkamoHullOfFile's point count and corners,
// "POINTS X Y X Y ...", or "error" when the call throws.
//   shell_reference [--white T] [--min-alpha A] [--min-speck N] FILE...
#include <velkamo/Velkamo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    VelkamoOptions options;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-') {
        if (std::strcmp(argv[first], "--white") == 0) {
            options.white = std::atoi(argv[first + 1]);
        } else if (std::strcmp(argv[first], "--min-alpha") == 0) {
            options.minAlpha = std::atoi(argv[first + 1]);
        } else if (std::strcmp(argv[first], "--min-speck") == 0) {
            options.minSpeck = std::atoi(argv[first + 1]);
        } else {
            break;
        }
        first += 2;
    }
    for (int i = first; i < argc; ++i) {
        try {
            const VelkamoHullResult hull = VelkamoHullOfFile(argv[i], options);
            std::printf("%lld", static_cast<long long>(hull.points));
            for (const VelkamoCorner& corner : hull.corners) {
                std::printf(" %d %d", static_cast<int>(corner.x), static_cast<int>(corner.y));
            }
            std::printf("\n");
        } catch (const VelkamoException&) {
            std::printf("error\n");
        }
    }
    return 0;
}

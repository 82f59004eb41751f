// A caller of the library's save that installs no signal handler of its own:
// draws the hull of the image at argv[1] into argv[2] with VelkamoDrawHull,
// printing each stage's name as the stage ends (as the tool prints its
// report lines), then "saved".
#include <velkamo/Velkamo.h>

#include <ctime>
#include <iostream>

namespace {

class StageNames final : public VelkamoProgress {
public:
    void StageDone(const char* stage, std::clock_t) override { std::cout << stage << std::endl; }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: library_save IMAGE OUTPUT.png\n";
        return 2;
    }
    StageNames stages;
    try {
        VelkamoDrawHull(argv[1], argv[2], VelkamoOptions{}, &stages);
    } catch (const VelkamoException& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cout << "saved" << std::endl;
}

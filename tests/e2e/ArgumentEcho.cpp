// A child for the tests of RunProcess: writes each argument it was given, in
// hexadecimal, one line each, so that every byte comes back as it arrived,
// blanks, quotes, backslashes and line ends included.
#include <cstdio>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* c = argv[i]; *c != '\0'; ++c) {
            std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(*c)));
        }
        std::printf("\n");
    }
    return 0;
}

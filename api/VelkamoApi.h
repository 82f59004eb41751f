// VELKAMO_API marks the library's public functions and classes: the shared
// library is built with everything else hidden, so these are the only names
// it exports. Programs that include the header see the same mark, which
// changes nothing for them. Windows builds are static only and need none.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#define VELKAMO_API __attribute__((visibility("default")))
#else
#define VELKAMO_API
#endif

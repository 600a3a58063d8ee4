#include "version_text.h"

#if defined(_WIN32)
#define FLTHOST_BUILD "32-bit x86 Windows build"
#else
#define FLTHOST_BUILD "32-bit x86 Linux build"
#endif

// FLTHOST_VERSION is the project's version, set by the build.
const char *VersionText() {
    return "flthost (bmpfilter) " FLTHOST_VERSION "\n" FLTHOST_BUILD "\n";
}

// bench_conversion_picture KIND WIDTH HEIGHT FILE: writes a 24-bit bitmap for
// the conversion benchmark a row at a time (picture_rows.h), so that a
// 16000 x 16000 picture needs no more memory than a row.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture_rows.h"

int main(int argc, char **argv) {
    if (argc != 5 || (std::strcmp(argv[1], "photograph") != 0 && std::strcmp(argv[1], "smooth") != 0)) {
        std::fprintf(stderr, "usage: bench_conversion_picture photograph|smooth WIDTH HEIGHT FILE\n");
        return 2;
    }
    bool grain = std::strcmp(argv[1], "photograph") == 0;
    return WritePictureFile(argv[4], grain, std::atoi(argv[2]), std::atoi(argv[3]), 0) ? 0 : 1;
}

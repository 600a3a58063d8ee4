// bench_batch_pictures WIDTH HEIGHT COUNT FOLDER: writes COUNT photographs
// (picture_rows.h), each a variant of its own, as FOLDER/picture-00000.bmp
// onwards, for the batch benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "picture_rows.h"

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_batch_pictures WIDTH HEIGHT COUNT FOLDER\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/picture-%05d.bmp", i);
        const std::string path = std::string(argv[4]) + name;
        if (!WritePictureFile(path.c_str(), PictureKind::PHOTOGRAPH, width, height, static_cast<uint32_t>(i + 1))) {
            std::fprintf(stderr, "bench_batch_pictures: %s could not be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// bench_conversion_picture KIND WIDTH HEIGHT FILE: writes a 24-bit bitmap for
// the conversion benchmark a row at a time (picture_rows.h), so that a
// 16000 x 16000 picture needs no more memory than a row.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture_rows.h"

namespace {

struct NamedKind {
    const char *name;
    PictureKind kind;
};

constexpr NamedKind KINDS[] = {
    {"photograph", PictureKind::PHOTOGRAPH},
    {"smooth", PictureKind::SMOOTH},
    {"screen", PictureKind::SCREEN},
};

const NamedKind *KindNamed(const char *name) {
    for (const NamedKind &kind : KINDS)
        if (std::strcmp(name, kind.name) == 0) return &kind;
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    const NamedKind *kind = argc == 5 ? KindNamed(argv[1]) : nullptr;
    if (kind == nullptr) {
        std::fprintf(stderr, "usage: bench_conversion_picture photograph|smooth|screen WIDTH HEIGHT FILE\n");
        return 2;
    }
    return WritePictureFile(argv[4], kind->kind, std::atoi(argv[2]), std::atoi(argv[3]), 0) ? 0 : 1;
}

// Bitmap set-up and palettes of the reference kernel. A palette is a copy of
// the table it was made from, named by a handle of 1 or more.
#include <cstdlib>
#include <cstring>

#include "imgkernel.h"
#include "imgkernel_extras.h"
#include "kernel_lock.h"

namespace {

constexpr uint32_t PALETTE_ENTRY_SIZE = 4;
constexpr int32_t MAX_PALETTE_ENTRIES = 256;

struct Palette {
    uint8_t *entries;
    int32_t count;
};

// Grown on demand; slot i holds the palette with handle i + 1.
Palette *palettes = nullptr;
uint32_t paletteSlots = 0;

// ((width * depth + 31) / 32) * 4, the bit count exact in 64 bits so that
// every length that fits 32 bits comes out right; kept modulo 2^32.
int32_t StoredRowLength(int32_t width, int32_t depth) {
    int64_t bits = int64_t{width} * depth + 31;
    return static_cast<int32_t>(static_cast<uint32_t>((bits / 32) * 4));
}

uint32_t FreeSlot() {
    for (uint32_t i = 0; i < paletteSlots; ++i) {
        if (palettes[i].entries == nullptr) return i;
    }
    uint32_t grown = paletteSlots == 0 ? 16 : paletteSlots * 2;
    Palette *larger = static_cast<Palette *>(std::realloc(palettes, grown * sizeof(Palette)));
    if (larger == nullptr) return UINT32_MAX;
    std::memset(larger + paletteSlots, 0, (grown - paletteSlots) * sizeof(Palette));
    palettes = larger;
    uint32_t slot = paletteSlots;
    paletteSlots = grown;
    return slot;
}

Palette *Find(FltPalette handle) {
    if (handle == 0 || handle > paletteSlots) return nullptr;
    Palette *palette = &palettes[handle - 1];
    return palette->entries != nullptr ? palette : nullptr;
}

}  // namespace

extern "C" {

int32_t FLT_CALL KernelInitBitmap(FltBitmap *bitmap, int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (bitmap == nullptr) return 0;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bytesPerLine = StoredRowLength(width, bitsPerPixel);
    return 1;
}

// Returns 0 when the palette cannot be made.
FltPalette FLT_CALL KernelCreatePalette(const void *table, int32_t count) {
    if (table == nullptr || count < 0 || count > MAX_PALETTE_ENTRIES) return 0;
    uint32_t bytes = static_cast<uint32_t>(count) * PALETTE_ENTRY_SIZE;
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes == 0 ? 1 : bytes));
    if (copy == nullptr) return 0;
    std::memcpy(copy, table, bytes);
    KernelTablesGuard guard;
    uint32_t slot = FreeSlot();
    if (slot == UINT32_MAX) {
        std::free(copy);
        return 0;
    }
    palettes[slot] = Palette{copy, count};
    return slot + 1;
}

const uint8_t *FLT_CALL KernelPaletteEntries(FltPalette handle, int32_t *count) {
    KernelTablesGuard guard;
    Palette *palette = Find(handle);
    if (count != nullptr) *count = palette != nullptr ? palette->count : 0;
    return palette != nullptr ? palette->entries : nullptr;
}

int32_t FLT_CALL KernelDestroyPalette(FltPalette handle) {
    KernelTablesGuard guard;
    Palette *palette = Find(handle);
    if (palette == nullptr) return -1;
    std::free(palette->entries);
    palette->entries = nullptr;
    palette->count = 0;
    return 0;
}

}  // extern "C"

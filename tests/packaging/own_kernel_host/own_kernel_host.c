/* own_kernel_host: a host whose imaging kernel is its own (own_kernel.c),
 * and a check that the module calls that kernel and not the reference one:
 * the module's record for the loading thread comes from it when the module
 * is loaded, and a save and a load of an RLE8 file go through its files,
 * blocks and palettes alone, rows intact and every block given back.
 * Exit status 0 when every check holds; each failed check is printed. */
#include <stdio.h>
#include <string.h>

#include "own_kernel.h"
#if defined(_WIN32)
#include <windows.h>
#endif

enum { WIDTH = 7, HEIGHT = 3, STRIDE = 8 };

static int failures;

static void Check(int holds, const char *what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* ---- saving: row r holds r * 16 + column, except the middle row, a run ---- */
static uint8_t image[HEIGHT][STRIDE];
static FltBitmap rowInfo;
static uint8_t rowBuffer[STRIDE];
static uint8_t colourBlock[8 + 4 * 256];

static int32_t FLT_CALL Prepare(FltBitmap *bitmap, FltBitmap **info, int32_t depth, uint32_t *flags, uint8_t **row,
                                int32_t one, void *data1, void *data2, uint8_t **colours) {
    (void)depth, (void)flags, (void)one, (void)data1, (void)data2;
    rowInfo = *bitmap;
    *info = &rowInfo;
    *row = rowBuffer;
    *colours = colourBlock;
    return 1;
}

static int32_t FLT_CALL GetRow(FltBitmap *bitmap, FltBitmap *info, uint8_t *row, int32_t index, int32_t one,
                               uint32_t flags, void *data1, void *data2, uint8_t *colours) {
    (void)bitmap, (void)info, (void)one, (void)flags, (void)data1, (void)data2, (void)colours;
    memcpy(row, image[index], STRIDE);
    return 1;
}

static int32_t FLT_CALL Release(FltBitmap *bitmap, FltBitmap **info, uint32_t *flags, uint8_t **row,
                                uint8_t **colours) {
    (void)bitmap, (void)info, (void)flags, (void)row, (void)colours;
    return 0;
}

/* ---- loading: each row compared with the saved one as it arrives ---- */
static int32_t FLT_CALL CompareRow(void *context, FltBitmap *bitmap, uint8_t *row, uint32_t flags, int32_t index,
                                   int32_t one, void *rowsSeen) {
    (void)context, (void)bitmap, (void)flags, (void)one;
    Check(index >= 0 && index < HEIGHT && memcmp(row, image[index], WIDTH) == 0, "a loaded row equals the saved row");
    ++*(int *)rowsSeen;
    return FLT_OK;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
#if defined(_WIN32) /* this kernel is the imgkernel.dll that bmpfilter.dll brought in */
    OwnKernelCountsEntry countsNow =
        (OwnKernelCountsEntry)(void (*)(void))GetProcAddress(GetModuleHandleA("imgkernel.dll"), "OwnKernelCountsNow");
    if (countsNow == NULL) {
        printf("FAILED: the imgkernel.dll in use is not this kernel\n");
        return 1;
    }
#else
    OwnKernelCountsEntry countsNow = OwnKernelCountsNow;
#endif
    const OwnKernelCounts *counts = countsNow();
    const int blocksAtLoad = counts->blocks, liveAtLoad = counts->liveBlocks;
    Check(blocksAtLoad >= 1 && liveAtLoad >= 1,
          "the module took its thread record from this kernel when it was loaded");

    for (int r = 0; r < HEIGHT; ++r)
        for (int c = 0; c < WIDTH; ++c) image[r][c] = (uint8_t)(r == 1 ? 9 : r * 16 + c);
    FltBitmap bitmap = {0};
    bitmap.width = WIDTH;
    bitmap.height = HEIGHT;
    bitmap.bitsPerPixel = 8;
    bitmap.bytesPerLine = STRIDE;
    bitmap.rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    static FltSaveRequest saveRequest;
    saveRequest.fileName = argv[1];
    saveRequest.bitmap = &bitmap;
    saveRequest.bitsPerPixel = 8;
    saveRequest.format = FLT_FMT_BMP_RLE;
    saveRequest.prepare = Prepare;
    saveRequest.getRow = GetRow;
    saveRequest.release = Release;
    Check(fltSave(&saveRequest) == FLT_OK, "fltSave of an RLE8 file succeeds");
    Check(counts->opens == 1 && counts->closes == 1 && counts->writes > 0,
          "the save wrote through this kernel's file services");

    int rowsSeen = 0;
    FltBitmap loaded = {0};
    loaded.bitsPerPixel = 8;
    static FltLoadRequest loadRequest;
    loadRequest.fileName = argv[1];
    loadRequest.bitmap = &loaded;
    loadRequest.rowCallback = CompareRow;
    loadRequest.callbackData = &rowsSeen;
    loadRequest.readBufferSize = 4096;
    Check(fltLoad(&loadRequest) == FLT_OK, "fltLoad of the saved file succeeds");
    Check(rowsSeen == HEIGHT, "every row arrived");
    Check(counts->opens == 2 && counts->closes == 2 && counts->reads > 0,
          "the load read through this kernel's file services");
    Check(counts->initialisedBitmaps == 1 && loaded.width == WIDTH && loaded.bytesPerLine == STRIDE,
          "this kernel's KernelInitBitmap set the record up");
    Check(counts->palettes == 1 && counts->paletteEntries == 256 && loaded.palette == 1,
          "the palette came from this kernel");
    Check(counts->blocks > blocksAtLoad && counts->liveBlocks == liveAtLoad,
          "the load's blocks came from this kernel and went back to it");
    if (failures == 0) printf("ok: the module used this kernel alone\n");
    return failures ? 1 : 0;
}

/* minimal_host: identifies a bitmap file with fltInfo, then loads it with
 * fltLoad through the reference imaging kernel, counting the rows.
 *
 *   Linux:   find_package(bmpfilter): see CMakeLists.txt beside this file.
 *   Windows: i686-w64-mingw32-gcc main.c -I<prefix>/include/bmpfilter
 *                -L<prefix>/lib -lbmpfilter -limgkernel -o minimal_host.exe
 *            and run it with bmpfilter.dll and imgkernel.dll beside it.
 *            lib/libbmpfilter.dll.a binds the entry points by export number.
 *            With -DMINIMAL_HOST_LOAD_AT_RUN_TIME, and without -lbmpfilter,
 *            it loads bmpfilter.dll itself, as the toolkit does. */
#include <stdio.h>

#include "bmpfilter.h"
#include "imgkernel.h"
#if defined(_WIN32)
#include <windows.h>
#endif

typedef int32_t(FLT_CALL *InfoEntry)(FltInfoQuery *query);
typedef int32_t(FLT_CALL *LoadEntry)(const FltLoadRequest *request);

static int32_t FLT_CALL CountRow(void *context, FltBitmap *bitmap, uint8_t *row, uint32_t flags, int32_t index,
                                 int32_t one, void *rows) {
    (void)context, (void)bitmap, (void)row, (void)flags, (void)index, (void)one;
    ++*(int *)rows;
    return FLT_OK; /* 1: the next row, please */
}

int main(int argc, char **argv) {
#if defined(_WIN32) && defined(MINIMAL_HOST_LOAD_AT_RUN_TIME)
    HMODULE module = LoadLibraryA("bmpfilter.dll");
    InfoEntry identify = module ? (InfoEntry)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(FLT_EXPORT_INFO))
                                : NULL;
    LoadEntry load = module ? (LoadEntry)(void (*)(void))GetProcAddress(module, MAKEINTRESOURCEA(FLT_EXPORT_LOAD))
                            : NULL;
    if (identify == NULL || load == NULL) return 3;
#else /* linked: by name on Linux, by export number on Windows */
    InfoEntry identify = fltInfo;
    LoadEntry load = fltLoad;
#endif
    if (argc != 2) return 2;

    /* fltInfo reads a handle the host opened for reading, in binary mode. */
    FltFileInfo info = {0};
    FltInfoQuery query = {{0}, KernelOpenFile(argv[1], KERNEL_OPEN_READ, KERNEL_MODE_READ), &info};
    int32_t known = query.fileHandle >= 0 ? identify(&query) : FLT_NOT_RECOGNISED;
    if (query.fileHandle >= 0) KernelCloseFile(query.fileHandle);
    printf("fltInfo %d: format %d, %d x %d, %d bits per pixel\n", known, info.format, info.width, info.height,
           info.bitsPerPixel);

    int rows = 0;
    FltBitmap bitmap = {0};        /* flags 0: the module has the kernel set the record up */
    bitmap.bitsPerPixel = 24;      /* any of 1, 4, 8, 16, 24, 32; rows arrive at the file's depth */
    bitmap.colorOrder = -1;        /* neither 0 nor 1: the module states the file's colour order */
    static FltLoadRequest request; /* 1108 bytes, all 0 */
    request.fileName = argv[1];
    request.bitmap = &bitmap;
    request.rowCallback = CountRow;
    request.callbackData = &rows;
    request.readBufferSize = 65536;
    int32_t status = load(&request);
    printf("fltLoad %d: %d rows of %d bytes, %d colours\n", status, rows, bitmap.bytesPerLine, bitmap.colorCount);
    return known == FLT_OK && status == FLT_OK ? 0 : 1;
}

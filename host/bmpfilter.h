/*
 * bmpfilter.h - the interface between a host imaging toolkit and the bitmap
 * file-format filter module (bmpfilter.dll / libbmpfilter.so).
 *
 * The host calls three entry points, each with one pointer to a request
 * record it owns:
 *   fltInfo  identifies a file the host has opened and fills a FltFileInfo;
 *   fltLoad  opens a file by name, sets up the host's FltBitmap and hands the
 *            rows, bottom row first, to the host's FltRowCallback;
 *   fltSave  asks the host for a row description, a colour block and the
 *            rows, and writes a bitmap file.
 * Every record has a fixed little-endian layout with 32-bit pointers; the
 * layouts are checked at compile time below. The module is a 32-bit library:
 * this header refuses to compile for any other pointer size.
 *
 * The module reaches files and memory only through the ten imaging-kernel
 * services declared in imgkernel.h.
 */
#ifndef BMPFILTER_H
#define BMPFILTER_H

#include <stddef.h>
#include <stdint.h>

/* One calling convention for every entry point, kernel service and host
 * callback: __stdcall on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32)
#define FLT_CALL __stdcall
#else
#define FLT_CALL
#endif

#if defined(BMPFILTER_BUILDING_MODULE)
#if defined(_WIN32)
#define FLT_MODULE_API __declspec(dllexport)
#else
#define FLT_MODULE_API __attribute__((visibility("default")))
#endif
#else
#define FLT_MODULE_API
#endif

#if defined(__cplusplus)
#define FLT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define FLT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

FLT_STATIC_ASSERT(sizeof(void *) == 4, "the host records hold 32-bit pointers: build for a 32-bit target");

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- Status codes: one number space with the host callbacks' results. ---- */
#define FLT_OK 1                     /* success; fltInfo: the file is recognised */
#define FLT_NOT_RECOGNISED 0         /* fltInfo only: not a file this module reads */
#define FLT_ERR_NO_MEMORY (-1)       /* fltLoad: an allocation failed */
#define FLT_ERR_SEEK (-4)            /* fltLoad: a seek did not land where required */
#define FLT_ERR_WRITE (-5)           /* fltSave: a write fell short */
#define FLT_ERR_TABLE_READ (-7)      /* fltLoad: colour table or bit masks short */
#define FLT_ERR_FORMAT (-9)          /* fltLoad: not a bitmap layout the module reads */
#define FLT_ERR_OPEN (-10)           /* fltLoad: the file could not be opened */
#define FLT_ERR_CREATE (-14)         /* fltSave: the file could not be created */
#define FLT_ERR_BITS_PER_PIXEL (-27) /* depth (or depth with format) not supported */

/* ---- Format codes. ---- */
#define FLT_FMT_BMP 6       /* Windows bitmap, 40-byte info header */
#define FLT_FMT_OS2_BMP 14  /* OS/2 1.x bitmap, 12-byte core header */
#define FLT_FMT_OS2_BMP2 74 /* OS/2 2.x bitmap, 16- to 64-byte header */
#define FLT_FMT_BMP_RLE 84  /* Windows bitmap, RLE8 or RLE4 (saving only) */

/* ---- Row origin: row 0 is the bottom row, column 0 the left column. ---- */
#define FLT_ORIGIN_BOTTOM_LEFT 2

/* ---- FltBitmap.flags ---- */
#define FLT_BITMAP_INITIALISED 0x1u /* set up by the host: KernelInitBitmap is skipped */

/* ---- Row flags passed to FltRowCallback. ---- */
#define FLT_ROW_BASE 3u  /* present in every call */
#define FLT_ROW_FIRST 4u /* row index 0 */
#define FLT_ROW_LAST 8u  /* row index height - 1 */

/* ---- FltSaveRequest.flags ---- */
#define FLT_SAVE_DEEP 0x1000u /* set by fltSave for depths above 8 */

typedef uint32_t FltPalette; /* palette handle from KernelCreatePalette */

/* The host's record for one image. Bytes not named here belong to the
 * imaging kernel; the module reads and writes only the named fields. */
typedef struct FltBitmap {
    uint8_t kernelPrivate0[8];
    int32_t width;        /* 8: pixels */
    int32_t height;       /* 12: rows */
    int32_t bitsPerPixel; /* 16 */
    int32_t bytesPerLine; /* 20: stored row length */
    uint8_t kernelPrivate24[8];
    uint32_t flags;     /* 32: FLT_BITMAP_INITIALISED */
    int32_t colorCount; /* 36: 2, 16 or 256 for palette depths, else 0 */
    FltPalette palette; /* 40: set for palette depths */
    int32_t rowOrigin;  /* 44: FLT_ORIGIN_BOTTOM_LEFT after a load */
    int32_t colorOrder; /* 48: 1 for direct colour in file byte order, 0 for palettes */
    uint8_t kernelPrivate52[20];
    int32_t xResolution; /* 72: dots per inch */
    int32_t yResolution; /* 76: dots per inch */
} FltBitmap;

/* Called once per row, in file order (row 0 is the bottom row). `row` is the
 * module's buffer, valid only during the call. Return 1 for the next row;
 * any other value stops the load and becomes fltLoad's result. */
typedef int32_t(FLT_CALL *FltRowCallback)(void *context, FltBitmap *bitmap, uint8_t *row, uint32_t rowFlags,
                                          int32_t rowIndex, int32_t one, void *data);

typedef struct FltLoadRequest {
    const char *fileName;       /* 0 */
    FltBitmap *bitmap;          /* 4 */
    FltRowCallback rowCallback; /* 8 */
    void *callbackData;         /* 12: last argument of rowCallback */
    uint8_t hostPrivate16[1080];
    uint32_t readBufferSize; /* 1096: bytes first asked for the read buffer; 0: none */
    uint8_t hostPrivate1100[4];
    void *callbackContext; /* 1104: first argument of rowCallback */
} FltLoadRequest;

typedef struct FltFileInfo {
    int32_t format; /* 0: FLT_FMT_BMP, FLT_FMT_OS2_BMP or FLT_FMT_OS2_BMP2 */
    uint8_t hostPrivate4[16];
    int32_t width;        /* 20 */
    int32_t height;       /* 24: as the info header gives it */
    int32_t bitsPerPixel; /* 28 */
    uint8_t hostPrivate32[4];
    int32_t uncompressedSize; /* 36: bytes of the pixel data stored uncompressed */
    char compressionText[20]; /* 40: "Run Length" for RLE files, else untouched */
    int32_t rowOrigin;        /* 60: FLT_ORIGIN_BOTTOM_LEFT */
    int32_t colorOrder;       /* 64: 1 above 8 bits per pixel, else 0 */
    uint8_t hostPrivate68[4];
    int32_t xResolution; /* 72: dots per inch */
    int32_t yResolution; /* 76: dots per inch */
} FltFileInfo;

typedef struct FltInfoQuery {
    uint8_t hostPrivate0[4];
    int32_t fileHandle;    /* 4: an open handle of the imaging kernel */
    FltFileInfo *fileInfo; /* 8: filled by fltInfo */
} FltInfoQuery;

/* Saving. FltSavePrepare stores the row description, the row buffer and the
 * colour block (entries from its byte 8, 4 bytes each: blue, green, red,
 * reserved); a result of 1 or more means prepared. */
typedef int32_t(FLT_CALL *FltSavePrepare)(FltBitmap *bitmap, FltBitmap **rowInfo, int32_t bitsPerPixel, uint32_t *flags,
                                          uint8_t **rowBuffer, int32_t one, void *hostData1, void *hostData2,
                                          uint8_t **colourBlock);
/* Puts row `rowIndex` into rowBuffer; 1 means the row is there. */
typedef int32_t(FLT_CALL *FltSaveGetRow)(FltBitmap *bitmap, FltBitmap *rowInfo, uint8_t *rowBuffer, int32_t rowIndex,
                                         int32_t one, uint32_t flags, void *hostData1, void *hostData2,
                                         uint8_t *colourBlock);
/* Called exactly once on every way out after FltSavePrepare; result unused. */
typedef int32_t(FLT_CALL *FltSaveRelease)(FltBitmap *bitmap, FltBitmap **rowInfo, uint32_t *flags, uint8_t **rowBuffer,
                                          uint8_t **colourBlock);

typedef struct FltSaveRequest {
    const char *fileName; /* 0 */
    FltBitmap *bitmap;    /* 4: height and rowOrigin give the rows asked for */
    int32_t bitsPerPixel; /* 8: depth to write */
    int32_t format;       /* 12: FLT_FMT_*; any other value writes the OS/2 2.x layout */
    uint32_t flags;       /* 16: fltSave sets FLT_SAVE_DEEP above 8 bits per pixel */
    void *hostData1;      /* 20 */
    void *hostData2;      /* 24 */
    uint8_t hostPrivate28[1080];
    FltSavePrepare prepare; /* 1108 */
    FltSaveRelease release; /* 1112 */
    FltSaveGetRow getRow;   /* 1116 */
} FltSaveRequest;

/* Export numbers of bmpfilter.dll: a Windows host finds each entry point with
 * GetProcAddress(module, MAKEINTRESOURCEA(FLT_EXPORT_...)). */
#define FLT_EXPORT_DLLMAIN 1
#define FLT_EXPORT_INFO 100
#define FLT_EXPORT_LOAD 101
#define FLT_EXPORT_SAVE 102

/* Entry points. */
FLT_MODULE_API int32_t FLT_CALL fltInfo(FltInfoQuery *query);
FLT_MODULE_API int32_t FLT_CALL fltLoad(const FltLoadRequest *request);
FLT_MODULE_API int32_t FLT_CALL fltSave(FltSaveRequest *request);

#if defined(__cplusplus)
}
#endif

/* ---- The fixed layouts, enforced on every build that includes this. ---- */
FLT_STATIC_ASSERT(offsetof(FltBitmap, width) == 8, "FltBitmap.width");
FLT_STATIC_ASSERT(offsetof(FltBitmap, height) == 12, "FltBitmap.height");
FLT_STATIC_ASSERT(offsetof(FltBitmap, bitsPerPixel) == 16, "FltBitmap.bitsPerPixel");
FLT_STATIC_ASSERT(offsetof(FltBitmap, bytesPerLine) == 20, "FltBitmap.bytesPerLine");
FLT_STATIC_ASSERT(offsetof(FltBitmap, flags) == 32, "FltBitmap.flags");
FLT_STATIC_ASSERT(offsetof(FltBitmap, colorCount) == 36, "FltBitmap.colorCount");
FLT_STATIC_ASSERT(offsetof(FltBitmap, palette) == 40, "FltBitmap.palette");
FLT_STATIC_ASSERT(offsetof(FltBitmap, rowOrigin) == 44, "FltBitmap.rowOrigin");
FLT_STATIC_ASSERT(offsetof(FltBitmap, colorOrder) == 48, "FltBitmap.colorOrder");
FLT_STATIC_ASSERT(offsetof(FltBitmap, xResolution) == 72, "FltBitmap.xResolution");
FLT_STATIC_ASSERT(offsetof(FltBitmap, yResolution) == 76, "FltBitmap.yResolution");
FLT_STATIC_ASSERT(sizeof(FltBitmap) == 80, "FltBitmap size");

FLT_STATIC_ASSERT(offsetof(FltLoadRequest, fileName) == 0, "FltLoadRequest.fileName");
FLT_STATIC_ASSERT(offsetof(FltLoadRequest, bitmap) == 4, "FltLoadRequest.bitmap");
FLT_STATIC_ASSERT(offsetof(FltLoadRequest, rowCallback) == 8, "FltLoadRequest.rowCallback");
FLT_STATIC_ASSERT(offsetof(FltLoadRequest, callbackData) == 12, "FltLoadRequest.callbackData");
FLT_STATIC_ASSERT(offsetof(FltLoadRequest, readBufferSize) == 1096, "FltLoadRequest.readBufferSize");
FLT_STATIC_ASSERT(offsetof(FltLoadRequest, callbackContext) == 1104, "FltLoadRequest.callbackContext");
FLT_STATIC_ASSERT(sizeof(FltLoadRequest) == 1108, "FltLoadRequest size");

FLT_STATIC_ASSERT(offsetof(FltFileInfo, format) == 0, "FltFileInfo.format");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, width) == 20, "FltFileInfo.width");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, height) == 24, "FltFileInfo.height");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, bitsPerPixel) == 28, "FltFileInfo.bitsPerPixel");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, uncompressedSize) == 36, "FltFileInfo.uncompressedSize");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, compressionText) == 40, "FltFileInfo.compressionText");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, rowOrigin) == 60, "FltFileInfo.rowOrigin");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, colorOrder) == 64, "FltFileInfo.colorOrder");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, xResolution) == 72, "FltFileInfo.xResolution");
FLT_STATIC_ASSERT(offsetof(FltFileInfo, yResolution) == 76, "FltFileInfo.yResolution");
FLT_STATIC_ASSERT(sizeof(FltFileInfo) == 80, "FltFileInfo size");

FLT_STATIC_ASSERT(offsetof(FltInfoQuery, fileHandle) == 4, "FltInfoQuery.fileHandle");
FLT_STATIC_ASSERT(offsetof(FltInfoQuery, fileInfo) == 8, "FltInfoQuery.fileInfo");
FLT_STATIC_ASSERT(sizeof(FltInfoQuery) == 12, "FltInfoQuery size");

FLT_STATIC_ASSERT(offsetof(FltSaveRequest, fileName) == 0, "FltSaveRequest.fileName");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, bitmap) == 4, "FltSaveRequest.bitmap");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, bitsPerPixel) == 8, "FltSaveRequest.bitsPerPixel");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, format) == 12, "FltSaveRequest.format");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, flags) == 16, "FltSaveRequest.flags");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, hostData1) == 20, "FltSaveRequest.hostData1");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, hostData2) == 24, "FltSaveRequest.hostData2");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, prepare) == 1108, "FltSaveRequest.prepare");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, release) == 1112, "FltSaveRequest.release");
FLT_STATIC_ASSERT(offsetof(FltSaveRequest, getRow) == 1116, "FltSaveRequest.getRow");
FLT_STATIC_ASSERT(sizeof(FltSaveRequest) == 1120, "FltSaveRequest size");

#endif /* BMPFILTER_H */

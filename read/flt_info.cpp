// fltInfo: identifies a bitmap file the host has opened and describes it.
// One seek and one 64-byte read per call; nothing is allocated, the file is
// neither opened nor closed, and the per-thread decoder state is not touched.
#include <cstring>

#include "bmp/file_layout.h"
#include "bmp/format_rules.h"
#include "bmp/row_geometry.h"
#include "bmpfilter.h"
#include "imgkernel.h"

namespace {

constexpr uint32_t QUERY_READ_SIZE = 64;
constexpr char RUN_LENGTH_TEXT[] = "Run Length";
static_assert(sizeof(RUN_LENGTH_TEXT) == 11, "the text and its NUL");

// Where the info header begins in the first bytes of the file, or 0 when
// the signatures are not those of a bitmap file.
uint32_t InfoHeaderOffset(ByteSpan start) {
    uint32_t bitmapStart = 0;
    if (!BitmapStart(ReadU16(start, 0), &bitmapStart)) return 0;
    if (ReadU16(start, bitmapStart + BF_TYPE) != BMP_SIGNATURE) return 0;
    return bitmapStart + BMP_FILE_HEADER_SIZE;
}

}  // namespace

extern "C" FLT_MODULE_API int32_t FLT_CALL fltInfo(FltInfoQuery *query) {
    uint8_t start[QUERY_READ_SIZE] = {};
    KernelSeekFile(query->fileHandle, 0, KERNEL_SEEK_SET);
    if (KernelReadFile(query->fileHandle, start, QUERY_READ_SIZE) <= 0) return FLT_NOT_RECOGNISED;

    uint32_t headerOffset = InfoHeaderOffset(SpanOf(start));
    if (headerOffset == 0) return FLT_NOT_RECOGNISED;
    ByteSpan header{start + headerOffset, QUERY_READ_SIZE - headerOffset};
    BmpImageHeader image = ReadImageHeader(header);
    if (!InfoWritesDimensions(image.length)) return FLT_NOT_RECOGNISED;

    FltFileInfo *info = query->fileInfo;
    info->format = FormatOfVariant(image.variant);
    info->width = image.width;
    info->height = image.height;
    if (!IsInfoHeaderLength(image.length)) return FLT_NOT_RECOGNISED;
    info->bitsPerPixel = static_cast<int32_t>(image.depth);
    CopyStatedResolutions(image, &info->xResolution, &info->yResolution);

    if (!InfoRecognisesDepth(image.depth, info->format)) return FLT_NOT_RECOGNISED;
    info->rowOrigin = FLT_ORIGIN_BOTTOM_LEFT;
    info->colorOrder = ColourOrderOfDepth(image.depth);
    info->uncompressedSize = BmpUncompressedSize(image.width, image.depth, image.height);
    if (InfoNamesRunLength(image.compression))
        std::memcpy(info->compressionText, RUN_LENGTH_TEXT, sizeof(RUN_LENGTH_TEXT));
    return FLT_OK;
}

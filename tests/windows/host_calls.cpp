/*
 * Plays the host for the module's query, load and save entry points and records what the module
 * did. Each call fills the host's records with known values, runs the entry point and returns the
 * status with the evidence gathered. Loaded rows arrive through KeepRow, while a save pulls its
 * rows through Prepare, GetRow and Release, which share one SaveSession on the caller's stack. The
 * callbacks are therefore valid only while the entry point is running.
 */
#include "host_calls.h"

#include <cstring>

#include "bmp_builder.h"
#include "imgkernel.h"
#include "imgkernel_extras.h"

QueryResult QueryThroughModule(const FilterModule &module, const std::string &path) {
    QueryResult result{};
    std::memset(&result.info, 0, sizeof(result.info));
    // These values go in before the call, so a test can tell a field the module left alone from
    // one it wrote.
    std::memcpy(result.info.compressionText, HOST_COMPRESSION_TEXT, sizeof(HOST_COMPRESSION_TEXT));
    result.info.xResolution = HOST_RESOLUTION;
    result.info.yResolution = HOST_RESOLUTION;
    int32_t handle = KernelOpenFile(path.c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READ);
    if (handle < 0) {
        result.status = HOST_OPEN_FAILED;
        return result;
    }
    FltInfoQuery query{};
    query.fileHandle = handle;
    query.fileInfo = &result.info;
    result.status = module.info(&query);
    uint8_t first = 0;
    // Seeking back to the start and reading one byte shows that the handle still works. The file
    // must hold at least one byte for this to be true, so the flag says nothing about an empty
    // file.
    result.handleStillOpen = KernelSeekFile(handle, 0, KERNEL_SEEK_SET) == 0 && KernelReadFile(handle, &first, 1) == 1;
    KernelCloseFile(handle);
    return result;
}

namespace {

int32_t FLT_CALL KeepRow(void *, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t, int32_t, void *data) {
    Rows *rows = static_cast<Rows *>(data);
    // The row is copied because the pointer is the module's own buffer. The length comes from the
    // host's record, so the module must have set bytesPerLine before it delivers the first row.
    rows->emplace_back(row, row + bitmap->bytesPerLine);
    return FLT_OK;
}

}  // namespace

LoadResult LoadThroughModule(const FilterModule &module, const std::string &path) {
    LoadResult result{};
    result.bitmap.bitsPerPixel = 8;
    result.bitmap.colorOrder = HOST_COLOR_ORDER;
    result.bitmap.xResolution = HOST_RESOLUTION;
    result.bitmap.yResolution = HOST_RESOLUTION;

    FltLoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &result.bitmap;
    request.rowCallback = KeepRow;
    request.callbackData = &result.rows;
    request.readBufferSize = 4096;
    result.status = module.load(&request);

    // This runs whatever the status is, so a palette made by a load that then failed is released
    // as well. The entries are copied out before the palette is destroyed.
    if (result.bitmap.palette != 0) {
        int32_t count = 0;
        const uint8_t *entries = KernelPaletteEntries(result.bitmap.palette, &count);
        if (entries != nullptr) result.palette.assign(entries, entries + 4 * count);
        KernelDestroyPalette(result.bitmap.palette);
    }
    return result;
}

HostImage MakeHostImage(int32_t width, int32_t height, int32_t depth, uint32_t seed) {
    HostImage image{width, height, depth, FLT_ORIGIN_BOTTOM_LEFT, 72, 96, {}, {}};
    image.rows = PatternRows(width, height, static_cast<uint32_t>(depth), seed);
    if (depth <= 8) {
        for (uint32_t i = 0; i < (1u << depth); ++i) {
            // The cast keeps the low 8 bits, so entry 100 with seed 5 gives 305 - 256 = 49.
            image.colours.push_back(static_cast<uint8_t>(i * 3 + seed));
            image.colours.push_back(static_cast<uint8_t>(255 - i));
            image.colours.push_back(static_cast<uint8_t>(i ^ 0x5A));
            image.colours.push_back(0);
        }
    }
    return image;
}

Rows BottomRowFirst(const HostImage &image) {
    if (image.rowOrigin == FLT_ORIGIN_BOTTOM_LEFT) return image.rows;
    return Rows(image.rows.rbegin(), image.rows.rend());
}

namespace {

constexpr uint32_t COLOUR_BLOCK_HEADER = 8;

// What the callbacks of one save share. The image and result pointers are borrowed from
// SaveThroughModule, and the two vectors must not be resized once Prepare has handed out their
// addresses.
struct SaveSession {
    const HostImage *image;
    FltBitmap rowInfo;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> colourBlock;
    int32_t openFilesBefore;
    SaveResult *result;
};

// FltSaveRelease receives no host value: the save in progress on this
// thread is found here.
thread_local SaveSession *currentSave = nullptr;

int32_t FLT_CALL Prepare(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *flags, uint8_t **rowBuffer, int32_t,
                         void *hostData1, void *, uint8_t **colourBlock) {
    SaveSession *session = static_cast<SaveSession *>(hostData1);
    ++session->result->prepareCalls;
    session->result->flagsSeenByPrepare = *flags;
    *rowInfo = &session->rowInfo;
    *rowBuffer = session->rowBuffer.data();
    *colourBlock = session->colourBlock.data();
    return 1;
}

int32_t FLT_CALL GetRow(FltBitmap *, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t,
                        void *hostData1, void *, uint8_t *) {
    SaveSession *session = static_cast<SaveSession *>(hostData1);
    // The index is noted before the range check, so rowsAsked also shows requests outside the
    // image.
    session->result->rowsAsked.push_back(rowIndex);
    if (rowIndex < 0 || rowIndex >= static_cast<int32_t>(session->image->rows.size())) return HOST_NO_SUCH_ROW;
    const std::vector<uint8_t> &row = session->image->rows[static_cast<size_t>(rowIndex)];
    // The copy is as long as the image's row, so that row must not exceed the bytesPerLine the
    // buffer was sized from.
    std::memcpy(rowBuffer, row.data(), row.size());
    return 1;
}

int32_t FLT_CALL Release(FltBitmap *, FltBitmap **, uint32_t *, uint8_t **, uint8_t **) {
    SaveSession *session = currentSave;
    ++session->result->releaseCalls;
    // The count is compared with the one taken before the save, so files the test itself holds
    // open do not matter.
    session->result->releasedAfterClose = KernelOpenFileCount() == session->openFilesBefore;
    return 1;
}

}  // namespace

SaveResult SaveThroughModule(const FilterModule &module, const std::string &path, const HostImage &image,
                             int32_t format) {
    SaveResult result{};
    FltBitmap bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.depth;
    bitmap.rowOrigin = image.rowOrigin;

    SaveSession session{&image, bitmap, {}, {}, KernelOpenFileCount(), &result};
    // Stride and resolution are set on rowInfo alone. The bitmap in the request keeps them at 0,
    // so the module gets them from the record that Prepare hands over.
    session.rowInfo.bytesPerLine =
        static_cast<int32_t>(StoredRowBytes(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.depth)));
    session.rowInfo.xResolution = image.xResolution;
    session.rowInfo.yResolution = image.yResolution;
    session.rowBuffer.assign(static_cast<size_t>(session.rowInfo.bytesPerLine), 0);
    // The block starts with 8 filler bytes and the colours follow at offset 8. The 0xEE filler
    // makes it visible in the written palette if entries were taken from the start of the block.
    session.colourBlock.assign(COLOUR_BLOCK_HEADER, 0xEE);
    session.colourBlock.insert(session.colourBlock.end(), image.colours.begin(), image.colours.end());

    FltSaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = image.depth;
    request.format = format;
    request.hostData1 = &session;
    request.prepare = Prepare;
    request.release = Release;
    request.getRow = GetRow;
    // Release has no other way to reach the session, so this is set before the call and cleared
    // after it. Being thread-local, it lets saves on different threads run side by side, but one
    // thread can have just one save in progress.
    currentSave = &session;
    result.status = module.save(&request);
    currentSave = nullptr;
    return result;
}

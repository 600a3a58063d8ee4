// fltSave, then fltLoad of the saved file, must give back the host's image:
// every pixel of every row, the colours and the resolutions, as far as the
// format keeps them. A save that fails must say so; a kernel write that
// fails (or the final close) must fail the save. Input layout:
//
//   0      depth, one of 1 4 8 16 24 32 (byte modulo 6)
//   1      format, one of 6 84 14 74 99 (byte modulo 5)
//   2      bit 0: rowOrigin FLT_ORIGIN_BOTTOM_LEFT, else 0 (top row first)
//   3..4   width, modulo 1024
//   5      height, modulo 24
//   6..7   horizontal resolution, dots per inch
//   8..9   vertical resolution, dots per inch
//   10     readBufferSize of the load, one of LOAD_BUFFER_SIZES
//   11     0: no fault; n: write call n - 1 of the save fails
//   12     how: the write fails, the write falls short, or the final close fails
//   13..   bytes from which rows and colours are taken, repeated as needed
#include <memory>

#include "bmpfilter.h"
#include "fuzz_support.h"
#include "test_kernel.h"

namespace {

using testkernel::Service;

const char FILE_NAME[] = "round_trip.bmp";
constexpr int32_t DEPTHS[] = {1, 4, 8, 16, 24, 32};
constexpr int32_t FORMATS[] = {FLT_FMT_BMP, FLT_FMT_BMP_RLE, FLT_FMT_OS2_BMP, FLT_FMT_OS2_BMP2, 99};
constexpr uint32_t LOAD_BUFFER_SIZES[] = {4096, 3, 0, 64};
constexpr uint32_t COLOUR_BLOCK_HEADER = 8;
constexpr int32_t UNTOUCHED = -7;  // resolution the loading host starts with

enum class SaveFault : uint8_t { FailWrite, ShortWrite, FailClose };
constexpr SaveFault SAVE_FAULTS[] = {SaveFault::FailWrite, SaveFault::ShortWrite, SaveFault::FailClose};

struct Image {
    int32_t depth;
    int32_t format;
    int32_t rowOrigin;
    int32_t width;
    int32_t height;
    int32_t xDpi;
    int32_t yDpi;
    int32_t stride;
    std::vector<std::vector<uint8_t>> rows;  // by the host's row index
    std::vector<uint8_t> colourBlock;        // entries from byte 8
};

uint32_t Stride(int32_t width, int32_t depth) {
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(depth) + 31) / 32 * 4;
}

uint32_t ColourCount(int32_t depth) {
    return depth <= 8 ? 1u << depth : 0u;
}

Image MakeImage(OptionBytes *options) {
    Image image{};
    image.depth = options->Pick(DEPTHS);
    image.format = options->Pick(FORMATS);
    image.rowOrigin = (options->U8() & 1) != 0 ? FLT_ORIGIN_BOTTOM_LEFT : 0;
    image.width = static_cast<int32_t>(options->U16() % 1024);
    image.height = static_cast<int32_t>(options->U8() % 24);
    image.xDpi = static_cast<int32_t>(options->U16());
    image.yDpi = static_cast<int32_t>(options->U16());
    image.stride = static_cast<int32_t>(Stride(image.width, image.depth));
    return image;
}

void FillImage(Image *image, const std::vector<uint8_t> &source) {
    auto byte = [&source](size_t i) { return source.empty() ? uint8_t{0} : source[i % source.size()]; };
    const size_t stride = static_cast<size_t>(image->stride);
    for (int32_t r = 0; r < image->height; ++r) {
        std::vector<uint8_t> row(stride);
        for (size_t i = 0; i < stride; ++i) row[i] = byte(static_cast<size_t>(r) * stride + i);
        image->rows.push_back(row);
    }
    image->colourBlock.resize(COLOUR_BLOCK_HEADER + 4 * ColourCount(image->depth));
    for (size_t i = 0; i < image->colourBlock.size(); ++i) image->colourBlock[i] = byte(7 * i + 3);
}

// The host side of one save; FltSaveRelease gets no host value, so the
// callbacks reach it through this pointer.
// Its records and row buffer are heap blocks of exactly their size, so that
// a read or write past their end is caught.
struct SaveHost {
    const Image *image;
    std::unique_ptr<FltBitmap> bitmap = std::make_unique<FltBitmap>();
    std::unique_ptr<FltBitmap> rowInfo = std::make_unique<FltBitmap>();
    std::unique_ptr<uint8_t[]> rowBuffer;
    int32_t prepares = 0;
    int32_t releases = 0;
    int32_t rowsAsked = 0;
};
SaveHost *host = nullptr;

int32_t FLT_CALL Prepare(FltBitmap *, FltBitmap **rowInfo, int32_t, uint32_t *, uint8_t **rowBuffer, int32_t, void *,
                         void *, uint8_t **colourBlock) {
    ++host->prepares;
    *rowInfo = host->rowInfo.get();
    *rowBuffer = host->rowBuffer.get();
    *colourBlock = const_cast<uint8_t *>(host->image->colourBlock.data());
    return 1;
}

int32_t FLT_CALL GetRow(FltBitmap *, FltBitmap *, uint8_t *rowBuffer, int32_t rowIndex, int32_t, uint32_t, void *,
                        void *, uint8_t *) {
    const Image &image = *host->image;
    int32_t expected = image.rowOrigin == FLT_ORIGIN_BOTTOM_LEFT ? host->rowsAsked : image.height - 1 - host->rowsAsked;
    Require(rowIndex == expected, "rows asked for out of order");
    ++host->rowsAsked;
    std::copy(image.rows[static_cast<size_t>(rowIndex)].begin(), image.rows[static_cast<size_t>(rowIndex)].end(),
              rowBuffer);
    return 1;
}

int32_t FLT_CALL Release(FltBitmap *, FltBitmap **, uint32_t *, uint8_t **, uint8_t **) {
    ++host->releases;
    return 1;
}

// The call log tells afterwards whether the planned fault was met.
void PlanSaveFault(uint32_t nthWrite, SaveFault fault) {
    testkernel::SetLogging(true);
    if (fault == SaveFault::FailClose) {
        testkernel::FailService(Service::Close, 0, testkernel::Fault::Fail);
    } else {
        testkernel::FailService(Service::Write, nthWrite,
                                fault == SaveFault::FailWrite ? testkernel::Fault::Fail : testkernel::Fault::Short);
    }
}

// A kernel write or close of the save that reported a failure.
bool SaveMetAFault() {
    for (const testkernel::Call &call : testkernel::Calls()) {
        if (call.service == Service::Write && call.result != call.amount) return true;
        if (call.service == Service::Close && call.result < 0) return true;
    }
    return false;
}

int32_t Save(const Image &image) {
    SaveHost saveHost{};
    saveHost.image = &image;
    *saveHost.bitmap = FltBitmap{};
    saveHost.bitmap->height = image.height;
    saveHost.bitmap->rowOrigin = image.rowOrigin;
    *saveHost.rowInfo = FltBitmap{};
    saveHost.rowInfo->width = image.width;
    saveHost.rowInfo->height = image.height;
    saveHost.rowInfo->bytesPerLine = image.stride;
    saveHost.rowInfo->xResolution = image.xDpi;
    saveHost.rowInfo->yResolution = image.yDpi;
    saveHost.rowBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(image.stride));
    host = &saveHost;

    auto request = std::make_unique<FltSaveRequest>();
    *request = FltSaveRequest{};
    request->fileName = FILE_NAME;
    request->bitmap = saveHost.bitmap.get();
    request->bitsPerPixel = image.depth;
    request->format = image.format;
    request->prepare = Prepare;
    request->release = Release;
    request->getRow = GetRow;
    int32_t status = fltSave(request.get());
    host = nullptr;

    Require(saveHost.releases == saveHost.prepares, "FltSaveRelease not called once for the preparation");
    if (status == FLT_OK) Require(saveHost.rowsAsked == image.height, "a save succeeded without every row");
    return status;
}

struct Loaded {
    int32_t status = 0;
    std::unique_ptr<FltBitmap> bitmap = std::make_unique<FltBitmap>();
    std::vector<std::vector<uint8_t>> rows;
};

int32_t FLT_CALL KeepRow(void *, FltBitmap *bitmap, uint8_t *row, uint32_t, int32_t, int32_t, void *data) {
    static_cast<Loaded *>(data)->rows.emplace_back(row, row + bitmap->bytesPerLine);
    return FLT_OK;
}

Loaded Load(uint32_t readBufferSize) {
    Loaded loaded;
    *loaded.bitmap = FltBitmap{};
    loaded.bitmap->bitsPerPixel = 8;
    loaded.bitmap->xResolution = UNTOUCHED;
    loaded.bitmap->yResolution = UNTOUCHED;
    auto request = std::make_unique<FltLoadRequest>();
    *request = FltLoadRequest{};
    request->fileName = FILE_NAME;
    request->bitmap = loaded.bitmap.get();
    request->rowCallback = KeepRow;
    request->callbackData = &loaded;
    request->readBufferSize = readBufferSize;
    loaded.status = fltLoad(request.get());
    return loaded;
}

// Pixel x of a row at the given depth, as far as the format keeps it: the
// unused top bit of a 5-5-5 pixel is not kept.
uint32_t Pixel(const std::vector<uint8_t> &row, int32_t depth, int32_t x) {
    const size_t i = static_cast<size_t>(x);
    switch (depth) {
        case 1: return (row[i / 8] >> (7 - i % 8)) & 1u;
        case 4: return (row[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xFu;
        case 8: return row[i];
        case 16: return (row[2 * i] | (row[2 * i + 1] << 8)) & 0x7FFFu;
        case 24: return row[3 * i] | (row[3 * i + 1] << 8) | (row[3 * i + 2] << 16);
        default: return row[4 * i] | (row[4 * i + 1] << 8) | (row[4 * i + 2] << 16) | (uint32_t{row[4 * i + 3]} << 24);
    }
}

int32_t ExpectedResolution(const Image &image, int32_t dpi) {
    if (image.format == FLT_FMT_OS2_BMP) return UNTOUCHED;
    if (image.format == FLT_FMT_BMP || image.format == FLT_FMT_BMP_RLE) return dpi == 0 ? UNTOUCHED : dpi;
    return dpi;
}

void CompareWithImage(const Loaded &loaded, const Image &image) {
    Require(loaded.status == FLT_OK, "the saved file does not load");
    Require(loaded.bitmap->width == image.width && loaded.bitmap->height == image.height, "dimensions changed");
    Require(loaded.bitmap->bitsPerPixel == image.depth, "depth changed");
    Require(loaded.rows.size() == static_cast<size_t>(image.height), "rows lost");
    for (int32_t i = 0; i < image.height; ++i) {
        int32_t hostRow = image.rowOrigin == FLT_ORIGIN_BOTTOM_LEFT ? i : image.height - 1 - i;
        const std::vector<uint8_t> &saved = image.rows[static_cast<size_t>(hostRow)];
        const std::vector<uint8_t> &read = loaded.rows[static_cast<size_t>(i)];
        for (int32_t x = 0; x < image.width; ++x)
            Require(Pixel(read, image.depth, x) == Pixel(saved, image.depth, x), "a pixel changed");
    }
    const uint32_t colours = ColourCount(image.depth);
    Require(loaded.bitmap->colorCount == static_cast<int32_t>(colours), "colour count changed");
    if (colours != 0) {
        std::vector<uint8_t> palette = testkernel::PaletteEntries(loaded.bitmap->palette);
        Require(palette.size() == 4 * colours, "palette size changed");
        for (uint32_t c = 0; c < colours; ++c) {
            const uint8_t *entry = &image.colourBlock[COLOUR_BLOCK_HEADER + 4 * c];
            Require(palette[4 * c] == entry[0] && palette[4 * c + 1] == entry[1] && palette[4 * c + 2] == entry[2],
                    "a colour changed");
        }
    }
    Require(loaded.bitmap->xResolution == ExpectedResolution(image, image.xDpi), "horizontal resolution changed");
    Require(loaded.bitmap->yResolution == ExpectedResolution(image, image.yDpi), "vertical resolution changed");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    AttachModuleOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    OptionBytes options{data, size};
    Image image = MakeImage(&options);
    const uint32_t loadBufferSize = options.Pick(LOAD_BUFFER_SIZES);
    const uint32_t faultAt = options.U8();
    const SaveFault fault = options.Pick(SAVE_FAULTS);
    FillImage(&image, options.Rest());

    StartInput();
    if (faultAt != 0) PlanSaveFault(faultAt - 1, fault);
    int32_t status = Save(image);
    const bool faultMet = faultAt != 0 && SaveMetAFault();
    const std::vector<uint8_t> file = testkernel::FileBytes(FILE_NAME);
    FinishInput();

    if (faultMet) Require(status != FLT_OK, "a save whose write or close failed reported success");
    if (status != FLT_OK) {
        Require(status < 0, "a failed save did not return a failure status");
        return 0;
    }
    StartInput();
    testkernel::AddFile(FILE_NAME, file);
    Loaded loaded = Load(loadBufferSize);
    FinishInput();
    CompareWithImage(loaded, image);
    return 0;
}

#include "conversion/memory_budget.h"

#include <algorithm>

#include "conversion/row_store.h"
#include "conversion/row_stream.h"
#include "formats/input_file.h"
#include "formats/png_reader.h"
#include "formats/png_writer.h"

namespace {

// The program itself, the kernel's write buffers, the module's read buffer,
// zlib's state, the PNG decoder's chunk memory and the encoder's sample.
constexpr uint64_t FIXED_RESERVE = 8 * MEBIBYTE + PNG_DECODER_MEMORY + PNG_ENCODER_MEMORY;
// Row buffers besides the kept rows, counted as rows of the widest layout:
// the module's (four bytes a pixel), libspng's (up to seven), ours.
constexpr uint64_t WORKING_ROWS = 16;

constexpr uint64_t KIBIBYTE = uint64_t{1} << 10;
// Shared budgets. The program, its libraries and the module, once.
constexpr uint64_t PROGRAM_MEMORY = 6 * MEBIBYTE;
// Each conversion at once before it knows its picture: its input's read
// buffer and its thread's stack.
constexpr uint64_t OPENING_MEMORY = INPUT_BUFFER + 256 * KIBIBYTE;
// The module's read buffer and the kernel's write and read-ahead blocks.
constexpr uint64_t MODULE_BUFFERS = 512 * KIBIBYTE;
// A conversion's second thread (a stream's producer, a spool's writer).
constexpr uint64_t SECOND_THREAD = 128 * KIBIBYTE;
// zlib's and libspng's state besides the rows: decoding, and each encoding
// (the trial encodings of the sample, then the file's).
constexpr uint64_t INFLATE_MEMORY = 128 * KIBIBYTE;
constexpr uint64_t DEFLATE_MEMORY = 512 * KIBIBYTE;
// The fewest bytes of kept rows a conversion starts with: a picture larger
// than this is read again in bands, or spooled.
constexpr uint64_t FEWEST_KEPT_BYTES = MEBIBYTE;
// The smallest part of a shared room worth a conversion at once.
constexpr uint64_t SMALLEST_SHARE = MEBIBYTE;

// The PNG encoder's: its sample of the first rows, the trial encodings of
// the sample, its own state and the file buffer.
uint64_t EncoderMemory(const SharedPicture &picture) {
    const uint64_t pngRow = 3 * static_cast<uint64_t>(picture.width);
    const uint64_t pngBytes = pngRow * static_cast<uint64_t>(picture.height);
    const uint64_t sample = std::min({uint64_t{PNG_SAMPLE_BYTES}, PNG_MOST_SAMPLE_ROWS * pngRow, pngBytes});
    return 3 * sample + 2 * DEFLATE_MEMORY + std::min(uint64_t{PNG_OUTPUT_BUFFER}, pngBytes + 64 * KIBIBYTE);
}

// The PNG decoder's: the ancillary chunks it keeps, which its file holds.
uint64_t DecoderMemory(const SharedPicture &picture) {
    return std::min(uint64_t{PNG_CHUNK_CACHE_LIMIT}, picture.inputBytes) + INFLATE_MEMORY;
}

}  // namespace

std::string MemoryText(uint64_t bytes) {
    return std::to_string((bytes + MEBIBYTE / 2) / MEBIBYTE) + " MiB";
}

uint64_t RowBuffersBytes(uint64_t rowBytes) {
    return WORKING_ROWS * rowBytes;
}

uint64_t RowAllowance(uint64_t budget, uint64_t rowBytes) {
    uint64_t working = FIXED_RESERVE + RowBuffersBytes(rowBytes);
    return working >= budget ? 0 : budget - working;
}

ConversionMemory SharedConversionMemory(const SharedPicture &picture) {
    const uint64_t rowsBytes = picture.stride * static_cast<uint64_t>(picture.height);
    // A conversion either streams its rows through a queue or keeps them.
    const uint64_t queue = RowStreamQueueBytes(static_cast<size_t>(STREAM_QUEUE_BYTES), picture.stride);
    ConversionMemory memory;
    memory.working = RowBuffersBytes(4 * static_cast<uint64_t>(picture.width)) + MODULE_BUFFERS + SECOND_THREAD +
                     (picture.pngInput ? DecoderMemory(picture) : 0) +
                     (picture.pngOutput ? EncoderMemory(picture) : 0) +
                     (rowsBytes >= ROWS_HUGE_PAGE ? ROWS_HUGE_PAGE : 0);
    memory.least = memory.working + std::max(queue, std::min(rowsBytes, FEWEST_KEPT_BYTES));
    memory.most = memory.working + std::max(queue, rowsBytes);
    return memory;
}

uint64_t SharedRoom(uint64_t budget, unsigned conversionsAtOnce) {
    const uint64_t reserved = PROGRAM_MEMORY + conversionsAtOnce * OPENING_MEMORY;
    return reserved >= budget ? 0 : budget - reserved;
}

unsigned MostSharingConversions(uint64_t budget) {
    const uint64_t room = budget > PROGRAM_MEMORY ? budget - PROGRAM_MEMORY : 0;
    return static_cast<unsigned>(std::max<uint64_t>(1, room / (OPENING_MEMORY + SMALLEST_SHARE)));
}

#include "conversion/memory_budget.h"

#include "formats/png_reader.h"
#include "formats/png_writer.h"

namespace {

// The program itself, the kernel's write buffers, the module's read buffer,
// zlib's state, the PNG decoder's chunk memory and the encoder's sample.
constexpr uint64_t FIXED_RESERVE = 8 * MEBIBYTE + PNG_DECODER_MEMORY + PNG_ENCODER_MEMORY;
// Row buffers besides the kept rows, counted as rows of the widest layout:
// the module's (four bytes a pixel), libspng's (up to seven), ours.
constexpr uint64_t WORKING_ROWS = 16;

}  // namespace

bool ParseMemorySize(std::string_view text, uint64_t *bytes) {
    uint64_t unit = MEBIBYTE;
    if (!text.empty()) {
        char last = text.back();
        if (last == 'K' || last == 'k') unit = uint64_t{1} << 10;
        if (last == 'G' || last == 'g') unit = uint64_t{1} << 30;
        if (last == 'K' || last == 'k' || last == 'M' || last == 'm' || last == 'G' || last == 'g')
            text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 9) return false;
    uint64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return false;
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    *bytes = value * unit;
    return true;
}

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

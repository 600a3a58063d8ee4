// The memory a conversion may take, whatever the picture's size: the rows it
// keeps in memory are what the budget leaves once the program, its buffers
// and the PNG codec are counted; rows beyond that are read again or spooled.
#ifndef FLTHOST_CONVERSION_MEMORY_BUDGET_H
#define FLTHOST_CONVERSION_MEMORY_BUDGET_H

#include <cstdint>
#include <string>

constexpr uint64_t MEBIBYTE = uint64_t{1} << 20;
constexpr uint64_t DEFAULT_MEMORY_BUDGET = 128 * MEBIBYTE;
constexpr uint64_t SMALLEST_MEMORY_BUDGET = 32 * MEBIBYTE;
// The budget cannot reach past what a 32-bit process can address.
constexpr uint64_t LARGEST_MEMORY_BUDGET = 2048 * MEBIBYTE;

std::string MemoryText(uint64_t bytes);  // "128 MiB"

// The row buffers a conversion takes besides the rows it keeps, for rows of
// `rowBytes` each.
uint64_t RowBuffersBytes(uint64_t rowBytes);

// Bytes of rows a conversion may hold in memory, for rows of `rowBytes`
// each; 0 when not even its row buffers fit.
uint64_t RowAllowance(uint64_t budget, uint64_t rowBytes);

// The rows waiting between the two threads of a stream, at most.
constexpr uint64_t STREAM_QUEUE_BYTES = 8 * MEBIBYTE;

// ---- A budget shared by conversions at once (memory_share.h) ----

// What a conversion knows of its picture once it has read the headers.
struct SharedPicture {
    int64_t width = 0;
    int64_t height = 0;
    uint64_t stride = 0;      // bytes of a row as the input delivers it
    uint64_t inputBytes = 0;  // the input file's size
    bool pngInput = false;
    bool pngOutput = false;
};

// One conversion's memory besides the program's and its opening: `working`
// its buffers and codecs, each counted as far as this picture can fill it;
// `least` that and its stream's queue or the fewest kept rows worth running
// with; `most` that and the queue or every row kept, so that nothing is
// read twice or spooled. What the conversion is given beyond `working` is
// its allowance for the queue or the kept rows.
struct ConversionMemory {
    uint64_t working = 0;
    uint64_t least = 0;
    uint64_t most = 0;
};

ConversionMemory SharedConversionMemory(const SharedPicture &picture);

// What the conversions at once share of the budget: what is left once the
// program and each conversion's opening (before it knows its picture) are
// counted; 0 when nothing is.
uint64_t SharedRoom(uint64_t budget, unsigned conversionsAtOnce);
// The most conversions at once that share `budget` with a useful part each.
unsigned MostSharingConversions(uint64_t budget);

#endif  // FLTHOST_CONVERSION_MEMORY_BUDGET_H

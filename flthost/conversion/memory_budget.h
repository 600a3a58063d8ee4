// The memory a conversion may take, whatever the picture's size: the rows it
// keeps in memory are what the budget leaves once the program, its buffers
// and the PNG codec are counted; rows beyond that are read again or spooled.
#ifndef FLTHOST_CONVERSION_MEMORY_BUDGET_H
#define FLTHOST_CONVERSION_MEMORY_BUDGET_H

#include <cstdint>
#include <string>
#include <string_view>

constexpr uint64_t MEBIBYTE = uint64_t{1} << 20;
constexpr uint64_t DEFAULT_MEMORY_BUDGET = 128 * MEBIBYTE;
constexpr uint64_t SMALLEST_MEMORY_BUDGET = 32 * MEBIBYTE;
// The budget cannot reach past what a 32-bit process can address.
constexpr uint64_t LARGEST_MEMORY_BUDGET = 2048 * MEBIBYTE;

// "64", "64M", "64m" and "65536K" are 64 MiB; "1G" is 1 GiB. False for
// anything else.
bool ParseMemorySize(std::string_view text, uint64_t *bytes);
std::string MemoryText(uint64_t bytes);  // "128 MiB"

// The row buffers a conversion takes besides the rows it keeps, for rows of
// `rowBytes` each.
uint64_t RowBuffersBytes(uint64_t rowBytes);

// Bytes of rows a conversion may hold in memory, for rows of `rowBytes`
// each; 0 when not even its row buffers fit.
uint64_t RowAllowance(uint64_t budget, uint64_t rowBytes);

#endif  // FLTHOST_CONVERSION_MEMORY_BUDGET_H

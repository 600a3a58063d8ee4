// What each entry point takes of the bitmap format: the depths, the
// (depth, compression) pairs, the bit-mask sets, the row order, the header
// variant of each format code and the fields taken from a header. fltInfo,
// fltLoad and fltSave differ on purpose in places; each difference is stated
// at its rule.
#ifndef BMP_FORMAT_RULES_H
#define BMP_FORMAT_RULES_H

#include <cstdint>

#include "file_layout.h"

// The depths of the format: 1, 4, 8, 16, 24, 32. fltLoad asks the host's
// record for one of them and reads each of them in every header variant.
bool IsBmpDepth(uint32_t depth);

// The depths fltInfo recognises: 16 and 32 bits only with the Windows header
// (FLT_FMT_BMP), although fltLoad reads them with every header.
bool InfoRecognisesDepth(uint32_t depth, int32_t format);

// The depths fltSave writes: 16 and 32 bits only as FLT_FMT_BMP, since the
// other layouts have no bit fields; RLE (FLT_FMT_BMP_RLE) only at 4 and 8
// bits, the depths its codes encode.
bool SaveWritesDepth(int32_t depth, int32_t format);

// The format code fltInfo reports for a header variant.
int32_t FormatOfVariant(int32_t variant);
// The header variant fltSave writes for a format code: every code not of
// the format's own writes the long layout.
int32_t VariantOfFormat(int32_t format);

// How the pixel data of a file describes its rows.
enum class PixelCoding : uint8_t {
    Uncompressed,  // compression 0, at every depth
    BitFields,     // compression 3 at 16, 24 and 32 bits: rows as stored, laid out by the bit masks
    Rle8,          // compression 1 at 8 bits
    Rle4,          // compression 2 at 4 bits
};

// The coding fltLoad reads a (depth, compression) pair as; false for every
// other pair, whose data would decode into noise (an OS/2 Huffman file is
// code 3 at 1 bit). Depth 24 with code 3 is taken here and refused by its
// masks. fltInfo identifies every pair and names no coding
// (InfoNamesRunLength).
bool LoadPixelCoding(uint32_t depth, uint32_t compression, PixelCoding *coding);

// fltInfo names the compression "Run Length" for every code but 0 and 3,
// codes that fltLoad refuses included.
bool InfoNamesRunLength(uint32_t compression);

// How the rows of a bit-fields file are laid out, by its masks.
enum class MaskLayout : uint8_t {
    Refused,      // no accepted set at this depth (none at 24 bits)
    AsStored,     // 16 bits 5-5-5, 32 bits 8-8-8: the default layouts
    FiveSixFive,  // 16 bits 5-6-5: converted to 5-5-5 on reading
};
MaskLayout AcceptedMasks(uint32_t depth, const BmpBitMasks &masks);

// The rows of the pixel data. A negative height in the Windows and long
// layouts means rows stored top row first (a core header's height has no
// sign). Only uncompressed rows are stored so: the RLE codes describe rows
// bottom row first. Whatever the order, the rows are counted and delivered
// bottom row first.
struct StoredRows {
    int32_t count;  // 0 or more
    bool topDown;
};
// False for a height the load refuses: a negative one with RLE codes, and
// -2^31, whose row count no signed 32-bit number holds. fltInfo reports the
// header's height unchanged: its sign tells the host how the rows are stored.
bool RowsOfHeight(int32_t height, PixelCoding coding, StoredRows *rows);

// Colour-table entries stored after a header of a palette depth: the
// Windows layout stores biClrUsed of them when that lies from 1 to
// 2^depth - 1; the other layouts store all 2^depth (the long layout's count
// of colours used is not consulted).
uint32_t StoredColourEntries(const BmpImageHeader &image);

// The module's colour order for a depth: 1 for direct colour, whose pixels
// go in the file's byte order (blue lowest), 0 for colour-table indexes.
// fltInfo reports it; fltLoad writes it unless the host chose 0 or 1.
int32_t ColourOrderOfDepth(uint32_t depth);

// Writes the resolutions the header states, in dots per inch, and leaves the
// others as they are: fltInfo into its record, fltLoad into the host's
// bitmap, by the same rule.
void CopyStatedResolutions(const BmpImageHeader &image, int32_t *xResolution, int32_t *yResolution);

#endif  // BMP_FORMAT_RULES_H

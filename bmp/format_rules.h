// What each entry point takes of the bitmap format: the signatures and
// header lengths read, the depths, the (depth, compression) pairs, the
// bit-mask sets, the row order, the header variant of each format code, the
// fields taken from a header and what fltSave writes for each variant.
// fltInfo, fltLoad and fltSave differ on purpose in places; each difference
// is stated at its rule.
#ifndef BMP_FORMAT_RULES_H
#define BMP_FORMAT_RULES_H

#include <cstdint>

#include "file_layout.h"

// Where the bitmap read lies in a file, by the signature the file starts
// with: a bitmap file ("BM") holds it at byte 0; a bitmap array ("BA") holds
// its first bitmap, the only one read, after the array's 14-byte header. The
// bitmap's file header starts "BM" in both, and its info header follows it.
// False for any other signature.
bool BitmapStart(uint32_t leadingSignature, uint32_t *offset);

// The info-header lengths both readers take: the core layout's 12 bytes and
// 16 or more (the Windows layout's 40, and the long layout, which needs 16 to
// reach the bit count). A length of 13 to 15, or below 12, is refused.
bool IsInfoHeaderLength(uint32_t length);

// Whether fltInfo writes the format, width and height for a header of this
// length before it tests the length (IsInfoHeaderLength) and the depth: for
// every length of the core layout's 12 bytes or more. Below 12 it refuses
// with nothing written.
bool InfoWritesDimensions(uint32_t length);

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

// Bytes of a colour-table entry after a header of `variant`, as read and as
// written: 3 (blue, green, red) after the core header, 4 (and a reserved
// byte) after every other.
uint32_t ColourEntrySize(int32_t variant);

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

// The info header fltSave writes for `variant` (FLT_HDR_WINDOWS,
// FLT_HDR_OS2_CORE, FLT_HDR_OS2_LONG or FLT_HDR_WINDOWS_RLE): 12 bytes for
// the core layout, the long layout in full (64 bytes), 40 for both Windows
// variants.
uint32_t SavedInfoHeaderSize(int32_t variant);

// The compression code fltSave records: RLE8 at depth 8 and RLE4 at every
// other depth for FLT_HDR_WINDOWS_RLE (SaveWritesDepth lets only 4 and 8
// through), 0 for every other variant.
uint32_t SavedCompression(int32_t variant, int32_t depth);

// Where the pixel data of a file fltSave writes begins: after the file
// header, the info header and, at depths 1, 4 and 8, the full colour table.
uint32_t SavedPixelDataOffset(int32_t variant, int32_t depth);

#endif  // BMP_FORMAT_RULES_H

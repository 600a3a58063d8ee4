// Little-endian field access for the packed on-disk records.
//
// Every read names the byte range it reads from; a field that does not lie
// wholly inside the range reads as 0, so no offset can reach past the data.
// Every write likewise lands only inside its range.
#ifndef BMP_BYTE_ORDER_H
#define BMP_BYTE_ORDER_H

#include <cstddef>
#include <cstdint>

struct ByteSpan {
    const uint8_t *data;
    uint32_t size;
};

template <size_t N>
constexpr ByteSpan SpanOf(const uint8_t (&bytes)[N]) {
    return ByteSpan{bytes, static_cast<uint32_t>(N)};
}

inline bool FieldFits(uint32_t size, uint32_t offset, uint32_t width) {
    return offset <= size && width <= size - offset;
}

inline uint32_t ReadU16(ByteSpan span, uint32_t offset) {
    if (!FieldFits(span.size, offset, 2)) return 0;
    const uint8_t *p = span.data + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

inline uint32_t ReadU32(ByteSpan span, uint32_t offset) {
    if (!FieldFits(span.size, offset, 4)) return 0;
    const uint8_t *p = span.data + offset;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t ReadS32(ByteSpan span, uint32_t offset) {
    return static_cast<int32_t>(ReadU32(span, offset));
}

struct MutableByteSpan {
    uint8_t *data;
    uint32_t size;
};

template <size_t N>
constexpr MutableByteSpan MutableSpanOf(uint8_t (&bytes)[N]) {
    return MutableByteSpan{bytes, static_cast<uint32_t>(N)};
}

inline void WriteU16(MutableByteSpan span, uint32_t offset, uint32_t value) {
    if (!FieldFits(span.size, offset, 2)) return;
    span.data[offset] = static_cast<uint8_t>(value);
    span.data[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void WriteU32(MutableByteSpan span, uint32_t offset, uint32_t value) {
    if (!FieldFits(span.size, offset, 4)) return;
    span.data[offset] = static_cast<uint8_t>(value);
    span.data[offset + 1] = static_cast<uint8_t>(value >> 8);
    span.data[offset + 2] = static_cast<uint8_t>(value >> 16);
    span.data[offset + 3] = static_cast<uint8_t>(value >> 24);
}

#endif  // BMP_BYTE_ORDER_H

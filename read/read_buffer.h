// The read buffer of a load that reads the pixel data in file order: it is
// filled in blocks; plain rows are copied out of it in runs as long as it
// allows, and the RLE decoders take whole codes straight from it, or single
// bytes through FetchByte near the end of a fill. A file stored top row
// first uses the same memory through TopDownRows instead.
#ifndef READ_READ_BUFFER_H
#define READ_READ_BUFFER_H

#include <cstdint>

struct ReadBuffer {
    int32_t fileHandle;
    uint8_t *data;          // null when the load has no read buffer
    uint32_t fillCount;     // bytes the last refill delivered, and the next one asks for
    uint32_t position;      // index of the next byte to take
    uint32_t streamOffset;  // bytes taken from the pixel data since the load began
};

// A read buffer of `capacity` bytes at `data`, empty: the first use refills.
ReadBuffer StartReadBuffer(int32_t fileHandle, uint8_t *data, uint32_t capacity);

// Reads the next block: asks for fill-count bytes, and what arrives becomes
// the fill count (0 at the end of the data or on a failure). The fill count
// never grows, so once the data has ended it stays ended.
void Refill(ReadBuffer *buffer);

// Refills and takes the first byte; 0 when nothing more arrives.
uint8_t FetchByteAfterRefill(ReadBuffer *buffer);

// The next byte of the pixel data, or 0 when there is no more.
inline uint8_t FetchByte(ReadBuffer *buffer) {
    if (buffer->position < buffer->fillCount) {
        ++buffer->streamOffset;
        return buffer->data[buffer->position++];
    }
    return FetchByteAfterRefill(buffer);
}

// Takes up to `count` bytes, refilling as it goes, and hands each piece that
// one fill holds to `place(offset, bytes, length)`, `offset` counting from
// the first byte taken. Returns the bytes taken.
template <typename Place>
inline uint32_t TakePieces(ReadBuffer *buffer, uint32_t count, Place place) {
    uint32_t taken = 0;
    while (taken < count) {
        if (buffer->position >= buffer->fillCount) {
            Refill(buffer);
            if (buffer->fillCount == 0) break;
        }
        uint32_t available = buffer->fillCount - buffer->position;
        uint32_t piece = count - taken < available ? count - taken : available;
        place(taken, buffer->data + buffer->position, piece);
        buffer->position += piece;
        buffer->streamOffset += piece;
        taken += piece;
    }
    return taken;
}

// Takes up to `count` bytes into `target` (or drops them when target is
// null), exactly as `count` calls of FetchByte would; bytes missing at the
// end of the data are left as the target held them. Returns the bytes taken.
uint32_t TakeBytes(ReadBuffer *buffer, uint8_t *target, uint32_t count);

#endif  // READ_READ_BUFFER_H

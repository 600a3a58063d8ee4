/*
 * Fills the read buffer block by block and hands its bytes on, singly or in runs; position and
 * fill count together tell when the next block is due.
 */
#include "read_buffer.h"

#include <cstring>

#include "imgkernel.h"

ReadBuffer StartReadBuffer(int32_t fileHandle, uint8_t *data, uint32_t capacity) {
    ReadBuffer buffer{};
    buffer.fileHandle = fileHandle;
    buffer.data = data;
    buffer.fillCount = capacity;
    // A position past the fill count marks the buffer empty: capacity 4096 starts at 4097. The
    // largest capacity stays equal to it, since adding 1 would wrap to 0.
    buffer.position = capacity == UINT32_MAX ? UINT32_MAX : capacity + 1;
    return buffer;
}

void Refill(ReadBuffer *buffer) {
    uint32_t wanted = buffer->fillCount;
    buffer->position = 0;
    int32_t delivered = KernelReadFile(buffer->fileHandle, buffer->data, wanted);
    if (delivered <= 0) {
        buffer->fillCount = 0;
    } else if (static_cast<uint32_t>(delivered) < wanted) {
        buffer->fillCount = static_cast<uint32_t>(delivered);
    }
}

uint8_t FetchByteAfterRefill(ReadBuffer *buffer) {
    Refill(buffer);
    if (buffer->fillCount == 0) return 0;
    buffer->position = 1;
    ++buffer->streamOffset;
    return buffer->data[0];
}

uint32_t TakeBytes(ReadBuffer *buffer, uint8_t *target, uint32_t count) {
    return TakePieces(buffer, count, [target](uint32_t at, const uint8_t *bytes, uint32_t length) {
        if (target != nullptr) std::memcpy(target + at, bytes, length);
    });
}

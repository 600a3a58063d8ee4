// A short queue of rows between two threads: a load through the module on
// one, a save on the other, each row handed over in order.
#ifndef FLTHOST_ROW_QUEUE_H
#define FLTHOST_ROW_QUEUE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct RowQueue {
    std::mutex lock;
    std::condition_variable changed;
    size_t rowBytes = 0;
    size_t slots = 0;
    std::vector<uint8_t> rows;  // slots x rowBytes
    uint64_t put = 0;           // rows put so far
    uint64_t taken = 0;         // rows taken so far
    bool producerDone = false;  // no more rows will come
    bool consumerGone = false;  // no more rows are wanted
};

void OpenRowQueue(RowQueue *queue, size_t rowBytes, size_t slots);
// Waits for room; false when the consumer is gone.
bool PutQueuedRow(RowQueue *queue, const uint8_t *row);
// Waits for the next row; false when the producer ended without it.
bool TakeQueuedRow(RowQueue *queue, uint8_t *row);
void EndProducing(RowQueue *queue);
void EndConsuming(RowQueue *queue);

#endif  // FLTHOST_ROW_QUEUE_H

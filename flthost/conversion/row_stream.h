// Rows made on a second thread (a load through the module, a PNG decoding)
// and taken on this one, in the order they are made, through a short queue:
// so that an input and an output that both go top row first, or both bottom
// row first, run side by side and hold a few rows only. The second thread
// first announces the rows' layout, which the taker may wait for.
#ifndef FLTHOST_CONVERSION_ROW_STREAM_H
#define FLTHOST_CONVERSION_ROW_STREAM_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapter/image.h"

// The bytes a stream's queue takes for rows of `rowBytes`, when it may take
// `queueBytes`: a few rows at least, never more than smooth the pace.
size_t RowStreamQueueBytes(size_t queueBytes, size_t rowBytes);

class RowStream {
public:
    // Makes the rows; on the second thread. False, with the reason, when
    // the input failed.
    typedef std::function<bool(RowStream *stream, std::string *problem)> Producer;

    ~RowStream();

    // Starts `produce`; at most `queueBytes` of rows wait in the queue.
    void Start(size_t queueBytes, Producer produce);

    // The producer's side: the layout once, before the first row; then the
    // rows, stride bytes each. False when the taker is gone.
    void Announce(const Image &layout);
    bool Put(const uint8_t *row);

    // The taker's side. False, with the producer's reason, when it ended
    // without announcing the layout or without the next row.
    bool WaitForLayout(Image *layout, std::string *problem);
    bool Take(uint8_t *row, std::string *problem);
    // Stops the producer if it is still making rows and waits for it: its
    // outcome, with its reason.
    bool Finish(std::string *problem);

private:
    bool EndedWithout(std::string *problem);

    std::mutex lock_;
    std::condition_variable changed_;
    std::thread producer_;
    size_t queueBytes_ = 0;
    bool announced_ = false;
    Image layout_;
    size_t rowBytes_ = 0;
    size_t slots_ = 0;
    std::vector<uint8_t> rows_;  // slots x rowBytes: row n in slot n modulo the slots
    uint64_t put_ = 0;
    uint64_t taken_ = 0;
    bool produced_ = false;  // the producer has ended
    bool succeeded_ = false;
    std::string problem_;
    bool takerGone_ = false;
};

#endif  // FLTHOST_CONVERSION_ROW_STREAM_H

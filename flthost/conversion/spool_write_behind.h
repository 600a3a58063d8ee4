// Writes of a spool file made on a second thread while the next block of
// rows is gathered: the system's copy of the rows into its cache then runs
// beside the decoding instead of after each row.
#ifndef FLTHOST_CONVERSION_SPOOL_WRITE_BEHIND_H
#define FLTHOST_CONVERSION_SPOOL_WRITE_BEHIND_H

#include <cstdint>
#include <string>

#include "platform/spool_file.h"

struct SpoolWriteBehind;

// Blocks of `blockBytes` at most; nullptr when no thread can be had.
SpoolWriteBehind *StartSpoolWriteBehind(SpoolFile *spool, size_t blockBytes);
// Queues `count` bytes (at most a block) for `offset`: appended to the block
// being gathered when they follow it, else in the next; blocks are written in
// the order they were gathered. False (with the reason) once a write
// has failed.
bool WriteBehindAt(SpoolWriteBehind *behind, uint64_t offset, const uint8_t *data, size_t count, std::string *problem);
// Writes what is queued, waits for it and ends the thread; false (with the
// reason) when a write failed.
bool FinishSpoolWriteBehind(SpoolWriteBehind *behind, std::string *problem);

#endif  // FLTHOST_CONVERSION_SPOOL_WRITE_BEHIND_H

// A memory budget shared by the conversions of a batch that run at once.
// The program and each conversion's opening are counted first
// (SharedRoom); the room left is divided into equal shares among the
// workers that still have conversions to run. A conversion that knows its
// picture takes what it needs for it and up to every row it could keep, but
// no more than a share: a small picture takes little, and a big one runs
// with less (its rows read again in bands, or spooled) rather than keep the
// other workers waiting. Only a picture whose least need exceeds a share
// waits, in turn, until that much is free. Shares grow as workers run out
// of conversions, so that a batch's last pictures (and a batch of one) have
// the whole room.
#ifndef FLTHOST_CONVERSION_MEMORY_SHARE_H
#define FLTHOST_CONVERSION_MEMORY_SHARE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class MemoryShare {
public:
    MemoryShare(uint64_t room, unsigned workers, size_t conversions);

    uint64_t Room() const { return room_; }
    unsigned Workers() const { return workers_; }
    // Waits until `least` is free and every conversion that asked before
    // has its part; gives from `least` to `most` bytes. `least` is at most
    // the room.
    uint64_t Take(uint64_t least, uint64_t most);
    void Give(uint64_t bytes);
    // A conversion of the batch has ended, whether it took memory or not.
    void EndConversion();

private:
    uint64_t ShareLocked() const;

    const uint64_t room_;
    const unsigned workers_;
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t free_;
    size_t unfinished_;  // conversions not yet ended
    uint64_t nextTurn_ = 0;
    uint64_t servedTurns_ = 0;
};

// A conversion's part of a shared budget, given back when it is destroyed.
class MemoryGrant {
public:
    MemoryGrant() = default;
    ~MemoryGrant();
    MemoryGrant(const MemoryGrant &) = delete;
    MemoryGrant &operator=(const MemoryGrant &) = delete;

    // Takes the part once (later calls keep it): false when the least
    // exceeds the whole room.
    bool Take(MemoryShare *share, uint64_t least, uint64_t most);
    uint64_t Bytes() const { return bytes_; }

private:
    MemoryShare *share_ = nullptr;
    uint64_t bytes_ = 0;
};

#endif  // FLTHOST_CONVERSION_MEMORY_SHARE_H

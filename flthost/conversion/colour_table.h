// Colours by their keys (ColourKey), each with a small number: the order a
// census met it in, or its index in a palette. Open addressing in a table
// four times the size of the most colours it takes, so that a lookup per
// pixel costs a multiply and a probe or two.
#ifndef FLTHOST_CONVERSION_COLOUR_TABLE_H
#define FLTHOST_CONVERSION_COLOUR_TABLE_H

#include <array>
#include <cstdint>

class ColourTable {
public:
    // The most colours it takes: a full palette and the one that overflows it.
    static constexpr uint32_t CAPACITY = 257;
    static constexpr uint32_t NONE = 0xFFFFFFFFu;

    ColourTable() { keys_.fill(EMPTY); }

    // The number stored with `key`, or NONE.
    uint32_t Find(uint32_t key) const {
        for (uint32_t slot = SlotOf(key);; slot = (slot + 1) % SLOTS) {
            if (keys_[slot] == key) return numbers_[slot];
            if (keys_[slot] == EMPTY) return NONE;
        }
    }

    // Stores `key` with `number` unless it is there or the table is full;
    // whether it was stored.
    bool Add(uint32_t key, uint32_t number) {
        if (size_ == CAPACITY) return false;
        uint32_t slot = SlotOf(key);
        for (; keys_[slot] != EMPTY; slot = (slot + 1) % SLOTS) {
            if (keys_[slot] == key) return false;
        }
        keys_[slot] = key;
        numbers_[slot] = static_cast<uint16_t>(number);
        ++size_;
        return true;
    }

private:
    static constexpr uint32_t SLOT_BITS = 10;
    static constexpr uint32_t SLOTS = 1u << SLOT_BITS;
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;  // no colour's key: keys have 24 bits

    static uint32_t SlotOf(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - SLOT_BITS); }

    std::array<uint32_t, SLOTS> keys_;
    std::array<uint16_t, SLOTS> numbers_{};
    uint32_t size_ = 0;
};

#endif  // FLTHOST_CONVERSION_COLOUR_TABLE_H

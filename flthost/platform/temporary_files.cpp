// The table of noted temporaries, shared by both platforms' removal: fixed
// in size and lock-free, so that a signal handler may read it.
#include <atomic>
#include <cstring>

#include "platform/temporary_files.h"

namespace {

constexpr int SLOTS = 4;
constexpr size_t NAME_ROOM = 4096;

// Filled before a slot is marked used, read by the signal handler.
char names[SLOTS][NAME_ROOM];
std::atomic<bool> used[SLOTS];

int SlotOf(const std::string &path) {
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load() && path == names[i]) return i;
    }
    return -1;
}

}  // namespace

bool NoteTemporary(const std::string &path) {
    if (path.size() >= NAME_ROOM) return false;
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load()) continue;
        std::memcpy(names[i], path.c_str(), path.size() + 1);
        used[i].store(true);
        return true;
    }
    return false;
}

void ForgetTemporary(const std::string &path) {
    int slot = SlotOf(path);
    if (slot >= 0) used[slot].store(false);
}

void RemoveNotedTemporaries(void (*remove)(const char *name)) {
    for (int i = 0; i < SLOTS; ++i) {
        if (used[i].load()) remove(names[i]);
    }
}

// What both platforms share about temporaries: the words their messages
// use, and the table of noted names, fixed in size and lock-free, so that a
// signal handler may read it.
#include <atomic>
#include <cstring>

#include "platform/temporary_files.h"

namespace {

// By TemporaryUse, in its order.
constexpr const char *PURPOSES[] = {"the copy of standard input", "the output's temporary file", "the spool of rows"};

const char *Purpose(TemporaryUse use) {
    return PURPOSES[static_cast<int>(use)];
}

std::string FolderText(const TemporaryFolder &folder) {
    const std::string place = folder.path == "." ? "the current folder" : folder.path;
    return folder.fromTmpdir ? place + " (TMPDIR)" : place;
}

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

std::string TemporaryFileText(TemporaryUse use, const TemporaryFolder &folder) {
    return std::string(Purpose(use)) + " in " + FolderText(folder);
}

std::string TemporaryFailure(TemporaryUse use, const char *failed, const TemporaryFolder &folder,
                             const std::string &reason) {
    return std::string(Purpose(use)) + " could not be " + failed + " in " + FolderText(folder) + ": " + reason;
}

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

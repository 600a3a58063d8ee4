// What both platforms share about temporaries: the words their messages
// use, and the list of noted names. Threads make their temporaries side by
// side, each under a shared hold of the making lock; the removal holds it
// alone, so it waits for the names being made and noted or moved, and none
// is made after it. The removal first says that it is coming, so that no new
// hold starts and threads that make temporaries without pause cannot keep it
// waiting (the lock lets readers in ahead of a waiting writer).
#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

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

struct NotedTemporaries {
    std::atomic<bool> ending{false};  // the removal is coming: no new hold of `making`
    std::shared_mutex making;
    bool removed = false;  // the removal has run: the program is ending
    std::mutex listing;
    std::vector<std::string> paths;
};

// Made as the program starts, before any thread, and never destroyed: a
// signal may come while the program's statics are.
NotedTemporaries *const noted = new NotedTemporaries;

}  // namespace

std::string TemporaryFileText(TemporaryUse use, const TemporaryFolder &folder) {
    return std::string(Purpose(use)) + " in " + FolderText(folder);
}

std::string TemporaryFailure(TemporaryUse use, const char *failed, const TemporaryFolder &folder,
                             const std::string &reason) {
    return std::string(Purpose(use)) + " could not be " + failed + " in " + FolderText(folder) + ": " + reason;
}

bool MakeNotedTemporary(const TemporaryMaker &make, std::string *path, std::string *problem) {
    const auto refused = [problem] {
        *problem = "the program is ending";
        return false;
    };
    if (noted->ending.load()) return refused();
    std::shared_lock<std::shared_mutex> making(noted->making);
    if (noted->removed) return refused();
    if (!make(path, problem)) return false;
    std::lock_guard<std::mutex> listing(noted->listing);
    noted->paths.push_back(*path);
    return true;
}

bool WithoutRemoval(const std::function<bool()> &step) {
    if (noted->ending.load()) return false;
    std::shared_lock<std::shared_mutex> making(noted->making);
    return !noted->removed && step();
}

void ForgetTemporary(const std::string &path) {
    std::lock_guard<std::mutex> listing(noted->listing);
    auto found = std::find(noted->paths.begin(), noted->paths.end(), path);
    if (found != noted->paths.end()) noted->paths.erase(found);
}

void RemoveNotedTemporaries(void (*remove)(const char *name)) {
    noted->ending.store(true);
    std::unique_lock<std::shared_mutex> making(noted->making);
    noted->removed = true;
    std::lock_guard<std::mutex> listing(noted->listing);
    for (const std::string &path : noted->paths) remove(path.c_str());
    noted->paths.clear();
}

// The list of noted temporaries, shared by both platforms' removal. Threads
// make their temporaries side by side, each under a shared hold of the
// making lock; the removal holds it alone, so it waits for the files being
// made and noted, and none is made after it.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/temporary_files.h"

namespace {

struct NotedTemporaries {
    std::shared_mutex making;
    bool removed = false;  // the removal has run: the program is ending
    std::mutex listing;
    std::vector<std::string> paths;
};

// Made as the program starts, before any thread, and never destroyed: a
// signal may come while the program's statics are.
NotedTemporaries *const noted = new NotedTemporaries;

NotedTemporaries &Noted() {
    return *noted;
}

}  // namespace

bool MakeNotedTemporary(const TemporaryMaker &make, std::string *path, std::string *problem) {
    NotedTemporaries &noted = Noted();
    std::shared_lock<std::shared_mutex> making(noted.making);
    if (noted.removed) {
        *problem = "the program is ending";
        return false;
    }
    if (!make(path, problem)) return false;
    std::lock_guard<std::mutex> listing(noted.listing);
    noted.paths.push_back(*path);
    return true;
}

void ForgetTemporary(const std::string &path) {
    NotedTemporaries &noted = Noted();
    std::lock_guard<std::mutex> listing(noted.listing);
    auto found = std::find(noted.paths.begin(), noted.paths.end(), path);
    if (found != noted.paths.end()) noted.paths.erase(found);
}

void RemoveNotedTemporaries(void (*remove)(const char *name)) {
    NotedTemporaries &noted = Noted();
    std::unique_lock<std::shared_mutex> making(noted.making);
    noted.removed = true;
    std::lock_guard<std::mutex> listing(noted.listing);
    for (const std::string &path : noted.paths) remove(path.c_str());
    noted.paths.clear();
}

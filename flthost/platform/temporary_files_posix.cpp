#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/temporary_files.h"

namespace {

sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signalNumber);
    return signals;
}

void Unlink(const char *name) {
    unlink(name);
}

// The one thread that takes the signals: it removes the temporaries, then
// lets the signal end the program as it would have.
void AwaitEndingSignal(sigset_t signals) {
    int signalNumber = 0;
    while (sigwait(&signals, &signalNumber) != 0) {}
    RemoveNotedTemporaries(Unlink);
    std::signal(signalNumber, SIG_DFL);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    raise(signalNumber);
}

}  // namespace

void InstallTemporaryRemoval() {
    // Every thread started after this one blocks the signals too.
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(AwaitEndingSignal, signals).detach();
}

void RemoveTemporary(const std::string &path) {
    unlink(path.c_str());
    ForgetTemporary(path);
}

bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem) {
    TemporaryMaker make = [&prefix](std::string *made, std::string *why) {
        std::string pattern = prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            *why = std::string("the file could not be created: ") + std::strerror(errno);
            return false;
        }
        close(fd);
        *made = name.data();
        return true;
    };
    return MakeNotedTemporary(make, path, problem);
}

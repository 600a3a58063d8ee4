#include "platform/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define STANDARD_ERROR_IS_TERMINAL() (_isatty(_fileno(stderr)) != 0)
#else
#include <unistd.h>
#define STANDARD_ERROR_IS_TERMINAL() (isatty(STDERR_FILENO) != 0)
#endif

namespace {

constexpr std::chrono::milliseconds MOMENT{700};
constexpr std::chrono::milliseconds REFRESH{100};
// The line is padded to this width so that it covers the one before.
constexpr size_t LINE_WIDTH = 72;

std::string ProgressLine(size_t done, size_t total, const std::string &item) {
    std::string line = "[" + std::to_string(done + 1) + "/" + std::to_string(total) + "] ";
    size_t room = LINE_WIDTH - line.size();
    line += item.size() > room ? "..." + item.substr(item.size() - (room - 3)) : item;
    return line + std::string(LINE_WIDTH - line.size(), ' ');
}

}  // namespace

Progress StartProgress(size_t total, bool wanted) {
    auto now = std::chrono::steady_clock::now();
    return Progress{now, now, total, wanted && STANDARD_ERROR_IS_TERMINAL(), false};
}

void ShowProgress(Progress *progress, size_t done, const std::string &item) {
    if (!progress->enabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - progress->start < MOMENT || (progress->shown && now - progress->lastShown < REFRESH)) return;
    std::fprintf(stderr, "\r%s", ProgressLine(done, progress->total, item).c_str());
    std::fflush(stderr);
    progress->shown = true;
    progress->lastShown = now;
}

void ClearProgress(Progress *progress) {
    if (!progress->shown) return;
    std::fprintf(stderr, "\r%s\r", std::string(LINE_WIDTH, ' ').c_str());
    std::fflush(stderr);
    progress->shown = false;
}

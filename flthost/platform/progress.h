// A progress line on standard error for long work (many files, or the rows
// of one large conversion): it appears only on a terminal and only once the
// work has taken more than a moment, and it is rewritten in place. One
// thread draws it: a batch's, the thread that prints its reports.
#ifndef FLTHOST_PLATFORM_PROGRESS_H
#define FLTHOST_PLATFORM_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

struct Progress {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
    size_t total;
    bool enabled;  // wanted, and standard error is a terminal
    bool shown;
};

// `wanted` false (--quiet) keeps the line from ever being shown.
Progress StartProgress(size_t total, bool wanted);
// Notes that item `done` (counted from 0) of the total is being worked on.
void ShowProgress(Progress *progress, size_t done, const std::string &item);
// Clears the line, if one is shown: before any other output and at the end.
void ClearProgress(Progress *progress);

#endif  // FLTHOST_PLATFORM_PROGRESS_H

#include "commands/batch_conversion.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "commands/commands.h"
#include "conversion/memory_budget.h"
#include "platform/progress.h"

namespace {

// How often the reports due are printed and the progress line changes.
constexpr std::chrono::milliseconds PROGRESS_TICK{100};

struct Batch {
    Batch(const BatchSettings &batchSettings, const std::vector<BatchFile> &batchFiles)
        : settings(batchSettings), files(batchFiles), reports(batchFiles.size()), ended(batchFiles.size(), false) {
        // One conversion at a time has the whole budget, as a conversion of
        // its own has.
        if (settings.workers > 1)
            share.emplace(SharedRoom(settings.file.budget, settings.workers), settings.workers, files.size());
    }

    const BatchSettings &settings;
    const std::vector<BatchFile> &files;
    std::optional<MemoryShare> share;
    std::atomic<size_t> next{0};  // the next file a worker takes
    std::mutex lock;
    std::condition_variable changed;
    std::vector<FileReport> reports;  // in the order of the files
    std::vector<bool> ended;
    size_t endedCount = 0;
};

// A file whose conversion threw (memory or a thread could not be had)
// fails alone.
FileReport ConvertOrFail(const ConversionOptions &settings, const BatchFile &file) {
    std::string problem;
    try {
        return ConvertFile(settings, file.in, file.out);
    } catch (const std::bad_alloc &) {
        problem = "not enough memory";
    } catch (const std::system_error &error) {
        problem = error.what();
    }
    return FailedReport(file.in, problem);
}

void Work(Batch *batch) {
    ConversionOptions settings = batch->settings.file;
    settings.share = batch->share ? &*batch->share : nullptr;
    settings.progress = nullptr;
    for (;;) {
        const size_t index = batch->next.fetch_add(1);
        if (index >= batch->files.size()) return;
        FileReport report = ConvertOrFail(settings, batch->files[index]);
        if (batch->share) batch->share->EndConversion();
        std::lock_guard<std::mutex> held(batch->lock);
        batch->reports[index] = std::move(report);
        batch->ended[index] = true;
        // The reports are printed at the progress line's pace, and at once
        // when the last conversion ends.
        if (++batch->endedCount == batch->files.size()) batch->changed.notify_one();
    }
}

struct Tally {
    size_t converted = 0;
    size_t failed = 0;
    bool incomplete = false;  // some input's pixel data ended early
};

void Count(const FileReport &report, Tally *tally) {
    if (report.status == EXIT_SOME_FAILED) ++tally->failed;
    else ++tally->converted;
    if (report.status == EXIT_INPUT_INCOMPLETE) tally->incomplete = true;
}

// Prints the reports as they become due, in the files' order, with the
// progress line between them.
Tally ReportInOrder(Batch *batch) {
    const size_t count = batch->files.size();
    Progress progress = StartProgress(count, !batch->settings.quiet);
    Tally tally;
    size_t printed = 0;
    std::unique_lock<std::mutex> held(batch->lock);
    while (printed < count) {
        batch->changed.wait_for(held, PROGRESS_TICK, [&] { return batch->endedCount == count; });
        std::vector<FileReport> due;
        while (printed < count && batch->ended[printed]) due.push_back(std::move(batch->reports[printed++]));
        const size_t endedCount = batch->endedCount;
        held.unlock();
        if (!due.empty()) ClearProgress(&progress);
        for (const FileReport &report : due) {
            PrintFileReport(report, batch->settings.quiet);
            Count(report, &tally);
        }
        if (printed < count) ShowProgress(&progress, endedCount, batch->files[printed].in);
        held.lock();
    }
    ClearProgress(&progress);
    return tally;
}

void PrintCount(const Tally &tally, size_t count, const std::string &folder) {
    const std::string files = std::to_string(count) + (count == 1 ? " file" : " files");
    std::string line = tally.failed == 0 ? "converted " + files + " into " + folder
                                         : "converted " + std::to_string(tally.converted) + " of " + files + " into " +
                                               folder + "; " + std::to_string(tally.failed) + " failed";
    std::puts(line.c_str());
}

}  // namespace

int RunBatch(const BatchSettings &settings, const std::vector<BatchFile> &files) {
    Batch batch(settings, files);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < settings.workers; ++i) {
        try {
            workers.emplace_back(Work, &batch);
        } catch (const std::system_error &) {
            break;
        }
    }
    // Without a thread of its own, the work is done here before any report.
    if (workers.empty()) Work(&batch);
    const Tally tally = ReportInOrder(&batch);
    for (std::thread &worker : workers) worker.join();
    if (!settings.quiet) PrintCount(tally, files.size(), settings.folder);
    if (tally.failed > 0) return EXIT_SOME_FAILED;
    return tally.incomplete ? EXIT_INPUT_INCOMPLETE : EXIT_ALL_SUCCEEDED;
}

/*
 * Gathers names into comma-separated lists and hands them to Google Benchmark as key and string
 * pairs of its custom context. NoteReportTables is the way in: it writes the read sizes and set
 * names itself, then has NoteFiles and NoteCodecs walk the file kinds and codecs. The library
 * keeps the context globally and prints it when the benchmarks run, so the call must come before
 * that. It refuses a key it already holds, so one call per run is enough and per-item keys end in
 * the item's name.
 */
#include "report_context.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "file_kinds.h"
#include "module_host.h"
#include "peers.h"

namespace {

class NameList {
public:
    // The separator goes in front of every name but the first: "a" then "b" gives "a, b".
    void Add(const std::string &name) { text_ += (text_.empty() ? "" : ", ") + name; }
    const std::string &Text() const { return text_; }

private:
    std::string text_;
};

std::string GoalText(double goal) {
    // %g writes at most six significant digits, so the longest text, such as -1.23457e-308, takes
    // 13 characters and the final null.
    char text[16];
    std::snprintf(text, sizeof text, "%g", goal);
    return text;
}

void NoteFiles() {
    NameList bottomUp, topDown, rle, uncompressedSaves, rleSaves;
    for (const FileKind *kind : LARGE_FILES) {
        // Compression is tested first, so an RLE kind is listed as RLE whatever its storage says.
        const bool compressed = Compressed(*kind);
        (compressed ? rle : kind->storage == Storage::TopDown ? topDown : bottomUp).Add(kind->name);
        if (kind->savedAs != nullptr) (compressed ? rleSaves : uncompressedSaves).Add(kind->savedAs);
        benchmark::AddCustomContext(std::string("load goal ") + kind->name, GoalText(kind->loadGoal));
        if (kind->bottomUp != nullptr)
            benchmark::AddCustomContext(std::string("bottom-up file of ") + kind->name, kind->bottomUp->name);
    }
    benchmark::AddCustomContext("bottom-up files", bottomUp.Text());
    benchmark::AddCustomContext("top-down files", topDown.Text());
    benchmark::AddCustomContext("RLE files", rle.Text());
    benchmark::AddCustomContext("uncompressed saves", uncompressedSaves.Text());
    benchmark::AddCustomContext("RLE saves", rleSaves.Text());
}

void NoteCodecs() {
    NameList loads, saves, smallFiles;
    for (const Codec *codec : LoadCodecs()) {
        loads.Add(codec->name);
        benchmark::AddCustomContext(std::string("package ") + codec->name, codec->package);
        benchmark::AddCustomContext(std::string("calls ") + codec->name, codec->calls);
        // A codec without a small-file call still counts as a load codec, but gets no small-file
        // key.
        if (codec->smallFileCall == nullptr) continue;
        smallFiles.Add(codec->name);
        benchmark::AddCustomContext(std::string("small-file call ") + codec->name, codec->smallFileCall);
    }
    for (const Codec *codec : SaveCodecs()) saves.Add(codec->name);
    benchmark::AddCustomContext("load codecs", loads.Text());
    benchmark::AddCustomContext("save codecs", saves.Text());
    benchmark::AddCustomContext("small-file codecs", smallFiles.Text());
    if (TargetCodec() != nullptr) benchmark::AddCustomContext("target codec", TargetCodec()->name);
    if (SavedFileReader() != nullptr) benchmark::AddCustomContext("saved files read back by", SavedFileReader()->name);
    benchmark::AddCustomContext("not measured", SkippedCodecs());
    benchmark::AddCustomContext("package Google Benchmark", BENCH_GOOGLE_BENCHMARK_PACKAGE);
}

}  // namespace

void NoteReportTables(const std::vector<SmallFileSet> &smallSets) {
    NameList readSizes, sets;
    for (uint32_t size : READ_BUFFER_SIZES) readSizes.Add(std::to_string(size));
    for (const SmallFileSet &set : smallSets) sets.Add(set.name);
    benchmark::AddCustomContext("read sizes", readSizes.Text());
    benchmark::AddCustomContext("small sets", sets.Text());
    NoteFiles();
    NoteCodecs();
}

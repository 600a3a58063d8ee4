#include "conversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "bitmap_file.h"
#include "depth_conversion.h"
#include "memory_budget.h"
#include "png_file.h"
#include "row_queue.h"
#include "row_store.h"

namespace {

// Rows in the queue between a load and a save on two threads: enough to
// smooth their pace, few enough to stay a small part of the budget.
constexpr size_t MOST_QUEUED_ROWS = 64;
constexpr uint64_t QUEUE_SHARE = 8 * MEBIBYTE;
// Band loads of a bitmap for a PNG, at most; a load costs little beside the
// PNG's compression (a 16000 x 16000 photograph loads in about 0.13 s).
constexpr uint64_t MOST_BAND_LOADS = 16;
// A bitmap file's sizes are 32-bit fields.
constexpr uint64_t LARGEST_BITMAP_FILE = 0xFFFFFFFFu;
// File header, the longest info header the module writes, a full colour table.
constexpr uint64_t BITMAP_HEADERS = 14 + 64 + 4 * 256;

struct Source {
    bool png = false;
    Image layout;          // the rows as they come: a bitmap's own, or 24 bits from a PNG
    int32_t ownDepth = 0;  // the depth that keeps what the file stores
    PngReader reader;
};

struct Job {
    const ConversionRequest *request;
    ConversionResult *result;
    Source source;
    Image target;
    uint64_t allowance = 0;  // bytes of rows that may be kept in memory
    ColourCensus census = StartCensus();
    bool counted = false;
};

bool InputFault(Job *job, const std::string &problem) {
    job->result->problem = problem;
    job->result->inputAtFault = true;
    return false;
}

bool OutputFault(Job *job, const std::string &problem) {
    job->result->problem = problem;
    job->result->inputAtFault = false;
    return false;
}

void ShowRows(const Job &job, int32_t done) {
    Progress *progress = job.request->progress;
    if (progress != nullptr && progress->enabled)
        ShowProgress(progress, static_cast<size_t>(done), "rows of " + job.request->outputName);
}

// ---- What may be kept ----

// Every buffer a conversion takes grows with the width: refused when even
// one set of them exceeds the budget.
bool FitBudget(Job *job, int64_t width) {
    uint64_t rowBytes = 4 * static_cast<uint64_t>(width);
    job->allowance = RowAllowance(job->request->budget, rowBytes);
    if (job->allowance > 0 || width == 0) return true;
    return InputFault(job, "a row of " + std::to_string(width) + " pixels needs buffers of " +
                               MemoryText(RowBuffersBytes(rowBytes)) + ", more than the memory budget of " +
                               MemoryText(job->request->budget) + " allows (--memory)");
}

// ---- The input ----

bool DescribeBitmap(Job *job) {
    const ConversionRequest &request = *job->request;
    FltFileInfo info;
    std::string problem;
    if (QueryFileInfo(*request.module, request.input, &info, &problem) == FLT_OK && !FitBudget(job, info.width))
        return false;
    BitmapRowReceiver receiver;
    receiver.begin = [job](const Image &layout, std::string *) {
        job->source.layout = layout;
        return true;
    };
    receiver.take = [](int32_t, const uint8_t *, std::string *) { return RowAnswer::ENOUGH; };
    if (!LoadBitmapRows(*request.module, request.input, receiver, &problem)) return InputFault(job, problem);
    job->source.ownDepth = job->source.layout.depth;
    return FitBudget(job, job->source.layout.width);
}

bool DescribePng(Job *job) {
    std::string problem;
    if (!OpenPngReader(&job->source.reader, job->request->input, &problem)) return InputFault(job, problem);
    job->source.png = true;
    job->source.layout = job->source.reader.layout;
    job->source.ownDepth = job->source.reader.ownDepth;
    return FitBudget(job, job->source.layout.width);
}

// ---- The target and what decides it ----

std::string Alternatives(const std::vector<int32_t> &depths) {
    std::string text;
    for (size_t i = 0; i < depths.size(); ++i) {
        if (i > 0) text += i + 1 == depths.size() ? " or " : ", ";
        text += std::to_string(depths[i]);
    }
    return text;
}

std::vector<int32_t> KeepingDepths(const ColourSummary &summary, const BitmapFormat &format) {
    std::vector<int32_t> depths;
    for (int32_t depth : format.depths) {
        if (DepthKeepsColours(summary, depth)) depths.push_back(depth);
    }
    return depths;
}

std::string Advice(const ColourSummary &summary, const BitmapFormat &format) {
    std::vector<int32_t> depths = KeepingDepths(summary, format);
    if (!depths.empty()) return "--depth " + Alternatives(depths) + " keeps every pixel";
    const BitmapFormat &fallback = *DefaultFormat();
    return "no depth of format " + std::string(format.name) +
           " keeps every pixel (reduce the colours first), but --format " + fallback.name + " --depth " +
           Alternatives(KeepingDepths(summary, fallback)) + " does";
}

// Why the picture cannot be written at the target, or empty when it can.
std::string RefusalReason(const Job &job) {
    const BitmapFormat &format = *job.request->format;
    int32_t depth = job.target.depth;
    const ColourSummary &summary = job.census.summary;
    if (!FormatHoldsDepth(format, depth)) {
        return "format " + std::string(format.name) + " holds depths " + DepthListText(format.depths) + ", not " +
               std::to_string(depth) + " (the input's depth); " + Advice(summary, format);
    }
    if (!job.counted || DepthKeepsColours(summary, depth)) return "";
    int32_t ownDepth = job.source.ownDepth;
    std::string from = ownDepth == depth ? "" : " (from depth " + std::to_string(ownDepth) + ")";
    return "depth " + std::to_string(depth) + from + " would lose colours: " + DepthLossReason(summary, depth) + "; " +
           Advice(summary, format);
}

bool NeedsCensus(const Job &job) {
    if (job.request->format == nullptr) return false;
    return DepthChangeNeedsCensus(job.source.layout.depth, job.target.depth) ||
           !FormatHoldsDepth(*job.request->format, job.target.depth);
}

// A palette depth at least the source's own keeps the source's palette.
bool SourceGivesPalette(const Image &from, int32_t depth) {
    return IsPaletteDepth(depth) && IsPaletteDepth(from.depth) && depth >= from.depth;
}

void ChooseTarget(Job *job) {
    const ConversionRequest &request = *job->request;
    const Image &from = job->source.layout;
    if (request.format == nullptr) {
        job->target = from;
        return;
    }
    int32_t depth = request.depth != 0 ? request.depth : job->source.ownDepth;
    DescribeImage(&job->target, from.width, from.height, depth);
    job->target.xResolution = from.xResolution;
    job->target.yResolution = from.yResolution;
    if (SourceGivesPalette(from, depth))
        std::copy(from.palette.begin(), from.palette.end(), job->target.palette.begin());
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes) + " bytes";
}

bool BitmapFitsFile(Job *job) {
    uint64_t rows = static_cast<uint64_t>(job->target.stride) * static_cast<uint64_t>(job->target.height);
    uint64_t size = BITMAP_HEADERS + rows;
    if (size > LARGEST_BITMAP_FILE) {
        return InputFault(job, "a bitmap file of " + std::to_string(job->target.width) + " x " +
                                   std::to_string(job->target.height) + " pixels at " +
                                   std::to_string(job->target.depth) + " bits would take " + SizeText(size) +
                                   ", and its size fields hold " + SizeText(LARGEST_BITMAP_FILE) + " at most");
    }
    return true;
}

// Called once the colours are counted (or need not be).
bool SettleTarget(Job *job) {
    if (job->request->format == nullptr) return true;
    std::string refusal = RefusalReason(*job);
    if (!refusal.empty()) return InputFault(job, refusal);
    if (job->counted && IsPaletteDepth(job->target.depth) && !SourceGivesPalette(job->source.layout, job->target.depth))
        TakePaletteFromCensus(job->census, &job->target);
    return true;
}

bool CountBitmapColours(Job *job) {
    const Image &layout = job->source.layout;
    BitmapRowReceiver receiver;
    receiver.take = [job, &layout](int32_t row, const uint8_t *bytes, std::string *) {
        CountRow(&job->census, layout, bytes, layout.height - 1 - row);
        return RowAnswer::NEXT;
    };
    std::string problem;
    if (!LoadBitmapRows(*job->request->module, job->request->input, receiver, &problem))
        return InputFault(job, problem);
    job->counted = true;
    return true;
}

bool CountStoredColours(Job *job, RowStore *store) {
    const Image &layout = job->source.layout;
    std::vector<uint8_t> row(store->rowBytes);
    std::string problem;
    for (int32_t y = 0; y < layout.height; ++y) {
        if (!GetStoredRow(store, y, row.data(), &problem)) return InputFault(job, problem);
        CountRow(&job->census, layout, row.data(), y);
    }
    job->counted = true;
    return true;
}

// ---- Writing ----

bool StartPng(Job *job, PngWriter *writer) {
    std::string problem;
    if (StartPngWriter(writer, job->request->output, job->target, job->request->pngLevel, &problem)) return true;
    AbandonPngWriter(writer);
    return OutputFault(job, problem);
}

bool FinishPng(Job *job, PngWriter *writer) {
    std::string problem;
    return FinishPngWriter(writer, &problem) || OutputFault(job, problem);
}

bool WritePng(Job *job, PngWriter *writer, const uint8_t *row, int32_t y) {
    std::string problem;
    if (!WritePngRow(writer, row, &problem)) {
        AbandonPngWriter(writer);
        return OutputFault(job, problem);
    }
    ShowRows(*job, y);
    return true;
}

// A save whose rows come from `rowOf` in the source's layout, converted to
// the target's unless they are the same.
bool SaveBitmap(Job *job, const std::function<bool(int32_t row, uint8_t *bytes, std::string *problem)> &rowOf) {
    RowConverter converter;
    StartConverter(&converter, job->source.layout, job->target);
    bool rowsAreTarget = converter.copy;
    std::vector<uint8_t> scratch(static_cast<size_t>(std::max(job->source.layout.stride, 1)));
    bool inputFailed = false;
    BitmapRowSupplier supply = [&](int32_t row, uint8_t *buffer, std::string *problem) {
        ShowRows(*job, row);
        bool got = rowsAreTarget ? rowOf(row, buffer, problem) : rowOf(row, scratch.data(), problem);
        if (!got) {
            inputFailed = true;
            return false;
        }
        if (!rowsAreTarget) ConvertRow(&converter, scratch.data(), buffer);
        return true;
    };
    std::string problem;
    if (SaveBitmapRows(*job->request->module, job->request->output, job->target, job->request->format->code, supply,
                       &problem))
        return true;
    return inputFailed ? InputFault(job, problem) : OutputFault(job, problem);
}

// The stored rows to the PNG, top row first: the store holds them bottom
// row first when `bottomFirst`.
bool StoredRowsToPng(Job *job, RowStore *store, PngWriter *writer, bool bottomFirst) {
    const int32_t height = job->source.layout.height;
    std::vector<uint8_t> row(store->rowBytes);
    bool converted = true;
    for (int32_t y = 0; converted && y < height; ++y) {
        std::string problem;
        converted = GetStoredRow(store, bottomFirst ? height - 1 - y : y, row.data(), &problem) ||
                    InputFault(job, problem);
        converted = converted && WritePng(job, writer, row.data(), y);
    }
    return converted;
}

// ---- Bitmap in ----

// One load into a row store (a spool file, beyond the budget), read back
// top row first: for pictures that would take too many band loads.
bool SpooledBitmapToPng(Job *job, PngWriter *writer) {
    const Image &layout = job->source.layout;
    RowStore store;
    std::string problem;
    if (!OpenRowStore(&store, static_cast<size_t>(layout.stride), layout.height, job->allowance, false, &problem)) {
        AbandonPngWriter(writer);
        return InputFault(job, problem);
    }
    BitmapRowReceiver receiver;
    receiver.take = [&store](int32_t row, const uint8_t *bytes, std::string *why) {
        return PutStoredRow(&store, row, bytes, why) ? RowAnswer::NEXT : RowAnswer::STOP;
    };
    bool converted =
        (LoadBitmapRows(*job->request->module, job->request->input, receiver, &problem) || InputFault(job, problem)) &&
        StoredRowsToPng(job, &store, writer, true);
    CloseRowStore(&store);
    if (!converted) AbandonPngWriter(writer);
    return converted && FinishPng(job, writer);
}

// The top band first: each load keeps the rows of one band and stops after
// its top row. The loads together decode about (bands + 1) / 2 times the
// picture; past MOST_BAND_LOADS the rows are spooled instead.
bool BitmapToPng(Job *job) {
    const Image &layout = job->source.layout;
    PngWriter writer;
    if (!StartPng(job, &writer)) return false;  // refuses an empty picture
    size_t stride = static_cast<size_t>(layout.stride);
    uint64_t fitting = std::max<uint64_t>(1, job->allowance / stride);
    if ((static_cast<uint64_t>(layout.height) + fitting - 1) / fitting > MOST_BAND_LOADS)
        return SpooledBitmapToPng(job, &writer);
    int32_t bandRows = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(layout.height), fitting));
    std::vector<uint8_t> band;
    try {
        band.assign(stride * static_cast<size_t>(bandRows), 0);
    } catch (const std::bad_alloc &) {
        AbandonPngWriter(&writer);
        return InputFault(job, "not enough memory for " + std::to_string(bandRows) + " rows");
    }
    for (int32_t top = layout.height; top > 0; top -= bandRows) {
        int32_t bottom = std::max(0, top - bandRows);
        BitmapRowReceiver receiver;
        receiver.take = [&](int32_t row, const uint8_t *bytes, std::string *) {
            if (row >= bottom && row < top)
                std::memcpy(&band[stride * static_cast<size_t>(row - bottom)], bytes, stride);
            return row == top - 1 ? RowAnswer::ENOUGH : RowAnswer::NEXT;
        };
        std::string problem;
        if (!LoadBitmapRows(*job->request->module, job->request->input, receiver, &problem)) {
            AbandonPngWriter(&writer);
            return InputFault(job, problem);
        }
        for (int32_t row = top - 1; row >= bottom; --row) {
            if (!WritePng(job, &writer, &band[stride * static_cast<size_t>(row - bottom)], layout.height - 1 - row))
                return false;
        }
    }
    return FinishPng(job, &writer);
}

// The load on a thread of its own (with its own RLE decoder record, which
// the module makes at the thread's first RLE load), the save on this one.
bool BitmapToBitmap(Job *job) {
    const Image &from = job->source.layout;
    RowQueue queue;
    size_t stride = static_cast<size_t>(from.stride);
    size_t slots = std::clamp<size_t>(QUEUE_SHARE / std::max<size_t>(stride, 1), 2, MOST_QUEUED_ROWS);
    OpenRowQueue(&queue, stride, slots);
    std::string loadProblem;
    bool loaded = false;
    std::thread loader([&] {
        BitmapRowReceiver receiver;
        receiver.take = [&](int32_t, const uint8_t *bytes, std::string *problem) {
            if (PutQueuedRow(&queue, bytes)) return RowAnswer::NEXT;
            *problem = "the save ended";
            return RowAnswer::STOP;
        };
        loaded = LoadBitmapRows(*job->request->module, job->request->input, receiver, &loadProblem);
        EndProducing(&queue);
    });
    // Once the queue runs dry the load is over, and the queue's lock makes
    // its outcome visible here. A load that ended early leaves the rest black.
    auto take = [&](int32_t, uint8_t *bytes, std::string *problem) {
        if (TakeQueuedRow(&queue, bytes)) return true;
        if (!loaded) {
            *problem = loadProblem;
            return false;
        }
        std::memset(bytes, 0, stride);
        return true;
    };
    bool saved = SaveBitmap(job, take);
    EndConsuming(&queue);
    loader.join();
    if (!saved) return false;
    return loaded || InputFault(job, loadProblem);
}

// ---- PNG in ----

// Decodes the PNG into `store`. The rows of a PNG that is not interlaced
// come once each, top row first: their colours are counted as they pass
// when the target needs it.
bool StorePng(Job *job, RowStore *store) {
    const Image &layout = job->source.layout;
    std::string problem;
    bool interlaced = job->source.reader.interlaced;  // passes read back rows not yet put
    if (!OpenRowStore(store, static_cast<size_t>(layout.stride), layout.height, job->allowance, interlaced, &problem))
        return InputFault(job, problem);
    bool countAsDecoded = !interlaced && NeedsCensus(*job);
    PngRowTarget target;
    target.fetch = [store](int32_t y, uint8_t *row, std::string *why) { return GetStoredRow(store, y, row, why); };
    target.store = [job, store, &layout, countAsDecoded](int32_t y, const uint8_t *row, std::string *why) {
        if (countAsDecoded) CountRow(&job->census, layout, row, y);
        return PutStoredRow(store, y, row, why);
    };
    if (!DecodePngRows(&job->source.reader, target, &problem)) return InputFault(job, problem);
    job->counted = countAsDecoded;
    return true;
}

bool PngToBitmap(Job *job) {
    RowStore store;
    bool converted = StorePng(job, &store) && (!NeedsCensus(*job) || job->counted || CountStoredColours(job, &store)) &&
                     SettleTarget(job) && SaveBitmap(job, [&](int32_t row, uint8_t *bytes, std::string *problem) {
                         return GetStoredRow(&store, job->source.layout.height - 1 - row, bytes, problem);
                     });
    CloseRowStore(&store);
    return converted;
}

bool PngToPng(Job *job) {
    PngWriter writer;
    if (job->source.reader.interlaced) {
        RowStore store;
        bool converted = StorePng(job, &store) && StartPng(job, &writer) &&
                         StoredRowsToPng(job, &store, &writer, false);
        CloseRowStore(&store);
        if (!converted) AbandonPngWriter(&writer);
        return converted && FinishPng(job, &writer);
    }
    if (!StartPng(job, &writer)) return false;
    bool writeFailed = false;
    PngRowTarget target;
    target.store = [&](int32_t y, const uint8_t *row, std::string *) {
        writeFailed = !WritePng(job, &writer, row, y);
        return !writeFailed;
    };
    std::string problem;
    if (!DecodePngRows(&job->source.reader, target, &problem)) {
        AbandonPngWriter(&writer);
        return writeFailed ? false : InputFault(job, problem);
    }
    return FinishPng(job, &writer);
}

bool Transfer(Job *job) {
    if (job->request->progress != nullptr)
        job->request->progress->total = static_cast<size_t>(std::max(job->source.layout.height, 1));
    bool pngOut = job->request->format == nullptr;
    if (!pngOut && !BitmapFitsFile(job)) return false;
    if (job->source.png) return pngOut ? PngToPng(job) : PngToBitmap(job);
    if (pngOut) return BitmapToPng(job);
    if (NeedsCensus(*job) && !CountBitmapColours(job)) return false;
    return SettleTarget(job) && BitmapToBitmap(job);
}

}  // namespace

bool RunConversion(const ConversionRequest &request, ConversionResult *result) {
    *result = ConversionResult{};
    Job job{&request, result, Source{}, Image{}};
    bool described = HasPngSignature(request.input) ? DescribePng(&job) : DescribeBitmap(&job);
    bool converted = false;
    if (described) {
        ChooseTarget(&job);
        converted = Transfer(&job);
    }
    ClosePngReader(&job.source.reader);
    result->written = job.target;
    return converted;
}

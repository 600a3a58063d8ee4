#include "conversion/conversion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "conversion/depth_conversion.h"
#include "conversion/memory_budget.h"
#include "conversion/memory_share.h"
#include "conversion/row_store.h"
#include "conversion/row_stream.h"
#include "conversion/target.h"
#include "formats/bitmap_input.h"
#include "formats/input_file.h"
#include "formats/png_reader.h"

namespace {

// Band loads of a bitmap for a top-first output, at most; a load costs
// little beside a PNG's compression (docs/conversion-pipeline.md).
constexpr uint64_t MOST_BAND_LOADS = 16;

// Row y (counted from the top) of the source's layout into `row`.
typedef std::function<bool(int32_t y, uint8_t *row, std::string *problem)> SourceRows;

struct Job {
    const ConversionRequest *request = nullptr;
    ConversionResult *result = nullptr;
    TargetRequest targetRequest;
    BitmapInspection inspection;
    PngReader reader;
    SourceLayout source;
    Image target;
    uint64_t allowance = 0;  // bytes of rows that may be kept in memory
    // A bitmap's rows 0 to dataRows - 1, counted from the bottom, hold pixel
    // data; every row above comes out as zeros, and is made so without a
    // load.
    int32_t dataRows = INT32_MAX;
    ColourCensus census = StartCensus();
    bool counted = false;
    uint64_t inputBytes = 0;
    bool pngInput = false;
    MemoryGrant grant;  // the job's part of a shared budget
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

// A failure of the input that the job has not yet described.
bool InputFaultUnlessSaid(Job *job, const std::string &problem) {
    return job->result->problem.empty() ? InputFault(job, problem) : false;
}

// ---- What may be kept, and what is written ----

// Every buffer a conversion takes grows with the width: refused when even
// one set of them exceeds the budget.
bool FitOwnBudget(Job *job, int64_t width) {
    uint64_t rowBytes = 4 * static_cast<uint64_t>(width);
    job->allowance = RowAllowance(job->request->budget, rowBytes);
    if (job->allowance > 0 || width == 0) return true;
    return InputFault(job, "a row of " + std::to_string(width) + " pixels needs buffers of " +
                               MemoryText(RowBuffersBytes(rowBytes)) + ", more than the memory budget of " +
                               MemoryText(job->request->budget) + " allows (--memory)");
}

// A conversion among others takes its part of their budget for this
// picture, waiting for it if need be; refused when even its least exceeds
// what they share.
bool FitSharedBudget(Job *job, int32_t width, int32_t height, int32_t stride) {
    const ConversionRequest &request = *job->request;
    SharedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.stride = static_cast<uint64_t>(stride);
    picture.inputBytes = job->inputBytes;
    picture.pngInput = job->pngInput;
    picture.pngOutput = !IsBitmapKind(*request.kind);
    const ConversionMemory memory = SharedConversionMemory(picture);
    if (job->grant.Take(request.share, memory.least, memory.most)) {
        job->allowance = job->grant.Bytes() - memory.working;
        return true;
    }
    return InputFault(job, "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                               MemoryText(memory.least) + ", more than the memory budget of " +
                               MemoryText(request.budget) + " allows with " + std::to_string(request.share->Workers()) +
                               " conversions at once (--memory, -j)");
}

bool FitBudget(Job *job, int32_t width, int32_t height, int32_t stride) {
    if (job->request->share != nullptr) return FitSharedBudget(job, width, height, stride);
    return FitOwnBudget(job, width);
}

// The source's layout is known: the target is planned, and refused at once
// when its file could not hold it.
bool PlanFrom(Job *job, const Image &layout, int32_t ownDepth) {
    job->source = SourceLayout{layout, ownDepth};
    job->target = PlanTarget(job->targetRequest, job->source);
    std::string refusal;
    return FitBudget(job, layout.width, layout.height, layout.stride) &&
           (TargetFitsFile(job->targetRequest, job->target, &refusal) || InputFault(job, refusal));
}

bool NeedsCensus(const Job &job) {
    return TargetNeedsCensus(job.targetRequest, job.source, job.target);
}

bool Settle(Job *job) {
    std::string refusal;
    return SettleTarget(job->targetRequest, job->source, job->counted ? &job->census : nullptr, &job->target,
                        &refusal) ||
           InputFault(job, refusal);
}

// Starts the output's writer and gives it the rows it asks for from
// `rowOf`, converted to the target's layout where the two differ.
bool Write(Job *job, const SourceRows &rowOf) {
    const ConversionRequest &request = *job->request;
    if (request.progress != nullptr) request.progress->total = static_cast<size_t>(std::max(job->target.height, 1));
    std::string problem;
    const OutputSettings settings{request.module, request.pngLevel};
    std::unique_ptr<RowWriter> writer =
        request.kind->start(*request.kind, request.output, job->target, settings, &problem);
    if (writer == nullptr) return OutputFault(job, problem);
    RowConverter converter;
    StartConverter(&converter, job->source.layout, job->target);
    std::vector<uint8_t> scratch(static_cast<size_t>(job->source.layout.stride) + 1);
    bool inputFailed = false;
    size_t written = 0;
    const std::string progressItem = "rows of " + request.outputName;
    RowFeed feed = [&](int32_t y, uint8_t *row, std::string *why) {
        if (request.progress != nullptr) ShowProgress(request.progress, written, progressItem);
        ++written;
        if (!rowOf(y, converter.copy ? row : scratch.data(), why)) {
            inputFailed = true;
            return false;
        }
        if (!converter.copy) ConvertRow(converter, scratch.data(), row);
        return true;
    };
    if (!writer->WriteRows(feed, &problem)) return inputFailed ? InputFault(job, problem) : OutputFault(job, problem);
    return writer->Finish(&problem) || OutputFault(job, problem);
}

// ---- Rows through a second thread ----

// Writes the rows as `produce` makes them on a second thread, in the
// output's order; the producer announces the layout first. The first
// `streamedRows` rows the writer asks for come from the stream, the rest are
// zeros.
bool WriteStreamed(Job *job, const RowStream::Producer &produce, bool planned, int32_t streamedRows) {
    RowStream stream;
    stream.Start(STREAM_QUEUE_BYTES, produce);
    Image layout;
    std::string problem;
    if (!stream.WaitForLayout(&layout, &problem)) {
        stream.Finish(&problem);
        return InputFaultUnlessSaid(job, problem);
    }
    if (!planned && !(PlanFrom(job, layout, layout.depth) && Settle(job))) return false;
    int32_t asked = 0;
    const size_t stride = static_cast<size_t>(layout.stride);
    const bool written = Write(job, [&](int32_t, uint8_t *row, std::string *why) {
        if (asked++ < streamedRows) return stream.Take(row, why);
        std::memset(row, 0, stride);
        return true;
    });
    // The writer stopping early stops the producer; its reason then is not
    // the conversion's.
    const bool produced = stream.Finish(&problem);
    return written && (produced || InputFaultUnlessSaid(job, problem));
}

// ---- Bitmap in ----

int32_t LoadRows(Job *job, const BitmapRowReceiver &receiver, std::string *problem) {
    return LoadBitmap(*job->request->module, job->request->input, job->inspection, receiver, problem);
}

int32_t DataRows(const Job &job) {
    return std::min(job.dataRows, job.source.layout.height);
}

// A load that ends with the last row that holds data.
RowAnswer AfterDataRow(const Job &job, int32_t row) {
    return row + 1 >= job.dataRows ? RowAnswer::ENOUGH : RowAnswer::NEXT;
}

// The load itself streams the rows, bottom row first, up to the last row
// that holds data.
bool StreamBitmap(Job *job, bool planned) {
    RowStream::Producer produce = [job](RowStream *stream, std::string *problem) {
        BitmapRowReceiver receiver;
        receiver.begin = [stream](const Image &layout, std::string *) {
            stream->Announce(layout);
            return true;
        };
        receiver.take = [job, stream](int32_t row, const uint8_t *bytes, std::string *why) {
            if (stream->Put(bytes)) return AfterDataRow(*job, row);
            *why = "the output ended";
            return RowAnswer::STOP;
        };
        return LoadRows(job, receiver, problem) == FLT_OK;
    };
    return WriteStreamed(job, produce, planned, job->dataRows);
}

// A load that brings the layout and plans the target from it.
BitmapRowReceiver PlanningReceiver(Job *job) {
    BitmapRowReceiver receiver;
    receiver.begin = [job](const Image &layout, std::string *problem) {
        if (PlanFrom(job, layout, layout.depth)) return true;
        *problem = job->result->problem;
        return false;
    };
    return receiver;
}

void CountBitmapRow(Job *job, int32_t row, const uint8_t *bytes) {
    const Image &layout = job->source.layout;
    CountRow(&job->census, layout, bytes, layout.height - 1 - row);
}

// The rows without data count as one row of zeros, the top one.
void CountRowsWithoutData(Job *job) {
    const Image &layout = job->source.layout;
    if (DataRows(*job) == layout.height) return;
    const std::vector<uint8_t> zeros(static_cast<size_t>(layout.stride) + 1, 0);
    CountBitmapRow(job, layout.height - 1, zeros.data());
}

// Row y of a bitmap whose rows with data come from `dataRow`.
bool BitmapRow(const Job &job, int32_t y, uint8_t *row, std::string *problem,
               const std::function<bool(int32_t index, uint8_t *row, std::string *problem)> &dataRow) {
    const int32_t index = job.source.layout.height - 1 - y;
    if (index < DataRows(job)) return dataRow(index, row, problem);
    std::memset(row, 0, static_cast<size_t>(job.source.layout.stride));
    return true;
}

// The colours counted in a load of their own, whose rows are kept in
// memory when they fit the budget: then no second load is made.
bool CountThenWriteBitmap(Job *job) {
    RowStore store;
    bool storing = false;
    BitmapRowReceiver receiver = PlanningReceiver(job);
    auto plan = receiver.begin;
    receiver.begin = [&](const Image &layout, std::string *problem) {
        if (!plan(layout, problem)) return false;
        const int32_t rows = DataRows(*job);
        const uint64_t bytes = static_cast<uint64_t>(layout.stride) * static_cast<uint64_t>(rows);
        storing = bytes <= job->allowance &&
                  OpenRowStore(&store, static_cast<size_t>(layout.stride), rows, job->allowance, false, problem);
        return true;
    };
    receiver.take = [&](int32_t row, const uint8_t *bytes, std::string *problem) {
        CountBitmapRow(job, row, bytes);
        if (storing && !PutStoredRow(&store, row, bytes, problem)) return RowAnswer::STOP;
        return AfterDataRow(*job, row);
    };
    std::string problem;
    bool converted = LoadRows(job, receiver, &problem) == FLT_OK || InputFaultUnlessSaid(job, problem);
    if (converted) CountRowsWithoutData(job);
    job->counted = converted;
    converted = converted && Settle(job);
    if (converted && storing) {
        converted = Write(job, [&](int32_t y, uint8_t *row, std::string *why) {
            return BitmapRow(*job, y, row, why, [&store](int32_t index, uint8_t *data, std::string *reason) {
                return GetStoredRow(&store, index, data, reason);
            });
        });
    } else if (converted) {
        converted = StreamBitmap(job, true);
    }
    CloseRowStore(&store);
    return converted;
}

// The rows of a bitmap for an output that asks for the top row first: the
// rows that hold data, band by band.
struct Bands {
    size_t stride = 0;
    int32_t rows = 0;    // rows a band holds
    int32_t bottom = 0;  // the band held: rows bottom to top - 1, counted from the bottom
    int32_t top = 0;
    std::vector<uint8_t> memory;
    bool spooled = false;  // past MOST_BAND_LOADS: all rows in one row store instead
    RowStore store;
};

bool PlanBands(Job *job, Bands *bands, std::string *problem) {
    const Image &layout = job->source.layout;
    const int32_t dataRows = DataRows(*job);
    bands->stride = static_cast<size_t>(layout.stride);
    const uint64_t fitting = std::max<uint64_t>(1, job->allowance / std::max<size_t>(bands->stride, 1));
    const uint64_t height = static_cast<uint64_t>(dataRows);
    if ((height + fitting - 1) / fitting > MOST_BAND_LOADS) {
        bands->spooled = true;
        return OpenRowStore(&bands->store, bands->stride, dataRows, job->allowance, false, problem);
    }
    bands->rows = static_cast<int32_t>(std::min(height, fitting));
    bands->top = dataRows;
    bands->bottom = std::max(0, bands->top - bands->rows);
    try {
        bands->memory.assign(bands->stride * static_cast<size_t>(bands->rows), 0);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for " + std::to_string(bands->rows) + " rows";
        return false;
    }
    return true;
}

RowAnswer KeepBandRow(Bands *bands, int32_t row, const uint8_t *bytes, std::string *problem) {
    if (bands->spooled) return PutStoredRow(&bands->store, row, bytes, problem) ? RowAnswer::NEXT : RowAnswer::STOP;
    if (row >= bands->bottom && row < bands->top)
        std::memcpy(&bands->memory[bands->stride * static_cast<size_t>(row - bands->bottom)], bytes, bands->stride);
    return row + 1 >= bands->top ? RowAnswer::ENOUGH : RowAnswer::NEXT;
}

// The next band down, in a load that stops after the band's top row.
bool LoadNextBand(Job *job, Bands *bands, std::string *problem) {
    bands->top = bands->bottom;
    bands->bottom = std::max(0, bands->top - bands->rows);
    BitmapRowReceiver receiver;
    receiver.take = [bands](int32_t row, const uint8_t *bytes, std::string *why) {
        return KeepBandRow(bands, row, bytes, why);
    };
    return LoadRows(job, receiver, problem) == FLT_OK;
}

bool BandRow(Job *job, Bands *bands, int32_t index, uint8_t *row, std::string *problem) {
    if (bands->spooled) return GetStoredRow(&bands->store, index, row, problem);
    if (index < bands->bottom && !LoadNextBand(job, bands, problem)) return false;
    std::memcpy(row, &bands->memory[bands->stride * static_cast<size_t>(index - bands->bottom)], bands->stride);
    return true;
}

// The first load brings the layout, keeps the top band (or every row with
// data, into the store) and counts the colours where the target needs them:
// it passes every row with data on its way to the top. The bands below come
// in loads of their own as the writer reaches them; the loads together
// decode about (bands + 1) / 2 times the picture.
bool BitmapTopFirst(Job *job) {
    Bands bands;
    bool counting = false;
    BitmapRowReceiver receiver = PlanningReceiver(job);
    auto plan = receiver.begin;
    receiver.begin = [&](const Image &layout, std::string *problem) {
        if (!plan(layout, problem)) return false;
        counting = NeedsCensus(*job);
        return PlanBands(job, &bands, problem);
    };
    receiver.take = [&](int32_t row, const uint8_t *bytes, std::string *problem) {
        if (counting) CountBitmapRow(job, row, bytes);
        const RowAnswer kept = KeepBandRow(&bands, row, bytes, problem);
        return kept == RowAnswer::NEXT ? AfterDataRow(*job, row) : kept;
    };
    std::string problem;
    bool converted = LoadRows(job, receiver, &problem) == FLT_OK || InputFaultUnlessSaid(job, problem);
    if (converted && counting) CountRowsWithoutData(job);
    job->counted = converted && counting;
    converted = converted && Settle(job) && Write(job, [&](int32_t y, uint8_t *row, std::string *why) {
                    return BitmapRow(*job, y, row, why, [&](int32_t index, uint8_t *data, std::string *reason) {
                        return BandRow(job, &bands, index, data, reason);
                    });
                });
    CloseRowStore(&bands.store);
    return converted;
}

// "16000 x 40000 pixels (640000000)"
// The pixels a picture counts as: a row is work even without pixels, so
// each row counts as one pixel at least.
uint64_t CountedPixels(int64_t width, int64_t height) {
    return static_cast<uint64_t>(std::max<int64_t>(width, 1)) * static_cast<uint64_t>(height);
}

std::string PixelsText(int64_t width, int64_t height) {
    const std::string counted = std::to_string(CountedPixels(width, height));
    return std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
           (width == 0 ? counted + ", each row counted as one" : counted) + ")";
}

// The work a conversion does is bounded: a picture of more pixels than the
// limit is refused before anything is read of its rows.
bool WithinPixelLimit(Job *job, int64_t width, int64_t height) {
    const uint64_t limit = job->request->pixelLimit;
    if (width < 0 || height < 0 || CountedPixels(width, height) <= limit) return true;
    return InputFault(job, "it has " + PixelsText(width, height) + ", more than the limit of " + std::to_string(limit) +
                               " pixels (--pixel-limit raises it)");
}

bool ConvertBitmap(Job *job) {
    const BitmapInspection &inspection = job->inspection;
    job->result->fiveSixFive = inspection.fiveSixFive;
    job->result->shortfall = inspection.shortfall;
    // A file whose headers the module may read is sized up before it loads
    // anything; any other is the module's to refuse.
    if (inspection.described) {
        if (!FitBudget(job, inspection.width, inspection.rows, RowStride(inspection.width, inspection.depth)) ||
            !WithinPixelLimit(job, inspection.width, inspection.rows))
            return false;
        if (!inspection.noPixelData.empty()) return InputFault(job, inspection.noPixelData);
        if (inspection.dataFromBottom) job->dataRows = inspection.rowsWithData;
    }
    if (job->request->kind->order == RowOrder::TOP_FIRST) return BitmapTopFirst(job);
    if (inspection.described) {
        Image headerLayout;
        DescribeImage(&headerLayout, inspection.width, inspection.rows, inspection.depth);
        job->source = SourceLayout{headerLayout, inspection.depth};
        job->target = PlanTarget(job->targetRequest, job->source);
        if (NeedsCensus(*job)) return CountThenWriteBitmap(job);
    }
    return StreamBitmap(job, false);
}

// ---- PNG in ----

// Decodes the PNG into `store`. The rows of a PNG that is not interlaced
// come once each, top row first: their colours are counted as they pass
// when the target needs it, else over the store.
bool StorePng(Job *job, RowStore *store) {
    const Image &layout = job->source.layout;
    std::string problem;
    const bool interlaced = job->reader.interlaced;  // passes read back rows not yet put
    if (!OpenRowStore(store, static_cast<size_t>(layout.stride), layout.height, job->allowance, interlaced, &problem))
        return InputFault(job, problem);
    const bool counting = NeedsCensus(*job);
    const bool countAsDecoded = counting && !interlaced;
    PngRowTarget target;
    target.fetch = [store](int32_t y, uint8_t *row, std::string *why) { return GetStoredRow(store, y, row, why); };
    target.store = [job, store, &layout, countAsDecoded](int32_t y, const uint8_t *row, std::string *why) {
        if (countAsDecoded) CountRow(&job->census, layout, row, y);
        return PutStoredRow(store, y, row, why);
    };
    if (!DecodePngRows(&job->reader, target, &problem)) return InputFault(job, problem);
    std::vector<uint8_t> row(store->rowBytes + 1);
    for (int32_t y = 0; counting && !countAsDecoded && y < layout.height; ++y) {
        if (!GetStoredRow(store, y, row.data(), &problem)) return InputFault(job, problem);
        CountRow(&job->census, layout, row.data(), y);
    }
    job->counted = counting;
    return true;
}

// The colours counted in a decoding of their own, which stops once they
// settle the target (a photograph's first rows): the rows are then decoded
// again, beside the encoding, instead of kept.
bool CountPngColours(Job *job) {
    const Image &layout = job->source.layout;
    bool settled = false;
    PngRowTarget target;
    target.store = [job, &layout, &settled](int32_t y, const uint8_t *row, std::string *) {
        CountRow(&job->census, layout, row, y);
        settled = CensusSettlesTarget(job->targetRequest, job->census.summary);
        return !settled;
    };
    std::string problem;
    if (!DecodePngRows(&job->reader, target, &problem) && !settled) return InputFault(job, problem);
    job->counted = true;
    return RestartPngReader(&job->reader, &problem) || InputFault(job, problem);
}

bool ConvertPng(Job *job) {
    const Image &layout = job->reader.layout;
    if (!WithinPixelLimit(job, layout.width, layout.height) || !PlanFrom(job, layout, job->reader.ownDepth))
        return false;
    const bool sameOrder = job->request->kind->order == RowOrder::TOP_FIRST;
    if (sameOrder && !job->reader.interlaced) {
        if (NeedsCensus(*job) && !CountPngColours(job)) return false;
        RowStream::Producer produce = [job](RowStream *stream, std::string *problem) {
            stream->Announce(job->reader.layout);
            PngRowTarget target;
            target.store = [stream](int32_t, const uint8_t *row, std::string *why) {
                if (stream->Put(row)) return true;
                *why = "the output ended";
                return false;
            };
            return DecodePngRows(&job->reader, target, problem);
        };
        return Settle(job) && WriteStreamed(job, produce, true, INT32_MAX);
    }
    RowStore store;
    const bool converted =
        StorePng(job, &store) && Settle(job) &&
        Write(job, [&store](int32_t y, uint8_t *row, std::string *why) { return GetStoredRow(&store, y, row, why); });
    CloseRowStore(&store);
    return converted;
}

}  // namespace

bool RunConversion(const ConversionRequest &request, ConversionResult *result) {
    *result = ConversionResult{};
    Job job;
    job.request = &request;
    job.result = result;
    job.targetRequest = TargetRequest{request.kind, request.depth};
    InputFile input;
    std::string problem;
    if (!OpenInputFile(request.input, &input, &problem)) return InputFault(&job, problem);
    job.inputBytes = input.size;
    job.pngInput = input.png;
    bool converted;
    if (input.damagedPng) {
        CloseInputFile(&input);
        return InputFault(&job, DAMAGED_PNG_SIGNATURE);
    }
    if (input.png) {
        // The reader takes the file and closes it.
        converted = (OpenPngReader(&job.reader, input.file, request.pngSteps, &problem) || InputFault(&job, problem)) &&
                    ConvertPng(&job);
        result->reducedTo8Bits = job.reader.reduced;
        result->composited = job.reader.composited;
        ClosePngReader(&job.reader);
    } else {
        job.inspection = InspectBitmap(input.file, input.size);
        CloseInputFile(&input);
        converted = ConvertBitmap(&job);
    }
    result->written = job.target;
    return converted;
}

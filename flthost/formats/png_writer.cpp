// Chosen settings: the first rows (up to PNG_SAMPLE_BYTES and
// PNG_MOST_SAMPLE_ROWS) are encoded in memory twice and the settings that make
// them smaller win, the usual ones unless the other's gain is large enough
// to pay for its time:
//   RGB and 8-bit grey   zlib level 5 with every filter tried on each row,
//                        which suits a photograph's grain, or level 6 with
//                        the Paeth filter alone, which suits smooth pictures:
//                        there every row takes Paeth anyway and trying the
//                        other filters costs most of the time; taken when it
//                        makes those rows more than 7 % smaller
//   palette indices and  level 6 without filters, or with the Up filter on
//   grey below 8 bits    every row, which turns a row that repeats the one
//                        above into zeros (a screen's flat windows): taken
//                        whenever it makes those rows smaller
// A level asked for (--png-level) is taken with every filter tried on each
// row, but for indices with the filters their trial chooses.
// docs/conversion-pipeline.md gives the measurements behind the choice.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <spng.h>

#include "formats/png_reader.h"
#include "formats/png_writer.h"

namespace {

// The encoder's state for one file.
struct PngWriter {
    spng_ctx *context = nullptr;
    std::FILE *file = nullptr;
    int systemError = 0;  // the first failed write's errno; -1 when it gave none
    const Image *layout = nullptr;
    int askedLevel = CHOSEN_PNG_SETTINGS;  // --png-level
    int level = 0;
    int filters = 0;              // SPNG_FILTER_CHOICE_*
    std::vector<uint8_t> row;     // one row in the PNG's own layout
    int32_t sampleRows = 0;       // rows kept to choose the settings; 0 once chosen
    std::vector<uint8_t> sample;  // those rows, in the PNG's own layout
};

struct Settings {
    int level;
    int filters;
};

// The other settings are taken when their sample is below this share of
// the usual settings' sample.
struct Trial {
    Settings usual;
    Settings other;
    size_t otherBelowPercent;
};

constexpr Trial LEVELS_TRIAL = {{5, SPNG_FILTER_CHOICE_ALL}, {6, SPNG_FILTER_CHOICE_PAETH}, 93};
constexpr Trial INDICES_TRIAL = {{6, SPNG_FILTER_CHOICE_NONE}, {6, SPNG_FILTER_CHOICE_UP}, 100};
// systemError when the failure came without the system's reason.
constexpr int NO_REASON = -1;

void NoteWriteFailure(PngWriter *writer) {
    if (writer->systemError == 0) writer->systemError = errno != 0 ? errno : NO_REASON;
}

// errno is cleared first, so that a C library that leaves it alone on a
// failed write (Wine's) gives no stale reason.
int Write(spng_ctx *, void *user, void *data, size_t length) {
    PngWriter *writer = static_cast<PngWriter *>(user);
    errno = 0;
    if (std::fwrite(data, 1, length, writer->file) == length) return 0;
    NoteWriteFailure(writer);
    return SPNG_IO_ERROR;
}

std::string WriteFailure(const PngWriter &writer, int error) {
    if (writer.systemError > 0)
        return std::string("the file could not be written in full: ") + std::strerror(writer.systemError);
    if (writer.systemError < 0) return "the file could not be written in full";
    return std::string("the PNG data could not be made (") + spng_strerror(error) + ")";
}

uint32_t PerMetre(int32_t dpi) {
    return static_cast<uint32_t>((static_cast<uint64_t>(dpi) * 10000 + TEN_THOUSAND_INCHES_IN_METRES / 2) /
                                 TEN_THOUSAND_INCHES_IN_METRES);
}

// How a layout's pixels are stored in the PNG.
enum class PngForm : uint8_t { INDEXED, GREY, RGB };

PngForm FormOf(const Image &layout) {
    if (!IsPaletteDepth(layout.depth)) return PngForm::RGB;
    const std::vector<Rgb> grey = GreyPalette(layout.depth);
    const bool isGrey = std::equal(layout.palette.begin(), layout.palette.end(), grey.begin(), grey.end(),
                                   [](Rgb a, Rgb b) { return ColourKey(a) == ColourKey(b); });
    return isGrey ? PngForm::GREY : PngForm::INDEXED;
}

int DescribePalette(spng_ctx *context, const Image &layout) {
    spng_plte palette{};
    palette.n_entries = static_cast<uint32_t>(layout.palette.size());
    for (size_t i = 0; i < layout.palette.size(); ++i)
        palette.entries[i] =
            spng_plte_entry{layout.palette[i].red, layout.palette[i].green, layout.palette[i].blue, 255};
    return spng_set_plte(context, &palette);
}

int DescribePicture(spng_ctx *context, const Image &layout, int32_t height) {
    const PngForm form = FormOf(layout);
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(layout.width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = static_cast<uint8_t>(form == PngForm::RGB ? 8 : layout.depth);
    header.color_type = form == PngForm::INDEXED ? SPNG_COLOR_TYPE_INDEXED
                        : form == PngForm::GREY  ? SPNG_COLOR_TYPE_GRAYSCALE
                                                 : SPNG_COLOR_TYPE_TRUECOLOR;
    int error = spng_set_ihdr(context, &header);
    if (error == 0 && form == PngForm::INDEXED) error = DescribePalette(context, layout);
    if (error == 0 && layout.xResolution > 0 && layout.yResolution > 0) {
        spng_phys physical{PerMetre(layout.xResolution), PerMetre(layout.yResolution), 1};
        error = spng_set_phys(context, &physical);
    }
    return error;
}

// One stored bitmap row in the PNG's layout: palette rows are packed alike
// (leftmost pixel in the high bits), as indices or grey samples; direct
// colour becomes red, green, blue.
void ToPngRow(const Image &layout, const uint8_t *source, uint8_t *target) {
    int32_t width = layout.width;
    if (IsPaletteDepth(layout.depth)) {
        std::memcpy(target, source, (static_cast<size_t>(width) * static_cast<size_t>(layout.depth) + 7) / 8);
        return;
    }
    if (layout.depth == 24 || layout.depth == 32) {
        int32_t size = layout.depth / 8;
        for (int32_t x = 0; x < width; ++x, source += size, target += 3) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
        }
        return;
    }
    for (int32_t x = 0; x < width; ++x, target += 3) {
        Rgb colour = RowPixelColour(layout, source, x);
        target[0] = colour.red;
        target[1] = colour.green;
        target[2] = colour.blue;
    }
}

size_t PngRowBytes(const Image &layout) {
    size_t width = static_cast<size_t>(layout.width);
    return IsPaletteDepth(layout.depth) ? (width * static_cast<size_t>(layout.depth) + 7) / 8 : width * 3;
}

// The sample encoded in memory with some settings.
struct SampleEncoding {
    void *bytes = nullptr;  // libspng's buffer; null when the encoding failed
    size_t length = SIZE_MAX;
    Settings settings{};
};

void FreeEncoding(SampleEncoding *encoding) {
    std::free(encoding->bytes);
    *encoding = SampleEncoding{};
}

SampleEncoding EncodeSample(const PngWriter &writer, Settings settings) {
    SampleEncoding encoding;
    encoding.settings = settings;
    spng_ctx *context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (context == nullptr) return encoding;
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, settings.level);
    spng_set_option(context, SPNG_FILTER_CHOICE, settings.filters);
    int error = DescribePicture(context, *writer.layout, writer.sampleRows);
    if (error == 0)
        error =
            spng_encode_image(context, writer.sample.data(), writer.sample.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t length = 0;
    void *encoded = error == 0 ? spng_get_png_buffer(context, &length, &error) : nullptr;
    spng_ctx_free(context);
    if (encoded != nullptr && error == 0) {
        encoding.bytes = encoded;
        encoding.length = length;
    } else {
        std::free(encoded);
    }
    return encoding;
}

// Sample values that are levels (RGB and 8-bit grey) gain from every
// filter; indices and packed samples from Up at most.
bool SamplesAreLevels(const Image &layout) {
    const PngForm form = FormOf(layout);
    return form == PngForm::RGB || (form == PngForm::GREY && layout.depth == 8);
}

const Trial &TrialFor(const Image &layout) {
    return SamplesAreLevels(layout) ? LEVELS_TRIAL : INDICES_TRIAL;
}

// Chooses the settings; gives back the sample's encoding with them. Indices
// asked for a level (--png-level) take the filters their trial chooses at
// its own level.
SampleEncoding ChooseSettings(PngWriter *writer) {
    const Trial &trial = TrialFor(*writer->layout);
    SampleEncoding chosen = EncodeSample(*writer, trial.usual);
    SampleEncoding other = EncodeSample(*writer, trial.other);
    bool otherWins = other.bytes != nullptr &&
                     (chosen.bytes == nullptr || other.length < chosen.length / 100 * trial.otherBelowPercent);
    if (otherWins) std::swap(chosen, other);
    FreeEncoding(&other);
    writer->level = writer->askedLevel != CHOSEN_PNG_SETTINGS ? writer->askedLevel : chosen.settings.level;
    writer->filters = chosen.settings.filters;
    return chosen;
}

int StartEncoder(PngWriter *writer) {
    writer->context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (writer->context == nullptr) return SPNG_EMEM;
    spng_set_png_stream(writer->context, Write, writer);
    spng_set_option(writer->context, SPNG_IMG_COMPRESSION_LEVEL, writer->level);
    spng_set_option(writer->context, SPNG_FILTER_CHOICE, writer->filters);
    int error = DescribePicture(writer->context, *writer->layout, writer->layout->height);
    if (error != 0) return error;
    return spng_encode_image(writer->context, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
}

int EncodeRow(PngWriter *writer, const uint8_t *row) {
    int error = spng_encode_row(writer->context, row, writer->row.size());
    return error == SPNG_EOI ? 0 : error;
}

// Chooses with the rows kept so far. A sample that holds the whole picture,
// encoded at the level written, is the file as its chosen encoding made it;
// else the encoder starts and
// is given those rows.
int EndSample(PngWriter *writer) {
    int32_t kept = static_cast<int32_t>(writer->sample.size() / writer->row.size());
    writer->sampleRows = kept;
    SampleEncoding chosen = ChooseSettings(writer);
    writer->sampleRows = 0;
    int error = 0;
    const bool sampleIsFile = kept == writer->layout->height && chosen.bytes != nullptr &&
                              writer->level == chosen.settings.level;
    if (sampleIsFile) {
        error = Write(nullptr, writer, chosen.bytes, chosen.length);
    } else {
        error = StartEncoder(writer);
        for (int32_t i = 0; error == 0 && i < kept; ++i)
            error = EncodeRow(writer, &writer->sample[writer->row.size() * i]);
    }
    FreeEncoding(&chosen);
    std::vector<uint8_t>().swap(writer->sample);
    return error;
}

bool StartFile(PngWriter *writer, const std::string &path, const Image &layout, int level, std::string *problem) {
    if (layout.width == 0 || layout.height == 0) {
        *problem = "a PNG file cannot hold an image of " + std::to_string(layout.width) + " x " +
                   std::to_string(layout.height) + " pixels";
        return false;
    }
    writer->layout = &layout;
    try {
        writer->row.assign(PngRowBytes(layout), 0);
    } catch (const std::bad_alloc &) {
        *problem = "not enough memory for a row of " + std::to_string(layout.width) + " pixels";
        return false;
    }
    writer->file = std::fopen(path.c_str(), "wb");
    if (writer->file == nullptr) {
        *problem = std::string("the file could not be created: ") + std::strerror(errno);
        return false;
    }
    std::setvbuf(writer->file, nullptr, _IOFBF, PNG_OUTPUT_BUFFER);
    writer->askedLevel = level;
    if (level != CHOSEN_PNG_SETTINGS && SamplesAreLevels(layout)) {
        writer->level = level;
        writer->filters = SPNG_FILTER_CHOICE_ALL;
        int error = StartEncoder(writer);
        if (error != 0) *problem = WriteFailure(*writer, error);
        return error == 0;
    }
    size_t rows = std::max<size_t>(1, PNG_SAMPLE_BYTES / writer->row.size());
    writer->sampleRows =
        static_cast<int32_t>(std::min<size_t>({rows, size_t{PNG_MOST_SAMPLE_ROWS}, size_t(layout.height)}));
    writer->sample.reserve(writer->row.size() * static_cast<size_t>(writer->sampleRows));
    return true;
}

bool WriteFileRow(PngWriter *writer, const uint8_t *bitmapRow, std::string *problem) {
    ToPngRow(*writer->layout, bitmapRow, writer->row.data());
    int error;
    if (writer->sampleRows > 0) {
        writer->sample.insert(writer->sample.end(), writer->row.begin(), writer->row.end());
        bool full = writer->sample.size() >= writer->row.size() * static_cast<size_t>(writer->sampleRows);
        error = full ? EndSample(writer) : 0;
    } else {
        error = EncodeRow(writer, writer->row.data());
    }
    if (error == 0) return true;
    *problem = WriteFailure(*writer, error);
    return false;
}

void CloseUnfinished(PngWriter *writer) {
    if (writer->context != nullptr) spng_ctx_free(writer->context);
    if (writer->file != nullptr) std::fclose(writer->file);
    writer->context = nullptr;
    writer->file = nullptr;
}

bool FinishFile(PngWriter *writer, std::string *problem) {
    // A picture shorter than the sample: its rows are all kept.
    int error = writer->sampleRows > 0 ? EndSample(writer) : 0;
    if (error != 0) {
        *problem = WriteFailure(*writer, error);
        CloseUnfinished(writer);
        return false;
    }
    if (writer->context != nullptr) spng_ctx_free(writer->context);
    writer->context = nullptr;
    errno = 0;
    if (std::fflush(writer->file) != 0) NoteWriteFailure(writer);
    errno = 0;
    if (std::fclose(writer->file) != 0) NoteWriteFailure(writer);
    writer->file = nullptr;
    if (writer->systemError == 0) return true;
    *problem = WriteFailure(*writer, 0);
    return false;
}

class PngRowWriter : public RowWriter {
public:
    ~PngRowWriter() override { CloseUnfinished(&png_); }

    bool Open(const std::string &path, const Image &layout, int level, std::string *problem) {
        try {
            bitmapRow_.assign(static_cast<size_t>(layout.stride) + 1, 0);
        } catch (const std::bad_alloc &) {
            *problem = "not enough memory for a row of " + std::to_string(layout.width) + " pixels";
            return false;
        }
        return StartFile(&png_, path, layout, level, problem);
    }

    // Top row first, as the file stores them.
    bool WriteRows(const RowFeed &feed, std::string *problem) override {
        for (int32_t y = 0; y < png_.layout->height; ++y) {
            if (!feed(y, bitmapRow_.data(), problem) || !WriteFileRow(&png_, bitmapRow_.data(), problem)) return false;
        }
        return true;
    }

    bool Finish(std::string *problem) override { return FinishFile(&png_, problem); }

private:
    PngWriter png_;
    std::vector<uint8_t> bitmapRow_;  // the feed's row, in the layout's stored form
};

}  // namespace

std::vector<Rgb> GreyPalette(int32_t depth) {
    const uint32_t top = (1u << depth) - 1;
    std::vector<Rgb> levels;
    for (uint32_t i = 0; i <= top; ++i) {
        const uint8_t level = static_cast<uint8_t>(i * 255 / top);
        levels.push_back(Rgb{level, level, level});
    }
    return levels;
}

std::unique_ptr<RowWriter> StartPngWriter(const OutputKind &, const std::string &path, const Image &layout,
                                          const OutputSettings &settings, std::string *problem) {
    auto writer = std::make_unique<PngRowWriter>();
    if (!writer->Open(path, layout, settings.pngLevel, problem)) return nullptr;
    return writer;
}

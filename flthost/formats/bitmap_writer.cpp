/*
 * Adapts the row writer interface to a module that asks for its rows itself: a single WriteRows
 * call runs the whole save, which leaves Finish nothing to do. The writer holds references to the
 * module and the layout, so both must outlive it.
 */
#include "formats/bitmap_writer.h"

#include "adapter/module_calls.h"

namespace {

class BitmapWriter : public RowWriter {
public:
    BitmapWriter(const FilterModule &module, const std::string &path, const Image &layout, int32_t moduleFormat)
        : module_(module), path_(path), layout_(layout), moduleFormat_(moduleFormat) {}

    // The module asks for the rows bottom row first.
    bool WriteRows(const RowFeed &feed, std::string *problem) override {
        const int32_t height = layout_.height;
        // With a height of 3, the module's rows 0, 1 and 2 become the feed's 2, 1 and 0.
        BitmapRowSupplier supply = [&feed, height](int32_t row, uint8_t *buffer, std::string *why) {
            return feed(height - 1 - row, buffer, why);
        };
        return SaveBitmapRows(module_, path_, layout_, moduleFormat_, supply, problem) == FLT_OK;
    }

    bool Finish(std::string *) override { return true; }

private:
    const FilterModule &module_;
    const std::string path_;
    const Image &layout_;
    const int32_t moduleFormat_;
};

}  // namespace

std::unique_ptr<RowWriter> StartBitmapWriter(const OutputKind &kind, const std::string &path, const Image &layout,
                                             const OutputSettings &settings, std::string *) {
    return std::make_unique<BitmapWriter>(*settings.module, path, layout, kind.moduleFormat);
}

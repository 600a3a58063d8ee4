/*
 * Builds messages from status codes by looking them up in one table. The DescribeStatus forms
 * choose the words and append any detail, then DescribeStatusAs adds the name and number, so the
 * ending is the same everywhere.
 */
#include "adapter/status_text.h"

#include "bmpfilter.h"

namespace {

struct StatusText {
    int32_t status;
    const char *name;
    const char *words;
};

// Two entries share their words, and just the name and number in the message tell them apart. A
// status without an entry is reported as unknown.
constexpr StatusText STATUS_TEXTS[] = {
    {FLT_OK, "FLT_OK", "success"},
    {FLT_NOT_RECOGNISED, "FLT_NOT_RECOGNISED", "not a bitmap file this module reads"},
    {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY", "not enough memory"},
    {FLT_ERR_SEEK, "FLT_ERR_SEEK", "damaged bitmap: its headers point past the data in the file"},
    {FLT_ERR_WRITE, "FLT_ERR_WRITE", "the file could not be written in full"},
    {FLT_ERR_TABLE_READ, "FLT_ERR_TABLE_READ", "damaged bitmap: its colour table or bit masks are cut short"},
    {FLT_ERR_FORMAT, "FLT_ERR_FORMAT", "not a bitmap file this module reads"},
    {FLT_ERR_OPEN, "FLT_ERR_OPEN", "the file could not be opened"},
    {FLT_ERR_CREATE, "FLT_ERR_CREATE", "the file could not be created"},
    {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL", "this depth cannot be written in this format"},
};

const StatusText *FindStatus(int32_t status) {
    for (const StatusText &text : STATUS_TEXTS) {
        if (text.status == status) return &text;
    }
    // Null marks an unknown status, and callers must test for it.
    return nullptr;
}

}  // namespace

const char *StatusName(int32_t status) {
    const StatusText *text = FindStatus(status);
    return text != nullptr ? text->name : nullptr;
}

std::string DescribeStatus(int32_t status) {
    return DescribeStatus(status, std::string());
}

std::string DescribeStatus(int32_t status, const std::string &detail) {
    const StatusText *text = FindStatus(status);
    // The words can be empty because DescribeStatusAs drops them for an unknown status; the detail
    // is lost too.
    if (text == nullptr) return DescribeStatusAs(status, "");
    return DescribeStatusAs(status,
                            detail.empty() ? std::string(text->words) : std::string(text->words) + ": " + detail);
}

std::string DescribeStatusAs(int32_t status, const std::string &words) {
    const StatusText *text = FindStatus(status);
    std::string code = std::to_string(status);
    // HOST_STOPPED, for instance, would give "the module answered with an unknown status (-1000)".
    if (text == nullptr) return "the module answered with an unknown status (" + code + ")";
    return words + " (" + text->name + ", " + code + ")";
}

/*
 * Builds a file by the way its kind stores rows, and finds a large kind by searching the table in
 * order for its own name or its saved image's name.
 */
#include "file_kinds.h"

std::vector<uint8_t> FileOfKind(const FileKind &kind, const StoredImage &image, RleEnding ending) {
    switch (kind.storage) {
        case Storage::BottomUp: return PlainBmpFile(image);
        case Storage::TopDown: return TopDownBmpFile(image);
        case Storage::Rle: break;
    }
    return RleBmpFile(image, ending);
}

const FileKind *FindLargeFile(const std::string &name) {
    for (const FileKind *kind : LARGE_FILES) {
        if (name == kind->name) return kind;
    }
    return nullptr;
}

const FileKind *FindLargeSave(const std::string &savedAs) {
    for (const FileKind *kind : LARGE_FILES) {
        // The null test comes first because a string must not be compared with a null pointer.
        if (kind->savedAs != nullptr && savedAs == kind->savedAs) return kind;
    }
    return nullptr;
}

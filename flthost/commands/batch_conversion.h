// Many inputs converted into a folder, several at a time, each as one
// conversion would write it (file_conversion.h): the reports in the order
// the inputs were given, whatever order the conversions end in, one
// progress line for the whole batch, and a closing count.
#ifndef FLTHOST_COMMANDS_BATCH_CONVERSION_H
#define FLTHOST_COMMANDS_BATCH_CONVERSION_H

#include <string>
#include <vector>

#include "commands/file_conversion.h"

struct BatchFile {
    std::string in;
    std::string out;
};

struct BatchSettings {
    ConversionOptions file;  // its share is the batch's own
    unsigned workers = 1;    // conversions at a time
    bool quiet = false;      // no summaries, no progress
    std::string folder;      // where the outputs go, for the closing count
};

// The exit status: 1 when any file failed, else 3 when any input's pixel
// data ended early, else 0.
int RunBatch(const BatchSettings &settings, const std::vector<BatchFile> &files);

#endif  // FLTHOST_COMMANDS_BATCH_CONVERSION_H

// One output file being written, whatever its format. A conversion starts a
// writer with the target layout, lets it ask for every row in the order its
// format stores them, and finishes it; a writer destroyed unfinished is
// abandoned: its file is closed as it stands, and the caller removes it.
#ifndef FLTHOST_FORMATS_ROW_WRITER_H
#define FLTHOST_FORMATS_ROW_WRITER_H

#include <cstdint>
#include <functional>
#include <string>

// The order in which a format stores its rows, and its writer asks for them.
enum class RowOrder : uint8_t { TOP_FIRST, BOTTOM_FIRST };

// Row y of the target layout (counted from the top), in its stored form,
// into `row`; false, with the reason, stops the writing.
typedef std::function<bool(int32_t y, uint8_t *row, std::string *problem)> RowFeed;

class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Asks `feed` for every row once, in the format's order, and writes it;
    // false, with the reason, when the feed or the file failed.
    virtual bool WriteRows(const RowFeed &feed, std::string *problem) = 0;
    // Completes the file; false, with the reason, when any of it could not
    // be written.
    virtual bool Finish(std::string *problem) = 0;
};

#endif  // FLTHOST_FORMATS_ROW_WRITER_H

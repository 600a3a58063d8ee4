// Outputs written as careful tools write them. A regular file is written
// under a unique temporary name made exclusively beside it and takes its
// name only once complete, with the permission bits (and, where the user
// may, the owner) of the file it replaces; a failure leaves the file that
// was there as it was and nothing new. A symbolic link is followed and its
// target written. A file with more links is rewritten in place once the new
// content is complete, so that the links keep sharing it. A device or FIFO
// is written straight through. A file the user may not write is refused.
// "-" is standard output: the file is made in the temporary folder and
// copied there once complete.
#ifndef FLTHOST_PLATFORM_OUTPUT_FILE_H
#define FLTHOST_PLATFORM_OUTPUT_FILE_H

#include <cstdint>
#include <string>

struct OutputFile {
    std::string path;       // the file written: a symbolic link's final target
    std::string writePath;  // what the writer opens: the temporary, or a device itself
    bool direct = false;    // a device or FIFO, written straight through
    bool toStandardOutput = false;
    bool inPlace = false;  // an existing file with more links: its content is replaced
    bool existed = false;
    uint32_t mode = 0;  // the existing file's, else what a new file gets
    uint32_t owner = 0;
    uint32_t group = 0;
};

// Looks at the output, refuses what must not be written and makes the
// temporary. The problem names the system's reason.
bool PrepareOutput(const std::string &named, OutputFile *output, std::string *problem);
// Gives the complete file its place; on failure nothing new is left.
bool CommitOutput(OutputFile *output, std::string *problem);
// Removes the temporary, if there is one.
void AbandonOutput(OutputFile *output);

// Removes a file a failed write left behind (the demo's own files).
void DiscardOutput(const std::string &path);

#endif  // FLTHOST_PLATFORM_OUTPUT_FILE_H

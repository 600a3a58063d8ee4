// Outputs written as careful tools write them. A regular file is written
// as a temporary file beside it (platform/temporary_files.h: unnamed where
// the system allows, else under a unique name made exclusively) and takes
// its name only once complete, with the permission bits (and, where the
// user may, the owner) of the file it replaces; a failure leaves the file
// that was there as it was and nothing new. A symbolic link is followed and
// its target written. A file with more links is rewritten in place once the
// new content is complete, so that the links keep sharing it. A device or
// FIFO is written straight through. A file the user may not write is
// refused. "-" is standard output: the file is made in the temporary folder
// and copied there once complete.
#ifndef FLTHOST_PLATFORM_OUTPUT_FILE_H
#define FLTHOST_PLATFORM_OUTPUT_FILE_H

#include <cstdint>
#include <string>

#include "platform/temporary_files.h"

struct OutputFile {
    std::string path;         // the file written: a symbolic link's final target
    TemporaryFile temporary;  // the new content until it is complete, unless written straight through
    bool direct = false;      // a device or FIFO, written straight through
    bool toStandardOutput = false;
    bool inPlace = false;  // an existing file with more links: its content is replaced
    bool existed = false;
    uint32_t mode = 0;  // the existing file's, else what a new file gets
    uint32_t owner = 0;
    uint32_t group = 0;
};

// What the writer opens: the temporary's path (unnamed, the system's name
// of its descriptor), or a device itself.
inline const std::string &WritePath(const OutputFile &output) {
    return output.direct ? output.path : output.temporary.path;
}

// Looks at the output, refuses what must not be written and makes the
// temporary. The problem names the system's reason.
bool PrepareOutput(const std::string &named, OutputFile *output, std::string *problem);
// Gives the complete file its place; on failure nothing new is left.
bool CommitOutput(OutputFile *output, std::string *problem);
// Removes the temporary, if there is one.
void AbandonOutput(OutputFile *output);
// The words for a failed write of the output, which for standard output
// name its temporary and the folder that holds it.
inline std::string OutputWriteProblem(const OutputFile &output, const std::string &problem) {
    if (!output.toStandardOutput) return problem;
    return TemporaryFileText(TemporaryUse::OUTPUT, output.temporary.folder) + ": " + problem;
}

// Removes a file a failed write left behind (the demo's own files).
void DiscardOutput(const std::string &path);

#endif  // FLTHOST_PLATFORM_OUTPUT_FILE_H

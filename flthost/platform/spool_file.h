// A temporary file for rows that do not fit the memory budget, in TMPDIR
// (else the system's temporary folder), that has no name while the program
// uses it (POSIX: unnamed, or unlinked on creation; Windows: deleted on
// close), so that no way out of the program, signals included, leaves it.
#ifndef FLTHOST_PLATFORM_SPOOL_FILE_H
#define FLTHOST_PLATFORM_SPOOL_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

struct SpoolFile {
    intptr_t handle = -1;  // a descriptor, or on Windows a HANDLE
};

bool OpenSpoolFile(SpoolFile *spool, std::string *problem);
bool WriteSpoolAt(SpoolFile *spool, uint64_t offset, const void *data, size_t count, std::string *problem);
// Bytes past the end of what was written read as 0.
bool ReadSpoolAt(SpoolFile *spool, uint64_t offset, void *data, size_t count, std::string *problem);
void CloseSpoolFile(SpoolFile *spool);

#endif  // FLTHOST_PLATFORM_SPOOL_FILE_H

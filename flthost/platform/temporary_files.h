// Named temporary files (an output's temporary beside it, a copy of
// standard input) are removed on every way out: by the code that made them,
// and on SIGINT, SIGTERM and SIGHUP (Windows: a console interrupt or close)
// by a handler that removes them before the program ends as the signal asks.
#ifndef FLTHOST_PLATFORM_TEMPORARY_FILES_H
#define FLTHOST_PLATFORM_TEMPORARY_FILES_H

#include <string>

void InstallTemporaryRemoval();
// Notes a temporary for removal on a signal; false when too many are noted.
bool NoteTemporary(const std::string &path);
// Removes the file and forgets it.
void RemoveTemporary(const std::string &path);
// Forgets it: it took its final name.
void ForgetTemporary(const std::string &path);
// Calls `remove` on every noted name: for the platform's signal handler,
// and as safe there as `remove` is.
void RemoveNotedTemporaries(void (*remove)(const char *name));

// Makes a new file exclusively as `prefix` plus a unique ending, noted for
// removal; false with the system's reason.
bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem);

#endif  // FLTHOST_PLATFORM_TEMPORARY_FILES_H

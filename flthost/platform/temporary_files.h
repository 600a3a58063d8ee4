// Named temporary files (an output's temporary beside it, a copy of
// standard input) are removed on every way out: by the code that made them,
// and on SIGINT, SIGTERM and SIGHUP (Windows: a console interrupt or close)
// before the program ends as the signal asks. Any thread may make, forget
// and remove temporaries while others do: the removal on a signal runs on a
// thread of its own (POSIX: one that waits for the signals, which every
// other thread blocks; Windows: the console's handler thread) and takes the
// lock under which each temporary is made and noted, so that none made by
// any thread is left behind, and none is made after it.
#ifndef FLTHOST_PLATFORM_TEMPORARY_FILES_H
#define FLTHOST_PLATFORM_TEMPORARY_FILES_H

#include <functional>
#include <string>

// Before the program starts a thread of its own.
void InstallTemporaryRemoval();
// Removes the file and forgets it.
void RemoveTemporary(const std::string &path);
// Forgets it: it took its final name.
void ForgetTemporary(const std::string &path);

// Makes a new file exclusively as `prefix` plus a unique ending, noted for
// removal; false with the system's reason.
bool CreateTemporary(const std::string &prefix, std::string *path, std::string *problem);

// For the platforms' own parts. `make` creates a file under a name of its
// choosing; it runs under the lock, and the name is noted before the lock
// is released. False, with make's reason, when it fails or the removal has
// already run.
typedef std::function<bool(std::string *path, std::string *problem)> TemporaryMaker;
bool MakeNotedTemporary(const TemporaryMaker &make, std::string *path, std::string *problem);
// Removes every noted file with `remove` and lets no new one be made.
void RemoveNotedTemporaries(void (*remove)(const char *name));

#endif  // FLTHOST_PLATFORM_TEMPORARY_FILES_H

// Temporary files: an output's temporary (beside the output, or in the
// temporary folder for standard output), the copy of standard input and
// the spool of rows. Where the system allows (Linux: O_TMPFILE, with /proc
// to open it by name), a temporary has no name in its folder until it is
// complete, so that nothing is left however the program ends. Elsewhere it
// has a unique name, made exclusively, which is removed on every way out:
// by the code that made it, and on SIGINT, SIGTERM and SIGHUP (Windows: a
// console interrupt or close) before the program ends as the signal asks.
//
// Any thread may make, place and discard temporaries while others do. The
// removal on a signal runs on a thread of its own (POSIX: one that waits for
// the signals, which every other thread blocks; Windows: the console's
// handler thread) and takes the lock under which each name is made and
// noted, or moved into place, so that none made by any thread is left
// behind, and none is made after it.
#ifndef FLTHOST_PLATFORM_TEMPORARY_FILES_H
#define FLTHOST_PLATFORM_TEMPORARY_FILES_H

#include <cstdint>
#include <functional>
#include <string>

// What a temporary is for, as its messages name it.
enum class TemporaryUse { STANDARD_INPUT_COPY, OUTPUT, ROW_SPOOL };

struct TemporaryFolder {
    std::string path;
    bool fromTmpdir = false;  // TMPDIR named it
};

// TMPDIR when set, else the system's temporary folder.
TemporaryFolder ChosenTemporaryFolder();

// "the copy of standard input in /scratch (TMPDIR)"
std::string TemporaryFileText(TemporaryUse use, const TemporaryFolder &folder);
// "the spool of rows could not be written in /scratch (TMPDIR): No space
// left on device"
std::string TemporaryFailure(TemporaryUse use, const char *failed, const TemporaryFolder &folder,
                             const std::string &reason);

struct TemporaryFile {
    std::string path;        // what opens it: its own name, or the system's name of the descriptor
    TemporaryFolder folder;  // where it is
    std::string namePrefix;  // the folder and the start of a name of its own
    intptr_t handle = -1;    // the descriptor held open until it is discarded, or -1
    bool named = false;      // its own name is in the folder, noted for removal
};

// Makes a new, empty file in `folder` for `use`: without a name where the
// system allows, else under `prefix` and a unique ending, made exclusively
// and noted for removal. On POSIX systems a spool of rows needs no name
// that opens it: its descriptor is all it has (a name it had to be made
// under is removed at once); Windows makes its spool itself
// (spool_file_win32.cpp).
bool CreateTemporaryFile(const TemporaryFolder &folder, const std::string &prefix, TemporaryUse use,
                         TemporaryFile *file, std::string *problem);
// Gives the complete file the name `target` in its folder, replacing in one
// step what is there; false with the system's error (errno, or Windows'
// last error).
bool PlaceTemporaryFile(TemporaryFile *file, const std::string &target);
// Closes the file and removes the name it has, if any, unless it was placed;
// the record keeps the folder it was in.
void DiscardTemporaryFile(TemporaryFile *file);

// Before the program starts a thread of its own.
void InstallTemporaryRemoval();

// For the platforms' own parts. `make` creates a file under a name of its
// choosing; it runs under the lock, and the name is noted before the lock
// is released. False, with make's reason, when it fails or the removal has
// already run.
typedef std::function<bool(std::string *path, std::string *problem)> TemporaryMaker;
bool MakeNotedTemporary(const TemporaryMaker &make, std::string *path, std::string *problem);
// Runs `step` (a name made and moved into place, say) where no removal comes
// between; false when the removal has already run, or `step` fails.
bool WithoutRemoval(const std::function<bool()> &step);
// Forgets a name: it was removed, or took its final name.
void ForgetTemporary(const std::string &path);
// Removes every noted file with `remove` and lets no new one be made.
void RemoveNotedTemporaries(void (*remove)(const char *name));

#endif  // FLTHOST_PLATFORM_TEMPORARY_FILES_H

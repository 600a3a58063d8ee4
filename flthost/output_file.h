// Output files are written under a temporary name beside their own and take
// their name only once complete, so a failure never leaves a half-written
// file under it, nor spoils a file that was there before.
#ifndef FLTHOST_OUTPUT_FILE_H
#define FLTHOST_OUTPUT_FILE_H

#include <string>

std::string TemporaryPathFor(const std::string &path);
// Moves the finished temporary file to `path`; on failure it is removed.
bool CommitOutput(const std::string &temporaryPath, const std::string &path, std::string *problem);
void DiscardOutput(const std::string &temporaryPath);

#endif  // FLTHOST_OUTPUT_FILE_H

// Why a file could not be opened for reading, in the system's words: the
// module reports only that it could not.
#ifndef FLTHOST_OPEN_FAILURE_H
#define FLTHOST_OPEN_FAILURE_H

#include <string>

// "no such file", "it is a directory", or the system's reason ("Permission
// denied"); empty when the file opens after all.
std::string WhyNotOpened(const std::string &path);

#endif  // FLTHOST_OPEN_FAILURE_H

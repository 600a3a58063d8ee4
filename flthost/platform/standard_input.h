// "-" as an input: the module opens its files by name and seeks in them, so
// standard input is first copied to a temporary file in the temporary
// folder (platform/temporary_files.h), which the caller discards.
#ifndef FLTHOST_PLATFORM_STANDARD_INPUT_H
#define FLTHOST_PLATFORM_STANDARD_INPUT_H

#include <string>

#include "platform/temporary_files.h"

// The copy's path is what opens it.
bool CopyStandardInput(TemporaryFile *copy, std::string *problem);

#endif  // FLTHOST_PLATFORM_STANDARD_INPUT_H

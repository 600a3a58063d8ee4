// "-" as an input: the module opens its files by name and seeks in them, so
// standard input is first copied to a temporary file in the temporary
// folder, removed on every way out.
#ifndef FLTHOST_PLATFORM_STANDARD_INPUT_H
#define FLTHOST_PLATFORM_STANDARD_INPUT_H

#include <string>

bool CopyStandardInput(std::string *path, std::string *problem);

#endif  // FLTHOST_PLATFORM_STANDARD_INPUT_H

// The files a command works on: directories given on the command line stand
// for the files in them.
#ifndef FLTHOST_INPUT_PATHS_H
#define FLTHOST_INPUT_PATHS_H

#include <string>
#include <vector>

// Each operand as it is, or for a directory its regular files sorted by name.
std::vector<std::string> ExpandInputPaths(const std::vector<std::string> &operands);
#endif  // FLTHOST_INPUT_PATHS_H

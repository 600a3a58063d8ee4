// The three commands. Each returns the program's exit status.
#ifndef FLTHOST_COMMANDS_COMMANDS_H
#define FLTHOST_COMMANDS_COMMANDS_H

#include "adapter/filter_module.h"
#include "commands/command_line.h"

constexpr int EXIT_ALL_SUCCEEDED = 0;
constexpr int EXIT_SOME_FAILED = 1;
constexpr int EXIT_USAGE = 2;
// convert: the output is written, but the input's pixel data ended early.
constexpr int EXIT_INPUT_INCOMPLETE = 3;

int RunInfo(const FilterModule &module, const CommandLine &line);
int RunConvert(const FilterModule &module, const CommandLine &line);
int RunDemo(const FilterModule &module, const CommandLine &line);

#endif  // FLTHOST_COMMANDS_COMMANDS_H

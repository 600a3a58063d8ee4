// The help texts of the program and of each command, and its version.
#ifndef FLTHOST_COMMANDS_HELP_TEXT_H
#define FLTHOST_COMMANDS_HELP_TEXT_H

#include <string>

#include "commands/command_line.h"

// The general help for Command::NONE.
std::string HelpText(Command command);
const char *CommandName(Command command);

// "flthost (bmpfilter) 1.0.0\n32-bit x86 Linux build\n": the version of the
// tree flthost was built from, and for which system.
const char *VersionText();

#endif  // FLTHOST_COMMANDS_HELP_TEXT_H

// The help texts of the program and of each command.
#ifndef FLTHOST_USAGE_TEXT_H
#define FLTHOST_USAGE_TEXT_H

#include "command_line.h"

// The general help for Command::NONE.
const char *HelpText(Command command);
const char *CommandName(Command command);

#endif  // FLTHOST_USAGE_TEXT_H

// The command line: a command, its options and its operands.
#ifndef FLTHOST_COMMANDS_COMMAND_LINE_H
#define FLTHOST_COMMANDS_COMMAND_LINE_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/output_kinds.h"

enum class Command { NONE, INFO, CONVERT, DEMO };

// convert -j: the most conversions at a time.
constexpr unsigned MOST_JOBS = 64;

struct CommandLine {
    Command command = Command::NONE;
    bool help = false;                   // --help: show the command's help
    bool version = false;                // --version
    bool json = false;                   // info --json
    const OutputKind *format = nullptr;  // convert --format; null when not given
    int32_t depth = 0;                   // convert --depth; 0 when not given
    uint64_t memory = 0;                 // convert --memory, bytes; 0 when not given
    uint64_t pixelLimit = 0;             // convert --pixel-limit; 0 when not given
    bool reduceTo8Bits = false;          // convert --reduce-to-8-bit
    bool composite = false;              // convert --background given
    Rgb background{255, 255, 255};       // convert --background
    int pngLevel = -1;                   // convert --png-level; -1 when not given
    unsigned jobs = 0;                   // convert -j, --jobs: conversions at a time; 0 when not given
    bool quiet = false;                  // convert --quiet
    std::vector<std::string> operands;
    bool intoFolder = false;  // convert: the last operand is an existing folder, for the others' outputs
    std::string error;        // a usage error, when not empty
};

CommandLine ParseCommandLine(int argc, char **argv);

#endif  // FLTHOST_COMMANDS_COMMAND_LINE_H

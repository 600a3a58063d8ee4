// flthost, the reference host of the bitmap filter module: loads the module
// with the reference imaging kernel and runs one command.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "adapter/filter_module.h"
#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/help_text.h"

namespace {

// Turns one command line into an exit status. A usage error, a version request or a help request
// is answered before the filter module is opened; otherwise the module is opened, lent to the one
// chosen command and closed again. Whatever status results passes through a final check of
// standard output before the process ends.
int ReportUsageError(const CommandLine &line) {
    const char *name = CommandName(line.command);
    // With an empty name the space goes too: "flthost: ..." and "Try 'flthost --help'."
    std::fprintf(stderr, "flthost%s%s: %s\n", *name != '\0' ? " " : "", name, line.error.c_str());
    std::fprintf(stderr, "Try 'flthost%s%s --help'.\n", *name != '\0' ? " " : "", name);
    return EXIT_USAGE;
}

int RunCommand(const FilterModule &module, const CommandLine &line) {
    switch (line.command) {
        case Command::INFO: return RunInfo(module, line);
        case Command::CONVERT: return RunConvert(module, line);
        case Command::DEMO: return RunDemo(module, line);
        case Command::NONE: break;
    }
    // Reached when no command was chosen; nothing is printed here.
    return EXIT_USAGE;
}

int RunWithModule(const CommandLine &line) {
    FilterModule module;
    std::string problem;
    if (!OpenFilterModule(&module, &problem)) {
        std::fprintf(stderr, "flthost: %s\n", problem.c_str());
        return EXIT_SOME_FAILED;
    }
    int status = RunCommand(module, line);
    CloseFilterModule(&module);
    return status;
}

int RunProgram(int argc, char **argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    // The order decides mixed requests: an error outranks version, and version outranks help.
    if (!line.error.empty()) return ReportUsageError(line);
    if (line.version) {
        std::fputs(VersionText(), stdout);
        return EXIT_ALL_SUCCEEDED;
    }
    if (line.help) {
        std::fputs(HelpText(line.command).c_str(), stdout);
        return EXIT_ALL_SUCCEEDED;
    }
    try {
        return RunWithModule(line);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "flthost: not enough memory\n");
        return EXIT_SOME_FAILED;
    }
}

// Output that did not reach standard output fails the command, whatever
// else it did: one check, when everything is written, for every command.
int CheckStandardOutput(int status) {
    errno = 0;
    // The flush can succeed although an earlier write failed; the stream's error flag still tells,
    // but errno then stays 0 and no reason is printed.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (errno != 0) std::fprintf(stderr, "flthost: could not write standard output: %s\n", std::strerror(errno));
    else std::fprintf(stderr, "flthost: could not write standard output\n");
    // Only success is turned into failure, so a usage error keeps its own status.
    return status == EXIT_ALL_SUCCEEDED ? EXIT_SOME_FAILED : status;
}

}  // namespace

int main(int argc, char **argv) {
    return CheckStandardOutput(RunProgram(argc, argv));
}

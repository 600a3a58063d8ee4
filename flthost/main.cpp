// flthost, the reference host of the bitmap filter module: loads the module
// with the reference imaging kernel and runs one command.
#include <cstdio>
#include <new>

#include "command_line.h"
#include "commands.h"
#include "filter_module.h"
#include "usage_text.h"

namespace {

int ReportUsageError(const CommandLine &line) {
    const char *name = CommandName(line.command);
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

}  // namespace

int main(int argc, char **argv) {
    CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) return ReportUsageError(line);
    if (line.help) {
        std::fputs(HelpText(line.command), stdout);
        return EXIT_ALL_SUCCEEDED;
    }
    try {
        return RunWithModule(line);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "flthost: not enough memory\n");
        return EXIT_SOME_FAILED;
    }
}

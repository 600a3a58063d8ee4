/*
 * Turns argv into a CommandLine, stopping at the first usage error, which it leaves as text in the
 * result's error field. ParseCommandLine settles the command first, because the options accepted
 * depend on it, then walks the remaining arguments with one shared cursor that option parsers also
 * advance when a value stands in an argument of its own. Operands are only collected during the
 * walk. They are checked after it, followed for convert by the check that format and depth agree,
 * so options may come before, between or after operands.
 */
#include "commands/command_line.h"

#include <filesystem>
#include <string_view>

#include "commands/file_names.h"
#include "conversion/memory_budget.h"

namespace {

// A cursor over argv: `next` is the index of the first argument not yet taken.
struct Arguments {
    char **items;
    int count;
    int next;
};

bool MoreArguments(const Arguments &arguments) {
    return arguments.next < arguments.count;
}

// Does no bounds check, so MoreArguments must have answered true first. The view points into
// argv's own text and copies nothing.
std::string_view TakeArgument(Arguments *arguments) {
    return arguments->items[arguments->next++];
}

Command CommandNamed(std::string_view name) {
    if (name == "info") return Command::INFO;
    if (name == "convert") return Command::CONVERT;
    if (name == "demo") return Command::DEMO;
    return Command::NONE;
}

// "--name" or "--name=value".
bool IsOption(std::string_view argument, std::string_view name) {
    // "--format" and "--format=png" match the name "--format", "--formats" does not. The size
    // comparison comes first so that the index stays inside the view.
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
}

// The value of "--name=value", or the argument after "--name"; false when there is none.
bool OptionValue(std::string_view argument, std::string_view name, Arguments *arguments, std::string_view *value) {
    // Relies on IsOption having matched: a longer argument then has '=' right after the name.
    // "--format=" yields an empty value and still returns true, leaving the next argument untaken.
    if (argument.size() > name.size()) {
        *value = argument.substr(name.size() + 1);
        return true;
    }
    // The next argument is taken whatever it looks like: in "--format --quiet" the value is
    // "--quiet".
    if (!MoreArguments(*arguments)) return false;
    *value = TakeArgument(arguments);
    return true;
}

// "bmp, bmp-rle, os2, os2v2 or png"
std::string KindNames() {
    std::vector<std::string> names;
    for (const OutputKind &kind : OutputKinds()) names.emplace_back(kind.name);
    return ListText(names, "or");
}

unsigned ParseJobs(std::string_view text) {
    // Comparing with the number's own spelling refuses signs, spaces and leading zeros: "8" gives
    // 8, while "08" and "+8" give 0, the answer for unusable text.
    for (unsigned jobs = 1; jobs <= MOST_JOBS; ++jobs) {
        if (text == std::to_string(jobs)) return jobs;
    }
    return 0;
}

// Serves -j and --jobs alike. "-j8" arrives here as "8", but "-j=8" as "=8", which is refused.
void ParseJobsValue(std::string_view value, CommandLine *line) {
    if ((line->jobs = ParseJobs(value)) == 0)
        line->error = "-j takes the number of conversions at a time, 1 to " + std::to_string(MOST_JOBS) + ", not '" +
                      std::string(value) + "'";
}

// "512", "64M", "4G": a count, K, M and G (either case) multiplying it by
// 2^10, 2^20 and 2^30 and a bare number by `bareUnit`. False for anything
// else and for a count beyond 64 bits.
bool ParseScaledCount(std::string_view text, uint64_t bareUnit, uint64_t *count) {
    uint64_t unit = bareUnit;
    if (!text.empty()) {
        // Setting bit 0x20 turns 'M' (0x4D) into 'm' (0x6D). Digits already have that bit, so they
        // pass unchanged.
        const char last = static_cast<char>(text.back() | 0x20);
        if (last == 'k' || last == 'm' || last == 'g') {
            unit = uint64_t{1} << (last == 'k' ? 10 : last == 'm' ? 20 : 30);
            text.remove_suffix(1);
        }
    }
    // Tested after the suffix is removed, so that a lone "M" is refused as well as an empty text.
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char digit : text) {
        // The bound is checked before the multiplication: a value that passes can be multiplied by
        // ten and take a digit up to 9 without wrapping.
        if (digit < '0' || digit > '9' || value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    // Dividing the limit avoids the overflow that multiplying first could cause. "64M" passes with
    // value 64 and unit 1048576, giving 67108864.
    if (value > UINT64_MAX / unit) return false;
    *count = value * unit;
    return true;
}

int32_t ParseDepth(std::string_view text) {
    for (int32_t depth : DepthsOfAnyKind()) {
        if (text == std::to_string(depth)) return depth;
    }
    return 0;
}

// A refused value is reported through line->error alone; the field may already hold the result of
// the failed attempt, such as a null format or depth 0. When an option is repeated with good
// values, the last one wins.
void ParseConvertOption(std::string_view argument, Arguments *arguments, CommandLine *line) {
    std::string_view value;
    if (IsOption(argument, "--format")) {
        if (!OptionValue(argument, "--format", arguments, &value)) line->error = "--format needs a value";
        else if ((line->format = FindOutputKind(value)) == nullptr)
            line->error = "unknown format '" + std::string(value) + "' (" + KindNames() + ")";
    } else if (IsOption(argument, "--memory")) {
        // A bare number counts in units of MEBIBYTE here, but in single pixels for --pixel-limit.
        // The range test runs on the product, after the suffix has been applied.
        if (!OptionValue(argument, "--memory", arguments, &value)) line->error = "--memory needs a value";
        else if (!ParseScaledCount(value, MEBIBYTE, &line->memory) || line->memory < SMALLEST_MEMORY_BUDGET ||
                 line->memory > LARGEST_MEMORY_BUDGET)
            line->error = "--memory takes a size from " + MemoryText(SMALLEST_MEMORY_BUDGET) + " to " +
                          MemoryText(LARGEST_MEMORY_BUDGET) + " (such as 64M or 1G), not '" + std::string(value) + "'";
    } else if (IsOption(argument, "--pixel-limit")) {
        if (!OptionValue(argument, "--pixel-limit", arguments, &value)) line->error = "--pixel-limit needs a value";
        else if (!ParseScaledCount(value, 1, &line->pixelLimit) || line->pixelLimit == 0)
            line->error =
                "--pixel-limit takes a number of pixels (such as 2000000000 or 4G), not '" + std::string(value) + "'";
    } else if (IsOption(argument, "--background")) {
        line->composite = true;
        if (!OptionValue(argument, "--background", arguments, &value)) line->error = "--background needs a colour";
        else if (!ParseColourText(value, &line->background))
            line->error = "--background takes a colour as #RRGGBB, white or black, not '" + std::string(value) + "'";
    } else if (argument == "--reduce-to-8-bit") {
        line->reduceTo8Bits = true;
    } else if (IsOption(argument, "--png-level")) {
        if (!OptionValue(argument, "--png-level", arguments, &value)) line->error = "--png-level needs a value";
        else if (value.size() != 1 || value[0] < '0' || value[0] > '9')
            line->error =
                "--png-level takes 0 (fastest, largest) to 9 (slowest, smallest), not '" + std::string(value) + "'";
        else line->pngLevel = value[0] - '0';
    } else if (IsOption(argument, "--depth")) {
        if (!OptionValue(argument, "--depth", arguments, &value)) line->error = "--depth needs a value";
        else if ((line->depth = ParseDepth(value)) == 0)
            line->error = "unknown depth '" + std::string(value) + "' (the formats hold depths " +
                          DepthListText(DepthsOfAnyKind(), "and") + ")";
    } else if (IsOption(argument, "--jobs")) {
        if (!OptionValue(argument, "--jobs", arguments, &value)) line->error = "--jobs needs a value";
        else ParseJobsValue(value, line);
    } else if (argument.starts_with("-j")) {
        // "-j 8" or "-j8"
        if (argument.size() > 2) ParseJobsValue(argument.substr(2), line);
        else if (!MoreArguments(*arguments)) line->error = "-j needs a value";
        else ParseJobsValue(TakeArgument(arguments), line);
    } else if (argument == "--quiet") {
        line->quiet = true;
    } else {
        line->error = "unknown option " + std::string(argument);
    }
}

// Help is tested first, so it works after every command. Info adds only --json, and demo has no
// further options.
void ParseOption(std::string_view argument, Arguments *arguments, CommandLine *line) {
    if (argument == "--help" || argument == "-h") line->help = true;
    else if (line->command == Command::INFO && argument == "--json") line->json = true;
    else if (line->command == Command::CONVERT) ParseConvertOption(argument, arguments, line);
    else line->error = "unknown option " + std::string(argument);
}

bool IsFolder(const std::string &path) {
    // With an error_code, is_directory answers false for a path it cannot examine instead of
    // throwing.
    std::error_code error;
    return path != "-" && std::filesystem::is_directory(path, error);
}

// IN OUT, or IN... DIR with DIR an existing folder; an OUT named with an
// extension that names no kind needs --format to say what it gets.
std::string SettleConvertOperands(CommandLine *line) {
    const std::vector<std::string> &operands = line->operands;
    if (operands.size() < 2) return "give an input file and an output file, or input files and a folder";
    const std::string &last = operands.back();
    line->intoFolder = IsFolder(last);
    if (operands.size() > 2 && !line->intoFolder)
        return "'" + last + "' is not a folder: with more than one input, the last operand names the folder their " +
               "outputs go to";
    // Reached with exactly one input when the last operand is no folder. A single input followed
    // by an existing folder skips this block and is treated like several inputs.
    if (!line->intoFolder) {
        const std::string_view extension = NameExtension(last);
        if (line->format != nullptr || last == "-" || extension.empty() || OutputKindOfName(last) != nullptr) return "";
        return "'" + last + "': flthost writes no " + std::string(extension) + " files; name the output " +
               ListText(ChoosingNamePatterns(), "or") + ", or choose the format with --format (" + KindNames() + ")";
    }
    // The bound leaves out the last operand, which is the folder.
    for (size_t i = 0; i + 1 < operands.size(); ++i) {
        if (operands[i] == "-")
            return "standard input (-) has no name for an output in a folder: convert it on its own, as IN OUT";
    }
    return "";
}

// Takes the line by pointer because the convert case also records intoFolder in it.
std::string CheckOperands(CommandLine *line) {
    size_t count = line->operands.size();
    switch (line->command) {
        case Command::INFO: return count == 0 ? "no file given" : "";
        case Command::CONVERT: return SettleConvertOperands(line);
        case Command::DEMO: return count > 1 ? "give at most one folder" : "";
        case Command::NONE: return "";
    }
    return "";
}

// An explicit --format and --depth must go together.
std::string CheckConvertOptions(const CommandLine &line) {
    if (line.format == nullptr || line.depth == 0) return "";
    return DepthNotHeld(*line.format, line.depth);
}

}  // namespace

CommandLine ParseCommandLine(int argc, char **argv) {
    CommandLine line;
    Arguments arguments{argv, argc, 1};
    if (!MoreArguments(arguments)) {
        line.error = "no command given";
        return line;
    }
    std::string_view name = TakeArgument(&arguments);
    if (name == "--version") {
        line.version = true;
        return line;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        line.help = true;
        // "help convert" selects that command's help. An unknown name leaves Command::NONE without
        // an error, and further arguments are ignored.
        if (MoreArguments(arguments)) line.command = CommandNamed(TakeArgument(&arguments));
        return line;
    }
    line.command = CommandNamed(name);
    if (line.command == Command::NONE) {
        line.error = "unknown command '" + std::string(name) + "'";
        return line;
    }
    bool optionsEnded = false;
    while (MoreArguments(arguments) && line.error.empty()) {
        std::string_view argument = TakeArgument(&arguments);
        // Only the first "--" is dropped; later ones become operands, as do names beginning with a
        // dash. A lone "-" is an operand too, hence the size test.
        if (!optionsEnded && argument == "--") optionsEnded = true;
        else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') ParseOption(argument, &arguments, &line);
        else line.operands.emplace_back(argument);
    }
    // "convert --help --bogus" shows help, since help was already set when the error arose.
    // "convert --bogus --help" reports the error, because the loop ends before reaching --help.
    if (line.help) line.error.clear();
    if (line.error.empty() && !line.help) line.error = CheckOperands(&line);
    if (line.error.empty() && !line.help && line.command == Command::CONVERT) line.error = CheckConvertOptions(line);
    return line;
}

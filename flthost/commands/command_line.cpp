#include "commands/command_line.h"

#include <string_view>

#include "conversion/memory_budget.h"

namespace {

struct Arguments {
    char **items;
    int count;
    int next;
};

bool MoreArguments(const Arguments &arguments) {
    return arguments.next < arguments.count;
}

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
    return argument.starts_with(name) && (argument.size() == name.size() || argument[name.size()] == '=');
}

// The value of "--name=value", or the argument after "--name"; false when there is none.
bool OptionValue(std::string_view argument, std::string_view name, Arguments *arguments, std::string_view *value) {
    if (argument.size() > name.size()) {
        *value = argument.substr(name.size() + 1);
        return true;
    }
    if (!MoreArguments(*arguments)) return false;
    *value = TakeArgument(arguments);
    return true;
}

// "bmp, bmp-rle, os2, os2v2 or png"
std::string KindNames() {
    std::string names;
    const std::span<const OutputKind> kinds = OutputKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) names += i + 1 == kinds.size() ? " or " : ", ";
        names += kinds[i].name;
    }
    return names;
}

// "1073741824", "1024M", "1G": a count of pixels, K, M and G standing for
// 2^10, 2^20 and 2^30. False for anything else, 0 included.
bool ParsePixelCount(std::string_view text, uint64_t *count) {
    uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
        unit = uint64_t{1} << (text.back() == 'K' ? 10 : text.back() == 'M' ? 20 : 30);
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 12) return false;
    uint64_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return false;
        value = value * 10 + static_cast<uint64_t>(digit - '0');
    }
    *count = value * unit;
    return *count > 0;
}

int32_t ParseDepth(std::string_view text) {
    for (int32_t depth : DepthsOfAnyKind()) {
        if (text == std::to_string(depth)) return depth;
    }
    return 0;
}

void ParseConvertOption(std::string_view argument, Arguments *arguments, CommandLine *line) {
    std::string_view value;
    if (IsOption(argument, "--format")) {
        if (!OptionValue(argument, "--format", arguments, &value)) line->error = "--format needs a value";
        else if ((line->format = FindOutputKind(value)) == nullptr)
            line->error = "unknown format '" + std::string(value) + "' (" + KindNames() + ")";
    } else if (IsOption(argument, "--memory")) {
        if (!OptionValue(argument, "--memory", arguments, &value)) line->error = "--memory needs a value";
        else if (!ParseMemorySize(value, &line->memory) || line->memory < SMALLEST_MEMORY_BUDGET ||
                 line->memory > LARGEST_MEMORY_BUDGET)
            line->error = "--memory takes a size from " + MemoryText(SMALLEST_MEMORY_BUDGET) + " to " +
                          MemoryText(LARGEST_MEMORY_BUDGET) + " (such as 64M or 1G), not '" + std::string(value) + "'";
    } else if (IsOption(argument, "--pixel-limit")) {
        if (!OptionValue(argument, "--pixel-limit", arguments, &value)) line->error = "--pixel-limit needs a value";
        else if (!ParsePixelCount(value, &line->pixelLimit))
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
                          DepthListText(DepthsOfAnyKind()) + ")";
    } else {
        line->error = "unknown option " + std::string(argument);
    }
}

void ParseOption(std::string_view argument, Arguments *arguments, CommandLine *line) {
    if (argument == "--help" || argument == "-h") line->help = true;
    else if (line->command == Command::INFO && argument == "--json") line->json = true;
    else if (line->command == Command::CONVERT) ParseConvertOption(argument, arguments, line);
    else line->error = "unknown option " + std::string(argument);
}

std::string CheckOperands(const CommandLine &line) {
    size_t count = line.operands.size();
    switch (line.command) {
        case Command::INFO: return count == 0 ? "no file given" : "";
        case Command::CONVERT: return count != 2 ? "give an input file and an output file" : "";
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
        if (!optionsEnded && argument == "--") optionsEnded = true;
        else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') ParseOption(argument, &arguments, &line);
        else line.operands.emplace_back(argument);
    }
    if (line.help) line.error.clear();
    if (line.error.empty() && !line.help) line.error = CheckOperands(line);
    if (line.error.empty() && !line.help && line.command == Command::CONVERT) line.error = CheckConvertOptions(line);
    return line;
}

/*
 * Holds the program's help texts and puts together the one for convert. Most of the text is fixed,
 * but the extensions and the --format lines are generated from the table of output kinds, so a
 * kind added there appears in the help by itself. HelpText joins the fixed and generated pieces in
 * order, and the pieces are cut so that they only read correctly in that order. Limits, defaults
 * and exit statuses in the fixed text are plain words that follow no constant.
 */
#include "commands/help_text.h"

#include "formats/output_kinds.h"

#if defined(_WIN32)
// A string literal, not a variable, because VersionText joins it to its neighbours at compile
// time.
#define FLTHOST_BUILD "32-bit x86 Windows build"
#else
#define FLTHOST_BUILD "32-bit x86 Linux build"
#endif

namespace {

// The statuses 0 to 3 repeat the EXIT_ constants of commands.h by hand, and a new command needs
// its line here as well as its cases in HelpText and CommandName.
constexpr char GENERAL_HELP[] =
    "usage: flthost COMMAND [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "The reference host of the bitmap filter module: it loads the module with the\n"
    "reference imaging kernel and drives fltInfo, fltLoad and fltSave.\n"
    "\n"
    "commands:\n"
    "  info FILE...        what the module reports about each bitmap file\n"
    "  convert IN OUT      bitmap or PNG in, bitmap or PNG out, without loss\n"
    "  convert IN... DIR   the same for many files into a folder, several at a time\n"
    "  demo [DIR]          save a sample image in every variant, load it back, check it\n"
    "\n"
    "'flthost COMMAND --help' describes a command; 'flthost --version' names the version.\n"
    "Exit status: 0 when every file succeeded, 1 when some failed, 2 for a usage error;\n"
    "convert: 3 when the output was written but the input's pixel data ended early.\n";

constexpr char INFO_HELP[] =
    "usage: flthost info [--json] FILE...\n"
    "\n"
    "Prints one line per file with what the module's fltInfo reports: format name\n"
    "and code, width, height, bits per pixel, compression, uncompressed size of the\n"
    "pixel data and resolution. A folder stands for the files in it. A file the\n"
    "module does not read is reported as such, and the next file follows.\n"
    "The uncompressed size is computed from the width, height and depth in 64 bits;\n"
    "there is none for a negative width.\n"
    "\n"
    "  --json    one JSON array, an object per file, for scripts; uncompressedSize\n"
    "            is the 64-bit size (null where there is none), and\n"
    "            fltInfoUncompressedSize32 fltInfo's own 32-bit field, which wraps\n";

// Ends in the middle of a sentence, without a newline: HelpText appends the list from Extensions()
// here, and CONVERT_STREAMS goes on from there. The depths after --depth are fixed text, unlike
// those in FormatLines, so a new depth has to be added here by hand.
constexpr char CONVERT_USAGE[] =
    "usage: flthost convert [OPTIONS] IN OUT\n"
    "       flthost convert [OPTIONS] IN... DIR\n"
    "options: [--format FORMAT] [--depth 1|2|4|8|16|24|32] [--memory SIZE]\n"
    "         [--pixel-limit COUNT] [--png-level 0-9] [--background COLOUR]\n"
    "         [--reduce-to-8-bit] [-j N] [--quiet]\n"
    "\n"
    "Converts between bitmap files (read and written by the module) and PNG files.\n"
    "IN is read as PNG when it is one, else as a bitmap. OUT is written in the format\n"
    "that --format names, else in the one its name's extension names";

constexpr char CONVERT_STREAMS[] =
    ",\nelse as a bitmap; an OUT named with another extension needs --format to say\n"
    "what it gets.\n"
    "IN or OUT \"-\" is standard input or output: it passes through a file in the\n"
    "temporary folder (TMPDIR), since the module reads and writes files by name.\n"
    "With an existing folder DIR last, each IN goes into it as cp would copy it,\n"
    "under its own name with the extension of the format written (a.png becomes\n"
    "DIR/a.bmp; with --format png, a.bmp becomes DIR/a.png); two inputs that would\n"
    "take one name are refused before anything is written. One line reports each\n"
    "file, in the order given, and a last line the count.\n"
    "\n";

// Continues the option list right after the lines of FormatLines, with descriptions starting at
// the same column, 15 characters in. The defaults for memory, pixels and jobs are written out
// here, while RunConvert takes them from constants, so changing a constant means changing this
// text too.
constexpr char CONVERT_OPTIONS[] =
    "  --depth      bits per pixel written; a bitmap's default is the input's own, a\n"
    "               PNG's the fewest that keep every pixel (grey or palette at 1, 2,\n"
    "               4 or 8 bits, else 24: RGB)\n"
    "  --memory     the most memory the conversion takes (a batch's conversions all\n"
    "               together), whatever the pictures' sizes (default 128M, from 32M\n"
    "               to 2G); rows beyond it are read again or kept in a file in the\n"
    "               temporary folder\n"
    "  --pixel-limit\n"
    "               the most pixels a picture may have (default 1G, 2^30, as in\n"
    "               32768 x 32768); a file that claims more is refused at once\n"
    "  --png-level  zlib's level for PNG output: 0 fastest and largest, 9 slowest and\n"
    "               smallest; by default the picture's first rows choose level 5 with\n"
    "               every filter (grainy pictures) or 6 with Paeth's (smooth ones),\n"
    "               and for a palette level 6 with the Up filter or without filters\n"
    "  --background a lossy step: a PNG's pixels that are not opaque are composited\n"
    "               onto this colour (#RRGGBB, white or black), since a bitmap holds\n"
    "               no transparency\n"
    "  --reduce-to-8-bit\n"
    "               a lossy step: a PNG's 16-bit channels become 8-bit ones\n"
    "  -j, --jobs   conversions at a time into DIR, 1 to 64 (default: one for each\n"
    "               processor flthost may run on, as many as --memory holds); they\n"
    "               share the memory budget: a small picture takes little, a large\n"
    "               one runs with less or waits for room\n"
    "  --quiet      no report of each file converted, no count, no progress; notes,\n"
    "               warnings and errors are still shown\n"
    "\n";

// The closing lines give the statuses that a conversion returns: 3 goes with a warning, and the
// output exists in that case, unlike with 1 for a single file.
constexpr char CONVERT_RULES[] =
    "Only lossless changes are made: a palette to direct colour, 16, 24 and 32 bits\n"
    "among themselves where no bits are lost, and direct colour to a palette when\n"
    "the image has few enough colours. Anything else is refused with the reason.\n"
    "PNG files with 16 bits per channel or transparent pixels are refused unless the\n"
    "lossy step that each needs is named; each step taken is said on standard error.\n"
    "\n"
    "OUT is replaced only by a complete file, which keeps the permissions and (where\n"
    "the user may) the owner of the file it replaces; a file without write permission\n"
    "is refused. A symbolic link is followed, a device or FIFO written straight through.\n"
    "\n"
    "On standard error: a note when the input's 5-6-5 pixels reach the output as 5-5-5\n"
    "(the module delivers them so), and a warning when its pixel data ends early (the\n"
    "rows it lacks come out black); a bitmap that holds no complete row is refused.\n"
    "Exit status: 0 converted, 1 failed (any file, in a batch), 2 usage error,\n"
    "3 converted but an input's pixel data ended early (the rows it lacks are black).\n";

// " (*.bmp, *.png)": the extensions that choose a kind.
std::string Extensions() {
    std::string text;
    // The first pattern opens the bracket and later ones are set off by commas. The test on `text`
    // must come before the append, which it does because the right side is evaluated before +=
    // changes the string.
    for (const std::string &pattern : ChoosingNamePatterns()) text += (text.empty() ? " (" : ", ") + pattern;
    // Without patterns the text stays empty, so the sentence in the help closes without an empty
    // pair of brackets.
    return text.empty() ? text : text + ")";
}

// "  --format     bmp      Windows bitmap, depths 1, 4, ... (the default)", a
// line for each kind the table holds.
std::string FormatLines() {
    std::string lines;
    bool first = true;
    // Taken by reference on purpose of the address test below: a copy of each kind would have an
    // address of its own, and no line would be marked as the default.
    for (const OutputKind &kind : OutputKinds()) {
        // Both prefixes are 15 characters wide, so the kinds line up under each other and only the
        // first line carries the option's name.
        std::string line = first ? "  --format     " : "               ";
        line += kind.name;
        // Pads the name to 9 characters: "bmp" gets 6 spaces. A name may have at most 9
        // characters, since the subtraction is unsigned and a longer one would wrap to a huge
        // count, for which std::string throws.
        line += std::string(9 - std::string(kind.name).size(), ' ') + kind.description;
        line += ", depths " + DepthListText(kind.depths, "and");
        // Compares addresses, not contents, so the mark appears only if DefaultOutputKind() refers
        // to the element inside the table itself.
        if (&kind == &DefaultOutputKind()) line += " (default)";
        lines += line + "\n";
        first = false;
    }
    return lines;
}

// The folder name is written out here and again as DEFAULT_FOLDER in demo_command.cpp; the two
// must change together. The listed columns likewise follow the table that RunDemo prints.
constexpr char DEMO_HELP[] =
    "usage: flthost demo [DIR]\n"
    "\n"
    "Makes a sample image, saves it through the module in every format and depth\n"
    "that fltSave writes, loads each file back, checks that the pixels survived and\n"
    "prints a table: variant, depth, file size, compression ratio against the\n"
    "uncompressed bmp file, save and load time, and \"ok\" or what differed.\n"
    "The bitmaps and a PNG preview of each loaded image go to DIR (default\n"
    "flthost-demo).\n";

}  // namespace

std::string HelpText(Command command) {
    switch (command) {
        case Command::INFO: return INFO_HELP;
        case Command::CONVERT:
            // The sum runs from left to right and needs a std::string among its first two
            // operands, which Extensions() provides; two character arrays cannot be added.
            return CONVERT_USAGE + Extensions() + CONVERT_STREAMS + FormatLines() + CONVERT_OPTIONS + CONVERT_RULES;
        case Command::DEMO: return DEMO_HELP;
        case Command::NONE: return GENERAL_HELP;
    }
    // Reached only by a value outside the enumerators above. With no default case, a compiler that
    // checks switches over enumerations can point out a command that has no text yet.
    return GENERAL_HELP;
}

// The names are string literals, so the pointer stays valid for the whole run and the caller frees
// nothing. Command::NONE gives an empty string, not null.
const char *CommandName(Command command) {
    switch (command) {
        case Command::INFO: return "info";
        case Command::CONVERT: return "convert";
        case Command::DEMO: return "demo";
        case Command::NONE: return "";
    }
    return "";
}

// FLTHOST_VERSION is the project's version, set by the build.
const char *VersionText() {
    // Adjacent literals are joined by the compiler, so FLTHOST_VERSION must expand to a quoted
    // string; a bare number would not compile. The result is two lines, each ending in a newline.
    return "flthost (bmpfilter) " FLTHOST_VERSION "\n" FLTHOST_BUILD "\n";
}

// The names convert works with: an output name's extension, and the outputs
// of a batch, named as cp names its copies in a folder (the input's name,
// its extension changed to the format written's).
#ifndef FLTHOST_COMMANDS_FILE_NAMES_H
#define FLTHOST_COMMANDS_FILE_NAMES_H

#include <string>
#include <string_view>
#include <vector>

// The extension of a path's last name, dot included ("a.JPG" gives ".JPG");
// empty when it has none: no dot but a leading one (".profile"), or nothing
// after it.
std::string_view NameExtension(std::string_view path);

// `input`'s name in `folder` with `extension` in place of its own:
// "pictures/a.bmp", "out" and ".png" give "out/a.png".
std::string NameInFolder(const std::string &folder, const std::string &input, const char *extension);

// Pairs of inputs (indices) whose outputs would take the same name, as the
// system compares names (Windows: in any case); each pair names the first
// input with that output and a later one.
struct NameClash {
    size_t first;
    size_t second;
};
std::vector<NameClash> FindNameClashes(const std::vector<std::string> &outputs);

#endif  // FLTHOST_COMMANDS_FILE_NAMES_H

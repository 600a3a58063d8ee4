/*
 * Works on paths purely as text, without asking the file system. LastName finds the part after the
 * last separator, and the other functions build on it: to split off an extension, to name an
 * output in a folder, and to find outputs that would collide.
 */
#include "commands/file_names.h"

#include <cctype>
#include <unordered_map>

namespace {

#if defined(_WIN32)
constexpr std::string_view SEPARATORS = "\\/";
constexpr char SEPARATOR = '\\';
#else
constexpr std::string_view SEPARATORS = "/";
constexpr char SEPARATOR = '/';
#endif

// The last name of a path, trailing separators aside.
std::string_view LastName(std::string_view path) {
    while (path.size() > 1 && SEPARATORS.find(path.back()) != std::string_view::npos) path.remove_suffix(1);
    const size_t separator = path.find_last_of(SEPARATORS);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Names as the system compares them.
std::string ComparedName(const std::string &path) {
    std::string name(LastName(path));
#if defined(_WIN32)
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can be.
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return name;
}

}  // namespace

std::string_view NameExtension(std::string_view path) {
    const std::string_view name = LastName(path);
    const size_t dot = name.find_last_of('.');
    // The result is a view into the caller's string, so it must not outlive `path`.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot);
}

std::string NameInFolder(const std::string &folder, const std::string &input, const char *extension) {
    std::string_view name = LastName(input);
    name.remove_suffix(NameExtension(name).size());
    // A folder given as "out/" already ends in a separator and gets no second one.
    const bool separated = !folder.empty() && SEPARATORS.find(folder.back()) != std::string_view::npos;
    return folder + (separated ? "" : std::string(1, SEPARATOR)) + std::string(name) + extension;
}

std::vector<NameClash> FindNameClashes(const std::vector<std::string> &outputs) {
    std::unordered_map<std::string, size_t> firstWith;
    std::vector<NameClash> clashes;
    for (size_t i = 0; i < outputs.size(); ++i) {
        // emplace keeps the earlier entry, so three outputs with one name give the pairs (0, 1)
        // and (0, 2), both naming the first.
        auto [place, added] = firstWith.emplace(ComparedName(outputs[i]), i);
        if (!added) clashes.push_back(NameClash{place->second, i});
    }
    return clashes;
}

/*
 * Replaces each directory operand by its regular files, one level deep, and passes other operands
 * through unexamined. Operand order is kept and sorting stays within a directory, so a file named
 * twice appears twice.
 */
#include "input_paths.h"

#include <algorithm>
#include <filesystem>

namespace {

std::vector<std::string> FilesInDirectory(const std::filesystem::path &directory) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_regular_file(typeError)) files.push_back(entry->path().string());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<std::string> ExpandInputPaths(const std::vector<std::string> &operands) {
    std::vector<std::string> paths;
    for (const std::string &operand : operands) {
        std::error_code error;
        // Also false for a missing path, which therefore stays in the list.
        if (!std::filesystem::is_directory(operand, error)) {
            paths.push_back(operand);
            continue;
        }
        std::vector<std::string> files = FilesInDirectory(operand);
        paths.insert(paths.end(), files.begin(), files.end());
    }
    return paths;
}

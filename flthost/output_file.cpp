/*
 * Names a temporary beside the target and moves it into place by renaming; if the rename fails,
 * the temporary is removed and the problem reported.
 */
#include "output_file.h"

#include <filesystem>

std::string TemporaryPathFor(const std::string &path) {
    return path + ".flthost-part";
}

bool CommitOutput(const std::string &temporaryPath, const std::string &path, std::string *problem) {
    std::error_code error;
    std::filesystem::rename(temporaryPath, path, error);
    if (!error) return true;
    *problem = "the finished file could not take this name (" + error.message() + ")";
    DiscardOutput(temporaryPath);
    return false;
}

// The error is ignored, so a file already gone is no failure.
void DiscardOutput(const std::string &temporaryPath) {
    std::error_code error;
    std::filesystem::remove(temporaryPath, error);
}

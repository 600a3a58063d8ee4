// The module's status codes in words, for messages that name the file.
#ifndef ADAPTER_STATUS_TEXT_H
#define ADAPTER_STATUS_TEXT_H

#include <cstdint>
#include <string>

// "FLT_ERR_FORMAT"; null for a value that is no status of the module.
const char *StatusName(int32_t status);
// "not a bitmap file this module reads (FLT_ERR_FORMAT, -9)"
std::string DescribeStatus(int32_t status);
// The same with a detail after the words: "the file could not be opened: no
// such file (FLT_ERR_OPEN, -10)"; an empty detail adds nothing.
std::string DescribeStatus(int32_t status, const std::string &detail);
// The status after words of the caller's, where the module's own would
// mislead: "its rows ... cannot reach (FLT_ERR_SEEK, -6)".
std::string DescribeStatusAs(int32_t status, const std::string &words);

#endif  // ADAPTER_STATUS_TEXT_H

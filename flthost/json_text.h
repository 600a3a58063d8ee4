// Text as a JSON string literal.
#ifndef FLTHOST_JSON_TEXT_H
#define FLTHOST_JSON_TEXT_H

#include <string>

// "\"photo \\\"1\\\".bmp\"": quoted, with quotes, backslashes and control characters escaped.
std::string JsonString(const std::string &text);

#endif  // FLTHOST_JSON_TEXT_H

/*
 * Builds the literal byte by byte; bytes from 0x80 up pass unchanged, so UTF-8 text stays as it
 * is.
 */
#include "json_text.h"

#include <cstdio>

std::string JsonString(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Where char is signed, such bytes would otherwise compare below 0x20.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

#pragma once
// Bytes as lower-case hexadecimal: how the instance test and its peer pass file names that may
// hold any byte (a newline, 0xFF) through a command line and a line of output.

#include <string>

namespace lumo::shell::test {

inline std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace lumo::shell::test

/*
 * Joins each line and its line end in one buffer, hands that to a single fwrite and flushes at
 * once, for both streams.
 */
#include "uci/Output.h"

#include <cstdio>
#include <string>

namespace {
void writeWhole(std::FILE* stream, std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

void writeLine(std::string_view line) { writeWhole(stdout, line); }
void writeErrorLine(std::string_view line) { writeWhole(stderr, line); }

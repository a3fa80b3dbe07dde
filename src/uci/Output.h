#pragma once
// Every line the engine writes goes out whole in one unbuffered write, so
// lines from the UCI thread and the search thread never interleave.

#include <string_view>

void writeLine(std::string_view line);       // standard output, adds the line end
void writeErrorLine(std::string_view line);  // standard error, adds the line end

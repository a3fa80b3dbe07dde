#pragma once
// Small text helpers for reading command lines.

#include <cstdint>
#include <string>
#include <string_view>

// Every blank directly followed by another blank is dropped, so each run of
// blanks becomes one; leading and trailing single blanks stay, tabs are not
// blanks.
std::string collapseSpaces(std::string_view text);

bool containsText(std::string_view text, std::string_view needle);

// The text after the first occurrence of `key`; empty without the key.
std::string textAfter(std::string_view text, std::string_view key);

// The text after `key` up to `delimiter`, the delimiter being searched from
// where the key begins. When it is missing, or found inside the key itself
// (a key "wtime " with the delimiter " "), the result runs to the end of the
// text; the decimal conversion still reads the number at its front.
// Empty without the key.
std::string textBetween(std::string_view text, std::string_view key, std::string_view delimiter);

std::string intToText(int32_t n);

// Input text as it may be echoed: control characters shown as '?', since
// echoing them raw would let input write terminal escape sequences or NUL
// bytes to the GUI.
std::string printable(std::string text);

// Leading white space, an optional sign, then digits up to the first
// non-digit; 0 without digits. Numbers beyond the 64-bit range saturate.
int64_t textToInt64(std::string_view text);

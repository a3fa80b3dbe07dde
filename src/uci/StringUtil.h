#pragma once
// Small text helpers for reading command lines.

#include <cstdint>
#include <optional>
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

// The text without the white space at either end.
std::string_view trimmed(std::string_view text);

// Echoed input is cut after this many characters.
constexpr size_t MaxEchoLength = 256;

// Input text as it may be echoed: at most `maxLength` characters, a cut text
// ending in "...". Control characters (C0, DEL and the C1 range, raw or
// UTF-8 encoded) and bytes that are not well-formed UTF-8 are shown as '?',
// one per byte or character: echoed raw they would let input write terminal
// escape sequences or NUL bytes to the GUI, or break its UTF-8 decoding.
// Other UTF-8 characters stay.
std::string printable(std::string_view text, size_t maxLength = MaxEchoLength);

// Leading white space, an optional sign, then digits up to the first
// non-digit; 0 without digits. Numbers beyond the 64-bit range saturate.
int64_t textToInt64(std::string_view text);

// The number when the whole text is one: an optional sign and decimal digits,
// white space around them allowed, saturating as above; nothing otherwise.
std::optional<int64_t> wholeTextToInt64(std::string_view text);

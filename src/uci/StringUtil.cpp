/*
 * Finds and cuts pieces of a command line and turns digits into numbers. Lookups match plain text
 * anywhere in the line, not whole words. A missing key gives an empty string, which textToInt64
 * reads as 0, so an absent number and a written 0 look alike to the caller.
 */
#include "uci/StringUtil.h"

#include <exception>
#include <limits>

#include "uci/Output.h"

namespace {

void reportFailure(const std::exception& e) { writeLine(std::string("Exception(StringUtil): ") + e.what()); }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::string collapseSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')) result.push_back(text[i]);
    return result;
}

bool containsText(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

std::string textAfter(std::string_view text, std::string_view key) {
    try {
        size_t keyAt = text.find(key);
        if (keyAt == std::string_view::npos) return {};
        return std::string(text.substr(keyAt + key.size()));
    } catch (const std::exception& e) {
        reportFailure(e);
        return {};
    }
}

std::string textBetween(std::string_view text, std::string_view key, std::string_view delimiter) {
    try {
        size_t keyAt = text.find(key);
        if (keyAt == std::string_view::npos) return {};
        size_t start = keyAt + key.size();
        size_t end = text.find(delimiter, keyAt);
        if (end == std::string_view::npos || end < start) return std::string(text.substr(start));
        return std::string(text.substr(start, end - start));
    } catch (const std::exception& e) {
        reportFailure(e);
        return {};
    }
}

std::string intToText(int32_t n) { return std::to_string(n); }

std::string printable(std::string text) {
    // The cast keeps bytes above 0x7F, such as those of UTF-8 letters, from counting as negative
    // and being replaced where char is signed.
    for (char& ch : text)
        if ((unsigned char)ch < 0x20 || ch == 0x7F) ch = '?';
    return text;
}

int64_t textToInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The magnitude of the most negative value is one more than the largest.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = uint64_t(text[i] - '0');
        // Tests for overflow before multiplying: with the limit 9223372036854775807 and the
        // magnitude 922337203685477580, a next digit 7 still passes, while 8 lowers the right side
        // to 922337203685477579 and the value saturates.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    // The magnitude 2^63 does not fit int64_t, so the minimum is returned directly instead of
    // being made by negation.
    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

/*
 * Cuts pieces out of command lines, makes input fit to be echoed and reads decimal numbers. No
 * function keeps state; most return new strings, but trimmed returns a view into its argument,
 * whose characters must outlive it. printable splits its input with utf8SequenceLength and judges
 * each character with isControl. wholeTextToInt64 checks the form of the text first and leaves the
 * conversion to the more lenient textToInt64.
 */
#include "uci/StringUtil.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "uci/Output.h"

namespace {

void reportFailure(const std::exception& e) { writeLine(std::string("Exception(StringUtil): ") + e.what()); }

// Works for every char value, unlike std::isspace, which is undefined for the negative ones.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts the text, or 0. Overlong forms, surrogates and code points beyond
// U+10FFFF are not well-formed.
size_t utf8SequenceLength(std::string_view text) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short fails the
    // range checks without a length test of its own.
    auto byte = [&](size_t i) { return i < text.size() ? (unsigned char)text[i] : 0; };
    const unsigned char lead = byte(0);
    // The second byte's range is narrower after these leads.
    unsigned char low = 0x80, high = 0xBF;
    size_t length;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F would encode a value below U+0800, which fits two bytes; ED A0 would be the first
        // surrogate, U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// C0 and DEL as bytes; the C1 controls U+0080..U+009F are C2 80 .. C2 9F in UTF-8.
bool isControl(std::string_view character) {
    // Needs a nonempty character, and a whole sequence after the lead C2; printable passes nothing
    // else.
    const unsigned char lead = (unsigned char)character[0];
    return lead < 0x20 || lead == 0x7F || (lead == 0xC2 && (unsigned char)character[1] < 0xA0);
}

}  // namespace

std::string collapseSpaces(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    // The last blank of a run is the one kept, as only a blank with another behind it is dropped.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')) result.push_back(text[i]);
    return result;
}

bool containsText(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// An empty result may mean that the key is missing, that nothing follows it, or that an exception
// was reported.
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
        // In "go wtime 300 btime 200" the key "wtime " starts at 3 and ends before 9; the blank
        // found at 8 lies inside it, so the result is "300 btime 200".
        size_t end = text.find(delimiter, keyAt);
        if (end == std::string_view::npos || end < start) return std::string(text.substr(start));
        return std::string(text.substr(start, end - start));
    } catch (const std::exception& e) {
        reportFailure(e);
        return {};
    }
}

std::string intToText(int32_t n) { return std::to_string(n); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string printable(std::string_view text, size_t maxLength) {
    std::string out;
    out.reserve(std::min(text.size(), maxLength) + 3);
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); ++characters) {
        // Tested only while input is left, so a text of exactly maxLength characters comes back
        // whole, without the dots.
        if (characters == maxLength) return out + "...";
        const size_t length = (unsigned char)text[at] < 0x80 ? 1 : utf8SequenceLength(text.substr(at));
        // Just one byte is skipped, so reading resumes at the next: E2 followed by 'A' gives "?A".
        // The continue still counts the '?' as a character.
        if (length == 0) {
            out += '?';
            ++at;
            continue;
        }
        const std::string_view character = text.substr(at, length);
        if (isControl(character))
            out += '?';
        else
            out += character;
        at += length;
    }
    return out;
}

int64_t textToInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    // The magnitude of the most negative value is one more than the largest.
    const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        uint64_t digit = uint64_t(text[i] - '0');
        // Tested before multiplying, so the magnitude can't wrap. After 922337203685477580 a
        // positive number may still take the digit 7, but 8 saturates it.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

std::optional<int64_t> wholeTextToInt64(std::string_view text) {
    const std::string_view number = trimmed(text);
    const size_t signs = !number.empty() && (number[0] == '+' || number[0] == '-') ? 1 : 0;
    // A size equal to the sign count means an empty text or a lone sign.
    if (number.size() == signs || !std::all_of(number.begin() + signs, number.end(), isDigit)) return std::nullopt;
    return textToInt64(number);
}

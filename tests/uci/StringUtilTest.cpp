/*
 * Checks the text helpers against tables of cases, each row pairing a result with the exact text
 * it must equal. In the first test the rows hold results, so the helpers have run by the time the
 * array is built. In the second the rows hold inputs and limits, and printable runs inside the
 * loop. The expectations are non-fatal, so one bad row does not hide the rows after it, and the
 * row's label is printed with its failure.
 */
#include "uci/StringUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A missing key and an empty value both come back as empty text from textBetween, so a caller
// cannot tell them apart by the result.
TEST(StringUtil, CommandLineHelpers) {
    struct Case {
        const char* what;
        std::string actual;
        std::string expected;
    };
    // Text without digits gives 0 here, the same as "0" itself; the optional result used by the
    // next helper keeps the two apart.
    auto number = [](std::string_view text) { return std::to_string(textToInt64(text)); };
    // The blank added after each result lets one row join several calls: " -42 " and "+7" together
    // give "-42 7 ".
    auto whole = [](std::string_view text) {
        const std::optional<int64_t> n = wholeTextToInt64(text);
        return (n ? std::to_string(*n) : "none") + " ";
    };
    // The delimiter is searched from the start of the key, not from its end. With the key "wtime "
    // and a blank as delimiter, the first blank found lies inside the key, so the result runs to
    // the end of the text. Reading a number from it still works, because textToInt64 stops at the
    // first non-digit: "300000 btime 1" gives 300000.
    const Case cases[] = {
        {"between: plain", textBetween("a=1;b=2", "a=", ";"), "1"},
        {"between: delimiter searched from the key", textBetween("a;b key=1;c", "key=", ";"), "1"},
        {"between: key ending in its delimiter runs to the end",
         textBetween("go wtime 100 btime 200", "wtime ", " "), "100 btime 200"},
        {"between: ... and still reads the number", number(textBetween("go wtime 300000 btime 1", "wtime ", " ")),
         "300000"},
        {"between: delimiter right after the key", textBetween("key;rest", "key", ";"), ""},
        {"between: missing delimiter runs to the end", textBetween("go binc 900", "binc ", ";"), "900"},
        {"between: missing key", textBetween("go wtime 100", "btime ", " "), ""},
        {"after: first occurrence", textAfter("moves e2e4 moves e7e5", "moves "), "e2e4 moves e7e5"},
        {"after: key at the end", textAfter("position startpos moves ", "moves "), ""},
        {"after: missing key", textAfter("position startpos moves", "moves "), ""},
        {"contains", containsText("go ponder", " ponder") ? "yes" : "no", "yes"},
        {"contains: not a prefix match", containsText("go pond", "ponder") ? "yes" : "no", "no"},
        {"collapse: runs of blanks", collapseSpaces("go   depth  5"), "go depth 5"},
        {"collapse: leading and trailing single blanks stay", collapseSpaces("  go  "), " go "},
        {"collapse: tabs are not blanks", collapseSpaces("go\t\t depth"), "go\t\t depth"},
        {"collapse: empty", collapseSpaces(""), ""},
        {"int text", intToText(-2147483647 - 1), "-2147483648"},
        {"decimal: leading white space and sign", number(" \t-42"), "-42"},
        {"decimal: plus sign", number("+17"), "17"},
        {"decimal: stops at the first non-digit", number("123abc 456"), "123"},
        {"decimal: no digits", number("abc"), "0"},
        {"decimal: sign without digits", number("- 5"), "0"},
        {"decimal: empty", number(""), "0"},
        {"decimal: largest", number("9223372036854775807"), "9223372036854775807"},
        {"decimal: lowest", number("-9223372036854775808"), "-9223372036854775808"},
        {"decimal: huge saturates", number("99999999999999999999999"), "9223372036854775807"},
        {"decimal: huge negative saturates", number("-9223372036854775809"), "-9223372036854775808"},
        {"printable: control characters become '?'", printable("a\x1b[31m\x01\x7f\tb\r"), "a?[31m???b?"},
        {"printable: other bytes stay", printable("caf\xc3\xa9 ~ x"), "caf\xc3\xa9 ~ x"},
        {"whole number: plain, signed, blanks around", whole(" -42 ") + whole("+7") + whole("\t0"), "-42 7 0 "},
        {"whole number: saturates", whole("99999999999999999999") + whole("-99999999999999999999"),
         "9223372036854775807 -9223372036854775808 "},
        {"whole number: not one", whole("") + whole("+") + whole("- 5") + whole("12abc") + whole("1.5") +
                                      whole("1e3") + whole("0x10") + whole("3 4") + whole("abc"),
         "none none none none none none none none none "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(StringUtil, PrintableEchoIsShortAndSafeUtf8) {
    struct Case {
        const char* what;
        std::string input;
        // Counted in characters of the result, not bytes: two two-byte characters fit a limit of
        // 2. The "..." that marks a cut comes on top of the limit.
        size_t maxLength;
        std::string expected;
    };
    // Exactly as long as the default limit, so one more character is the shortest text that gets
    // cut.
    const std::string cut(MaxEchoLength, 'a');
    // Some literals are split because a hex escape takes in any hex digit that follows: "\x9b2J"
    // would be read as \x9b2. An encoded C1 control is one character and gives one '?', while
    // malformed input gives one '?' for each byte, so the 3 + 3 + 4 bytes of the overlong,
    // surrogate and out-of-range row give ten.
    const Case cases[] = {
        {"C1 controls, raw and UTF-8 encoded", "a\x9b" "2J\xc2\x9b" "2J\xc2\x85" "b", 10, "a?2J?2J?b"},
        {"no-break space is past the C1 range", "\xc2\xa0", 10, "\xc2\xa0"},
        {"three- and four-byte characters", "\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", 10,
         "\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
        {"not UTF-8: a byte for a byte", "\x80\xff\xc0\xaf\xe2\x82x", 10, "?????" "?x"},
        {"not UTF-8: overlong, surrogate, beyond U+10FFFF", "\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80", 20,
         std::string(10, '?')},
        {"a sequence cut by the end of the text", "ab\xf0\x9f\x98", 10, "ab???"},
        {"cut after the limit, counted in characters", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9..."},
        {"a '?' counts as one", "\x01\x02\x03", 2, "??..."},
        {"exactly the limit is not cut", "\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},
        {"one character beyond the limit", cut + "a", MaxEchoLength, cut + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.input, c.maxLength), c.expected) << c.what;
    // Without a second argument the default limit applies, so about a million characters shrink to
    // the limit and the dots.
    EXPECT_EQ(printable(std::string(1 << 20, 'a')), cut + "...");
}

}  // namespace

/*
 * Checks how a parameters text is written from a template and a list of named values: numbers are
 * replaced where they stand and the layout around them is kept. The values are read from the
 * globals, which are reset first so that loads by earlier tests cannot show.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "../eval/EvalTestSupport.h"
#include "eval/Parameters.h"
#include "fit/ParameterWriter.h"

namespace {

std::string shipped() { return readWhole(shippedPath); }

std::vector<NamedValues> builtIn() {
    resetParametersToDefaults();
    const TunableSet set;
    return namedValues(set, set.currentValues());
}

TEST(ParameterWriter, TheBuiltInValuesRewriteTheShippedFileUnchanged) {
    EXPECT_EQ(formatParameters(shipped(), builtIn(), {}), shipped());
}

TEST(ParameterWriter, ReplacesEveryNumberInPlaceAndPutsTheHeaderFirst) {
    std::vector<NamedValues> values = builtIn();
    // Turns 10 into 21 and -32 into -63, so numbers left unreplaced stand out.
    for (NamedValues& v : values)
        for (int& x : v.values) x = x * 2 + 1;
    const std::string text = formatParameters(
        "# Varlento evaluation parameters: the built-in values.\n"
        "# Tuned earlier\n# the template's own comment: 12 34\nTEMPO_BONUS = 10 10 ;\n"
        "KNIGHT_MOBILITY_MIDDLEGAME =\n  -32 -16 0\n  8 16 24 32 40 48 ;\n",
        values, {"header one", "header two"});
    // The template's title and "Tuned" lines give way to the new header, while its other comment
    // keeps its 12 34.
    const std::string start = "# header one\n# header two\n# the template's own comment: 12 34\n"
                              "TEMPO_BONUS = 21 21 ;\nKNIGHT_MOBILITY_MIDDLEGAME =\n  -63 -31 1\n"
                              "  17 33 49 65 81 97 ;\n";
    ASSERT_EQ(text.substr(0, start.size()), start);
    // The names the template lacks follow, one per line, in slot order.
    EXPECT_NE(text.find("\nDOUBLED_PAWN_PENALTY = -19 -31 ;\n"), std::string::npos);
    // A name already in the template must not be appended again.
    EXPECT_EQ(text.find("TEMPO_BONUS", start.size()), std::string::npos);
    EXPECT_LT(text.find("\nQUEEN_CHECK_BONUS ="), text.find("\nINDIRECT_QUEEN_CHECK_BONUS ="));
}

TEST(ParameterWriter, RefusesATemplateWithTheWrongNumberOfValues) {
    const std::vector<NamedValues> values = builtIn();
    // One number too few, one too many, and an unknown name.
    for (const char* bad : {"TEMPO_BONUS = 10 ;\n", "TEMPO_BONUS = 10 10 10 ;\n", "NO_SUCH_NAME = 1 ;\n"})
        EXPECT_THROW(formatParameters(bad, values, {}), std::runtime_error) << bad;
}

}  // namespace

/*
 * Writes an option's line for the "uci" answer and checks new values by type, leaving ranges to
 * the code that applies them.
 */
#include "uci/UciOption.h"

#include "uci/StringUtil.h"

std::string optionLine(const UciOption& option) {
    std::string line = "option name " + option.name + " type ";
    switch (option.type) {
        case OptionString: return line + "string default " + option.defaultValue;
        case OptionSpin:
            return line + "spin default " + option.defaultValue + " min " + intToText(option.min) + " max " +
                   intToText(option.max);
        // comboValues is inserted as it stands, so it must already carry the "var" UCI expects
        // before each choice.
        case OptionCombo: return line + "combo default " + option.defaultValue + "  " + option.comboValues;
        case OptionCheck: return line + "check default " + option.defaultValue;
        default: return line + "button ";
    }
}

std::optional<std::string> storedValue(const UciOption& option, std::string_view text) {
    switch (option.type) {
        case OptionSpin:
            // Converting to a number and back normalises the text: "+016" is stored as "16".
            if (const std::optional<int64_t> number = wholeTextToInt64(text)) return std::to_string(*number);
            return std::nullopt;
        case OptionCheck:
            // Case counts, so "True" is refused; blanks around the word are dropped before
            // storing, because setOption compares with exactly "true".
            if (trimmed(text) == "true" || trimmed(text) == "false") return std::string(trimmed(text));
            return std::nullopt;
        case OptionButton: return option.value;
        default: return std::string(text);
    }
}

std::string valueForm(const UciOption& option) {
    switch (option.type) {
        case OptionSpin: return "an integer";
        case OptionCheck: return "true or false";
        default: return "any text";
    }
}

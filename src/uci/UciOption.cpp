/*
 * Joins a shared name-and-type prefix to a tail picked by option type, printing the default and
 * never the current value.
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
        // comboValues goes in verbatim, so it must already carry "var" before each choice.
        case OptionCombo: return line + "combo default " + option.defaultValue + "  " + option.comboValues;
        case OptionCheck: return line + "check default " + option.defaultValue;
        // Also catches any out-of-range type, since the field is a plain integer.
        default: return line + "button ";
    }
}

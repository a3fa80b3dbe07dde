#pragma once
// One UCI option as the interface sees it: its name, type, value, default
// and limits, and the text of its line in the answer to "uci".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum OptionType : int32_t { OptionString = 0, OptionSpin = 1, OptionCombo = 2, OptionCheck = 3, OptionButton = 4 };

class UciOption {
public:
    std::string name;  // compared exactly, case included
    int32_t type;
    std::string value;
    std::string defaultValue;
    int32_t min = 0;
    int32_t max = 0;
    std::string comboValues;

    UciOption(std::string optionName, int32_t optionType, std::string optionValue, std::string optionDefault)
        : name(std::move(optionName)), type(optionType), value(std::move(optionValue)),
          defaultValue(std::move(optionDefault)) {}
    UciOption(std::string optionName, int32_t optionType, std::string optionValue, std::string optionDefault,
              int32_t minimum, int32_t maximum, std::string combo)
        : name(std::move(optionName)), type(optionType), value(std::move(optionValue)),
          defaultValue(std::move(optionDefault)), min(minimum), max(maximum), comboValues(std::move(combo)) {}
    virtual ~UciOption() = default;
};

std::string optionLine(const UciOption& option);

// The text the option stores for a setoption value, or nothing when the
// value is not one of its type: a spin takes a decimal integer (blanks
// around it and a sign allowed, stored in plain decimal; its range is
// applied where the value takes effect), a check "true" or "false"; a
// string or combo takes any text, and a button keeps its empty value
// whatever follows it.
std::optional<std::string> storedValue(const UciOption& option, std::string_view text);
// What a value of the option's type looks like, for the line that rejects
// one: "an integer", "true or false".
std::string valueForm(const UciOption& option);

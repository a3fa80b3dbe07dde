/*
 * Copies a parameters text line by line and swaps the old numbers for new ones, leaving the rest
 * of the layout as it was. The open name and the index of its next value carry over from line to
 * line, so a list may span several lines; it ends at a semicolon, at the next name or with the
 * text. Names leave the map once met, and those still in it at the end are appended.
 */
#include "fit/ParameterWriter.h"

#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::string_view HeaderMark = "# Tuned";
// The shipped template's title: a fitted file no longer holds those values.
constexpr std::string_view BuiltInTitle = "# Varlento evaluation parameters: the built-in values";

bool isNameCharacter(char ch) { return std::isupper(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) || ch == '_'; }

// The name a line starts, "NAME =", or an empty string.
std::string startedName(const std::string& line) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) return "";
    const size_t start = i;
    while (i < line.size() && isNameCharacter(line[i])) ++i;
    const size_t end = i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (end == start || i >= line.size() || line[i] != '=') return "";
    return line.substr(start, end - start);
}

std::string valueList(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += std::to_string(v) + " ";
    return text;
}

}  // namespace

std::string formatParameters(const std::string& templateText, const std::vector<NamedValues>& values,
                             const std::vector<std::string>& header) {
    std::map<std::string, const NamedValues*> byName;
    // The map points into `values` rather than copying the numbers.
    for (const NamedValues& v : values) byName[v.name] = &v;

    std::string out;
    for (const std::string& line : header) out += "# " + line + "\n";

    std::istringstream in(templateText);
    const NamedValues* open = nullptr;  // the name whose numbers are being replaced
    size_t next = 0;
    // Throws when the template held fewer numbers than the name has values; the copying loop
    // catches too many. Does nothing when no name is open.
    auto closeOpen = [&] {
        if (open && next != open->values.size())
            throw std::runtime_error("the template gives " + std::to_string(next) + " values for " + open->name +
                                     ", not " + std::to_string(open->values.size()));
        open = nullptr;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(HeaderMark, 0) == 0) continue;
        if (!header.empty() && line.rfind(BuiltInTitle, 0) == 0) continue;
        // Such a line is copied whole: digits in it are neither replaced nor counted for the open
        // name.
        if (line.find('#') != std::string::npos) {
            out += line + "\n";
            continue;
        }
        size_t i = 0;
        if (const std::string name = startedName(line); !name.empty()) {
            closeOpen();
            const auto it = byName.find(name);
            // Names already met have been erased, so a name given twice in the template ends here
            // too.
            if (it == byName.end()) throw std::runtime_error("the template names an unknown parameter " + name);
            open = it->second;
            byName.erase(it);
            next = 0;
            // Copying starts behind the equals sign, so digits within a name are not taken for
            // values.
            i = line.find('=') + 1;
        }
        // Copy the line, putting the next value in place of each number.
        std::string written = line.substr(0, i);
        while (i < line.size()) {
            const char ch = line[i];
            // A minus directly before a digit belongs to the number: -12 replaced by 7 gives 7,
            // not -7.
            const bool number = std::isdigit(static_cast<unsigned char>(ch)) ||
                                (ch == '-' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])));
            if (open && number) {
                if (next == open->values.size())
                    throw std::runtime_error("the template gives too many values for " + open->name);
                written += std::to_string(open->values[next++]);
                ++i;
                while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
                continue;
            }
            // With the list closed, digits later on the line are copied as they stand.
            if (ch == ';') closeOpen();
            written += ch;
            ++i;
        }
        out += written + "\n";
    }
    // The last list may end without a semicolon, so its count is checked here.
    closeOpen();

    // In the order of the values.
    for (const NamedValues& v : values)
        if (byName.count(v.name)) out += v.name + " = " + valueList(v.values) + ";\n";
    return out;
}

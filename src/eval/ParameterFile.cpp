#include "eval/ParameterFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "eval/Parameters.h"
#include "uci/StringUtil.h"

namespace {

constexpr int64_t HalfMin = -32768;
constexpr int64_t HalfMax = 32767;
// Digits beyond this magnitude cannot matter: the value is out of range anyway.
constexpr int64_t Saturation = int64_t(1) << 40;
constexpr int MaxValuesPerName = 64;  // a piece-square table
// The template with its comments is about 10 kB; no parameters file comes near this.
constexpr size_t MaxFileBytes = size_t(1) << 20;
// A refusal quotes at most this much of an unreadable value.
constexpr size_t QuotedValueLength = 24;

std::string collapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != ' ' || out.empty() || out.back() != ' ') out.push_back(ch);
    return out;
}

// Reads a token that is a whole number: an optional sign, then digits only.
bool readWholeNumber(std::string_view token, int64_t& value) {
    size_t i = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) i = 1;
    if (i == token.size()) return false;
    value = 0;
    for (; i < token.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(token[i]))) return false;
        value = std::min(value * 10 + (token[i] - '0'), Saturation);
    }
    if (negative) value = -value;
    return true;
}

bool isNameCharacter(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The first place where `name` stands as a whole word, not as part of a
// longer name (QUEEN_CHECK_BONUS inside INDIRECT_QUEEN_CHECK_BONUS).
size_t findWholeName(std::string_view text, std::string_view name) {
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at == 0 || !isNameCharacter(text[at - 1])) && (end == text.size() || !isNameCharacter(text[end])))
            return at;
    }
    return std::string_view::npos;
}

// The values given for one name in the file.
struct NameValues {
    std::string name;
    bool found = false;
    int given = 0;
    std::array<int64_t, MaxValuesPerName> values{};
    // The first token that is not a whole number; `given` counts the values before it.
    std::optional<std::string> unreadable;
};

NameValues readName(std::string_view text, std::string name, int count) {
    NameValues result;
    result.name = std::move(name);
    const size_t at = findWholeName(text, result.name);
    if (at == std::string_view::npos) return result;
    result.found = true;

    std::string_view valueText = text.substr(at + result.name.size());
    valueText = valueText.substr(0, valueText.find(';'));
    if (size_t equals = valueText.find('='); equals != std::string_view::npos) valueText.remove_prefix(equals + 1);
    if (!valueText.empty() && valueText.front() == ' ') valueText.remove_prefix(1);
    const std::string values = collapseBlanks(valueText);

    // Only blank-terminated tokens count.
    size_t cursor = 0;
    while (result.given < count) {
        const size_t blank = values.find(' ', cursor);
        if (blank == std::string::npos) break;
        const std::string_view token = std::string_view(values).substr(cursor, blank - cursor);
        if (!readWholeNumber(token, result.values[result.given])) {
            result.unreadable = std::string(token);
            break;
        }
        ++result.given;
        cursor = blank + 1;
    }
    return result;
}

// Both names of a parameter: a scalar's one name carries the middlegame and
// endgame values in a row, a family's two names one list each.
struct StagedParameter {
    const ParameterSlot* slot;
    NameValues middlegame;
    NameValues endgame;

    int64_t middlegameValue(int i) const { return slot->scalar ? middlegame.values[0] : middlegame.values[i]; }
    int64_t endgameValue(int i) const { return slot->scalar ? middlegame.values[1] : endgame.values[i]; }
    bool hasMiddlegame(int i) const { return slot->scalar ? middlegame.given >= 1 : middlegame.given > i; }
    bool hasEndgame(int i) const { return slot->scalar ? middlegame.given >= 2 : endgame.given > i; }
};

// The value of `v` that is not a number, as a refusal names it.
std::string unreadableFault(const NameValues& v) {
    std::string shown = v.unreadable->substr(0, QuotedValueLength);
    if (shown.size() < v.unreadable->size()) shown += "...";
    return v.name + " value " + std::to_string(v.given + 1) + " is \"" + printable(shown) + "\", not a whole number";
}

std::string incompleteNote(const NameValues& v, int count) {
    if (!v.found) return v.name + " (missing)";
    return v.name + " (" + std::to_string(v.given) + " of " + std::to_string(count) + " values)";
}

// The value an entry would get: the file's where it gives one, else the current one.
struct EntryHalves {
    int64_t mg, eg;
};
EntryHalves halvesAfterLoad(const StagedParameter& p, int i) {
    const Score current = p.slot->entries[i];
    return {p.hasMiddlegame(i) ? p.middlegameValue(i) : middlegameOf(current),
            p.hasEndgame(i) ? p.endgameValue(i) : endgameOf(current)};
}

// The first name whose values cannot be stored. A negative endgame half
// borrows from the middlegame half, so -32768 pairs only with an endgame half
// of 0 or more.
const NameValues* firstUnstorable(const StagedParameter& p, int64_t& badValue) {
    const int entries = p.slot->entryCount();
    const NameValues* endgameName = p.slot->scalar ? &p.middlegame : &p.endgame;
    for (int i = 0; i < entries; ++i) {
        const EntryHalves h = halvesAfterLoad(p, i);
        const bool egFits = h.eg >= HalfMin && h.eg <= HalfMax;
        if (!egFits) {
            badValue = h.eg;
            return endgameName;
        }
        const bool mgFits = h.mg >= HalfMin && h.mg <= HalfMax && middlegameOf(makeScore(int(h.mg), int(h.eg))) == h.mg;
        if (!mgFits) {
            badValue = h.mg;
            return &p.middlegame;
        }
    }
    return nullptr;
}

void commit(const StagedParameter& p) {
    const ParameterSlot& slot = *p.slot;
    const int entries = slot.entryCount();
    for (int i = 0; i < entries; ++i) {
        const EntryHalves h = halvesAfterLoad(p, i);
        slot.set(i, makeScore(int(h.mg), int(h.eg)));
    }
}

// The lowest and highest sums of one half of the piece-square values over
// the men one side can have: its king, up to eight pawns off the first and
// last ranks, and the pieces of the start position plus one for each pawn
// promoted. Two men of different kinds may be counted on one square, so the
// range is a bound, never too narrow.
struct SumRange {
    int64_t lo, hi;
};

// The largest or the smallest sum, from the sums of the n best entries of
// each kind: the pawns left and the pawns promoted share eight.
int64_t extremeSum(const int64_t (&best)[NoPieceType][11], bool largest) {
    constexpr int StartCount[NoPieceType] = {8, 2, 2, 2, 1, 1};
    auto better = [largest](int64_t a, int64_t b) { return largest ? std::max(a, b) : std::min(a, b); };
    // reach[b]: the best sum of the pieces taken so far with at most b of them promoted.
    int64_t reach[9] = {};
    for (int type = Knight; type < King; ++type) {
        int64_t unpromoted = best[type][0];
        for (int n = 1; n <= StartCount[type]; ++n) unpromoted = better(unpromoted, best[type][n]);
        int64_t next[9];
        for (int b = 0; b <= 8; ++b) {
            next[b] = reach[b] + unpromoted;
            for (int promoted = 1; promoted <= b; ++promoted)
                next[b] = better(next[b], reach[b - promoted] + best[type][StartCount[type] + promoted]);
        }
        std::copy(std::begin(next), std::end(next), std::begin(reach));
    }
    int64_t sum = best[Pawn][8] + reach[0];
    for (int pawns = 0; pawns < 8; ++pawns) sum = better(sum, best[Pawn][pawns] + reach[8 - pawns]);
    return best[King][1] + sum;
}

SumRange pieceSquareRange(const int64_t (&half)[NoPieceType][SquareSlots]) {
    // The n highest and the n lowest entries of each kind, summed.
    int64_t highest[NoPieceType][11] = {}, lowest[NoPieceType][11] = {};
    for (int type = Pawn; type < NoPieceType; ++type) {
        std::vector<int64_t> values;
        for (Square s = 0; s < 64; ++s)
            if (type != Pawn || (s >= 8 && s < 56)) values.push_back(half[type][s]);
        std::sort(values.begin(), values.end());
        for (int n = 1; n <= 10; ++n) {
            highest[type][n] = highest[type][n - 1] + values[values.size() - n];
            lowest[type][n] = lowest[type][n - 1] + values[n - 1];
        }
    }
    return {extremeSum(lowest, false), extremeSum(highest, true)};
}

// A side's piece-square sum, and the difference of the two sides' sums that
// the evaluation takes, must fit a score half in every position. Says which
// half of the staged tables breaks that, if any.
std::string pieceSquareSumFault(const std::vector<StagedParameter>& staged) {
    int64_t halves[2][NoPieceType][SquareSlots] = {};
    for (const StagedParameter& p : staged)
        for (int type = Pawn; type < NoPieceType; ++type)
            if (p.slot->entries == pieceSquareSource[type])
                for (Square s = 0; s < 64; ++s) {
                    const EntryHalves h = halvesAfterLoad(p, s);
                    halves[0][type][s] = h.mg;
                    halves[1][type][s] = h.eg;
                }
    const char* const names[2] = {"middlegame", "endgame"};
    for (int half = 0; half < 2; ++half) {
        const SumRange r = pieceSquareRange(halves[half]);
        if (r.lo < HalfMin || r.hi > HalfMax || r.hi - r.lo > HalfMax)
            return std::string("one side's ") + names[half] + " piece-square values can sum to anything from " +
                   std::to_string(r.lo) + " to " + std::to_string(r.hi) +
                   ", but every sum and the difference of two must fit a score half (-32768..32767)";
    }
    return "";
}

// A refused file changes nothing.
ParameterLoad refused(const std::string& why) { return {ParameterLoad::Refused, why}; }

}  // namespace

ParameterLoad loadParameters(const std::string& path) {
    // Only a plain file is read, and only so much of it: a device or a pipe
    // given as the path (/dev/zero, say) would be read without end.
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    if (std::filesystem::is_directory(status)) return refused(printable(path) + " is a directory");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return refused(printable(path) + " is not a plain file");
    std::ifstream file(path, std::ios::binary);
    if (!file) return {ParameterLoad::Unreadable, printable(path)};
    std::string contents(MaxFileBytes + 1, '\0');
    file.read(contents.data(), std::streamsize(contents.size()));
    contents.resize(size_t(file.gcount()));
    file.close();
    if (contents.size() > MaxFileBytes) return refused(printable(path) + " is larger than a parameters file can be");

    // A line end written as CR LF leaves its CR behind, where it would run
    // into the number before it.
    std::string joined, line;
    std::istringstream lines(contents);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('#') == std::string::npos) joined += line;
    }
    const std::string text = collapseBlanks(joined);

    // Read everything into a staging area first: a bad value leaves every
    // parameter as it was.
    std::vector<StagedParameter> staged;
    staged.reserve(parameterSlots.size());
    bool anyName = false;
    for (const ParameterSlot& slot : parameterSlots) {
        StagedParameter p{&slot, {}, {}};
        const std::string name(slot.name);
        if (slot.scalar) {
            p.middlegame = readName(text, name, slot.count);
        } else {
            p.middlegame = readName(text, name + "_MIDDLEGAME", slot.count);
            p.endgame = readName(text, name + "_ENDGAME", slot.count);
        }
        anyName = anyName || p.middlegame.found || p.endgame.found;
        staged.push_back(std::move(p));
    }
    if (!anyName) return refused(printable(path) + " names none of the parameters");

    std::string incomplete;
    for (const StagedParameter& p : staged) {
        const NameValues* names[2] = {&p.middlegame, p.slot->scalar ? nullptr : &p.endgame};
        for (const NameValues* v : names)
            if (v && v->unreadable) return refused(unreadableFault(*v));
        int64_t badValue = 0;
        if (const NameValues* bad = firstUnstorable(p, badValue))
            return refused(bad->name + " holds " + std::to_string(badValue) +
                           ", which does not fit a score half (-32768..32767)");
        for (const NameValues* v : names) {
            if (!v || v->given >= p.slot->count) continue;
            incomplete += incomplete.empty() ? "" : ", ";
            incomplete += incompleteNote(*v, p.slot->count);
        }
    }

    if (const std::string fault = pieceSquareSumFault(staged); !fault.empty()) return refused(fault);

    for (const StagedParameter& p : staged) commit(p);
    buildPieceSquareTables();
    return {ParameterLoad::Loaded, incomplete};
}

/*
 * Turns text lines of labelled positions into a linear model of the evaluation: counts per tunable
 * entry plus a fixed rest, so that a position can be scored with other values without running the
 * evaluator. Lines are read first, then shared out to threads that each trace into sets of their
 * own, and merged once all have ended. A hash of the position chooses between training and
 * validation. Each position is also scored from its linear form and compared with the evaluator,
 * which fills the model check.
 */
#include "fit/TrainingSet.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "board/Board.h"
#include "eval/EvalTrace.h"
#include "eval/Evaluator.h"
#include "fit/TunableParameters.h"

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // The carriage return is what getline leaves of a Windows line end. A line of blanks and
    // semicolons alone becomes empty and is not counted.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == ';'))
        s.remove_suffix(1);
    return s;
}

// Empty text is no score; text that is not one whole number is no line.
bool scoreFrom(std::string_view text, std::optional<int>& score) {
    text = trimmed(text);
    if (text.empty()) return true;
    int value = 0;
    // from_chars takes no plus sign, so "+35" is refused, as are "35 cp" and a number too large
    // for int.
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size()) return false;
    score = value;
    return true;
}

std::optional<float> resultFrom(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '"') text.remove_prefix(1);
    if (!text.empty() && text.back() == '"') text.remove_suffix(1);
    if (text == "1-0" || text == "1.0" || text == "1") return 1.0f;
    if (text == "0-1" || text == "0.0" || text == "0") return 0.0f;
    if (text == "1/2-1/2" || text == "0.5") return 0.5f;
    return std::nullopt;
}

// One thread's share of the lines, traced into a set of its own.
struct Share {
    TrainingSet training, validation;
    size_t rejected = 0;
    ModelCheck check;
};

class Tracer {
public:
    explicit Tracer(const TunableSet& s) : set(s), counts(s.size(), 0) {}

    // Adds the traced position to `out`; false for a FEN the Board refuses.
    bool add(const DataLine& line, TrainingSet& out, ModelCheck& check) {
        std::string why;
        if (!board.setFromFen(line.fen, why)) return false;
        TracedEvalInfo info(board);
        const int score = evaluator.evaluateTraced(info);
        // Turns the side to move's score into White's, the view in which the coefficients and the
        // rest are kept.
        const int sign = board.sideToMove == White ? 1 : -1;

        // Merge the notes per tunable entry, White minus Black; entries no file
        // sets stay in the rest.
        for (const EvalTrace::Term& t : info.trace.terms) {
            const int id = set.find(t.entry);
            if (id < 0) continue;
            if (counts[id] == 0) touched.push_back(id);
            counts[id] += t.colour == White ? t.count : -t.count;
        }
        TrainingPosition p{};
        p.result = p.target = line.result;
        p.hasScore = line.score.has_value();
        p.score = float(line.score.value_or(0));
        // Taken before any coefficient is added: a position owns the `count` entries that start
        // here.
        p.first = uint32_t(out.coefficients.size());
        p.phase = uint8_t(board.phase);
        int64_t tunedMg = 0, tunedEg = 0;
        for (int id : touched) {
            // An entry can be in `touched` twice: +1 and -1 cancel to zero, and a further +2 notes
            // it again. The first visit stores 2 and clears the count, so the second finds zero
            // and adds nothing.
            if (counts[id] != 0) {
                out.coefficients.push_back({uint16_t(id), int16_t(counts[id])});
                tunedMg += int64_t(counts[id]) * middlegameOf(set[id].slot->entries[set[id].index]);
                tunedEg += int64_t(counts[id]) * endgameOf(set[id].slot->entries[set[id].index]);
                ++p.count;
            }
            counts[id] = 0;
        }
        touched.clear();

        const Score blended = Score(info.trace.blendedSum);
        const int material = board.material[White] - board.material[Black];
        // The rest is what the tunable entries do not explain. With White to move, a blended sum
        // of 120, tunable terms worth 70 and material of +100, it is 120 - 70 + 100 = 150.
        // Material is already White minus Black and needs no sign.
        p.restMg = float(sign * middlegameOf(blended) - tunedMg + material);
        p.restEg = float(sign * endgameOf(blended) - tunedEg + material);
        out.positions.push_back(p);

        const double gap = std::abs(out.evaluate(p, values) - sign * score);
        ++check.positions;
        check.withinOne += gap <= 1;
        check.withinTwo += gap <= 2;
        check.largest = std::max(check.largest, gap);
        check.sumAbsolute += gap;
        return true;
    }

    const TunableSet& set;
    // Initialised from `set`, so it must stay declared after it. The values are read once, when
    // the tracer is made.
    const std::vector<double> values = set.currentValues();

private:
    Board board;
    Evaluator evaluator;
    // All zero between calls of add, which resets only the touched entries instead of the whole
    // list.
    std::vector<int> counts;
    std::vector<int> touched;
};

// Moves one set behind another. Indices into the coefficients shift by the number already there,
// read before the new ones are appended: with 500 present, a `first` of 20 becomes 520.
void merge(TrainingSet& into, TrainingSet& from) {
    const uint32_t offset = uint32_t(into.coefficients.size());
    for (TrainingPosition p : from.positions) {
        p.first += offset;
        into.positions.push_back(p);
    }
    into.coefficients.insert(into.coefficients.end(), from.coefficients.begin(), from.coefficients.end());
    for (std::string& fen : from.fens) into.fens.push_back(std::move(fen));
    from = TrainingSet{};
}

}  // namespace

// `values` holds two numbers per entry, middlegame then endgame. Phase 0 is all middlegame and 32
// all endgame: at phase 8, sums of 100 and 60 give (100 * 24 + 60 * 8) / 32 = 90.
double TrainingSet::evaluate(const TrainingPosition& p, const std::vector<double>& values) const {
    double mg = p.restMg, eg = p.restEg;
    for (uint32_t k = p.first; k < p.first + p.count; ++k) {
        const Coefficient c = coefficients[k];
        mg += c.count * values[2 * c.entry];
        eg += c.count * values[2 * c.entry + 1];
    }
    return (mg * (32 - p.phase) + eg * p.phase) / 32;
}

std::vector<size_t> TrainingSet::positionsPerEntry(int entries) const {
    std::vector<size_t> seen(entries, 0);
    // Each position notes an entry once: the tracer merges its copies.
    for (const Coefficient& c : coefficients) ++seen[c.entry];
    return seen;
}

// Reads three layouts: FEN [0.5], FEN "1/2-1/2" and FEN ; 0.5 ; 35, of which only the last can
// carry a score. Semicolons are tried last because a line with a quoted result may end in one.
std::optional<DataLine> parseDataLine(std::string_view line) {
    size_t fenEnd, resultStart, resultEnd = std::string_view::npos;
    std::optional<int> score;
    if (size_t open = line.find('['); open != std::string_view::npos) {
        fenEnd = open, resultStart = open + 1, resultEnd = line.find(']', open);
    } else if (size_t quote = line.find('"'); quote != std::string_view::npos) {
        fenEnd = quote, resultStart = quote, resultEnd = line.find('"', quote + 1);
        if (resultEnd != std::string_view::npos) ++resultEnd;
    } else if (size_t semicolon = line.find(';'); semicolon != std::string_view::npos) {
        fenEnd = semicolon, resultStart = semicolon + 1, resultEnd = line.find(';', resultStart);
        if (resultEnd != std::string_view::npos && !scoreFrom(line.substr(resultEnd + 1), score)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Without an end mark the length is larger than the line, and substr stops at the line's end.
    // That is how "FEN ; 0.5" is read.
    const std::optional<float> result = resultFrom(line.substr(resultStart, resultEnd - resultStart));
    const std::string_view fen = trimmed(line.substr(0, fenEnd));
    if (!result || fen.empty()) return std::nullopt;
    return DataLine{std::string(fen), *result, score};
}

// Depends on the text of the FEN alone, so a position falls on the same side in every run, file
// and thread, and its copies cannot be split between training and validation. 0 percent holds out
// nothing, 100 everything.
bool isHeldOut(std::string_view fen, int percent) {
    // The first four fields: the move counters do not make another position.
    size_t end = 0;
    for (int blanks = 0; end < fen.size(); ++end)
        if (fen[end] == ' ' && ++blanks == 4) break;
    const std::string_view key = fen.substr(0, end);
    uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
    for (char ch : key) hash = (hash ^ uint8_t(ch)) * 0x100000001b3ULL;
    return int(hash % 100) < percent;
}

LoadReport loadTrainingData(const std::vector<std::string>& paths, const TunableSet& set, int threads,
                            int validationPercent, TrainingSet& training, TrainingSet& validation) {
    std::vector<std::string> lines;
    for (const std::string& path : paths) {
        std::ifstream file(path);
        if (!file) throw std::runtime_error("cannot open data file " + path);
        for (std::string line; std::getline(file, line);)
            if (!trimmed(line).empty()) lines.push_back(std::move(line));
    }

    // Sized before the first thread starts, so the references the threads take to their shares
    // stay valid.
    std::vector<Share> shares(std::max(threads, 1));
    std::vector<std::thread> workers;
    for (size_t t = 0; t < shares.size(); ++t)
        workers.emplace_back([&, t] {
            Share& share = shares[t];
            Tracer tracer(set);
            const size_t n = lines.size(), parts = shares.size();
            // Adjoining ranges that cover each line once: 10 lines in 3 parts give 0-2, 3-5 and
            // 6-9.
            for (size_t i = n * t / parts; i < n * (t + 1) / parts; ++i) {
                const std::optional<DataLine> line = parseDataLine(lines[i]);
                const bool heldOut = line && isHeldOut(line->fen, validationPercent);
                TrainingSet& into = heldOut ? share.validation : share.training;
                if (!line || !tracer.add(*line, into, share.check)) {
                    ++share.rejected;
                    continue;
                }
                // Only after add has succeeded, so that within a share each held-out position has
                // its FEN at the same index.
                if (heldOut) into.fens.push_back(line->fen);
            }
        });
    for (std::thread& w : workers) w.join();

    LoadReport report;
    report.lines = lines.size();
    // Merging in share order keeps the positions in the order of the lines, whatever the number of
    // threads.
    for (Share& share : shares) {
        merge(training, share.training);
        merge(validation, share.validation);
        report.rejected += share.rejected;
        report.check.positions += share.check.positions;
        report.check.withinOne += share.check.withinOne;
        report.check.withinTwo += share.check.withinTwo;
        report.check.sumAbsolute += share.check.sumAbsolute;
        report.check.largest = std::max(report.check.largest, share.check.largest);
    }
    return report;
}

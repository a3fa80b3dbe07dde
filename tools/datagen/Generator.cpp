/*
 * Plays numbered games on worker threads and appends their sampled positions to one output that a
 * later run can continue. runGenerator first has resumeState check the saved state and cut the
 * output back to it. Each worker then owns an engine, claims a game number from the shared
 * OrderedWriter and hands back the finished record. The writer keeps early finishers until their
 * turn comes, and flushes the output before saving the state that describes it, so the state never
 * counts lines still held in the stream's buffer.
 */
#include "datagen/Generator.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include "board/Board.h"
#include "main/Engine.h"
#include "smp/ThreadPool.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fields of each line this generator writes: FEN, result, score. State
// files of the generator before scores have no "fields" line; their outputs
// hold two.
constexpr int LineFields = 3;
constexpr int LineFieldsBeforeScores = 2;

// What the state file holds.
struct RunState {
    uint64_t seed = 0;
    int64_t nodes = 0;
    int samples = 0;
    // Both a count and a position: games 0 to games - 1 are written, so this is also the number of
    // the next game due.
    int64_t games = 0;
    int64_t positions = 0;
    // Length of the output covered by this state; a resumed run cuts off what lies beyond it.
    uint64_t bytes = 0;
    int fields = LineFields;
};

std::string statePath(const std::string& output) { return output + ".state"; }

bool readState(const std::string& path, RunState& state) {
    std::ifstream in(path);
    if (!in) return false;
    std::string name;
    bool complete = true;
    // Names must come in the order written. After the first mismatch the short circuit stops
    // further reading, and the result stays false.
    auto field = [&](const char* expected, auto& value) {
        complete = complete && (in >> name >> value) && name == expected;
    };
    field("seed", state.seed);
    field("nodes", state.nodes);
    field("samples", state.samples);
    field("games", state.games);
    field("positions", state.positions);
    field("bytes", state.bytes);
    // Set before the optional last line is tried: when the text ends after "bytes" the read fails,
    // complete stays true and the older field count stands. Any other name there makes the state
    // unreadable.
    state.fields = LineFieldsBeforeScores;
    if (complete && in >> name) complete = name == "fields" && in >> state.fields;
    return complete && (state.fields == LineFields || state.fields == LineFieldsBeforeScores);
}

// Written aside and renamed over the old one, so that a run killed at any
// moment leaves one state file or the other, whole.
bool writeState(const std::string& path, const RunState& state) {
    const std::string aside = path + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << "seed " << state.seed << "\nnodes " << state.nodes << "\nsamples " << state.samples << "\ngames "
            << state.games << "\npositions " << state.positions << "\nbytes " << state.bytes << "\nfields "
            << state.fields << "\n";
        // A failed write is noticed before the rename, so the old state is still there. The block
        // closes the file before it is renamed.
        if (!out.flush()) return false;
    }
    std::error_code failed;
    std::filesystem::rename(aside, path, failed);
    return !failed;
}

// The keys of the positions an output already holds.
bool readWrittenKeys(const std::string& path, std::unordered_set<uint64_t>& keys, std::string& error) {
    std::ifstream in(path);
    std::string line, why;
    int64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        Board board;
        // Keys are computed again from the FEN before " ;", the separator that
        // OrderedWriter::write puts there. They must equal the keys of sampled positions, or
        // repeats would get past a resume.
        if (!board.setFromFen(line.substr(0, line.find(" ;")), why)) {
            error = path + " line " + std::to_string(number) + ": " + why;
            return false;
        }
        keys.insert(board.key);
    }
    return true;
}

// Hours, minutes and seconds with fractions dropped: 3725.9 gives 1:02:05.
std::string duration(double seconds) {
    const int64_t s = int64_t(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)(s / 60 % 60),
                  (long long)(s % 60));
    return text;
}

// The games that have ended, written out in the order of their numbers.
class OrderedWriter {
public:
    OrderedWriter(const GeneratorSettings& runSettings, const RunState& resumed, std::unordered_set<uint64_t> keys)
        : settings(runSettings), state(resumed), written(std::move(keys)), started(Clock::now()), lastReport(started),
          gamesAtStart(resumed.games), positionsAtStart(resumed.positions) {
        // Binary mode keeps line ends untranslated, so the sum of line sizes in state.bytes equals
        // the file's real length. Append mode continues after the part that was kept.
        out.open(settings.outputPath, std::ios::app | std::ios::binary);
    }

    bool open() const { return bool(out); }
    // Game numbers to play, from where the output ends.
    int64_t claimGame() { return nextGame.fetch_add(1); }
    // Must be called before the workers start. A game numbered below state.games would stay at the
    // front of the waiting records and hold back all after it.
    void startAt(int64_t game) { nextGame.store(game); }
    bool targetMet() const { return met.load(); }

    // With game 5 due, games 7 and 6 wait in the map when they finish first; once 5 arrives, all
    // three are written in one call.
    void add(int64_t game, GameRecord record) {
        std::lock_guard lock(mutex);
        ended.emplace(game, std::move(record));
        // Stops right after the game that meets the target, so later games that have already
        // finished are not written. That game is written whole, so the number of positions can
        // pass its target.
        while (!met.load() && !ended.empty() && ended.begin()->first == state.games) {
            write(ended.begin()->second);
            ended.erase(ended.begin());
            met.store((settings.targetGames > 0 && state.games >= settings.targetGames) ||
                      (settings.targetPositions > 0 && state.positions >= settings.targetPositions));
        }
        // If the flush fails, the state is not saved and the old one still describes the output.
        // The failure is remembered and reported at the end of the run.
        if (!out.flush() || !writeState(statePath(settings.outputPath), state)) failed = true;
        report(false);
    }

    void finish() {
        std::lock_guard lock(mutex);
        report(true);
    }
    bool writeFailed() const { return failed; }
    GeneratorTotals totals() const { return {state.games, state.positions}; }

private:
    // Called with the mutex held, as it changes the state, the keys and the stream together.
    void write(const GameRecord& record) {
        for (const SampledPosition& p : record.positions) {
            if (!written.insert(p.key).second) continue;
            const std::string line = p.fen + " ; " + resultText(record.result) + " ; " + std::to_string(p.score) + "\n";
            out << line;
            state.bytes += line.size();
            state.positions += 1;
        }
        // Counted even when all its positions were repeats, because the order of writing depends
        // on this number keeping step with the games.
        state.games += 1;
    }

    void report(bool last) {
        const auto now = Clock::now();
        if (settings.progressSeconds <= 0 ||
            (!last && now - lastReport < std::chrono::seconds(settings.progressSeconds)))
            return;
        lastReport = now;
        const double seconds = std::chrono::duration<double>(now - started).count();
        // What an earlier run wrote is left out, so the rates and the time left rest on this run's
        // speed alone.
        const double games = double(state.games - gamesAtStart), positions = double(state.positions - positionsAtStart);
        std::string eta = "-";
        // Time left is what remains times the seconds per item so far: 1000 positions to go after
        // 500 in 50 seconds gives 100 seconds, shown as 0:01:40. A position target takes
        // precedence once this run has written a position.
        if (settings.targetPositions > 0 && positions > 0)
            eta = duration(double(settings.targetPositions - state.positions) * seconds / positions);
        else if (settings.targetGames > 0 && games > 0)
            eta = duration(double(settings.targetGames - state.games) * seconds / games);
        std::fprintf(stderr, "games %lld positions %lld | %.2f games/s %.1f positions/s | elapsed %s eta %s\n",
                     (long long)state.games, (long long)state.positions, games / std::max(seconds, 1e-9),
                     positions / std::max(seconds, 1e-9), duration(seconds).c_str(), eta.c_str());
    }

    // Held by reference, so the settings must outlive the writer.
    const GeneratorSettings& settings;
    RunState state;
    std::unordered_set<uint64_t> written;
    // Sorted by game number, so begin() is the lowest game still waiting.
    std::map<int64_t, GameRecord> ended;
    std::ofstream out;
    std::mutex mutex;
    std::atomic<int64_t> nextGame{0};
    std::atomic<bool> met{false};
    // Set under the mutex but read without it, so writeFailed is for use after the workers have
    // been joined.
    bool failed = false;
    // started must stay declared before lastReport, which is initialised from it.
    Clock::time_point started, lastReport;
    int64_t gamesAtStart, positionsAtStart;
};

// The state to go on from: a fresh one for a new output, the saved one for
// an output that has a state file, with the output cut back to it.
bool resumeState(const GeneratorSettings& s, RunState& state, std::unordered_set<uint64_t>& keys,
                 std::string& error) {
    namespace fs = std::filesystem;
    state = RunState{s.play.seed, s.play.nodesPerMove, s.play.samplesPerGame, 0, 0, 0, LineFields};
    // An empty file counts as no output, so without a state file beside it a fresh run may use it.
    const bool haveOutput = fs::exists(s.outputPath) && fs::file_size(s.outputPath) > 0;
    if (!fs::exists(statePath(s.outputPath))) {
        if (haveOutput) error = s.outputPath + " exists without " + statePath(s.outputPath) + "; not overwritten";
        return !haveOutput;
    }
    RunState saved;
    if (!readState(statePath(s.outputPath), saved)) {
        error = statePath(s.outputPath) + " cannot be read";
        return false;
    }
    // These settings shape the games, and a change would mix two different runs in one output. The
    // thread count and the targets are not compared, so a resumed run may raise its target.
    if (saved.seed != state.seed || saved.nodes != state.nodes || saved.samples != state.samples) {
        error = statePath(s.outputPath) + " belongs to a run with seed " + std::to_string(saved.seed) + ", nodes " +
                std::to_string(saved.nodes) + ", samples " + std::to_string(saved.samples);
        return false;
    }
    if (saved.fields != LineFields) {
        error = s.outputPath + " holds \"FEN ; result\" lines, without the scores this generator writes; "
                "not continued: start a new output";
        return false;
    }
    // Checked before resizing, because resize_file would fill a file that is too short with zero
    // bytes.
    if (!haveOutput || fs::file_size(s.outputPath) < saved.bytes) {
        error = s.outputPath + " is shorter than " + statePath(s.outputPath) + " says";
        return false;
    }
    fs::resize_file(s.outputPath, saved.bytes);
    state = saved;
    // Read after the cut, so that the positions cut off do not count as written when their games
    // are played again.
    return readWrittenKeys(s.outputPath, keys, error);
}

}  // namespace

bool runGenerator(const GeneratorSettings& settings, const std::atomic<bool>& stop, GeneratorTotals& totals,
                  std::string& error) {
    RunState state;
    std::unordered_set<uint64_t> keys;
    if (!resumeState(settings, state, keys, error)) return false;
    OrderedWriter writer(settings, state, std::move(keys));
    if (!writer.open()) {
        error = settings.outputPath + " cannot be opened for writing";
        return false;
    }
    writer.startAt(state.games);
    // The writer updates its own flag only when a game is added, so without this check a resumed
    // run that had already reached its target would play more games.
    const bool alreadyMet = (settings.targetGames > 0 && state.games >= settings.targetGames) ||
                            (settings.targetPositions > 0 && state.positions >= settings.targetPositions);

    auto worker = [&] {
        // Each worker builds its own engine, on the heap, and binds it from inside its own thread.
        auto engine = std::make_unique<Engine>(settings.tableMb);
        useCallingThread(*engine);
        // The stop flag is looked at between games, so a claimed game is always finished and
        // added; a number left out would hold back the higher ones.
        while (!stop.load() && !writer.targetMet()) {
            const int64_t game = writer.claimGame();
            // Leaves no gap, as the numbers given up here lie past the last game wanted.
            if (settings.targetGames > 0 && game >= settings.targetGames) break;
            writer.add(game, playGame(*engine, settings.play, uint64_t(game)));
        }
    };
    std::vector<std::thread> threads;
    if (!alreadyMet)
        for (int i = 0; i < std::max(1, settings.threads); ++i) threads.emplace_back(worker);
    // The final report, the totals and the failure flag must wait for this, since the last two are
    // read without the lock.
    for (std::thread& t : threads) t.join();
    writer.finish();
    totals = writer.totals();
    if (writer.writeFailed()) {
        error = "writing " + settings.outputPath + " or its state failed";
        return false;
    }
    return true;
}

// The UCI interpreter, fed whole sessions: the input's lines are commands.
// Work that is legitimately long is tamed before a line is carried out:
// every go is capped at a few thousand nodes, perft at depth 2, Hash and
// Threads at small values; quit and the benchmark are skipped, and a
// parameters file is loaded only from a small regular file (or a path that
// names nothing). After each input every search has answered, and the
// output is checked: one bestmove per go, legal in the position the go was
// given (within searchmoves), a ponder move legal after it, every PV line a
// legal line, the last PV led by the bestmove, every perft count that of the
// legal-move tree, no control character in any line. The Board must stay one the
// engine can search after every command.

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "eval/Parameters.h"
#include "main/Engine.h"
#include "search/SearchTables.h"
#include "smp/ThreadPool.h"
#include "uci/StringUtil.h"
#include "uci/Uci.h"

namespace {

constexpr size_t MaxLines = 64;
constexpr int MaxSearches = 8;
constexpr int64_t MaxNodes = 2000;
constexpr int64_t MaxPerftDepth = 2;
constexpr int64_t MaxHashMb = 8;
constexpr int64_t FuzzedThreadLimit = 2;
constexpr int64_t HashMb = 2;
constexpr off_t MaxParametersFileBytes = 64 * 1024;
const char* const NoSuchFile = "/nonexistent/varlento-fuzz-parameters.txt";

// A go: the position it searches and the moves it may choose from.
struct Search {
    Board root;
    // The words after searchmoves; empty when the line has none (no restriction).
    std::vector<std::string> searchMoves;
};

struct Session {
    std::vector<Search> searches;
    std::vector<uint64_t> perftCounts;  // the leaf count each perft must report
    bool parametersLoaded = false;
};

// The moves a go line restricts the root to, as a GUI means them: the words
// after the word "searchmoves" up to the next word that names a limit, each
// one move; none (no restriction) without that word or without a move after it.
std::vector<std::string> searchMovesOf(const std::string& go) {
    constexpr std::string_view limitWords[] = {"searchmoves", "ponder", "wtime", "btime",    "winc",    "binc",
                                               "movestogo",   "depth",  "nodes", "mate",     "movetime", "infinite"};
    auto isLimit = [&](const std::string& word) {
        return std::find(std::begin(limitWords), std::end(limitWords), word) != std::end(limitWords);
    };
    const std::vector<std::string> words = fuzz::tokensOf(go);
    std::vector<std::string> moves;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "searchmoves") continue;
        for (; i + 1 < words.size() && !isLimit(words[i + 1]); ++i) moves.push_back(words[i + 1]);
    }
    return moves;
}

// Leaves of the legal-move tree, by the full generator and the legality
// test, for the perft command's staged picker to agree with.
uint64_t leaves(Board& b, int depth) {
    if (depth <= 0) return 1;
    b.updateInCheck(b.sideToMove);
    Move moves[MaxMoves];
    const int n = generateAll(b, moves, b.sideToMove);
    uint64_t count = 0;
    for (int i = 0; i < n; ++i) {
        if (!b.isLegal(moves[i])) continue;
        UndoRecord undo;
        b.makeMove(moves[i], undo);
        count += leaves(b, depth - 1);
        b.unmakeMove(undo);
    }
    return count;
}

void send(const std::string& line) {
    UciInterpreter& uci = UciInterpreter::instance();
    uci.setLine(line);
    uci.executeCommand();
}

// A path the loader may open without blocking or reading for long: none
// at all, or a small regular file.
bool harmlessFile(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    const std::string_view real(resolved);
    for (std::string_view system : {"/proc/", "/sys/", "/dev/"})
        if (real.starts_with(system)) return false;
    return stat(resolved, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
           info.st_size <= MaxParametersFileBytes;
}

// The line as it will be carried out, or nothing to skip it. Numbers are
// read with the interpreter's own helpers, so that a cap sees what it will see.
std::optional<std::string> tamed(const std::string& raw, Session& session) {
    UciInterpreter& uci = UciInterpreter::instance();
    const CommandType type = uci.setLine(raw);
    const std::string line = uci.line;
    switch (type) {
        case CommandQuit:
            return std::nullopt;
        case CommandTest:
            if (containsText(line, "bench")) return std::nullopt;
            return line;
        case CommandPerft: {
            const int64_t depth = std::min(textToInt64(textAfter(line, "perft ")), MaxPerftDepth);
            Board b = Engine::instance().board;
            session.perftCounts.push_back(leaves(b, int(depth)));
            return depth == MaxPerftDepth ? "perft " + std::to_string(MaxPerftDepth) : line;
        }
        case CommandSetOption: {
            const std::string name = textBetween(line, "setoption name ", " value");
            const int64_t value = textToInt64(textAfter(line, "value "));
            if (name == "Hash" && value > MaxHashMb) return "setoption name Hash value " + std::to_string(MaxHashMb);
            if (name == "Threads" && value > FuzzedThreadLimit)
                return "setoption name Threads value " + std::to_string(FuzzedThreadLimit);
            if (name == "Custom_Settings_File_Path") {
                session.parametersLoaded = true;
                if (!harmlessFile(textAfter(line, "value ")))
                    return "setoption name Custom_Settings_File_Path value " + std::string(NoSuchFile);
            }
            return line;
        }
        case CommandGo: {
            if (int(session.searches.size()) >= MaxSearches) return std::nullopt;
            // Every "nodes" is made unreadable and one cap put at the end.
            const int64_t asked = containsText(line, "nodes ") ? textToInt64(textAfter(line, "nodes ")) : 0;
            const int64_t nodes = asked > 0 && asked < MaxNodes ? asked : MaxNodes;
            std::string go = line;
            for (size_t at; (at = go.find("nodes")) != std::string::npos;) go[at + 4] = 'z';
            go += " nodes " + std::to_string(nodes);
            session.searches.push_back({Engine::instance().board, searchMovesOf(go)});
            return go;
        }
        default:
            return line;
    }
}

bool playable(Board& b, const std::string& text) {
    const Move m = b.textToMove(text);
    b.updateInCheck(b.sideToMove);
    if (!b.isValidMove(m)) return false;
    UndoRecord undo;
    b.makeMove(m, undo);
    return true;
}

// A root move the search may choose: legal and within searchmoves.
bool choosable(const Search& s, const std::string& text) {
    Board b = s.root;
    return playable(b, text) &&
           (s.searchMoves.empty() || std::find(s.searchMoves.begin(), s.searchMoves.end(), text) != s.searchMoves.end());
}

bool anyChoosable(const Search& s) {
    Move legal[MaxMoves];
    const int n = s.root.generateLegal(legal);
    for (int i = 0; i < n; ++i)
        if (choosable(s, moveToText(legal[i]))) return true;
    return false;
}

void checkOutput(const Session& session, const std::string& text) {
    size_t search = 0, perft = 0;
    std::vector<std::string> lastPv;
    for (const std::string& line : fuzz::linesOf(text)) {
        for (char ch : line)
            if ((unsigned char)ch < 0x20 || ch == 0x7F) fuzz::fail("a control character in an output line", line);
        const std::vector<std::string> words = fuzz::tokensOf(line);
        if (words.empty()) continue;
        if (words[0] == "info" && line.find(" pv ") != std::string::npos && !line.starts_with("info string")) {
            fuzz::require(search < session.searches.size(), "a PV line belongs to a go", line);
            Board b = session.searches[search].root;
            const auto pv = std::find(words.begin(), words.end(), "pv") + 1;
            for (auto move = pv; move != words.end(); ++move)
                if (!playable(b, *move)) fuzz::fail("a PV line is a line of legal moves", line);
            fuzz::require(pv == words.end() || choosable(session.searches[search], *pv),
                          "a PV line starts with a move the search may choose", line);
            // With several lines, the first is the one the bestmove follows.
            const auto multiPv = std::find(words.begin(), words.end(), "multipv");
            if (multiPv == words.end() || (multiPv + 1 != words.end() && multiPv[1] == "1"))
                lastPv.assign(pv, words.end());
        }
        if (line.starts_with("info Finished perft: ")) {
            fuzz::require(perft < session.perftCounts.size(), "one count per perft", line);
            const std::string expected = std::to_string(session.perftCounts[perft++]);
            fuzz::require(line == "info Finished perft: " + expected, "perft counts the legal-move tree",
                          line + " instead of " + expected);
        }
        if (words[0] != "bestmove") continue;
        fuzz::require(search < session.searches.size(), "one bestmove per go", line);
        const Search& s = session.searches[search];
        const std::string context = line + " in " + s.root.toFen();
        fuzz::require(words.size() == 2 || (words.size() == 4 && words[2] == "ponder"), "a well-formed bestmove",
                      line);
        if (words[1] == "(none)") {
            fuzz::require(words.size() == 2 && !anyChoosable(s), "no bestmove only without a move to choose",
                          context);
        } else {
            fuzz::require(choosable(s, words[1]), "the bestmove is legal and within searchmoves", context);
            fuzz::require(lastPv.empty() || lastPv[0] == words[1], "the last PV is led by the bestmove", context);
            if (words.size() == 4) {
                Board b = s.root;
                playable(b, words[1]);
                fuzz::require(playable(b, words[3]), "the ponder move is legal after the bestmove", context);
            }
        }
        lastPv.clear();
        ++search;
    }
    fuzz::require(perft == session.perftCounts.size(), "every perft is answered", text);
    fuzz::require(search == session.searches.size(), "every go is answered",
                  std::to_string(search) + " of " + std::to_string(session.searches.size()));
}

// Back to the state a session starts from: no search, the start position,
// an empty table, one thread, the built-in parameters and option values.
void resetEngine(const Session& session) {
    Engine& e = Engine::instance();
    requestStop(e);
    waitForSearchEnd(e);
    if (e.threadCount != 1) send("setoption name Threads value 1");
    if (e.hashSizeMb != uint64_t(HashMb)) send("setoption name Hash value " + std::to_string(HashMb));
    send("setoption name Positional_Evaluation_Weight value 100");
    send("setoption name Tactical_Evaluation_Weight value 100");
    send("setoption name Move Overhead value " + std::to_string(DefaultMoveOverheadMs));
    send("setoption name MultiPV value 1");
    if (session.parametersLoaded) {
        resetParametersToDefaults();
        send("ucinewgame");
    }
    send("setoption name Clear Hash");
    send("position startpos");
    fuzz::output().take();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    Engine& e = Engine::instance();
    initSearchTables();
    UciInterpreter::instance().registerOptions(1);
    e.threadCountSetting = 1;
    setThreadCount(e, 1);
    resetEngine(Session{});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Engine& e = Engine::instance();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Session session;
    size_t lines = 0;
    for (size_t start = 0; start < input.size() && lines < MaxLines; ++lines) {
        const size_t end = std::min(input.find('\n', start), input.size());
        std::string raw(input.substr(start, end - start));
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::optional<std::string> line = tamed(raw, session);
        if (!line) continue;
        send(*line);
        fuzz::checkBoard(e.board, "after '" + line->substr(0, 80) + "'");
    }
    requestStop(e);
    waitForSearchEnd(e);
    checkOutput(session, fuzz::output().take());
    resetEngine(session);
    return 0;
}

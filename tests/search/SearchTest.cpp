// The search as the interface sees it: mates found and played, draws scored
// 0, roots without moves, the searchmoves restriction, the root move list,
// the depth limit and the rules that end a timed search; the hard limits of
// the zero-window node; and the hand-over of go, stop, ponderhit and the
// other commands between the UCI thread and the main search thread.
//
// The searches are driven through the UCI interpreter, as the UCI thread
// drives them, and their reports are read from standard output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../BoardHelpers.h"
#include "main/Engine.h"
#include "search/Search.h"
#include "search/SearchTables.h"
#include "smp/SearchThread.h"
#include "smp/ThreadPool.h"
#include "uci/Uci.h"

namespace {

using namespace std::chrono_literals;

// Only a hung search runs into this.
constexpr auto HangTimeout = 120s;
// After the search has printed its last iteration, time enough for a
// bestmove that should not come to show up anyway.
constexpr auto AnswerGrace = 200ms;

// Positions; the mates were checked with an independent engine and have a
// single first move that mates in that many moves.
const char* const BackRankMateIn1 = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
const char* const KingAndBishop = "8/8/4k3/8/8/3BK3/8/8 w - - 0 1";
const char* const SmotheredMateIn2 = "r6k/6pp/7N/8/8/1Q6/8/6K1 w - - 0 1";
const char* const OnlyOneLegalMove = "k7/8/8/8/8/8/1r5B/r6K w - - 0 1";  // h2g1
const char* const Checkmated = "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1";
const char* const Stalemated = "k7/8/1Q6/8/8/8/8/6K1 b - - 0 1";
const char* const MostLegalMoves = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1";  // 218

// The engine every test here shares: tables built once, one search thread
// and a small transposition table.
Engine& testEngine() {
    static Engine& engine = []() -> Engine& {
        initEngineTables();
        Engine& e = Engine::instance();
        initSearchTables();
        UciInterpreter& uci = UciInterpreter::instance();
        if (uci.options.empty()) uci.registerOptions(1);
        e.threadCountSetting = 1;
        setThreadCount(e, 1);
        uci.setLine("setoption name Hash value 16");
        uci.executeCommand();
        return e;
    }();
    return engine;
}

void send(const std::string& line) {
    UciInterpreter& uci = UciInterpreter::instance();
    uci.setLine(line);
    uci.executeCommand();
}

// Points standard output at a temporary file while it lives, so that the
// lines of the search thread can be read while it prints them.
class OutputCapture {
public:
    OutputCapture() : file_(std::tmpfile()) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~OutputCapture() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string text() const {
        std::fflush(stdout);
        std::string all;
        char chunk[1 << 16];
        ssize_t n;
        while ((n = pread(fileno(file_), chunk, sizeof chunk, off_t(all.size()))) > 0) all.append(chunk, size_t(n));
        return all;
    }

private:
    std::FILE* file_;
    int saved_;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> bestMoveLines(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (startsWith(line, "bestmove")) found.push_back(line);
    return found;
}

// The move of the first bestmove line: "e2e4", "(none)", or empty without one.
std::string bestMoveOf(const std::string& text) {
    const std::vector<std::string> lines = bestMoveLines(text);
    if (lines.empty()) return "";
    std::istringstream words(lines.front());
    std::string word, move;
    words >> word >> move;
    return move;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Long algebraic move text: e2e4, e7e8q.
bool isMoveText(const std::string& s) {
    return (s.size() == 4 || (s.size() == 5 && std::string("qrbn").find(s[4]) != std::string::npos)) &&
           s[0] >= 'a' && s[0] <= 'h' && s[1] >= '1' && s[1] <= '8' && s[2] >= 'a' && s[2] <= 'h' && s[3] >= '1' &&
           s[3] <= '8';
}

// "bestmove e2e4" or "bestmove e2e4 ponder e7e5".
bool isBestMoveWithAMove(const std::string& line) {
    const std::vector<std::string> w = wordsOf(line);
    return (w.size() == 2 || (w.size() == 4 && w[2] == "ponder" && isMoveText(w[3]))) && w[0] == "bestmove" &&
           isMoveText(w[1]);
}

// The depths of the iteration reports ("info depth 7 seldepth 12"), in order.
std::vector<int> iterationDepths(const std::string& text) {
    std::vector<int> depths;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> w = wordsOf(line);
        if (w.size() == 5 && w[0] == "info" && w[1] == "depth" && w[3] == "seldepth") depths.push_back(std::stoi(w[2]));
    }
    return depths;
}

int deepestIteration(const std::string& text) {
    int deepest = 0;
    for (int d : iterationDepths(text)) deepest = std::max(deepest, d);
    return deepest;
}

// The score texts of the reports: "cp 12", "mate 2 lowerbound".
std::vector<std::string> scoreTexts(const std::string& text) {
    std::vector<std::string> scores;
    for (const std::string& line : linesOf(text)) {
        const size_t score = line.find(" score "), time = line.find(" time ");
        if (startsWith(line, "info depth ") && score != std::string::npos && time != std::string::npos && score < time)
            scores.push_back(line.substr(score + 7, time - score - 7));
    }
    return scores;
}

// The first move of each reported principal variation.
std::vector<std::string> firstPvMoves(const std::string& text) {
    std::vector<std::string> moves;
    for (const std::string& line : linesOf(text)) {
        const size_t pv = line.find(" pv ");
        if (startsWith(line, "info depth ") && line.find(" score ") != std::string::npos && pv != std::string::npos)
            moves.push_back(wordsOf(line.substr(pv + 4)).at(0));
    }
    return moves;
}

bool isSearchReport(const std::string& line) {
    return startsWith(line, "info depth ") || startsWith(line, "info nodes ") || startsWith(line, "info currmove ");
}

std::vector<std::string> lastPv(const std::string& text);

// One engine session per test: the output is captured from the start and
// shown when the test fails; no search outlives the test.
class SearchSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testEngine(); }

    void SetUp() override {
        // Other tests of the same process may have left more threads or a
        // silenced main thread behind.
        Engine& e = testEngine();
        waitForSearchEnd(e);
        if (e.threadCount != 1) send("setoption name Threads value 1");
        send("setoption name MultiPV value 1");
        e.threads[0]->verbose = 1;
        capture_ = std::make_unique<OutputCapture>();
        send("ucinewgame");
    }

    void TearDown() override {
        send("stop");
        waitForSearchEnd(testEngine());
        const std::string out = capture_->text();
        capture_.reset();
        if (HasFailure()) std::fprintf(stderr, "--- engine output ---\n%s--- end ---\n", out.c_str());
    }

    size_t mark() const { return capture_->text().size(); }
    std::string outputSince(size_t at) const { return capture_->text().substr(at); }

    // Waits until the output after `at` satisfies `done`.
    bool waitFor(size_t at, const std::function<bool(const std::string&)>& done) const {
        const auto giveUp = std::chrono::steady_clock::now() + HangTimeout;
        while (!done(outputSince(at))) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool waitForText(size_t at, const std::string& needle) const {
        return waitFor(at, [&](const std::string& out) { return out.find(needle) != std::string::npos; });
    }
    bool waitForBestMoves(size_t at, size_t count) const {
        return waitFor(at, [&](const std::string& out) { return bestMoveLines(out).size() >= count; });
    }

    // Sets the position, runs one search that ends by itself and returns its output.
    std::string search(const std::string& position, const std::string& go) {
        send(position);
        const size_t at = mark();
        send(go);
        if (!waitForBestMoves(at, 1)) {
            ADD_FAILURE() << "no bestmove for \"" << go << "\" after \"" << position << "\"";
            send("stop");
        }
        waitForSearchEnd(testEngine());
        return outputSince(at);
    }

private:
    std::unique_ptr<OutputCapture> capture_;
};

class SearchResult : public SearchSession {};
class SearchStopRules : public SearchSession {};
class SearchThreadHandOver : public SearchSession {};

TEST_F(SearchResult, FindsAndPlaysForcedMates) {
    struct Case {
        const char* fen;
        const char* bestMove;
        const char* score;
    };
    const Case cases[] = {
        {BackRankMateIn1, "a1a8", "mate 1"},
        {"6k1/5ppp/8/8/8/8/5PPP/3rR1K1 b - - 0 1", "d1e1", "mate 1"},
        {SmotheredMateIn2, "b3g8", "mate 2"},
        {"6k1/8/1q6/8/8/7n/6PP/R6K b - - 0 1", "b6g1", "mate 2"},
        {"2kr4/ppp5/8/8/8/8/8/1K1R2Q1 w - - 0 1", "g1g4", "mate 3"},
        {"1k1r2q1/8/8/8/8/8/PPP5/2KR4 b - - 0 1", "g8g5", "mate 3"},
        {"k7/8/1K6/8/8/8/8/6R1 b - - 0 1", "a8b8", "mate -1"},  // mated after its only move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        const std::string out = search(std::string("position fen ") + c.fen, "go depth 8");
        const std::vector<std::string> scores = scoreTexts(out);
        ASSERT_FALSE(scores.empty());
        EXPECT_EQ(scores.back(), c.score);
        EXPECT_EQ(bestMoveOf(out), c.bestMove);
    }
}

// The rules end a game at checkmate even on the half-move that reaches the
// fifty-move limit: every mate here lands on the hundredth half-move.
TEST_F(SearchResult, MateOnTheHundredthHalfMoveIsNotADraw) {
    std::string out = search("position fen 7k/8/6K1/8/8/8/8/R7 w - - 99 80", "go depth 8");
    ASSERT_FALSE(scoreTexts(out).empty());
    EXPECT_EQ(scoreTexts(out).back(), "mate 1");
    EXPECT_EQ(bestMoveOf(out), "a1a8");

    // Mate in two with no capture or pawn move: the principal variation
    // runs on to the mate instead of stopping at a fifty-move draw.
    out = search("position fen 7k/8/5K2/8/8/8/8/1R6 w - - 97 80", "go depth 8");
    ASSERT_FALSE(scoreTexts(out).empty());
    EXPECT_EQ(scoreTexts(out).back(), "mate 2");
    EXPECT_EQ(lastPv(out).size(), 3u);

    // One half-move later the same mate comes too late.
    out = search("position fen 7k/8/5K2/8/8/8/8/1R6 w - - 98 80", "go depth 8");
    ASSERT_FALSE(scoreTexts(out).empty());
    EXPECT_EQ(scoreTexts(out).back(), "cp 0");
}

// go mate N ends as soon as an iteration finds a mate in N moves or fewer;
// without one it ends by its other limit, or alone only by stop.
TEST_F(SearchResult, GoMateEndsWhenTheMateIsFound) {
    const char* const RookMateIn2 = "7k/8/5K2/8/8/8/8/1R6 w - - 0 1";
    const char* const QueenMateIn3 = "2kr4/ppp5/8/8/8/8/8/1K1R2Q1 w - - 0 1";
    const char* const RookMateIn4 = "k7/8/8/2K5/8/8/8/1R6 w - - 0 1";
    struct Case {
        const char* fen;
        const char* go;
        const char* score;  // of the last report
        int deepest;        // the last iteration, 0 where it does not matter
    };
    const Case cases[] = {
        {BackRankMateIn1, "go mate 1", "mate 1", 0},
        {RookMateIn2, "go mate 2", "mate 2", 0},
        {QueenMateIn3, "go mate 3", "mate 3", 0},
        {RookMateIn4, "go mate 4", "mate 4", 0},
        {RookMateIn2, "go mate 4", "mate 2", 0},
        {QueenMateIn3, "go depth 9 mate 2", "mate 3", 9},  // found, but not within two moves
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "go mate 2 depth 6", nullptr, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " / " + c.go);
        const std::string out = search(std::string("position fen ") + c.fen, c.go);
        EXPECT_TRUE(isBestMoveWithAMove(bestMoveLines(out).at(0)));
        if (c.score) {
            ASSERT_FALSE(scoreTexts(out).empty());
            EXPECT_EQ(scoreTexts(out).back(), c.score);
        }
        if (c.deepest) {
            EXPECT_EQ(deepestIteration(out), c.deepest);
        }
    }

    // Alone and without a mate that short, it waits for stop.
    send(std::string("position fen ") + RookMateIn4);
    const size_t at = mark();
    send("go mate 1");
    ASSERT_TRUE(waitForText(at, "info depth 12 seldepth"));
    std::this_thread::sleep_for(AnswerGrace);
    EXPECT_TRUE(bestMoveLines(outputSince(at)).empty());
    send("stop");
    ASSERT_TRUE(waitForBestMoves(at, 1));
    waitForSearchEnd(testEngine());
    EXPECT_EQ(bestMoveLines(outputSince(at)).size(), 1u);
}

TEST_F(SearchResult, RootWithoutLegalMovesAnswersNone) {
    const char* const fens[] = {Checkmated, Stalemated};
    const char* const goes[] = {"go depth 5", "go wtime 10000 btime 10000", "go movetime 100", "go nodes 1000"};
    for (const char* fen : fens) {
        for (const char* go : goes) {
            SCOPED_TRACE(std::string(fen) + " / " + go);
            const std::string out = search(std::string("position fen ") + fen, go);
            EXPECT_EQ(bestMoveLines(out), std::vector<std::string>{"bestmove (none)"});
            EXPECT_TRUE(iterationDepths(out).empty());
        }
    }
}

TEST_F(SearchResult, DrawnLinesScoreZero) {
    struct Case {
        const char* what;
        const char* position;
        const char* bestMove;  // when only one move draws
    };
    const Case cases[] = {
        {"a bishop alone cannot mate", "position fen 8/8/4k3/8/8/3BK3/8/8 w - - 0 1", nullptr},
        {"a knight alone cannot mate", "position fen 8/8/4k3/8/8/3NK3/8/8 b - - 0 1", nullptr},
        {"a queen down, the knight goes back to a position seen before",
         "position fen 3qk1n1/8/8/8/8/8/8/1N2K3 w - - 0 1 moves b1c3 g8f6 c3b1 f6g8 b1c3 g8f6", "c3b1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = search(c.position, "go depth 10");
        const std::vector<std::string> scores = scoreTexts(out);
        ASSERT_FALSE(scores.empty());
        for (const std::string& score : scores) EXPECT_EQ(score, "cp 0");
        if (c.bestMove) {
            EXPECT_EQ(bestMoveOf(out), c.bestMove);
        }
    }

    // The same position set up without its history is simply lost.
    const std::string out = search("position fen 3qk3/8/5n2/8/8/2N5/8/4K3 w - - 6 4", "go depth 10");
    const std::vector<std::string> scores = scoreTexts(out);
    ASSERT_FALSE(scores.empty());
    ASSERT_TRUE(startsWith(scores.back(), "cp ")) << scores.back();
    EXPECT_LT(std::stoi(scores.back().substr(3)), -500);
}

// The whole principal variation of the last report line.
std::vector<std::string> lastPv(const std::string& text) {
    std::vector<std::string> pv;
    for (const std::string& line : linesOf(text)) {
        const size_t at = line.find(" pv ");
        if (startsWith(line, "info depth ") && at != std::string::npos) pv = wordsOf(line.substr(at + 4));
    }
    return pv;
}

// A line ends at the position that repeats one of the game: what the table
// knows about that position from an earlier search must not carry it on.
TEST_F(SearchResult, PvEndsWhereTheGameRepeats) {
    // The position after c3b1 below, searched first so that the table holds
    // its best move.
    search("position fen 3qk3/8/5n2/8/8/8/8/1N2K3 b - - 0 1", "go depth 6");
    const std::string out =
        search("position fen 3qk1n1/8/8/8/8/8/8/1N2K3 w - - 0 1 moves b1c3 g8f6 c3b1 f6g8 b1c3 g8f6", "go depth 8");
    EXPECT_EQ(bestMoveOf(out), "c3b1");
    EXPECT_EQ(lastPv(out), std::vector<std::string>{"c3b1"});
}

// However a search ends (its depth, a node limit met early or late, the
// clock, stop), its last report leads with the move it plays.
TEST_F(SearchResult, LastPvStartsWithTheBestMove) {
    const char* const kiwipete = "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    struct Case {
        const char* position;
        const char* go;
    };
    const Case cases[] = {
        {kiwipete, "go nodes 1"},         {kiwipete, "go nodes 5000"},       {kiwipete, "go nodes 40000"},
        {kiwipete, "go movetime 30"},     {"position startpos", "go depth 7"}, {"position startpos", "go nodes 777"},
        {"position startpos moves e2e4", "go wtime 300 btime 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.go);
        const std::string out = search(c.position, c.go);
        const std::vector<std::string> pv = lastPv(out);
        ASSERT_FALSE(pv.empty());
        EXPECT_EQ(pv.front(), bestMoveOf(out));
    }
    // Stopped during an iteration that had already changed its mind.
    send(kiwipete);
    for (int wait : {3, 20, 60}) {
        const size_t at = mark();
        send("go infinite");
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        send("stop");
        ASSERT_TRUE(waitForBestMoves(at, 1));
        const std::string out = outputSince(at);
        ASSERT_FALSE(lastPv(out).empty());
        EXPECT_EQ(lastPv(out).front(), bestMoveOf(out)) << "stopped after " << wait << " ms";
    }
}

TEST_F(SearchResult, SearchMovesRestrictTheRoot) {
    struct Case {
        const char* position;
        const char* go;
        std::set<std::string> allowed;
    };
    const Case cases[] = {
        {"position startpos", "go depth 5 searchmoves a2a3 h2h3", {"a2a3", "h2h3"}},
        // The mate a1a8 is not among them.
        {"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go depth 5 searchmoves g1f2 a1a2", {"g1f2", "a1a2"}},
        {"position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1", "go depth 5 searchmoves e7e8n", {"e7e8n"}},
        {"position fen 7k/8/8/8/8/8/4p3/K7 b - - 0 1", "go depth 5 searchmoves e2e1r", {"e2e1r"}},
        {"position startpos", "go depth 5 searchmoves e2e5 a1a1", {}},
        // Each word is one move, matched whole: not two glued together, nor one with a tail.
        {"position startpos", "go depth 5 searchmoves a2a3h2h3 e2e4x", {}},
        {"position startpos", "go wtime 5000 btime 5000 searchmoves e7e5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " / " + c.go);
        const std::string out = search(c.position, c.go);
        if (c.allowed.empty()) {
            EXPECT_EQ(bestMoveOf(out), "(none)");
            EXPECT_TRUE(iterationDepths(out).empty());
            continue;
        }
        EXPECT_EQ(c.allowed.count(bestMoveOf(out)), 1u) << bestMoveOf(out);
        const std::vector<std::string> firstMoves = firstPvMoves(out);
        EXPECT_FALSE(firstMoves.empty());
        for (const std::string& move : firstMoves) EXPECT_EQ(c.allowed.count(move), 1u) << move;
    }
}

TEST_F(SearchResult, RootListHoldsEveryMoveOfTheRichestPosition) {
    const std::string out = search(std::string("position fen ") + MostLegalMoves, "go depth 2");
    EXPECT_EQ(testEngine().threads[0]->rootMoves.len, 218u);
    EXPECT_NE(bestMoveOf(out), "(none)");
    EXPECT_EQ(deepestIteration(out), 2);
}

TEST_F(SearchResult, DepthBeyondTheIterationLimitSearchesTo99) {
    const char* const goes[] = {"go depth 99", "go depth 100", "go depth 150", "go depth 99999999999"};
    for (const char* go : goes) {
        SCOPED_TRACE(go);
        const std::string out = search(std::string("position fen ") + KingAndBishop, go);
        EXPECT_EQ(deepestIteration(out), 99);
        EXPECT_NE(bestMoveOf(out), "(none)");
    }
}

// Under a long clock these searches end on their own, after a fixed number
// of iterations, long before the time budget is used. The rules that judge
// the best line end a search for several lines (MultiPV) alike.
TEST_F(SearchStopRules, TimedSearchEndsWhenTheIterationsTellNothingNew) {
    struct Case {
        const char* what;
        const char* fen;
        int multiPv;
        int lastIteration;
    };
    const Case cases[] = {
        {"a single legal move", OnlyOneLegalMove, 1, 6},
        {"a mate found at three depths in a row", SmotheredMateIn2, 1, 6},
        {"a draw scored at 25 depths in a row", KingAndBishop, 1, 26},
        {"a mate found at three depths in a row, three lines", SmotheredMateIn2, 3, 6},
        {"a draw scored at 25 depths in a row, two lines", KingAndBishop, 2, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        send("setoption name MultiPV value " + std::to_string(c.multiPv));
        const std::string out = search(std::string("position fen ") + c.fen, "go wtime 600000 btime 600000");
        EXPECT_EQ(deepestIteration(out), c.lastIteration);
        EXPECT_EQ(bestMoveLines(out).size(), 1u);
    }
    // Without a clock the single move is searched as deep as asked. Asked
    // for more lines than there are moves, a timed search goes on past the
    // single-move rule, as far as the other rules let it (here until the
    // mate it walks into is found at three depths).
    send("setoption name MultiPV value 1");
    std::string out = search(std::string("position fen ") + OnlyOneLegalMove, "go depth 9");
    EXPECT_EQ(deepestIteration(out), 9);
    send("setoption name MultiPV value 2");
    out = search(std::string("position fen ") + OnlyOneLegalMove, "go wtime 600000 btime 600000");
    EXPECT_GT(deepestIteration(out), 6);
    EXPECT_EQ(bestMoveOf(out), "h2g1");
}

// Direct calls into the zero-window search on a thread record of the test's own.
class ZeroWindowNode : public ::testing::Test {
protected:
    void SetUp() override {
        Engine& e = testEngine();
        waitForSearchEnd(e);
        e.limits.reset();
        e.stopRequested.store(false);
        e.searchStopped.store(false);
        e.table().clear();
        thread_ = std::make_unique<SearchThread>(&e, 0);
        // Every thread searches under the main thread's limits: no clock.
        e.threads[0]->fixedDepth.store(true);
    }

    int search(Board& board, int ply, int beta, int depth) {
        SearchNode node{1, noneMove, 0, beta - 1, beta, depth, ply, NonPv, nullptr};
        return zeroWindowSearch(*thread_, board, node);
    }
    static uint64_t stores() { return testEngine().table().stores(); }

    std::unique_ptr<SearchThread> thread_;
};

TEST_F(ZeroWindowNode, ReturnsZeroBeyondPly98WithoutSearching) {
    struct Case {
        int ply, beta, expected;
    };
    const Case cases[] = {
        {98, 14950, 14949},  // still in range: the mate-distance bound answers
        {99, 14950, 0},      {99, 100, 0}, {99, -14950, 0}, {140, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ply " + std::to_string(c.ply) + ", beta " + std::to_string(c.beta));
        Board board = test_boards::boardFrom(SmotheredMateIn2);
        const uint64_t before = stores();
        EXPECT_EQ(search(board, c.ply, c.beta, 4), c.expected);
        EXPECT_EQ(stores(), before);
    }
}

TEST_F(ZeroWindowNode, BetaBeyondTheMateBoundsAnswersAtOnce) {
    // At ply 3 no score can exceed 14996 or fall below -14996. A searched
    // node stores its result; the start position fails low against a beta
    // near a mate and high against a beta near being mated.
    struct Case {
        int beta;
        std::optional<int> immediate;  // none: the node is searched
    };
    const Case cases[] = {
        {14997, 14996}, {15000, 14999}, {14996, std::nullopt}, {-14997, -14997}, {-14996, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("beta " + std::to_string(c.beta));
        Board board = test_boards::boardFrom("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        const uint64_t before = stores();
        const int value = search(board, 3, c.beta, 2);
        if (c.immediate) {
            EXPECT_EQ(value, *c.immediate);
            EXPECT_EQ(stores(), before);
        } else {
            EXPECT_GT(stores(), before);
            EXPECT_EQ(value >= c.beta, c.beta < 0) << value;
        }
    }
}

// A node cut short stores no bound of its own, wherever the stop finds it.
// Here the null move fails high and its verification holds; a node limit
// puts the stop at every stage of the search. A verification cut short
// returns 0, which would "hold" against this beta below 0.
TEST_F(ZeroWindowNode, ANodeCutShortStoresNoBound) {
    Engine& e = testEngine();
    SearchThread& t = *e.threads[0];  // the node limit counts thread 0's nodes
    const char* const Opening = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    constexpr int Depth = 12;
    constexpr int Beta = -50;
    // The bound left at the node, 0 for none: a node limit of 0 is none.
    auto boundAfterSearch = [&](int64_t nodeLimit) {
        e.table().clear();
        e.historyTable.clear();
        t.killers.clearForSearch();
        e.searchStopped.store(false);
        e.limits.nodes = nodeLimit;
        t.firstIterationDone.store(true);
        t.nodes.store(0);
        Board board = test_boards::boardFrom(Opening);
        SearchNode node{1, noneMove, 0, Beta - 1, Beta, Depth, 1, NonPv, nullptr};
        zeroWindowSearch(t, board, node);
        TTEntry entry;
        if (!e.table().probe(board.key, 1, entry) || entry.depth < Depth) return 0;
        return entry.bound & (BoundLower | BoundUpper | NullMoveCut);
    };
    ASSERT_EQ(boundAfterSearch(0), BoundLower | NullMoveCut) << "precondition: the verified null move cuts";
    const int64_t whole = t.nodes.load();
    ASSERT_GT(whole, 100);
    for (int64_t limit = 1; limit < whole; limit += std::max<int64_t>(1, whole / 400)) {
        EXPECT_EQ(boundAfterSearch(limit), 0) << "a search stopped after " << limit << " of " << whole << " nodes";
        EXPECT_TRUE(e.searchStopped.load());
    }
    e.limits.reset();
    e.searchStopped.store(false);
    t.nodes.store(0);
    t.firstIterationDone.store(false);
}

TEST_F(SearchThreadHandOver, StopEndsAnOpenEndedSearchWithOneBestMove) {
    struct Case {
        const char* go;
        bool stopAtOnce;  // stop right behind go, before the search has reported anything
    };
    const Case cases[] = {
        {"go infinite", false}, {"go ponder", false}, {"go ponder wtime 1000 btime 1000", false},
        {"go infinite", true},  {"go ponder", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.go) + (c.stopAtOnce ? ", stopped at once" : ""));
        send("position startpos");
        const size_t at = mark();
        send(c.go);
        if (!c.stopAtOnce) {
            ASSERT_TRUE(waitForText(at, "info depth 3 seldepth"));
            EXPECT_TRUE(bestMoveLines(outputSince(at)).empty());
        }
        send("stop");
        ASSERT_TRUE(waitForBestMoves(at, 1));
        waitForSearchEnd(testEngine());
        const std::vector<std::string> answers = bestMoveLines(outputSince(at));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(isBestMoveWithAMove(answers[0])) << answers[0];
    }
}

// Mate in one, or a bare bishop, is searched to the last iteration in an
// instant; an infinite or ponder search still keeps its answer until it is
// released.
TEST_F(SearchThreadHandOver, OpenEndedSearchKeepsItsAnswerUntilReleased) {
    struct Case {
        const char* fen;
        const char* go;
        const char* release;
        const char* bestMove;
    };
    const Case cases[] = {
        {BackRankMateIn1, "go infinite", "stop", "a1a8"},
        {BackRankMateIn1, "go ponder", "stop", "a1a8"},
        {BackRankMateIn1, "go ponder wtime 60000 btime 60000", "ponderhit", "a1a8"},
        {KingAndBishop, "go infinite", "stop", nullptr},
        {KingAndBishop, "go ponder wtime 1000 btime 1000", "ponderhit", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " / " + c.go);
        send(std::string("position fen ") + c.fen);
        const size_t at = mark();
        send(c.go);
        ASSERT_TRUE(waitForText(at, "info depth 80 seldepth"));
        std::this_thread::sleep_for(AnswerGrace);
        EXPECT_TRUE(bestMoveLines(outputSince(at)).empty());
        send(c.release);
        ASSERT_TRUE(waitForBestMoves(at, 1));
        waitForSearchEnd(testEngine());
        const std::string out = outputSince(at);
        EXPECT_EQ(bestMoveLines(out).size(), 1u);
        if (c.bestMove) {
            EXPECT_EQ(bestMoveOf(out), c.bestMove);
        }
    }
}

TEST_F(SearchThreadHandOver, PonderHitTurnsPonderingIntoATimedSearch) {
    struct Case {
        const char* go;
        bool hitAtOnce;  // ponderhit right behind go
    };
    const Case cases[] = {
        {"go ponder wtime 60000 btime 60000", false},  // budget left: the search goes on, then answers
        {"go ponder wtime 1000 btime 1000", false},    // budget already spent: answers at the next clock test
        {"go ponder wtime 1000 btime 1000", true},
        {"go ponder", false},  // no clock at all: nothing left to spend
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.go) + (c.hitAtOnce ? ", hit at once" : ""));
        send("position startpos moves e2e4");
        const size_t at = mark();
        send(c.go);
        if (!c.hitAtOnce) {
            ASSERT_TRUE(waitForText(at, "info depth 4 seldepth"));
            EXPECT_TRUE(bestMoveLines(outputSince(at)).empty());
        }
        send("ponderhit");
        EXPECT_TRUE(waitForBestMoves(at, 1));
        waitForSearchEnd(testEngine());
        EXPECT_EQ(bestMoveLines(outputSince(at)).size(), 1u);
    }
}

// A right guess gives the move the budget it would have had without
// pondering, counted from go: the pondering time is not taken off again,
// and the budget has grown after iteration 7 as a search without pondering
// grows it (the first move of every iteration counts as a change).
TEST_F(SearchThreadHandOver, PonderHitKeepsTheWholeBudget) {
    Engine& e = testEngine();
    SearchThread& t = *e.threads[0];
    send("position startpos moves e2e4");
    const size_t at = mark();
    send("go ponder wtime 60000 btime 60000");
    ASSERT_TRUE(waitForText(at, "info depth 8 seldepth"));
    send("ponderhit");
    const int64_t budget = timeBudgetFor(e.clock, 0);
    EXPECT_GT(t.timeBudget.load(), budget);
    EXPECT_GE(t.deadline.load() - t.startTime.load(), budget);
    send("stop");
    EXPECT_TRUE(waitForBestMoves(at, 1));
}

TEST_F(SearchThreadHandOver, SecondGoAnswersAfterTheFirst) {
    struct Case {
        const char* first;
        const char* second;
        int secondDepth;
    };
    const Case cases[] = {
        {"go depth 5", "go depth 6", 6},   // waits for the first to finish
        {"go infinite", "go depth 4", 4},  // stops the first
        {"go ponder", "go depth 4", 4},
        {"go infinite", "go infinite", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        send("position startpos");
        const size_t at = mark();
        send(c.first);
        send(c.second);
        ASSERT_TRUE(waitForBestMoves(at, 1));
        if (c.secondDepth == 0) {
            ASSERT_TRUE(waitFor(at, [](const std::string& out) {
                return out.find("info depth 2 seldepth", out.find("bestmove")) != std::string::npos;
            }));
            send("stop");
        }
        ASSERT_TRUE(waitForBestMoves(at, 2));
        waitForSearchEnd(testEngine());
        const std::string out = outputSince(at);
        ASSERT_EQ(bestMoveLines(out).size(), 2u);
        const std::string afterFirst = out.substr(out.find("bestmove"));
        if (c.secondDepth) {
            EXPECT_EQ(deepestIteration(afterFirst), c.secondDepth);
        }
    }
}

// The command returns only after the search it interrupted has answered, and
// its own output comes after that answer. The rows run in order: from the
// Threads row on, the searches run on two threads.
TEST_F(SearchThreadHandOver, CommandsDuringASearchStopItFirst) {
    const char* const commands[] = {
        "setoption name Hash value 8", "ucinewgame", "perft 2", "test eval", "setoption name Clear Hash",
        "setoption name Threads value 2", "perft 1", "setoption name Threads value 1",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        send("position startpos");
        const size_t at = mark();
        send("go infinite");
        ASSERT_TRUE(waitForText(at, "info depth 2 seldepth"));
        send(command);
        const std::vector<std::string> lines = linesOf(outputSince(at));
        size_t i = 0;
        while (i < lines.size() && isSearchReport(lines[i])) ++i;
        ASSERT_LT(i, lines.size()) << "no bestmove before the command returned";
        EXPECT_TRUE(startsWith(lines[i], "bestmove ")) << lines[i];
        EXPECT_EQ(bestMoveLines(outputSince(at)).size(), 1u);
    }
    EXPECT_EQ(testEngine().threadCount, 1);
}

// A GUI may send a new position right behind stop, before the search thread
// has even begun; the search that was asked for still searches the position
// of its own go.
TEST_F(SearchThreadHandOver, PositionBehindStopDoesNotChangeTheStoppedSearch) {
    send("position startpos");
    const size_t at = mark();
    send("go infinite");
    send("stop");
    send("position startpos moves e2e4");
    ASSERT_TRUE(waitForBestMoves(at, 1));
    waitForSearchEnd(testEngine());
    const std::string move = bestMoveOf(outputSince(at));
    ASSERT_EQ(move.size(), 4u) << move;
    EXPECT_TRUE(move[1] == '1' || move[1] == '2') << "not a White move from the start position: " << move;
}

}  // namespace

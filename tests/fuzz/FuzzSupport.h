#pragma once
// What the fuzz targets share: the start-up tables, a sink for the engine's
// output that can be read back, and the Board invariants every target checks.
// A violated invariant prints what is wrong and aborts, which libFuzzer
// reports as a crash and saves the input for.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TestInit.h"
#include "board/Attacks.h"
#include "board/Board.h"
#include "board/MoveGen.h"
#include "search/History.h"
#include "search/MovePicker.h"
#include "search/StaticExchange.h"

namespace fuzz {

// Control characters as \xNN, so that a report cannot garble the terminal.
inline std::string escaped(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch != 0x7F) {
            out += char(ch);
            continue;
        }
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02X", ch);
        out += code;
    }
    return out;
}

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** invariant violated: %s\n", escaped(what).c_str());
    if (!detail.empty()) std::fprintf(stderr, "*** %s\n", escaped(detail).c_str());
    std::abort();
}

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// Standard output goes to an in-memory file: nothing reaches the terminal,
// and a target can read back what the engine wrote since the last take().
// libFuzzer itself writes to standard error only.
class CapturedOutput {
public:
    void install() {
        std::fflush(stdout);
        const int fd = memfd_create("varlento-fuzz-stdout", 0);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) fail("cannot redirect standard output");
        close(fd);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    std::string take() {
        std::fflush(stdout);
        const off_t size = lseek(STDOUT_FILENO, 0, SEEK_END);
        std::string text(size_t(std::max<off_t>(size, 0)), '\0');
        if (size > 0 && pread(STDOUT_FILENO, text.data(), text.size(), 0) != size) fail("cannot read back output");
        if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) fail("cannot reset output");
        return text;
    }
};

inline CapturedOutput& output() {
    static CapturedOutput captured;
    return captured;
}

// The engine's tables, built once, and standard output captured.
inline void initialize() {
    initEngineTables();
    output().install();
}

inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<std::string> tokensOf(std::string_view text) {
    std::vector<std::string> tokens;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) tokens.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

template <class T, size_t N>
bool sameArray(const T (&a)[N], const T (&b)[N]) {
    return std::equal(a, a + N, b);
}

// The men and everything summed from them, the rights, counters and keys:
// all that a position read from FEN determines. The phase is left out, as
// after a promotion it depends on the moves that led to the position.
inline bool samePosition(const Board& a, const Board& b) {
    return sameArray(a.mailbox, b.mailbox) && sameArray(a.pieceBitboards, b.pieceBitboards) &&
           sameArray(a.colourBitboards, b.colourBitboards) && sameArray(a.pieceCount, b.pieceCount) &&
           sameArray(a.colourCount, b.colourCount) && sameArray(a.material, b.material) &&
           sameArray(a.pstScore, b.pstScore) && sameArray(a.kingSquare, b.kingSquare) &&
           sameArray(a.castleRights, b.castleRights) && a.epSquare == b.epSquare && a.sideToMove == b.sideToMove &&
           a.fiftyCounter == b.fiftyCounter && a.moveCounter == b.moveCounter && a.key == b.key &&
           a.pawnKey == b.pawnKey && a.inCheck == b.inCheck;
}

// The position and also what moves leave behind: castling done, the phase,
// the keys of the positions reached so far. The keys are a ring: moves
// played beyond `a` and taken back (`pliesTakenBack` of them at most) have
// written over its oldest keys. One such ply costs a key one ply further
// back than any repetition test looks (it looks back an even number of
// plies, at most KeyHistorySize - 1); more are past the fifty-move rule.
inline bool sameBoard(const Board& a, const Board& b, int pliesTakenBack = 0) {
    if (!samePosition(a, b) || a.phase != b.phase || !sameArray(a.hasCastled, b.hasCastled) ||
        a.historyPly != b.historyPly)
        return false;
    for (int back = 0; back <= std::min(a.historyPly, KeyHistorySize - 1 - pliesTakenBack); ++back)
        if (a.keyAt(back) != b.keyAt(back)) return false;
    return true;
}

// A Board the engine may search: one king a side, the side not to move not in
// check, keys and check status as computed from scratch, and a FEN that reads
// back as the same position.
inline void checkBoard(const Board& b, std::string_view where) {
    const std::string fen = b.toFen();
    const std::string context = std::string(where) + ": " + fen;
    require(b.pieceCount[WhiteKing] == 1 && b.pieceCount[BlackKing] == 1, "one king per side", context);
    require(b.mailbox[b.kingSquare[White]] == WhiteKing && b.mailbox[b.kingSquare[Black]] == BlackKing,
            "king squares", context);
    require(!b.isSquareAttacked(b.sideToMove ^ 1, b.kingSquare[b.sideToMove ^ 1]), "side not to move in check",
            context);
    require(bool(b.inCheck) == b.isSquareAttacked(b.sideToMove, b.kingSquare[b.sideToMove]), "check status",
            context);
    require(b.key == b.computeKey(), "key equals the key from scratch", context);
    require(b.pawnKey == b.computePawnKey(), "pawn key equals the pawn key from scratch", context);
    require(b.keyAt(0) == b.key, "key history holds the current key", context);
    require(b.phase >= 0 && b.phase <= 32, "phase within 0..32", context);
    require(b.pieceBitboards[Empty] == 0 && b.pieceCount[Empty] == 0, "no men of the empty piece code", context);
    require(b.colourBitboards[NoColour] == ~Bitboard(0) && b.mailbox[NoSquare] == Empty, "sentinels", context);

    // Moves played from a FEN at the counters' limit count on past it; the
    // reader clamps them back to the limit.
    Board expected = b;
    expected.moveCounter = std::clamp(b.moveCounter, -MoveCounterLimit, MoveCounterLimit);
    expected.fiftyCounter = std::min(b.fiftyCounter, MoveCounterLimit);
    Board again;
    again.setChess960(b.chess960);
    std::string why;
    require(again.setFromFen(fen, why), "the Board's own FEN is accepted", context + " (" + why + ")");
    require(again.toFen() == expected.toFen(), "FEN round trip", context + " read back as " + again.toFen());
    require(samePosition(again, expected), "the FEN reads back as the same position", context);
}

// Distinct for distinct moves, the none square included.
inline int moveCode(const Move& m) { return (m.from * SquareSlots + m.to) * PieceSlots + m.promotion; }

inline std::string codesText(const std::vector<int>& codes) {
    std::string text;
    for (int code : codes) {
        const Move m{code / PieceSlots / SquareSlots, code / PieceSlots % SquareSlots, code % PieceSlots, 0, 0};
        if (!text.empty()) text += ' ';
        text += moveToText(m);
    }
    return text;
}

// The moves of a generator as codes, sorted; with `legalOnly` the legal ones.
inline std::vector<int> codesOf(const Board& b, int (*generator)(const Board&, Move*, Colour), bool legalOnly) {
    Move moves[MaxMoves];
    const int n = generator(b, moves, b.sideToMove);
    require(n >= 0 && n <= MaxMoves, "move count within the list", b.toFen());
    std::vector<int> codes;
    for (int i = 0; i < n; ++i)
        if (!legalOnly || b.isLegal(moves[i])) codes.push_back(moveCode(moves[i]));
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Every pseudo-legal move: the legality test against making the move, the
// check prediction against the position reached, unmaking against the Board
// before; the partial generators against the full one, and the validator for
// moves of any origin against the legal moves. `b` must have its check
// status up to date.
inline void checkMoves(Board& b, std::string_view where) {
    const std::string context = std::string(where) + ": " + b.toFen();
    auto failWith = [&](std::string_view what, const Move& m) {
        fail(what, context + " move " + moveToText(m) + " (promotion code " + std::to_string(m.promotion) + ")");
    };
    const Colour us = b.sideToMove;
    const Board before = b;
    Move moves[MaxMoves];
    const int n = generateAll(b, moves, us);
    require(n >= 0 && n <= MaxMoves, "move count within the list", context);
    std::vector<int> legal;
    const CheckSquares squares = b.checkSquares();
    for (int i = 0; i < n; ++i) {
        const Move m = moves[i];
        const bool isLegal = b.isLegal(m);
        const bool checks = b.givesCheck(m);
        if (isLegal && b.givesCheck(m, squares) != checks) failWith("both check tests agree", m);
        UndoRecord undo;
        b.makeMove(m, undo);
        if (isLegal != !b.isSquareAttacked(us, b.kingSquare[us])) failWith("isLegal agrees with making the move", m);
        if (isLegal) {
            legal.push_back(moveCode(m));
            // Exchanges: at most the man taken, at least that less the mover.
            // A castling takes nothing and is never weighed.
            if (!m.promotes() && m.kind != KindCastling) {
                b.unmakeMove(undo);
                const int taken = before.isEnPassantCapture(m) ? pieceValue[WhitePawn] : pieceValue[before.mailbox[m.to]];
                const int mover = pieceValue[before.mailbox[m.from]];
                for (int exchange : {fullExchange(b, m), staticExchange(b, m)})
                    if (exchange > taken || exchange < taken - mover) failWith("an exchange within its bounds", m);
                b.makeMove(m, undo);
            }
            if (checks != b.isSquareAttacked(us ^ 1, b.kingSquare[us ^ 1]))
                failWith("givesCheck agrees with the position reached", m);
            if (b.key != b.computeKey() || b.pawnKey != b.computePawnKey()) failWith("keys after the move", m);
        }
        b.unmakeMove(undo);
        if (!sameBoard(b, before, 1)) failWith("unmaking restores the Board", m);
    }
    std::sort(legal.begin(), legal.end());
    require(std::adjacent_find(legal.begin(), legal.end()) == legal.end(), "no move generated twice", context);
    require(b.countLegalMoves() == int(legal.size()), "the legal moves counted in bulk are the legal moves", context);

    std::vector<int> split = codesOf(b, generateCaptures, false), quiets = codesOf(b, generateQuiets, false);
    split.insert(split.end(), quiets.begin(), quiets.end());
    std::sort(split.begin(), split.end());
    require(split == codesOf(b, generateAll, false), "captures and quiet moves make up all moves", context);
    if (b.inCheck)
        require(codesOf(b, generateEvasions, true) == legal, "the evasions are the legal moves in check", context);

    // Quiet checks: the legal quiet moves that check, each once; promotions
    // and the king's discoveries are left to other generators.
    std::vector<int> quietChecks;
    for (int i = 0; i < n; ++i) {
        const Move& m = moves[i];
        const bool quiet = !b.isCapture(m) && !m.promotes();
        const bool kingStep = pieceTypeOf[b.mailbox[m.from]] == King && m.kind != KindCastling;
        if (quiet && !kingStep && b.isLegal(m) && b.givesCheck(m)) quietChecks.push_back(moveCode(m));
    }
    std::sort(quietChecks.begin(), quietChecks.end());
    require(codesOf(b, generateQuietChecks, true) == quietChecks, "the quiet checks are the legal quiet checking moves",
            context);

    // Any from, to and promotion code: valid exactly when it is a legal move.
    // Every piece code is tried as the promotion of a pawn about to promote
    // and of one other man.
    bool otherTried = false;
    for (Square from = 0; from < 64; ++from) {
        if (b.mailbox[from] == Empty || pieceColourOf[b.mailbox[from]] != us) continue;
        const bool promoting = b.mailbox[from] == pieceOf(us, Pawn) && (squareBit(from) & seventhRank[us]);
        const bool allCodes = promoting || !otherTried;
        otherTried = true;
        for (Square to = 0; to < 64; ++to) {
            for (Piece promotion = allCodes ? 0 : Empty; promotion <= Empty; ++promotion) {
                const Move m{from, to, promotion, 0, KindUnscored};
                if (b.isValidMove(m) != std::binary_search(legal.begin(), legal.end(), moveCode(m)))
                    failWith("isValidMove agrees with the legal moves", m);
            }
        }
    }
}

// A step of splitmix64: the harness's choices follow from the input alone.
inline uint64_t nextChoice(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

inline uint64_t hashOf(std::string_view text) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : text) h = (h ^ ch) * 1099511628211ULL;
    return h;
}

// What a table entry or a killer slot may hold: mostly a move generated
// here, legal or not, sometimes any squares and piece code at all.
inline Move anyMove(const Move* moves, int n, uint64_t& state, int kind) {
    const uint64_t r = nextChoice(state);
    Move m = n > 0 && r % 4 != 0 ? moves[(r >> 8) % uint64_t(n)]
                                 : Move{int((r >> 8) % SquareSlots), int((r >> 16) % SquareSlots),
                                        int((r >> 24) % PieceSlots), 0, KindUnscored};
    m.score = 0;
    m.kind = kind;
    return m;
}

// The staged pickers with table moves and killers of any kind, valid or
// not (killers as the search stores them): the main picker hands out every legal move once; the quiescence
// picker the legal captures, quiet promotions and (at its first ply) quiet
// checks, and a valid table move, each once; in check both hand out every
// legal move. `b` must have its check status up to date.
inline void checkPickers(const Board& b, uint64_t seed, std::string_view where) {
    HistoryTable history;
    KillerTable killers;
    const std::string context = std::string(where) + ": " + b.toFen();
    const std::vector<int> legal = codesOf(b, generateAll, true);
    std::vector<int> tactical[2];
    for (int qd = 0; qd < 2; ++qd) {
        tactical[qd] = codesOf(b, generateCaptures, true);
        const std::vector<int> promotions = codesOf(b, generateQuietPromotions, true);
        tactical[qd].insert(tactical[qd].end(), promotions.begin(), promotions.end());
        if (qd == 0) {
            const std::vector<int> checks = codesOf(b, generateQuietChecks, true);
            tactical[qd].insert(tactical[qd].end(), checks.begin(), checks.end());
        }
        std::sort(tactical[qd].begin(), tactical[qd].end());
    }
    Move moves[MaxMoves];
    const int n = generateAll(b, moves, b.sideToMove);
    uint64_t state = seed;
    auto handedOut = [&](auto next) {
        std::vector<int> codes;
        MoveIterator list;
        for (Move m = next(list); !m.isNone(); m = next(list)) {
            codes.push_back(moveCode(m));
            require(codes.size() <= MaxMoves, "the picker ends", context);
        }
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    for (int round = 0; round < 4; ++round) {
        const Move table = anyMove(moves, n, state, KindTableMove);
        const int ply = round == 3 ? KillerPlies + 2 : int(nextChoice(state) % KillerPlies);
        // Killers enter as the search puts them, so the two never share squares.
        if (ply < KillerPlies)
            for (int k = 0; k < 2; ++k) killers.update(ply, anyMove(moves, n, state, KindUnscored));
        const Move rewarded = anyMove(moves, n, state, KindUnscored);
        if (rewarded.from < 64 && rewarded.to < 64) history.add(b.mailbox[rewarded.from], rewarded.to, 1 << (round * 6));
        const OrderingContext ctx{history, killers};
        const std::string choice = context + " table move " + moveToText(table) + " ply " + std::to_string(ply);

        const std::vector<int> picked = handedOut([&](MoveIterator& list) { return nextMove(ctx, b, list, table, ply); });
        require(picked == legal, "the move picker hands out every legal move once",
                choice + ": " + codesText(picked) + " instead of " + codesText(legal));
        for (int qd = 0; qd < 2; ++qd) {
            std::vector<int> expected = b.inCheck ? legal : tactical[qd];
            const int tableCode = moveCode(table);
            if (std::binary_search(legal.begin(), legal.end(), tableCode) &&
                !std::binary_search(expected.begin(), expected.end(), tableCode)) {
                expected.push_back(tableCode);
                std::sort(expected.begin(), expected.end());
            }
            const std::vector<int> tacticalPicked =
                handedOut([&](MoveIterator& list) { return nextQuiescenceMove(ctx, b, list, table, ply, qd); });
            require(tacticalPicked == expected, "the quiescence picker hands out the tactical moves once",
                    choice + " qd " + std::to_string(qd) + ": " + codesText(tacticalPicked) + " instead of " +
                        codesText(expected));
        }
    }
}

}  // namespace fuzz

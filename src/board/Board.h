#pragma once
// The chess position: one bitboard per piece code and a 65-square mailbox,
// kept in step with running sums (counts, material, piece-square scores,
// phase) and Zobrist keys, so that evaluation and search never recompute them.

#include <string>
#include <string_view>

#include "board/Keys.h"
#include "board/PieceSquareTable.h"
#include "board/Types.h"

// Everything unmakeMove needs to restore the Board; one per ply, owned by the
// caller's stack frame.
struct UndoRecord {
    uint64_t key;
    uint64_t pawnKey;
    int32_t castleRights[2];
    int32_t epSquare;
    int32_t fiftyCounter;
    int32_t phase;
    int32_t movingPiece;
    int32_t capturedPiece;   // Empty when the move takes nothing
    int32_t capturedSquare;  // the taken man's square (not the target for en passant), else NoSquare
    uint8_t from, to;
    int8_t castledSide;  // KingSide or QueenSide; 0 when the move is no castling
    uint8_t promoted;
    uint8_t inCheck;
};

// Castling rights per colour: bit 1 king side, bit 2 queen side.
constexpr int KingSide = 1;
constexpr int QueenSide = 2;

// The files of one side's castling: where the king and the rook stand in
// standard chess, and where both end under either rule set.
struct CastlingFiles {
    int kingFrom, rookFrom, kingTo, rookTo;
};
constexpr CastlingFiles castlingFilesTable[2] = {{4, 7, 6, 5}, {4, 0, 2, 3}};
constexpr const CastlingFiles& castlingFiles(int side) { return castlingFilesTable[side - 1]; }
constexpr int homeRank(Colour c) { return c == White ? 0 : 7; }

// What every move of a node needs to tell whether it checks, found once:
// for each kind of man of the side to move, the squares from which it would
// attack the enemy king, and the men whose leaving uncovers an attack on it.
struct CheckSquares {
    Bitboard direct[8];  // indexed by piece type; 0 for the king, which cannot check
    Bitboard uncovering;
    Square king;  // NoSquare when the enemy has no king
};

// One castling of one colour, fixed when the position is read. The king and
// the rook end on the standard squares (g and f, or c and d, of the home
// rank) wherever they started; the castling move is the king's move to
// `moveTo`, which is the king's target square in standard chess and the
// rook's square in Chess960 (the king takes its own rook), so that no
// castling reads like a plain king step.
struct CastlingPath {
    Square kingFrom, kingTo, rookFrom, rookTo;
    Square moveTo;
    Bitboard mustBeEmpty;  // the squares both men cross or land on, the two men themselves apart
    Bitboard kingPath;     // the king's target and the squares it crosses, which no enemy may attack
};

// The key history is a ring: repetitions are only looked for among the
// positions since the last capture, pawn move or castling, and a game reaches
// a fifty-move draw long before the ring wraps onto a position it still needs.
constexpr int KeyHistorySize = 1024;

// Full-move numbers are kept within this magnitude so that playing and
// searching moves from any FEN can never overflow the counter.
constexpr int MoveCounterLimit = 1000000000;

class Board {
public:
    uint64_t key;
    uint64_t pawnKey;
    Bitboard pieceBitboards[PieceSlots];
    int32_t castleRights[2];
    uint8_t hasCastled[2];
    int32_t epSquare;  // the pawn that has just advanced two squares, not the square behind it
    int32_t sideToMove;
    int32_t mailbox[SquareSlots];  // entry 64 is always Empty
    Bitboard colourBitboards[3];   // entry 2 is all ones
    int32_t pieceCount[PieceSlots];
    int32_t colourCount[3];
    int32_t material[3];
    // Packed middlegame/endgame piece-square sums. They wrap modulo 2^32 like
    // the evaluation's accumulators, so that no table a parameters file may
    // hold can make a sum or a difference of entries undefined.
    uint32_t pstScore[3];
    uint64_t keyHistory[KeyHistorySize];  // key of the position reached at each historyPly
    int32_t moveCounter;                  // full-move number at set-up, +1 per ply played
    int32_t historyPly;                   // plies played since set-up; keyHistory index (mod size)
    int32_t fiftyCounter;
    int32_t phase;
    int32_t kingSquare[3];  // 64 when the colour has no king; entry 2 stays 64
    uint8_t inCheck;
    // Fischer-random rules for reading and writing castling: X-FEN or
    // Shredder-FEN letters in, Shredder letters out, and castling moves
    // written as the king taking its own rook. Kept when a FEN is read.
    bool chess960 = false;
    // The rights (bits of castlingKeyIndex()) that a man leaving or entering
    // the square gives up: the king's home square and the castling rooks'.
    uint8_t castlingRightsLost[64];

    Board();
    virtual ~Board() = default;
    Board(const Board&) = default;
    Board& operator=(const Board&) = default;

    // FEN input and output
    void setStartPosition();
    // Sets the position from FEN text. A FEN that is not well formed or
    // cannot describe a legal chess position is refused: a placement other
    // than eight ranks of eight squares, a letter that names no piece, a side
    // to move other than w or b, castling letters neither rule set reads, a
    // king count other than one per side, pawns on the first or last rank,
    // more men than a game can produce, the side not to move in check. The
    // Board stays as it was and `why` says what is wrong. Fields missing at
    // the end read as Black to move, no castling rights, no en-passant square
    // and counters 0.
    bool setFromFen(std::string_view fen, std::string& why);
    std::string toFen() const;
    // Switches the castling rules, reading the position again under the new ones.
    void setChess960(bool on);
    std::string diagram(std::string_view prefix = "") const;
    void printDiagram(std::string_view prefix = "") const;

    // Elementary updates; keys are left to the caller.
    void putPiece(Piece p, Square s);
    void removePiece(Piece p, Square s);
    // A man changing squares: counts and material stay as they are.
    void shiftPiece(Piece p, Square from, Square to);

    // Values from scratch
    uint64_t computeKey() const;
    uint64_t computePawnKey() const;
    int computePhase() const;
    // Sums the piece-square values again, after the tables have been rebuilt.
    void refreshPieceSquareSums();
    int castlingKeyIndex() const { return castleRights[White] * 4 + castleRights[Black]; }
    uint64_t exclusionKeyed() const;

    // Move text
    Move textToMove(std::string_view text) const;

    // Doing and undoing moves. The move is taken by value: its eight bytes
    // stay in a register, where no store into the Board can make the
    // compiler read them again.
    void makeMove(Move m, UndoRecord& u);
    // The key makeMove(m) would give, but for the castling rights and the
    // second piece that castling and en passant move: close enough to fetch
    // the child's table entry while the move is still being weighed.
    uint64_t keyAfter(const Move& m) const;
    void unmakeMove(const UndoRecord& u);
    // The key makeNullMove gives.
    uint64_t keyAfterNullMove() const;
    void makeNullMove(UndoRecord& u);
    void unmakeNullMove(const UndoRecord& u);
    // Plays blank-separated moves in long algebraic notation; stops at the
    // first token that is not a legal move here. Returns the number played.
    int playMoveList(std::string_view text);

    // Attacks, legality, checks and draws
    bool isSquareAttacked(Colour c, Square s) const;  // attacked by the colour opposite to c?
    bool updateInCheck(Colour c);
    bool canCastle(Colour c, int side) const;
    // Meaningful while the colour's right to castle on that side stands.
    const CastlingPath& castlingPath(Colour c, int side) const { return castlingPaths[c][side - 1]; }
    // The side (KingSide or QueenSide) whose castling a king move of colour c
    // to `to` is, while that right stands; 0 for any other move.
    int castlingSideOf(Colour c, Square to) const {
        if ((castleRights[c] & KingSide) && to == castlingPath(c, KingSide).moveTo) return KingSide;
        if ((castleRights[c] & QueenSide) && to == castlingPath(c, QueenSide).moveTo) return QueenSide;
        return 0;
    }
    // For a generated pseudo-legal move; `inCheck` must be up to date
    // (updateInCheck after makeMove), as for generating and picking moves.
    bool isLegal(const Move& m) const;
    // The legal moves here, in the order of generateAll; out holds MaxMoves.
    // Whether the side to move is in check is found afresh.
    int generateLegal(Move* out) const;
    // How many legal moves the side to move has, without generating them;
    // `inCheck` must be up to date, as for isLegal.
    int countLegalMoves() const;
    bool isValidMove(const Move& m) const;  // for a move of any origin
    // Would the move check the opponent's king? Answered without making it.
    bool givesCheck(const Move& m) const;
    // The same answer from the squares found once for the position: cheaper
    // for a node that asks it of many moves. Castling, en passant and
    // promotions take the full test.
    CheckSquares checkSquares() const;
    bool givesCheck(const Move& m, const CheckSquares& squares) const;
    // The men of colour c that alone stand between their king and an enemy slider.
    Bitboard pinnedPieces(Colour c) const;
    // Repetition, bare material or the fifty-move rule.
    bool isDraw() const;
    bool isRepetition() const;
    bool isCheckmate() const;
    // Bare kings, or kings and a single knight or bishop: no mate is possible.
    bool hasInsufficientMaterial() const {
        return pawnsOfBoth() == 0 && material[White] + material[Black] <= InsufficientMaterialLimit;
    }
    bool isEnPassantCapture(const Move& m) const {
        return epSquare != NoSquare && pieceTypeOf[mailbox[m.from]] == Pawn && mailbox[m.to] == Empty &&
               fileOf(m.from) != fileOf(m.to);
    }
    // The enemy man on the move's target, else Empty: a Chess960 castling
    // targets the own rook and takes nothing.
    Piece capturedOnTarget(const Move& m) const {
        return pieceColourOf[mailbox[m.to]] == (sideToMove ^ 1) ? mailbox[m.to] : Empty;
    }
    bool isCapture(const Move& m) const { return capturedOnTarget(m) != Empty || isEnPassantCapture(m); }

    // Small queries
    Bitboard occupied() const { return colourBitboards[White] | colourBitboards[Black]; }
    Bitboard pieces(Colour c, int type) const { return pieceBitboards[pieceOf(c, type)]; }
    Bitboard pawnsOfBoth() const { return pieceBitboards[WhitePawn] | pieceBitboards[BlackPawn]; }
    Bitboard nonPawnMaterial() const {
        return occupied() & ~(pawnsOfBoth() | pieceBitboards[WhiteKing] | pieceBitboards[BlackKing]);
    }
    bool hasNonPawnMaterial() const { return nonPawnMaterial(); }
    bool hasPawnOnSeventh() const;  // a white pawn on rank 7 or a black pawn on rank 2
    // The square behind the pawn that has just double-stepped (the capture target).
    Square epTargetSquare() const {
        return epSquare == NoSquare ? NoSquare : (sideToMove == White ? epSquare + 8 : epSquare - 8);
    }
    uint64_t keyAt(int plyBack) const { return keyHistory[(historyPly - plyBack) & (KeyHistorySize - 1)]; }

private:
    CastlingPath castlingPaths[2][2];  // [colour][side - 1]

    struct Unset {};
    explicit Board(Unset) {}  // members are set by clear()
    void clear();
    bool attackedAfter(Square k, Colour own, Bitboard occAfter, Bitboard gone) const;
    bool isLegalWith(const Move& m, bool checked) const;
    Bitboard loneBlockers(Square k, Colour sniper, Colour blocker) const;
    bool isSquareAttackedThrough(Colour c, Square s, Bitboard occ) const;
    void readCastlingRights(std::string_view field);
    void grantCastling(Colour c, int side, Square rookFrom);
    // Both castling men change squares at once; their squares may overlap.
    void castleMen(Colour c, Square kingFrom, Square kingTo, Square rookFrom, Square rookTo);
};

inline void Board::putPiece(Piece p, Square s) {
    const Colour c = pieceColourOf[p];
    const Bitboard bit = Bitboard(1) << s;
    pieceBitboards[p] |= bit;
    colourBitboards[c] |= bit;
    pieceCount[p] += 1;
    mailbox[s] = p;
    colourCount[c] += 1;
    material[c] += pieceValue[p];
    pstScore[c] += uint32_t(pieceSquareTable[p][s]);
    if (pieceTypeOf[p] == King) kingSquare[c] = s;
}

inline void Board::removePiece(Piece p, Square s) {
    const Colour c = pieceColourOf[p];
    const Bitboard bit = Bitboard(1) << s;
    pieceBitboards[p] &= ~bit;
    colourBitboards[c] &= ~bit;
    pieceCount[p] -= 1;
    mailbox[s] = Empty;
    colourCount[c] -= 1;
    material[c] -= pieceValue[p];
    pstScore[c] -= uint32_t(pieceSquareTable[p][s]);
    if (pieceTypeOf[p] == King) kingSquare[c] = NoSquare;
}

inline void Board::castleMen(Colour c, Square kingFrom, Square kingTo, Square rookFrom, Square rookTo) {
    const Piece king = pieceOf(c, King), rook = pieceOf(c, Rook);
    const Bitboard kingMove = (Bitboard(1) << kingFrom) ^ (Bitboard(1) << kingTo);
    const Bitboard rookMove = (Bitboard(1) << rookFrom) ^ (Bitboard(1) << rookTo);
    pieceBitboards[king] ^= kingMove;
    pieceBitboards[rook] ^= rookMove;
    colourBitboards[c] ^= kingMove ^ rookMove;
    mailbox[kingFrom] = mailbox[rookFrom] = Empty;
    mailbox[kingTo] = king;
    mailbox[rookTo] = rook;
    pstScore[c] += uint32_t(pieceSquareTable[king][kingTo]) - uint32_t(pieceSquareTable[king][kingFrom]) +
                   uint32_t(pieceSquareTable[rook][rookTo]) - uint32_t(pieceSquareTable[rook][rookFrom]);
    kingSquare[c] = kingTo;
}

// Inline: the picker asks it of every capture and evasion it generates.
inline uint64_t Board::keyAfter(const Move& m) const {
    using namespace zobrist;
    const Colour us = sideToMove;
    const Piece p = mailbox[m.from], captured = mailbox[m.to];
    uint64_t k = key ^ side[us] ^ side[us ^ 1] ^ pieceSquare[p][m.from] ^
                 pieceSquare[m.promotion != Empty ? m.promotion : p][m.to];
    if (captured != Empty) k ^= pieceSquare[captured][m.to];
    if (epSquare != NoSquare) k ^= enPassant[fileOf(epSquare)];
    if (pieceTypeOf[p] == Pawn && (m.to ^ m.from) == 16) k ^= enPassant[fileOf(m.to)];
    return k;
}

inline uint64_t Board::keyAfterNullMove() const {
    using namespace zobrist;
    const uint64_t k = key ^ side[sideToMove] ^ side[sideToMove ^ 1];
    return epSquare == NoSquare ? k : k ^ enPassant[fileOf(epSquare)];
}

inline void Board::shiftPiece(Piece p, Square from, Square to) {
    const Colour c = pieceColourOf[p];
    const Bitboard fromTo = (Bitboard(1) << from) | (Bitboard(1) << to);
    pieceBitboards[p] ^= fromTo;
    colourBitboards[c] ^= fromTo;
    mailbox[from] = Empty;
    mailbox[to] = p;
    pstScore[c] += uint32_t(pieceSquareTable[p][to]) - uint32_t(pieceSquareTable[p][from]);
    if (pieceTypeOf[p] == King) kingSquare[c] = to;
}

std::string squareName(Square s);

// givesCheck for the moves of one position, its check squares found at the
// first question; the position must stand as it was between questions.
class CheckTest {
public:
    explicit CheckTest(const Board& position) : board(position) {}
    bool givesCheck(const Move& m) {
        if (!found) {
            squares = board.checkSquares();
            found = true;
        }
        return board.givesCheck(m, squares);
    }

private:
    const Board& board;
    CheckSquares squares{};
    bool found = false;
};

// Long algebraic text of a move, promotions in lower case (e7e8q); empty for no move.
std::string moveToText(const Move& m);

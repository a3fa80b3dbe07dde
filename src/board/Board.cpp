#include "board/Board.h"

#include <algorithm>
#include <cstring>

#include "board/Attacks.h"
#include "board/Keys.h"
#include "board/PieceSquareTable.h"
#include "uci/Output.h"

int32_t pieceSquareTable[PieceSlots][SquareSlots];

namespace {

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The n-th blank-separated field of a FEN text (0 = placement); a missing
// field reads as empty.
std::string_view fenField(std::string_view text, int n) {
    // Exactly one blank parts two fields, so two blanks in a row make an empty field between them
    // and move the later fields up by one.
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) return {};
        start = blank + 1;
    }
    size_t end = text.find(' ', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A leading signed decimal number, clamped into +-limit; 0 without digits.
int32_t leadingNumber(std::string_view field, int32_t limit) {
    size_t i = 0;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Clamping after every digit keeps the value small enough that the next multiplication
        // cannot overflow, however long the number is. Reading stops at the first other character:
        // "12x" gives 12.
        if (value > limit) value = limit;
    }
    return int32_t(negative ? -value : value);
}

// The squares from a to b, both included, on one rank.
Bitboard rankSpan(Square a, Square b) {
    Bitboard span = 0;
    // The ends may come in either order, and equal ends give a single square. Castling needs this,
    // since king and rook can move either way or stay in place.
    for (Square s = std::min(a, b); s <= std::max(a, b); ++s) span |= squareBit(s);
    return span;
}

int rightsFrom(std::string_view field, char kingSide, char queenSide) {
    bool k = field.find(kingSide) != std::string_view::npos;
    bool q = field.find(queenSide) != std::string_view::npos;
    const char both[] = {kingSide, queenSide, '\0'};
    if (field.find(both) != std::string_view::npos) return KingSide | QueenSide;
    if (k) return KingSide;
    if (q) return QueenSide;
    return 0;
}

// "1 square", "7 squares": a count and its noun, for the reasons a FEN is refused.
std::string counted(int n, const char* noun) { return std::to_string(n) + ' ' + noun + (n == 1 ? "" : "s"); }

// The letters either castling rule set reads: K, Q, k and q, and the files
// of the rooks (A-H for White, a-h for Black); or "-" alone. An empty field
// is a missing one.
bool castlingFieldIsReadable(std::string_view field) {
    if (field == "-") return true;
    return std::all_of(field.begin(), field.end(), [](char ch) {
        return ch == 'K' || ch == 'Q' || ch == 'k' || ch == 'q' || (ch >= 'A' && ch <= 'H') || (ch >= 'a' && ch <= 'h');
    });
}

// Pieces beyond the initial set must have come from promoted pawns.
bool materialIsReachable(const Board& b, Colour c) {
    int pawns = b.pieceCount[pieceOf(c, Pawn)];
    // Each term stops at zero, so a missing piece does not make up for a surplus of another kind.
    // Two queens with eight pawns give 8 + 1 = 9 and are refused; with seven pawns they pass.
    int extra = std::max(0, b.pieceCount[pieceOf(c, Queen)] - 1) + std::max(0, b.pieceCount[pieceOf(c, Rook)] - 2) +
                std::max(0, b.pieceCount[pieceOf(c, Bishop)] - 2) + std::max(0, b.pieceCount[pieceOf(c, Knight)] - 2);
    return pawns <= 8 && pawns + extra <= 8;
}

}  // namespace

Board::Board() {
    key = 0;
    pawnKey = 0;
    std::memset(pieceBitboards, 0, sizeof pieceBitboards);
    moveCounter = 0;
    historyPly = 0;
    fiftyCounter = 0;
    inCheck = 0;
    setStartPosition();
}

// The Chess960 setting is kept. StartFen is a valid position, so the result and the reason need no
// look.
void Board::setStartPosition() {
    std::string why;
    setFromFen(StartFen, why);
}

void Board::clear() {
    key = 0;
    pawnKey = 0;
    moveCounter = 0;
    historyPly = 0;
    fiftyCounter = 0;
    std::memset(pieceBitboards, 0, sizeof pieceBitboards);
    std::memset(pieceCount, 0, sizeof pieceCount);
    std::memset(colourCount, 0, sizeof colourCount);
    std::memset(material, 0, sizeof material);
    std::memset(pstScore, 0, sizeof pstScore);
    std::memset(keyHistory, 0, sizeof keyHistory);
    std::fill(std::begin(mailbox), std::end(mailbox), Empty);
    colourBitboards[White] = colourBitboards[Black] = 0;
    colourBitboards[NoColour] = ~Bitboard(0);
    castleRights[White] = castleRights[Black] = 0;
    hasCastled[White] = hasCastled[Black] = 0;
    std::memset(castlingPaths, 0, sizeof castlingPaths);
    std::memset(castlingRightsLost, 0, sizeof castlingRightsLost);
    epSquare = NoSquare;
    sideToMove = White;
    kingSquare[White] = kingSquare[Black] = kingSquare[NoColour] = NoSquare;
    phase = 0;
    inCheck = 0;
}

bool Board::setFromFen(std::string_view fen, std::string& why) {
    Board b{Unset{}};  // built aside, so that a refused FEN leaves this Board untouched
    b.clear();

    // Placement: eight ranks from the eighth down, separated by '/', each
    // describing exactly eight squares from the a-file on: a digit stands for
    // that many empty squares, a piece letter for one man. Other characters
    // describe no square and are passed over. A rank that describes fewer or
    // more than eight squares, or a letter that names no piece, is refused.
    std::string_view placement = fenField(fen, 0);
    const int ranks = int(std::count(placement.begin(), placement.end(), '/')) + 1;
    if (ranks != 8) {
        why = "the placement has " + counted(ranks, "rank") + ", not 8";
        return false;
    }
    int rank = 7, file = 0;
    for (size_t i = 0; i <= placement.size(); ++i) {
        const char ch = i < placement.size() ? placement[i] : '/';
        if (ch == '/') {
            if (file != 8) {
                why = "rank " + std::to_string(rank + 1) + " describes " + counted(file, "square") + ", not 8";
                return false;
            }
            --rank;
            file = 0;
        } else if (ch >= '1' && ch <= '9') {
            file += ch - '0';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            const char* found = std::strchr(pieceLetters, ch);
            if (!found) {
                why = std::string("'") + ch + "' on rank " + std::to_string(rank + 1) + " is not a piece letter";
                return false;
            }
            if (file < 8) b.putPiece(Piece(found - pieceLetters), makeSquare(file, rank));
            ++file;
        }
    }

    // Side to move: a missing field means Black.
    const std::string_view side = fenField(fen, 1);
    if (!side.empty() && side != "w" && side != "b") {
        why = "the side to move must be w or b";
        return false;
    }
    b.sideToMove = side == "w" ? White : Black;

    // Castling: read once the men stand, under the rules in force, but
    // refused only for letters that neither rule set reads.
    const std::string_view castling = fenField(fen, 2);
    if (!castlingFieldIsReadable(castling)) {
        why = "the castling field must be - or letters of KQkq, A-H and a-h";
        return false;
    }

    if (b.pieceCount[WhiteKing] != 1 || b.pieceCount[BlackKing] != 1) {
        why = "each side needs exactly one king";
        return false;
    }
    if ((b.pieceBitboards[WhitePawn] | b.pieceBitboards[BlackPawn]) & (rankMask[0] | rankMask[7])) {
        why = "a pawn stands on the first or last rank";
        return false;
    }
    if (!materialIsReachable(b, White) || !materialIsReachable(b, Black)) {
        why = "a side has more men than a game can produce";
        return false;
    }

    b.chess960 = chess960;
    b.readCastlingRights(castling);

    // En passant: kept only when an enemy pawn can just have double-stepped past the target.
    std::string_view ep = fenField(fen, 3);
    if (ep.size() >= 2 && ep[0] >= 'a' && ep[0] <= 'h' && ep[1] >= '1' && ep[1] <= '8') {
        Square target = makeSquare(ep[0] - 'a', ep[1] - '1');
        int forward = b.sideToMove == White ? -8 : 8;  // from the target toward the pawn
        int targetRank = b.sideToMove == White ? 5 : 2;
        Piece doubleStepper = pieceOf(b.sideToMove ^ 1, Pawn);
        if (rankOf(target) == targetRank && b.mailbox[target + forward] == doubleStepper &&
            b.mailbox[target] == Empty && b.mailbox[target - forward] == Empty)
            b.epSquare = target + forward;
    }

    b.fiftyCounter = std::max(0, leadingNumber(fenField(fen, 4), MoveCounterLimit));
    b.moveCounter = leadingNumber(fenField(fen, 5), MoveCounterLimit);

    b.key = b.computeKey();
    b.pawnKey = b.computePawnKey();
    b.keyHistory[0] = b.key;
    b.phase = std::clamp(b.computePhase(), 0, 32);

    if (b.isSquareAttacked(b.sideToMove ^ 1, b.kingSquare[b.sideToMove ^ 1])) {
        why = "the side not to move is in check";
        return false;
    }
    // The legality tests read the check status: it is set here, not left for the caller.
    b.updateInCheck(b.sideToMove);
    *this = b;
    return true;
}

// The castling field. Standard chess: K and Q (k and q for Black) for the
// rooks in the corners, with the king on its e-file square; the Shredder
// letters H and A name the same rooks. Chess960: K and Q name the outermost
// rook on that side of the king, a file letter the rook on that file of the
// home rank (upper case for White). The field holds only letters of these
// forms (setFromFen refuses others); a letter that names no rook of the
// colour, with its king on the home rank, gives no right; the first letter
// for a side holds.
void Board::readCastlingRights(std::string_view field) {
    if (!chess960) {
        for (Colour c : {White, Black}) {
            const char kingSide = c == White ? 'K' : 'k', queenSide = c == White ? 'Q' : 'q';
            const int rights = rightsFrom(field, kingSide, queenSide) |
                               (field.find(char(kingSide - 'K' + 'H')) != std::string_view::npos ? KingSide : 0) |
                               (field.find(char(queenSide - 'Q' + 'A')) != std::string_view::npos ? QueenSide : 0);
            if (mailbox[makeSquare(castlingFiles(KingSide).kingFrom, homeRank(c))] != pieceOf(c, King)) continue;
            for (int side : {KingSide, QueenSide}) {
                const Square rookFrom = makeSquare(castlingFiles(side).rookFrom, homeRank(c));
                if ((rights & side) && mailbox[rookFrom] == pieceOf(c, Rook)) grantCastling(c, side, rookFrom);
            }
        }
        return;
    }
    for (char ch : field) {
        const Colour c = ch >= 'a' && ch <= 'z' ? Black : White;
        const char letter = char(c == Black ? ch - 'a' + 'A' : ch);
        const Square king = kingSquare[c];
        const int rank = homeRank(c);
        if (rankOf(king) != rank) continue;
        const Piece rook = pieceOf(c, Rook);
        Square rookFrom = NoSquare;
        if (letter == 'K') {
            for (int file = 7; file > fileOf(king) && rookFrom == NoSquare; --file)
                if (mailbox[makeSquare(file, rank)] == rook) rookFrom = makeSquare(file, rank);
        } else if (letter == 'Q') {
            for (int file = 0; file < fileOf(king) && rookFrom == NoSquare; ++file)
                if (mailbox[makeSquare(file, rank)] == rook) rookFrom = makeSquare(file, rank);
        } else if (letter >= 'A' && letter <= 'H' && mailbox[makeSquare(letter - 'A', rank)] == rook) {
            rookFrom = makeSquare(letter - 'A', rank);
        }
        if (rookFrom == NoSquare) continue;
        const int side = fileOf(rookFrom) > fileOf(king) ? KingSide : QueenSide;
        if (!(castleRights[c] & side)) grantCastling(c, side, rookFrom);
    }
}

// A castling right for the king where it stands and the rook on rookFrom:
// its path, and the squares whose men must stay for the right to stand.
void Board::grantCastling(Colour c, int side, Square rookFrom) {
    const Square kingFrom = kingSquare[c];
    const Square kingTo = makeSquare(castlingFiles(side).kingTo, homeRank(c));
    const Square rookTo = makeSquare(castlingFiles(side).rookTo, homeRank(c));
    const Bitboard men = squareBit(kingFrom) | squareBit(rookFrom);
    castlingPaths[c][side - 1] = {kingFrom,
                                  kingTo,
                                  rookFrom,
                                  rookTo,
                                  chess960 ? rookFrom : kingTo,
                                  (rankSpan(kingFrom, kingTo) | rankSpan(rookFrom, rookTo)) & ~men,
                                  (rankSpan(kingFrom, kingTo) & ~squareBit(kingFrom)) | squareBit(kingTo)};
    castleRights[c] |= side;
    const int shift = c == White ? 2 : 0;
    castlingRightsLost[kingFrom] |= uint8_t((KingSide | QueenSide) << shift);
    castlingRightsLost[rookFrom] |= uint8_t(side << shift);
}

void Board::setChess960(bool on) {
    if (on == chess960) return;
    // The text must be written before the flag changes, since toFen() picks its castling letters
    // by it. Reading it back under the new rules rebuilds the castling paths. It also restarts the
    // key history, which the early return avoids when nothing changes.
    const std::string fen = toFen();
    chess960 = on;
    std::string why;
    setFromFen(fen, why);
}

std::string Board::toFen() const {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int emptyRun = 0;
        for (int file = 0; file < 8; ++file) {
            Piece p = mailbox[makeSquare(file, rank)];
            if (p == Empty) {
                ++emptyRun;
                continue;
            }
            if (emptyRun) fen += char('0' + emptyRun);
            emptyRun = 0;
            fen += pieceLetters[p];
        }
        if (emptyRun) fen += char('0' + emptyRun);
        if (rank) fen += '/';
    }
    fen += sideToMove == White ? " w " : " b ";
    static const char* whiteRights[] = {"", "K", "Q", "KQ"};
    static const char* blackRights[] = {"", "k", "q", "kq"};
    if (castleRights[White] == 0 && castleRights[Black] == 0) {
        fen += '-';
    } else if (!chess960) {
        fen += std::string(whiteRights[castleRights[White]]) + blackRights[castleRights[Black]];
    } else {
        // Shredder letters: the file of each castling rook, king side first.
        for (Colour c : {White, Black})
            for (int side : {KingSide, QueenSide})
                if (castleRights[c] & side)
                    fen += char((c == White ? 'A' : 'a') + fileOf(castlingPath(c, side).rookFrom));
    }
    fen += ' ';
    fen += epSquare == NoSquare ? std::string("-") : squareName(epTargetSquare());
    fen += ' ' + std::to_string(fiftyCounter) + ' ' + std::to_string(moveCounter);
    return fen;
}

// Draws rank 8 at the top and puts the prefix before every line, the rules and the file letters
// included.
std::string Board::diagram(std::string_view prefix) const {
    const std::string rule(34, '_');
    std::string text;
    text.append(prefix).append(rule).push_back('\n');
    for (int rank = 7; rank >= 0; --rank) {
        text.append(prefix);
        text += char('1' + rank);
        text += '|';
        for (int file = 0; file < 8; ++file) {
            Square s = makeSquare(file, rank);
            Piece p = mailbox[s];
            text += ' ';
            // A letter appears only where the mailbox and the piece's bitboard agree, so a
            // mismatch between them shows as a blank.
            text += (pieceBitboards[p] & squareBit(s)) ? pieceLetters[p] : ' ';
            text += " |";
        }
        text += '\n';
        text.append(prefix).append(rule).push_back('\n');
    }
    text.append(prefix).append("    a   b   c   d   e   f   g   h ").push_back('\n');
    return text;
}

// Rebuilds both sums from the mailbox. Needed after pieceSquareTable changes, since sums built
// from the old values would no longer match it.
void Board::refreshPieceSquareSums() {
    std::memset(pstScore, 0, sizeof pstScore);
    for (Square s = 0; s < 64; ++s)
        if (mailbox[s] != Empty) pstScore[pieceColourOf[mailbox[s]]] += uint32_t(pieceSquareTable[mailbox[s]][s]);
}

void Board::printDiagram(std::string_view prefix) const {
    std::string text = diagram(prefix);
    // diagram() ends with a newline; it is taken off so that the text handed to writeLine() has
    // none at its end.
    text.pop_back();
    writeLine(text);
}

// The full computation by XOR, in which the order of the squares does not matter. A key updated
// move by move must come to the same value, or equal positions would no longer compare as equal.
uint64_t Board::computeKey() const {
    uint64_t k = 0;
    for (Square s = 0; s < 64; ++s)
        if (mailbox[s] != Empty) k ^= zobrist::pieceSquare[mailbox[s]][s];
    k ^= zobrist::castling[castlingKeyIndex()];
    // Only the file counts, and it is the same for the pawn and its target. It enters whenever
    // epSquare is set, whether or not a pawn can capture there.
    if (epSquare != NoSquare) k ^= zobrist::enPassant[fileOf(epSquare)];
    return k ^ zobrist::side[sideToMove];
}

// Depends on the pawns alone, so positions that differ only in other men, side to move or castling
// rights share one key.
uint64_t Board::computePawnKey() const {
    uint64_t k = 0;
    for (Square s = 0; s < 64; ++s)
        if (pieceTypeOf[mailbox[s]] == Pawn) k ^= zobrist::pieceSquare[mailbox[s]][s];
    return k;
}

int Board::computePhase() const {
    int weight = 0;
    for (Piece p = 0; p < Empty; ++p) weight += phaseWeight[pieceTypeOf[p]] * pieceCount[p];
    return 40 - weight;
}

// Gives the same position a second key. The stored key is not changed, and the same XOR applied
// again would undo it.
uint64_t Board::exclusionKeyed() const { return key ^ zobrist::exclusionKey; }

// Each colour counts from its own side: rank 7 for White, rank 2 for Black.
bool Board::hasPawnOnSeventh() const {
    return (pieceBitboards[WhitePawn] & seventhRank[White]) || (pieceBitboards[BlackPawn] & seventhRank[Black]);
}

// Only reads the text and does not ask whether the move is possible. A square that cannot be read
// becomes NoSquare, so the result must pass isValidMove() before it is played.
Move Board::textToMove(std::string_view text) const {
    auto squareAt = [&](size_t i) -> Square {
        if (text.size() < i + 2) return NoSquare;
        int file = text[i] - 'a', rank = text[i + 1] - '1';
        return file >= 0 && file < 8 && rank >= 0 && rank < 8 ? makeSquare(file, rank) : NoSquare;
    };
    Move m = noneMove;
    m.from = squareAt(0);
    m.to = squareAt(2);
    if (text.size() > 4) {
        switch (text[4]) {
            // The promotion piece takes the colour of the side to move, whichever case the letter
            // has; in "e7e8q" with White to move it is a white queen.
            case 'Q': case 'q': m.promotion = pieceOf(sideToMove, Queen); break;
            case 'R': case 'r': m.promotion = pieceOf(sideToMove, Rook); break;
            case 'N': case 'n': m.promotion = pieceOf(sideToMove, Knight); break;
            case 'B': case 'b': m.promotion = pieceOf(sideToMove, Bishop); break;
            default: break;
        }
    }
    return m;
}

int Board::playMoveList(std::string_view text) {
    int played = 0;
    size_t start = 0;
    while (start < text.size()) {
        if (text[start] == ' ') {
            ++start;
            continue;
        }
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        Move m = textToMove(text.substr(start, end - start));
        // Must be repeated before each move, because the legality tests read the check status and
        // the last move has changed it.
        updateInCheck(sideToMove);
        // The moves before the bad one stay on the board; the count returned tells the caller how
        // many were played.
        if (!isValidMove(m)) break;
        // The undo record is dropped after each move, so moves played here cannot be taken back
        // through it.
        UndoRecord scratch;
        makeMove(m, scratch);
        ++played;
        start = end;
    }
    return played;
}

std::string squareName(Square s) {
    // Numbers outside 0 to 63 give an empty text. 0 gives "a1" and 63 gives "h8".
    if (s < 0 || s >= 64) return {};
    return {char('a' + fileOf(s)), char('1' + rankOf(s))};
}

std::string moveToText(const Move& m) {
    if (m.isNone()) return {};
    std::string text = squareName(m.from) + squareName(m.to);
    // Always a small letter, for both colours. The order of the letters must match the numbering
    // of the piece types.
    if (m.promotion != Empty) text += "pnbrqk"[pieceTypeOf[m.promotion]];
    return text;
}

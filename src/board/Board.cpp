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
        if (value > limit) value = limit;
    }
    return int32_t(negative ? -value : value);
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

// Pieces beyond the initial set must have come from promoted pawns.
bool materialIsReachable(const Board& b, Colour c) {
    int pawns = b.pieceCount[pieceOf(c, Pawn)];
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
    epSquare = NoSquare;
    sideToMove = White;
    kingSquare[White] = kingSquare[Black] = kingSquare[NoColour] = NoSquare;
    phase = 0;
    inCheck = 0;
}

bool Board::setFromFen(std::string_view fen, std::string& why) {
    Board b{Unset{}};  // built aside, so that a refused FEN leaves this Board untouched
    b.clear();

    // Placement: a cursor runs down from h8 through the ranks, each rank text
    // read from its last character; digits skip squares, other characters are
    // passed over. More than 64 squares would run the cursor off the board.
    std::string_view placement = fenField(fen, 0);
    auto isLetter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
    int described = 0;
    for (char ch : placement) described += (ch >= '1' && ch <= '9') ? ch - '0' : isLetter(ch) ? 1 : 0;
    if (described > 64) {
        why = "the placement describes more than 64 squares";
        return false;
    }
    int cursor = 63;
    for (size_t rankStart = 0; rankStart <= placement.size();) {
        size_t rankEnd = std::min(placement.find('/', rankStart), placement.size());
        for (size_t i = rankEnd; i-- > rankStart;) {
            char ch = placement[i];
            if (ch >= '1' && ch <= '9') {
                cursor -= ch - '0';
            } else if (isLetter(ch)) {
                // A letter that names no piece holds its square empty.
                if (const char* found = std::strchr(pieceLetters, ch)) b.putPiece(Piece(found - pieceLetters), cursor);
                --cursor;
            }
        }
        rankStart = rankEnd + 1;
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

    b.sideToMove = fenField(fen, 1).starts_with('w') ? White : Black;

    // Castling rights only stand while king and rook are on their home squares.
    std::string_view castling = fenField(fen, 2);
    b.castleRights[White] = rightsFrom(castling, 'K', 'Q');
    b.castleRights[Black] = rightsFrom(castling, 'k', 'q');
    for (Colour c : {White, Black}) {
        Square home = c == White ? 4 : 60;
        if (b.mailbox[home] != pieceOf(c, King)) b.castleRights[c] = 0;
        if (b.mailbox[home + 3] != pieceOf(c, Rook)) b.castleRights[c] &= ~KingSide;
        if (b.mailbox[home - 4] != pieceOf(c, Rook)) b.castleRights[c] &= ~QueenSide;
    }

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
    if (castleRights[White] == 0 && castleRights[Black] == 0)
        fen += '-';
    else
        fen += std::string(whiteRights[castleRights[White]]) + blackRights[castleRights[Black]];
    fen += ' ';
    fen += epSquare == NoSquare ? std::string("-") : squareName(epTargetSquare());
    fen += ' ' + std::to_string(fiftyCounter) + ' ' + std::to_string(moveCounter);
    return fen;
}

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
            text += (pieceBitboards[p] & squareBit(s)) ? pieceLetters[p] : ' ';
            text += " |";
        }
        text += '\n';
        text.append(prefix).append(rule).push_back('\n');
    }
    text.append(prefix).append("    a   b   c   d   e   f   g   h ").push_back('\n');
    return text;
}

void Board::refreshPieceSquareSums() {
    std::memset(pstScore, 0, sizeof pstScore);
    for (Square s = 0; s < 64; ++s)
        if (mailbox[s] != Empty) pstScore[pieceColourOf[mailbox[s]]] += uint32_t(pieceSquareTable[mailbox[s]][s]);
}

void Board::printDiagram(std::string_view prefix) const {
    std::string text = diagram(prefix);
    text.pop_back();
    writeLine(text);
}

uint64_t Board::computeKey() const {
    uint64_t k = 0;
    for (Square s = 0; s < 64; ++s)
        if (mailbox[s] != Empty) k ^= zobrist::pieceSquare[mailbox[s]][s];
    k ^= zobrist::castling[castlingKeyIndex()];
    if (epSquare != NoSquare) k ^= zobrist::enPassant[fileOf(epSquare)];
    return k ^ zobrist::side[sideToMove];
}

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

uint64_t Board::exclusionKeyed() const { return key ^ zobrist::exclusionKey; }

bool Board::hasPawnOnSeventh() const {
    return (pieceBitboards[WhitePawn] & seventhRank[White]) || (pieceBitboards[BlackPawn] & seventhRank[Black]);
}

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
        updateInCheck(sideToMove);
        if (!isValidMove(m)) break;
        UndoRecord scratch;
        makeMove(m, scratch);
        ++played;
        start = end;
    }
    return played;
}

std::string squareName(Square s) {
    if (s < 0 || s >= 64) return {};
    return {char('a' + fileOf(s)), char('1' + rankOf(s))};
}

std::string moveToText(const Move& m) {
    if (m.isNone()) return {};
    std::string text = squareName(m.from) + squareName(m.to);
    if (m.promotion != Empty) text += "pnbrqk"[pieceTypeOf[m.promotion]];
    return text;
}

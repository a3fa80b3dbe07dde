#pragma once
// The chess vocabulary every module shares: squares, colours, pieces,
// bitboards and the Move record.

#include <array>
#include <bit>
#include <cstdint>

using Bitboard = uint64_t;
using Square = int;   // a1 = 0, h1 = 7, a8 = 56, h8 = 63
using Piece = int;    // 0..11 in the order "PNBRQKpnbrqk", 12 = empty
using Colour = int;   // White 0, Black 1, 2 = colour of an empty square

constexpr Square NoSquare = 64;
constexpr Colour White = 0;
constexpr Colour Black = 1;
constexpr Colour NoColour = 2;

enum PieceType : int { Pawn, Knight, Bishop, Rook, Queen, King, NoPieceType };

enum : Piece {
    WhitePawn, WhiteKnight, WhiteBishop, WhiteRook, WhiteQueen, WhiteKing,
    BlackPawn, BlackKnight, BlackBishop, BlackRook, BlackQueen, BlackKing,
    Empty
};

// Per-square tables have 65 entries and per-piece tables 13, so that the
// "none" values index them without tests.
constexpr int SquareSlots = 65;
constexpr int PieceSlots = 13;

constexpr int MATE = 15000;
// Two kings of 15000 plus at most one knight or bishop: drawn by material.
constexpr int InsufficientMaterialLimit = 30420;

constexpr std::array<int, PieceSlots> pieceTypeOf = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6};
constexpr std::array<int, PieceSlots> pieceColourOf = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
constexpr std::array<int, PieceSlots> pieceValue = {100, 415, 420, 640, 1280, 15000,
                                                    100, 415, 420, 640, 1280, 15000, 0};
// Indexed by piece type, "none" included.
constexpr std::array<int, 7> pieceTypeValue = {100, 415, 420, 640, 1280, 15000, 0};
constexpr std::array<int, 7> phaseWeight = {1, 1, 1, 2, 4, 0, 0};
constexpr const char* pieceLetters = "PNBRQKpnbrqk ";

// pieceOfTable[colour * 7 + type]; type 6 yields Empty.
constexpr std::array<Piece, 14> pieceOfTable = {0, 1, 2, 3, 4, 5, 12, 6, 7, 8, 9, 10, 11, 12};
constexpr Piece pieceOf(Colour c, int type) { return pieceOfTable[c * 7 + type]; }

constexpr int fileOf(Square s) { return s == NoSquare ? 8 : (s & 7); }
constexpr int rankOf(Square s) { return s == NoSquare ? 8 : (s >> 3); }
constexpr Square makeSquare(int file, int rank) { return file + 8 * rank; }
constexpr Square mirrorSquare(Square s) { return s == NoSquare ? NoSquare : (s ^ 56); }
constexpr Bitboard squareBit(Square s) { return s == NoSquare ? 0 : Bitboard(1) << s; }

inline int popCount(Bitboard b) { return std::popcount(b); }
inline Square lowestSquare(Bitboard b) { return std::countr_zero(b); }
inline Square popLowest(Bitboard& b) {
    Square s = std::countr_zero(b);
    b &= b - 1;
    return s;
}

// Move kinds; the picker turns generated kind-0 moves into the scored kinds.
enum MoveKind : int32_t {
    KindUnscored = 0,
    KindTableMove = 1,
    KindGoodCapture = 2,
    KindCapturePromotion = 3,
    KindPromotion = 4,
    KindKiller1 = 5,
    KindKiller2 = 6,
    KindQuiet = 7,
    KindLosingCapture = 8,
    KindCastling = 9,
    KindCheapCapture = 10,
};

// Eight bytes, so that move lists stay small and a move travels in one
// register. The fields are narrow; the constructor takes plain integers.
struct Move {
    uint8_t from;
    uint8_t to;
    uint8_t promotion;  // piece code in the mover's colour, Empty when none
    uint8_t kind;
    int32_t score;

    Move() = default;
    constexpr Move(int from_, int to_, int promotion_, int score_, int kind_)
        : from(uint8_t(from_)), to(uint8_t(to_)), promotion(uint8_t(promotion_)), kind(uint8_t(kind_)),
          score(score_) {}

    bool isNone() const { return from == NoSquare || to == NoSquare; }
    bool sameSquares(const Move& other) const { return from == other.from && to == other.to; }
    bool promotes() const { return promotion != Empty; }
};

constexpr Move noneMove = {NoSquare, NoSquare, Empty, 0, KindUnscored};

constexpr Bitboard LightSquares = 0x55AA55AA55AA55AAULL;
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;

// Room for every batch a generator can append to one list: nine queens, two
// of each other piece and the castlings stay below 330 pseudo-legal moves, and
// the quiescence batch may repeat a few checking promotions on top.
constexpr int MaxMoves = 384;

/*
 * Holds the evaluation's tunable values and the means to load, reset and expand them. The constant
 * defaults initialise the live variables, and parameterSlots points back at them so that
 * resetParametersToDefaults can restore what loadParameters has replaced; both write through the
 * slots. Piece-square values go one step further: pieceSquareSource holds them once, from White's
 * view, and buildPieceSquareTables spreads them over all pieces and game phases. It has to run
 * after every change to the source, since the derived tables do not follow by themselves. The live
 * values are plain globals without locking, so no thread may evaluate while they are written.
 */
#include "eval/Parameters.h"

#include <algorithm>

#include "board/PieceSquareTable.h"

namespace {

using Row8 = std::array<Score, 8>;
using Rows8 = std::array<Row8, 2>;

constexpr Score S(int mg, int eg) { return makeScore(mg, eg); }

// Row 0 keeps the values as given and row 1 holds them in reverse order. With N = 8 the index is a
// rank, so White's entry 6 becomes Black's entry 1, the same number of steps from promotion. With
// N = 64 the reversal turns the board by half, so c3 (18) lands on f6 (45) and the files are
// swapped as well.
template <size_t N>
constexpr std::array<std::array<Score, N>, 2> withMirroredRow(const std::array<Score, N>& white) {
    std::array<std::array<Score, N>, 2> rows{};
    for (size_t i = 0; i < N; ++i) {
        rows[0][i] = white[i];
        rows[1][i] = white[N - 1 - i];
    }
    return rows;
}

// Per-type rows k * step for k = 0..9.
constexpr std::array<Score, 10> attackWeightRow(int mgStep, int egStep) {
    // A step pair of (4, 7) gives (0, 0), (4, 7), (8, 14) and so on up to (36, 63) at k = 9.
    std::array<Score, 10> row{};
    for (int k = 0; k < 10; ++k) row[k] = S(mgStep * k, egStep * k);
    return row;
}

// Outposts for White; the black row is derived by the half-turn.
constexpr std::array<Score, 64> whiteOutposts() {
    std::array<Score, 64> t{};
    // Turns a square name into an index with a1 = 0: c3 is 2 + 8 * 2 = 18. Squares that are not
    // named stay at zero.
    auto put = [&t](const char* name, Score v) { t[(name[0] - 'a') + 8 * (name[1] - '1')] = v; };
    put("c3", S(5, 3)), put("d3", S(7, 5)), put("e3", S(7, 5)), put("f3", S(5, 3));
    for (char rank : {'4', '5'}) {
        const char b[] = {'b', rank, 0}, c[] = {'c', rank, 0}, d[] = {'d', rank, 0};
        const char e[] = {'e', rank, 0}, f[] = {'f', rank, 0}, g[] = {'g', rank, 0};
        // Files mirrored about the centre get equal values. An uneven pair would come out on the
        // opposite wing for Black, because the half-turn swaps files as well as ranks.
        put(b, S(4, 2)), put(g, S(4, 2)), put(c, S(7, 5)), put(f, S(7, 5)), put(d, S(12, 10)), put(e, S(12, 10));
    }
    return t;
}

namespace defaults {
// Penalties are stored as negative numbers and added like bonuses, as evaluateMaterial does with
// the trade penalties, so a positive value in one would reward the feature.
constexpr Score doubledPawn = S(-10, -16), pawnMobility = S(-5, -7), isolatedPawn = S(-20, -10),
                isolatedOpenPawn = S(-20, -20), backwardPawn = S(-13, -10), backwardOpenPawn = S(-17, -13),
                doneCastle = S(20, -1), connectedPawn = S(5, -1), bishopPair = S(30, 45),
                unstoppablePawn = S(500, 500), unstoppableCandidate = S(50, 50), rookOn7th = S(15, 25),
                rookOnOpenFile = S(17, 17), rookOnHalfOpenFile = S(10, 10), queenOn7th = S(10, 15),
                passerAndKing = S(0, 5), pawnEndGame = S(0, 15), tradePawnPenalty = S(-4, -6),
                tradePiecePenalty = S(-3, -5), tradePawnBonus = S(1, 2), tradePieceBonus = S(2, 2),
                queenCheck = S(10, 15), rookCheck = S(6, 11), indirectQueenCheck = S(3, 6),
                indirectRookCheck = S(2, 4), indirectKnightCheck = S(1, 2), indirectBishopCheck = S(1, 2),
                shelter = S(2, 0), shelterOpenFile = S(-9, 0), tempo = S(10, 10);

// Zero stands at index 2, so lower indices cost and higher ones gain: index 0 is (-32, -16), index
// 8 is (48, 24). A knight reaches at most eight squares, which nine entries cover.
constexpr std::array<Score, 9> knightMobility = {S(-32, -16), S(-16, -8), S(0, 0),   S(8, 4),  S(16, 8),
                                                 S(24, 12),   S(32, 16),  S(40, 20), S(48, 24)};
// The curve is flat from index 13, the most squares a bishop can reach. Entries 9 to 15 lie beyond
// the count of 9 in the parameter slot, so a parameter file cannot change them and they keep these
// values. The same limit holds for the rook's row below.
constexpr std::array<Score, 16> bishopMobility = {
    S(-42, -28), S(-24, -16), S(-12, -8), S(0, 0),   S(6, 4),   S(12, 8),  S(18, 12), S(24, 16),
    S(30, 20),   S(36, 24),   S(42, 28),  S(48, 32), S(54, 36), S(60, 40), S(60, 40), S(60, 40)};
constexpr std::array<Score, 16> rookMobility = {
    S(-40, -24), S(-30, -18), S(-15, -9), S(-5, -3), S(5, 3),   S(10, 6),  S(15, 9),  S(20, 12),
    S(25, 15),   S(30, 18),   S(35, 21),  S(40, 24), S(45, 27), S(50, 30), S(55, 33), S(60, 36)};

constexpr Row8 knightTropism = {S(12, 24), S(12, 24), S(12, 24), S(8, 16), S(6, 12), S(4, 8), S(2, 4), S(0, 0)};
constexpr Row8 bishopTropism = {S(14, 28), S(12, 24), S(10, 20), S(8, 16), S(6, 12), S(4, 8), S(2, 4), S(0, 0)};
constexpr Row8 rookTropism = {S(28, 42), S(24, 36), S(20, 30), S(16, 24), S(12, 18), S(8, 12), S(4, 6), S(0, 0)};
constexpr Row8 queenTropism = {S(35, 49), S(30, 42), S(25, 35), S(20, 28), S(15, 21), S(10, 14), S(5, 7), S(0, 0)};

// One row for each type from pawn to queen, in the order of the type numbers. There is no king
// row, so King must not be used as an index.
constexpr std::array<std::array<Score, 10>, 5> attackWeight = {
    attackWeightRow(3, 0), attackWeightRow(4, 7), attackWeightRow(4, 7), attackWeightRow(5, 8),
    attackWeightRow(6, 10)};

constexpr Rows8 passedPawn = withMirroredRow<8>(
    {S(0, 0), S(5, 10), S(10, 20), S(20, 40), S(40, 80), S(60, 100), S(90, 120), S(0, 0)});
constexpr Rows8 connectedPasser = withMirroredRow<8>(
    {S(0, 0), S(20, 25), S(25, 35), S(30, 40), S(35, 45), S(50, 60), S(60, 90), S(0, 0)});
constexpr Rows8 freePasser = withMirroredRow<8>(
    {S(0, 0), S(20, 25), S(25, 35), S(40, 50), S(50, 60), S(60, 70), S(80, 90), S(0, 0)});
// Entry 6 is zero as well: ahead of a pawn on its seventh rank lies only the last rank, where no
// enemy pawn can stand to stop it, so it is a passer and not a candidate.
constexpr Rows8 candidatePasser = withMirroredRow<8>(
    {S(0, 0), S(5, 7), S(10, 15), S(17, 25), S(30, 40), S(53, 71), S(0, 0), S(0, 0)});
constexpr Rows8 pawnWeight = withMirroredRow<8>(
    {S(0, 0), S(-3, -2), S(-2, -1), S(1, 2), S(1, 2), S(-2, -1), S(-3, -2), S(0, 0)});

constexpr std::array<Score, 18> space = {S(0, 0),   S(0, 0),   S(5, 5),   S(7, 7),     S(9, 9),    S(15, 13),
                                         S(20, 17), S(25, 23), S(30, 27), S(35, 33),   S(45, 45),  S(50, 50),
                                         S(60, 60), S(70, 70), S(80, 80), S(90, 90), S(100, 100), S(100, 100)};

// Each row belongs to the type in its slot name. The first and last columns are zero in every row,
// so an index of 0 or 6 adds nothing.
constexpr std::array<std::array<Score, 7>, 5> threat = {{
    {S(0, 0), S(2, 3), S(2, 3), S(3, 5), S(15, 20), S(20, 25), S(0, 0)},
    {S(0, 0), S(5, 10), S(5, 10), S(5, 10), S(10, 15), S(15, 20), S(0, 0)},
    {S(0, 0), S(5, 10), S(5, 10), S(5, 10), S(10, 15), S(15, 20), S(0, 0)},
    {S(0, 0), S(3, 5), S(3, 5), S(0, 0), S(5, 10), S(10, 15), S(0, 0)},
    {S(0, 0), S(2, 4), S(2, 4), S(2, 4), S(0, 0), S(10, 15), S(0, 0)},
}};

constexpr std::array<std::array<Score, 64>, 2> knightOutpost = withMirroredRow<64>(whiteOutposts());

// Files a..d of each rank, rank 8 first; files e..h mirror d..a.
using HalfTable = std::array<std::array<Score, 4>, 8>;
// The second row starts with a7 = (-15, 0) and ends with d7 = (10, -6). Ranks 8 and 1 are zero
// since no pawn stands there, and the loader's sum check leaves them out.
constexpr HalfTable pawnHalf = {{
    {S(0, 0), S(0, 0), S(0, 0), S(0, 0)},
    {S(-15, 0), S(-3, -2), S(3, -4), S(10, -6)},
    {S(-16, -2), S(-4, -4), S(0, -6), S(9, -8)},
    {S(-17, -3), S(-5, -5), S(1, -7), S(8, -9)},
    {S(-19, -4), S(-7, -6), S(-1, -8), S(6, -10)},
    {S(-20, -5), S(-8, -7), S(-2, -9), S(5, -11)},
    {S(-21, -5), S(-9, -7), S(-3, -9), S(4, -11)},
    {S(0, 0), S(0, 0), S(0, 0), S(0, 0)},
}};
constexpr HalfTable knightHalf = {{
    {S(-118, -13), S(-19, -8), S(-8, -3), S(-4, 0)},
    {S(-14, -6), S(0, 1), S(13, 5), S(17, 7)},
    {S(-5, -1), S(11, 5), S(22, 10), S(26, 12)},
    {S(-3, -2), S(13, 3), S(24, 8), S(28, 12)},
    {S(-9, -4), S(7, 1), S(18, 6), S(22, 10)},
    {S(-18, -8), S(-2, -2), S(9, 3), S(13, 5)},
    {S(-34, -13), S(-18, -6), S(-7, -2), S(-3, 0)},
    {S(-56, -20), S(-40, -15), S(-29, -10), S(-25, -7)},
}};
// The board halves mirror each other apart from rank 1, which is rank 8 with 5 less in the
// middlegame: c8 is (-4, -2), c1 is (-9, -2). So a bishop gains by stepping off its home rank.
constexpr HalfTable bishopHalf = {{
    {S(0, 0), S(-1, -1), S(-4, -2), S(-6, -2)},
    {S(-1, -1), S(5, 1), S(0, 0), S(0, 0)},
    {S(-4, -2), S(0, 0), S(9, 5), S(8, 4)},
    {S(-6, -2), S(0, 0), S(8, 4), S(17, 7)},
    {S(-6, -2), S(0, 0), S(8, 4), S(17, 7)},
    {S(-4, -2), S(0, 0), S(9, 5), S(8, 4)},
    {S(-1, -1), S(5, 1), S(0, 0), S(0, 0)},
    {S(-5, 0), S(-6, -1), S(-9, -2), S(-11, -2)},
}};
// The middlegame value depends on the file alone, -2, 0, 6 and 10 from a to d, and the endgame
// value on the rank alone: -2 on rank 8, 1 on ranks 7 to 5, 0 below.
constexpr HalfTable rookHalf = {{
    {S(-2, -2), S(0, -2), S(6, -2), S(10, -2)},
    {S(-2, 1), S(0, 1), S(6, 1), S(10, 1)},
    {S(-2, 1), S(0, 1), S(6, 1), S(10, 1)},
    {S(-2, 1), S(0, 1), S(6, 1), S(10, 1)},
    {S(-2, 0), S(0, 0), S(6, 0), S(10, 0)},
    {S(-2, 0), S(0, 0), S(6, 0), S(10, 0)},
    {S(-2, 0), S(0, 0), S(6, 0), S(10, 0)},
    {S(-2, 0), S(0, 0), S(6, 0), S(10, 0)},
}};
constexpr HalfTable queenHalf = {{
    {S(-9, -14), S(-5, -9), S(-2, -7), S(0, -6)},
    {S(-5, -9), S(1, -4), S(3, -2), S(5, -2)},
    {S(-2, -7), S(3, -2), S(7, 0), S(8, 3)},
    {S(0, -6), S(5, -2), S(8, 3), S(11, 6)},
    {S(0, -6), S(5, -2), S(8, 3), S(11, 6)},
    {S(-2, -7), S(3, -2), S(7, 0), S(8, 3)},
    {S(-5, -9), S(1, -4), S(3, -2), S(5, -2)},
    {S(-14, -14), S(-10, -9), S(-7, -7), S(-5, -6)},
}};
// The two halves pull in opposite directions. In the middlegame the king does best at home near
// the wing, 51 on b1 and g1 against -38 on d8; in the endgame it wants the centre, 28 on d5
// against -72 on a1.
constexpr HalfTable kingHalf = {{
    {S(7, -52), S(12, -29), S(-18, -13), S(-38, -7)},
    {S(17, -34), S(22, -9), S(-8, 3), S(-28, 9)},
    {S(27, -23), S(32, -2), S(0, 13), S(-18, 19)},
    {S(32, -17), S(37, 4), S(7, 19), S(-13, 28)},
    {S(37, -22), S(42, -2), S(12, 14), S(-8, 23)},
    {S(40, -28), S(45, -7), S(15, 8), S(-5, 14)},
    {S(43, -39), S(48, -14), S(18, -2), S(-2, 4)},
    {S(46, -72), S(51, -49), S(21, -33), S(1, -27)},
}};

// Row 0 is rank index 7, and each value is written twice, on its file and on the mirrored one: row
// 1, file 3 fills d7 and e7. A table that differs between the wings cannot be written in this half
// form.
constexpr std::array<Score, 64> fullBoard(const HalfTable& half) {
    std::array<Score, 64> t{};
    for (int row = 0; row < 8; ++row) {
        int rank = 7 - row;
        for (int file = 0; file < 4; ++file) {
            t[makeSquare(file, rank)] = half[row][file];
            t[makeSquare(7 - file, rank)] = half[row][file];
        }
    }
    return t;
}

// The order has to match the piece type numbers, because PieceSquareDefaults and the slots both
// index by type.
constexpr std::array<std::array<Score, 64>, 6> pieceSquare = {fullBoard(pawnHalf),   fullBoard(knightHalf),
                                                              fullBoard(bishopHalf), fullBoard(rookHalf),
                                                              fullBoard(queenHalf),  fullBoard(kingHalf)};
}  // namespace defaults

}  // namespace

Score DOUBLED_PAWN_PENALTY = defaults::doubledPawn;
Score PAWN_MOBILITY_PENALTY = defaults::pawnMobility;
Score ISOLATED_PAWN_PENALTY = defaults::isolatedPawn;
Score ISOLATED_OPEN_PAWN_PENALTY = defaults::isolatedOpenPawn;
Score BACKWARD_PAWN_PENALTY = defaults::backwardPawn;
Score BACKWARD_OPEN_PAWN_PENALTY = defaults::backwardOpenPawn;
Score DONE_CASTLE_BONUS = defaults::doneCastle;
Score CONNECTED_PAWN_BONUS = defaults::connectedPawn;
Score BISHOP_PAIR_BONUS = defaults::bishopPair;
Score UNSTOPPABLE_PAWN_BONUS = defaults::unstoppablePawn;
Score UNSTOPPABLE_CANDIDATE_BONUS = defaults::unstoppableCandidate;
Score ROOK_ON_7TH_RANK_BONUS = defaults::rookOn7th;
Score ROOK_ON_OPEN_FILE_BONUS = defaults::rookOnOpenFile;
Score ROOK_ON_HALF_OPEN_FILE_BONUS = defaults::rookOnHalfOpenFile;
Score QUEEN_ON_7TH_RANK_BONUS = defaults::queenOn7th;
Score PASSER_AND_KING_BONUS = defaults::passerAndKing;
Score PAWN_END_GAME_BONUS = defaults::pawnEndGame;
Score TRADE_PAWN_PENALTY = defaults::tradePawnPenalty;
Score TRADE_PIECE_PENALTY = defaults::tradePiecePenalty;
Score TRADE_PAWN_BONUS = defaults::tradePawnBonus;
Score TRADE_PIECE_BONUS = defaults::tradePieceBonus;
Score QUEEN_CHECK_BONUS = defaults::queenCheck;
Score ROOK_CHECK_BONUS = defaults::rookCheck;
Score INDIRECT_QUEEN_CHECK_BONUS = defaults::indirectQueenCheck;
Score INDIRECT_ROOK_CHECK_BONUS = defaults::indirectRookCheck;
Score INDIRECT_KNIGHT_CHECK_BONUS = defaults::indirectKnightCheck;
Score INDIRECT_BISHOP_CHECK_BONUS = defaults::indirectBishopCheck;
Score SHELTER_BONUS = defaults::shelter;
Score SHELTER_OPEN_FILE_PENALTY = defaults::shelterOpenFile;
Score TEMPO_BONUS = defaults::tempo;

std::array<Score, 9> KNIGHT_MOBILITY = defaults::knightMobility;
std::array<Score, 16> BISHOP_MOBILITY = defaults::bishopMobility;
std::array<Score, 16> ROOK_MOBILITY = defaults::rookMobility;
std::array<Score, 8> KNIGHT_TROPISM = defaults::knightTropism;
std::array<Score, 8> BISHOP_TROPISM = defaults::bishopTropism;
std::array<Score, 8> ROOK_TROPISM = defaults::rookTropism;
std::array<Score, 8> QUEEN_TROPISM = defaults::queenTropism;
std::array<std::array<Score, 10>, 5> ATTACK_WEIGHT = defaults::attackWeight;
std::array<std::array<Score, 8>, 2> PASSED_PAWN_BONUS = defaults::passedPawn;
std::array<std::array<Score, 8>, 2> CONNECTED_PASSER_BONUS = defaults::connectedPasser;
std::array<std::array<Score, 8>, 2> FREE_PASSER_BONUS = defaults::freePasser;
std::array<std::array<Score, 8>, 2> CANDIDATE_PASSER_BONUS = defaults::candidatePasser;
std::array<std::array<Score, 8>, 2> PAWN_WEIGHT = defaults::pawnWeight;
std::array<Score, 18> SPACE_BONUS = defaults::space;
std::array<std::array<Score, 7>, 5> THREAT_BONUS = defaults::threat;
std::array<std::array<Score, 64>, 2> KNIGHT_OUTPOST_BONUS = defaults::knightOutpost;

// Indexed by piece type and by square from White's view. Filled first by pieceSquareDefaults
// below, and later through the slots.
Score pieceSquareSource[7][SquareSlots];
// One table for each phase from 0 to 32, so 33 in all. The value is interpolated ahead of time,
// which spares the blend at each lookup. All zero until buildPieceSquareTables has run.
int32_t phasedPieceSquareTable[33][PieceSlots][SquareSlots];

namespace {

// The source rows are copied in at start-up (rather than written as
// initialisers) so that the seventh row and every entry 64 stay zero.
struct PieceSquareDefaults {
    // Runs during static initialisation and fills only the source, not the derived tables. Static
    // constructors in other files cannot count on these values being there yet, since the order
    // between files is not fixed.
    PieceSquareDefaults() {
        for (int type = 0; type < 6; ++type)
            std::copy(defaults::pieceSquare[type].begin(), defaults::pieceSquare[type].end(), pieceSquareSource[type]);
    }
} const pieceSquareDefaults;

// The count of 2 is the number of values in a parameter file, middlegame then endgame. Both go
// into the single Score at target, so nothing may walk count entries from it.
constexpr ParameterSlot scalar(std::string_view name, Score* target, const Score* builtIn) {
    return {name, true, 2, target, nullptr, builtIn};
}
// The array may be longer than count; the rest is then left out of loading and resetting. The
// compiler checks only that the live and the built-in array have the same length, so count must
// not exceed N.
template <size_t N>
constexpr ParameterSlot family(std::string_view name, int count, std::array<Score, N>& target, const std::array<Score, N>& builtIn) {
    return {name, false, count, target.data(), nullptr, builtIn.data()};
}
// A file gives one row for such a family, White's. Black's row is reached through the second
// pointer, and a reset fills it with White's defaults in reverse.
template <size_t N>
constexpr ParameterSlot mirroredFamily(std::string_view name, std::array<std::array<Score, N>, 2>& target,
                             const std::array<std::array<Score, N>, 2>& builtIn) {
    return {name, false, int(N), target[White].data(), target[Black].data(), builtIn[White].data()};
}

}  // namespace

// Constant initialisation makes the list usable before any constructor runs, which is possible
// because it holds only names, counts and addresses. Each scalar's name, and each family's name
// with _MIDDLEGAME and _ENDGAME appended, must also be in parameterNames: loadParameters ends the
// program when one is absent there.
constinit const std::array<ParameterSlot, ParameterSlotCount> parameterSlots = {
    scalar("DOUBLED_PAWN_PENALTY", &DOUBLED_PAWN_PENALTY, &defaults::doubledPawn),
    scalar("PAWN_MOBILITY_PENALTY", &PAWN_MOBILITY_PENALTY, &defaults::pawnMobility),
    scalar("ISOLATED_PAWN_PENALTY", &ISOLATED_PAWN_PENALTY, &defaults::isolatedPawn),
    scalar("ISOLATED_OPEN_PAWN_PENALTY", &ISOLATED_OPEN_PAWN_PENALTY, &defaults::isolatedOpenPawn),
    scalar("BACKWARD_PAWN_PENALTY", &BACKWARD_PAWN_PENALTY, &defaults::backwardPawn),
    scalar("BACKWARD_OPEN_PAWN_PENALTY", &BACKWARD_OPEN_PAWN_PENALTY, &defaults::backwardOpenPawn),
    scalar("DONE_CASTLE_BONUS", &DONE_CASTLE_BONUS, &defaults::doneCastle),
    scalar("CONNECTED_PAWN_BONUS", &CONNECTED_PAWN_BONUS, &defaults::connectedPawn),
    scalar("BISHOP_PAIR_BONUS", &BISHOP_PAIR_BONUS, &defaults::bishopPair),
    scalar("UNSTOPPABLE_PAWN_BONUS", &UNSTOPPABLE_PAWN_BONUS, &defaults::unstoppablePawn),
    scalar("UNSTOPPABLE_CANDIDATE_BONUS", &UNSTOPPABLE_CANDIDATE_BONUS, &defaults::unstoppableCandidate),
    scalar("ROOK_ON_7TH_RANK_BONUS", &ROOK_ON_7TH_RANK_BONUS, &defaults::rookOn7th),
    scalar("ROOK_ON_OPEN_FILE_BONUS", &ROOK_ON_OPEN_FILE_BONUS, &defaults::rookOnOpenFile),
    scalar("ROOK_ON_HALF_OPEN_FILE_BONUS", &ROOK_ON_HALF_OPEN_FILE_BONUS, &defaults::rookOnHalfOpenFile),
    scalar("QUEEN_ON_7TH_RANK_BONUS", &QUEEN_ON_7TH_RANK_BONUS, &defaults::queenOn7th),
    scalar("PASSER_AND_KING_BONUS", &PASSER_AND_KING_BONUS, &defaults::passerAndKing),
    scalar("PAWN_END_GAME_BONUS", &PAWN_END_GAME_BONUS, &defaults::pawnEndGame),
    scalar("TRADE_PAWN_PENALTY", &TRADE_PAWN_PENALTY, &defaults::tradePawnPenalty),
    scalar("TRADE_PIECE_PENALTY", &TRADE_PIECE_PENALTY, &defaults::tradePiecePenalty),
    scalar("TRADE_PAWN_BONUS", &TRADE_PAWN_BONUS, &defaults::tradePawnBonus),
    scalar("TRADE_PIECE_BONUS", &TRADE_PIECE_BONUS, &defaults::tradePieceBonus),
    scalar("QUEEN_CHECK_BONUS", &QUEEN_CHECK_BONUS, &defaults::queenCheck),
    scalar("ROOK_CHECK_BONUS", &ROOK_CHECK_BONUS, &defaults::rookCheck),
    scalar("INDIRECT_QUEEN_CHECK_BONUS", &INDIRECT_QUEEN_CHECK_BONUS, &defaults::indirectQueenCheck),
    scalar("INDIRECT_ROOK_CHECK_BONUS", &INDIRECT_ROOK_CHECK_BONUS, &defaults::indirectRookCheck),
    scalar("INDIRECT_KNIGHT_CHECK_BONUS", &INDIRECT_KNIGHT_CHECK_BONUS, &defaults::indirectKnightCheck),
    scalar("INDIRECT_BISHOP_CHECK_BONUS", &INDIRECT_BISHOP_CHECK_BONUS, &defaults::indirectBishopCheck),
    scalar("SHELTER_BONUS", &SHELTER_BONUS, &defaults::shelter),
    scalar("SHELTER_OPEN_FILE_PENALTY", &SHELTER_OPEN_FILE_PENALTY, &defaults::shelterOpenFile),
    scalar("TEMPO_BONUS", &TEMPO_BONUS, &defaults::tempo),
    family("KNIGHT_MOBILITY", 9, KNIGHT_MOBILITY, defaults::knightMobility),
    family("BISHOP_MOBILITY", 9, BISHOP_MOBILITY, defaults::bishopMobility),
    family("ROOK_MOBILITY", 9, ROOK_MOBILITY, defaults::rookMobility),
    family("KNIGHT_TROPISM", 8, KNIGHT_TROPISM, defaults::knightTropism),
    family("BISHOP_TROPISM", 8, BISHOP_TROPISM, defaults::bishopTropism),
    family("ROOK_TROPISM", 8, ROOK_TROPISM, defaults::rookTropism),
    family("QUEEN_TROPISM", 8, QUEEN_TROPISM, defaults::queenTropism),
    family("PAWN_ATTACK_WEIGHT", 10, ATTACK_WEIGHT[Pawn], defaults::attackWeight[Pawn]),
    family("KNIGHT_ATTACK_WEIGHT", 10, ATTACK_WEIGHT[Knight], defaults::attackWeight[Knight]),
    family("BISHOP_ATTACK_WEIGHT", 10, ATTACK_WEIGHT[Bishop], defaults::attackWeight[Bishop]),
    family("ROOK_ATTACK_WEIGHT", 10, ATTACK_WEIGHT[Rook], defaults::attackWeight[Rook]),
    family("QUEEN_ATTACK_WEIGHT", 10, ATTACK_WEIGHT[Queen], defaults::attackWeight[Queen]),
    mirroredFamily("PASSED_PAWN_BONUS", PASSED_PAWN_BONUS, defaults::passedPawn),
    mirroredFamily("CONNECTED_PASSER_BONUS", CONNECTED_PASSER_BONUS, defaults::connectedPasser),
    mirroredFamily("FREE_PASSER_BONUS", FREE_PASSER_BONUS, defaults::freePasser),
    mirroredFamily("CANDIDATE_PASSER_BONUS", CANDIDATE_PASSER_BONUS, defaults::candidatePasser),
    mirroredFamily("PAWN_WEIGHT", PAWN_WEIGHT, defaults::pawnWeight),
    family("SPACE_BONUS", 18, SPACE_BONUS, defaults::space),
    family("PAWN_THREAT_BONUS", 7, THREAT_BONUS[Pawn], defaults::threat[Pawn]),
    family("KNIGHT_THREAT_BONUS", 7, THREAT_BONUS[Knight], defaults::threat[Knight]),
    family("BISHOP_THREAT_BONUS", 7, THREAT_BONUS[Bishop], defaults::threat[Bishop]),
    family("ROOK_THREAT_BONUS", 7, THREAT_BONUS[Rook], defaults::threat[Rook]),
    family("QUEEN_THREAT_BONUS", 7, THREAT_BONUS[Queen], defaults::threat[Queen]),
    mirroredFamily("KNIGHT_OUTPOST_BONUS", KNIGHT_OUTPOST_BONUS, defaults::knightOutpost),
    {"PAWN_PST", false, 64, pieceSquareSource[Pawn], nullptr, defaults::pieceSquare[Pawn].data()},
    {"KNIGHT_PST", false, 64, pieceSquareSource[Knight], nullptr, defaults::pieceSquare[Knight].data()},
    {"BISHOP_PST", false, 64, pieceSquareSource[Bishop], nullptr, defaults::pieceSquare[Bishop].data()},
    {"ROOK_PST", false, 64, pieceSquareSource[Rook], nullptr, defaults::pieceSquare[Rook].data()},
    {"QUEEN_PST", false, 64, pieceSquareSource[Queen], nullptr, defaults::pieceSquare[Queen].data()},
    {"KING_PST", false, 64, pieceSquareSource[King], nullptr, defaults::pieceSquare[King].data()},
};

// Thirty scalars give one name each and thirty families two, 90 in all. The match with the slot
// names is exact, so both lists have to be changed together.
const std::array<std::string_view, ParameterNameCount> parameterNames = {
    "DOUBLED_PAWN_PENALTY", "PAWN_MOBILITY_PENALTY", "ISOLATED_PAWN_PENALTY", "ISOLATED_OPEN_PAWN_PENALTY",
    "BACKWARD_PAWN_PENALTY", "BACKWARD_OPEN_PAWN_PENALTY", "DONE_CASTLE_BONUS", "CONNECTED_PAWN_BONUS",
    "BISHOP_PAIR_BONUS", "UNSTOPPABLE_PAWN_BONUS", "UNSTOPPABLE_CANDIDATE_BONUS", "ROOK_ON_7TH_RANK_BONUS",
    "ROOK_ON_OPEN_FILE_BONUS", "ROOK_ON_HALF_OPEN_FILE_BONUS", "QUEEN_ON_7TH_RANK_BONUS", "PASSER_AND_KING_BONUS",
    "PAWN_END_GAME_BONUS", "TRADE_PAWN_PENALTY", "TRADE_PIECE_PENALTY", "TRADE_PAWN_BONUS", "TRADE_PIECE_BONUS",
    "QUEEN_CHECK_BONUS", "ROOK_CHECK_BONUS", "INDIRECT_QUEEN_CHECK_BONUS", "INDIRECT_ROOK_CHECK_BONUS",
    "INDIRECT_KNIGHT_CHECK_BONUS", "INDIRECT_BISHOP_CHECK_BONUS", "SHELTER_BONUS", "SHELTER_OPEN_FILE_PENALTY",
    "TEMPO_BONUS",
    "KNIGHT_MOBILITY_MIDDLEGAME", "KNIGHT_MOBILITY_ENDGAME",
    "BISHOP_MOBILITY_MIDDLEGAME", "BISHOP_MOBILITY_ENDGAME",
    "ROOK_MOBILITY_MIDDLEGAME", "ROOK_MOBILITY_ENDGAME",
    "KNIGHT_TROPISM_MIDDLEGAME", "KNIGHT_TROPISM_ENDGAME",
    "BISHOP_TROPISM_MIDDLEGAME", "BISHOP_TROPISM_ENDGAME",
    "ROOK_TROPISM_MIDDLEGAME", "ROOK_TROPISM_ENDGAME",
    "QUEEN_TROPISM_MIDDLEGAME", "QUEEN_TROPISM_ENDGAME",
    "PAWN_ATTACK_WEIGHT_MIDDLEGAME", "PAWN_ATTACK_WEIGHT_ENDGAME",
    "KNIGHT_ATTACK_WEIGHT_MIDDLEGAME", "KNIGHT_ATTACK_WEIGHT_ENDGAME",
    "BISHOP_ATTACK_WEIGHT_MIDDLEGAME", "BISHOP_ATTACK_WEIGHT_ENDGAME",
    "ROOK_ATTACK_WEIGHT_MIDDLEGAME", "ROOK_ATTACK_WEIGHT_ENDGAME",
    "QUEEN_ATTACK_WEIGHT_MIDDLEGAME", "QUEEN_ATTACK_WEIGHT_ENDGAME",
    "PASSED_PAWN_BONUS_MIDDLEGAME", "PASSED_PAWN_BONUS_ENDGAME",
    "CONNECTED_PASSER_BONUS_MIDDLEGAME", "CONNECTED_PASSER_BONUS_ENDGAME",
    "FREE_PASSER_BONUS_MIDDLEGAME", "FREE_PASSER_BONUS_ENDGAME",
    "CANDIDATE_PASSER_BONUS_MIDDLEGAME", "CANDIDATE_PASSER_BONUS_ENDGAME",
    "PAWN_WEIGHT_MIDDLEGAME", "PAWN_WEIGHT_ENDGAME",
    "SPACE_BONUS_MIDDLEGAME", "SPACE_BONUS_ENDGAME",
    "PAWN_THREAT_BONUS_MIDDLEGAME", "PAWN_THREAT_BONUS_ENDGAME",
    "KNIGHT_THREAT_BONUS_MIDDLEGAME", "KNIGHT_THREAT_BONUS_ENDGAME",
    "BISHOP_THREAT_BONUS_MIDDLEGAME", "BISHOP_THREAT_BONUS_ENDGAME",
    "ROOK_THREAT_BONUS_MIDDLEGAME", "ROOK_THREAT_BONUS_ENDGAME",
    "QUEEN_THREAT_BONUS_MIDDLEGAME", "QUEEN_THREAT_BONUS_ENDGAME",
    "KNIGHT_OUTPOST_BONUS_MIDDLEGAME", "KNIGHT_OUTPOST_BONUS_ENDGAME",
    "PAWN_PST_MIDDLEGAME", "PAWN_PST_ENDGAME",
    "KNIGHT_PST_MIDDLEGAME", "KNIGHT_PST_ENDGAME",
    "BISHOP_PST_MIDDLEGAME", "BISHOP_PST_ENDGAME",
    "ROOK_PST_MIDDLEGAME", "ROOK_PST_ENDGAME",
    "QUEEN_PST_MIDDLEGAME", "QUEEN_PST_ENDGAME",
    "KING_PST_MIDDLEGAME", "KING_PST_ENDGAME",
};

// A black piece looks up the mirrored square in the same table as a white one. The result is a
// reference into pieceSquareSource, so it shows later changes, while the built tables hold copies.
const Score& pieceSquareSourceEntry(Piece p, Square s) {
    const Square seenFromWhite = pieceColourOf[p] == Black ? mirrorSquare(s) : s;
    return pieceSquareSource[pieceTypeOf[p]][seenFromWhite];
}

// pieceSquareTable gets the packed pair and phasedPieceSquareTable its blend for each phase. The
// work covers every piece, square and phase, so it belongs to start-up and parameter changes, not
// to the search.
void buildPieceSquareTables() {
    for (Piece p = 0; p < PieceSlots; ++p) {
        for (Square s = 0; s < SquareSlots; ++s) {
            const Score v = pieceSquareSourceEntry(p, s);
            pieceSquareTable[p][s] = v;
            for (int phase = 0; phase <= 32; ++phase) phasedPieceSquareTable[phase][p][s] = interpolate(v, phase);
        }
    }
}

// Undoes any loaded file and brings back the values the program started with. Entries beyond a
// slot's count are not touched, but as no slot covers them they still hold their defaults.
void resetParametersToDefaults() {
    for (const ParameterSlot& slot : parameterSlots) {
        // The length is entryCount and not count, because a scalar has a count of 2 but only one
        // Score to copy.
        std::copy(slot.defaults, slot.defaults + slot.entryCount(), slot.entries);
        // The same reversal as in withMirroredRow, so Black's row ends up as it was at start-up:
        // for PASSED_PAWN_BONUS, White's (90, 120) at index 6 goes to index 1.
        if (slot.mirroredRow) std::reverse_copy(slot.defaults, slot.defaults + slot.entryCount(), slot.mirroredRow);
    }
    // Has to come after the loop, when every piece-square row holds its default again.
    buildPieceSquareTables();
}

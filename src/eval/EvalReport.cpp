/*
 * Turns the accumulators of one evaluation, with the Board's own piece-square and material sums,
 * into text. It reads the record as it stands: after an early exit, the groups of stages not
 * reached still print as zero. The evaluation weights affect only the passed-in score, so the
 * lines above it need not add up to it.
 */
#include "eval/EvalReport.h"

#include <cstdlib>

#include "eval/EvalInfo.h"

namespace {

void addLine(std::string& text, const char* label, long long value) {
    text += label;
    text += std::to_string(value);
    text += '\n';
}

}  // namespace

std::string formatReport(const EvalInfo& info, int score) {
    const Board& b = info.board;
    const int phase = b.phase;
    auto blended = [phase](ScoreSum s) { return interpolate(Score(s), phase); };
    // The material terms stay out of this sum. It remains packed, so both halves can be read from
    // it without blending.
    auto positional = [&](Colour c) {
        return Score(info.pieceScore[c] + ScoreSum(b.pstScore[c]) + info.pawnScore[c] + info.mobilitySpace[c] +
                     info.pieceThreats[c] + info.kingThreats[c]);
    };
    constexpr int KingValue = 15000;

    std::string text;
    text.reserve(600);
    // The material sum counts the king at 15000, so a king and rook give 15640 - 15000 = 640 plus
    // the blended terms.
    addLine(text, "Material[WHITE]:          ", blended(info.materialScore[White]) + b.material[White] - KingValue);
    addLine(text, "Material[BLACK]:          ", blended(info.materialScore[Black]) + b.material[Black] - KingValue);
    addLine(text, "Pieces(PST&Other)[WHITE]: ", blended(info.pieceScore[White] + ScoreSum(b.pstScore[White])));
    addLine(text, "Pieces(PST&Other)[BLACK]: ", blended(info.pieceScore[Black] + ScoreSum(b.pstScore[Black])));
    addLine(text, "Pawns[WHITE]:             ", blended(info.pawnScore[White]));
    addLine(text, "Pawns[BLACK]:             ", blended(info.pawnScore[Black]));
    addLine(text, "Mobility&Space[WHITE]:    ", blended(info.mobilitySpace[White]));
    addLine(text, "Mobility&Space[BLACK]:    ", blended(info.mobilitySpace[Black]));
    addLine(text, "Pieces threats[WHITE]:    ", blended(info.pieceThreats[White]));
    addLine(text, "Pieces threats[BLACK]:    ", blended(info.pieceThreats[Black]));
    addLine(text, "King threats[WHITE]:      ", blended(info.kingThreats[White]));
    addLine(text, "King threats[BLACK]:      ", blended(info.kingThreats[Black]));
    addLine(text, "Endgame score(WHITE):    ", endgameOf(positional(White)));
    addLine(text, "Endgame score(BLACK):    ", endgameOf(positional(Black)));
    addLine(text, "Middlegame score(WHITE): ", middlegameOf(positional(White)));
    addLine(text, "Middlegame score(BLACK): ", middlegameOf(positional(Black)));

    // Black to move with score -35 compares false with false, so White is better and +35 is
    // printed. Zero gets no sign.
    const bool whiteBetter = (score > 0) == (b.sideToMove == White);
    text += "Main eval:                ";
    if (score != 0) text += whiteBetter ? '+' : '-';
    text += std::to_string(std::abs(score));
    // The evaluator cuts off this last line feed before writing the report.
    text += '\n';
    return text;
}

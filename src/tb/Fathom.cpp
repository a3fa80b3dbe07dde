#include "tb/Fathom.h"

#include "board/Board.h"

#ifdef VARLENTO_FATHOM

#include <fcntl.h>
#include <tbprobe.h>
#include <unistd.h>

#include <cstdio>

namespace fathom {
namespace {

struct Men {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep;  // the square behind the pawn that has just advanced two squares, 0 for none
    bool whiteToMove;
};

Men menOf(const Board& b) {
    auto both = [&](int type) { return b.pieces(White, type) | b.pieces(Black, type); };
    const Square target = b.epTargetSquare();
    return {b.colourBitboards[White], b.colourBitboards[Black], both(King), both(Queen), both(Rook), both(Bishop),
            both(Knight),            both(Pawn),                target == NoSquare ? 0u : unsigned(target),
            b.sideToMove == White};
}

bool hasCastlingRights(const Board& b) { return b.castleRights[White] | b.castleRights[Black]; }

// The men of the library's largest table, read right after each init: it
// answers a position of more men with whatever it finds, not with a failure.
unsigned libraryLargest = 0;

bool outOfReach(const Board& b) { return hasCastlingRights(b) || unsigned(popCount(b.occupied())) > libraryLargest; }

int promotionTypeOf(unsigned code) {
    switch (code) {
        case TB_PROMOTES_QUEEN: return Queen;
        case TB_PROMOTES_ROOK: return Rook;
        case TB_PROMOTES_BISHOP: return Bishop;
        case TB_PROMOTES_KNIGHT: return Knight;
        default: return NoPieceType;
    }
}

// Standard error pointed at /dev/null for the scope; nothing else of ours
// writes there between searches, the only time tables are read.
class SilencedStandardError {
public:
    SilencedStandardError() {
        std::fflush(stderr);
        const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink < 0) return;
        saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0 && dup2(sink, 2) < 0) {
            close(saved);
            saved = -1;
        }
        close(sink);
    }
    ~SilencedStandardError() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
    }
    SilencedStandardError(const SilencedStandardError&) = delete;
    SilencedStandardError& operator=(const SilencedStandardError&) = delete;

private:
    int saved = -1;
};

}  // namespace

bool available() { return true; }

void init(const std::string& dirs) {
    if (dirs.empty()) return;
    SilencedStandardError silenced;
    tb_init(dirs.c_str());
    libraryLargest = TB_LARGEST;
}

int probeWdl(const Board& board) {
    if (outOfReach(board)) return Failed;
    const Men m = menOf(board);
    const unsigned result = tb_probe_wdl_impl(m.white, m.black, m.kings, m.queens, m.rooks, m.bishops, m.knights,
                                              m.pawns, m.ep, m.whiteToMove);
    return result == TB_RESULT_FAILED ? Failed : int(result);
}

int probeRootMoves(const Board& board, RootMoveResult* out) {
    if (outOfReach(board)) return -1;
    const Men m = menOf(board);
    unsigned results[TB_MAX_MOVES];
    const unsigned root = tb_probe_root_impl(m.white, m.black, m.kings, m.queens, m.rooks, m.bishops, m.knights,
                                             m.pawns, 0, m.ep, m.whiteToMove, results);
    if (root == TB_RESULT_FAILED || root == TB_RESULT_CHECKMATE || root == TB_RESULT_STALEMATE) return -1;
    int n = 0;
    for (int i = 0; i < TB_MAX_MOVES && n < MaxRootResults && results[i] != TB_RESULT_FAILED; ++i) {
        const unsigned r = results[i];
        out[n++] = {Square(TB_GET_FROM(r)), Square(TB_GET_TO(r)), promotionTypeOf(TB_GET_PROMOTES(r)),
                    int(TB_GET_WDL(r)), int(TB_GET_DTZ(r))};
    }
    return n;
}

}  // namespace fathom

#else  // built without the library

namespace fathom {

bool available() { return false; }
void init(const std::string&) {}
int probeWdl(const Board&) { return Failed; }
int probeRootMoves(const Board&, RootMoveResult*) { return -1; }

}  // namespace fathom

#endif

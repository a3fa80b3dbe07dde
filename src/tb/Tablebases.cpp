/*
 * Keeps the process-wide tablebase settings and decides which tables can be relied on.
 * setTablebasePath splits the path, hands the existing directories to the library and then probes
 * sample positions of each material it finds by file name, which both maps the tables and shows
 * whether they answer. What it learns goes into the settings, where usableMen combines the largest
 * answering table with the user's limit. probeWdl translates the library's codes into the engine's
 * results under the current fifty-move setting.
 */
#include "tb/Tablebases.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tb/Fathom.h"

TablebaseSettings tablebaseSettings;

namespace {

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Has to run after each change of probeLimit or largest: with a limit of 7 and tables of up to 5
// men it gives 5, and with nothing loaded 0, which turns root ranking off.
void updateUsableMen() {
    TablebaseSettings& s = tablebaseSettings;
    s.usableMen = std::min(s.probeLimit, s.largest);
}

// "KQvKR": the men of each side, the king first. Anything else is no table name.
bool readMaterial(const std::string& name, std::string sides[2]) {
    const size_t v = name.find('v');
    // Both sides must be non-empty, since side[0] is read below. A second 'v' ends up in Black's
    // part and fails the letter check there.
    if (v == std::string::npos || v == 0 || v + 1 >= name.size()) return false;
    sides[White] = name.substr(0, v);
    sides[Black] = name.substr(v + 1);
    for (Colour c : {White, Black}) {
        const std::string& side = sides[c];
        if (side[0] != 'K' || side.find_first_not_of("KQRBNP") != std::string::npos ||
            std::count(side.begin(), side.end(), 'K') != 1)
            return false;
    }
    return sides[White].size() + sides[Black].size() <= 7;
}

// A few positions of the material, legal and not in check, for the probes
// that map its tables: the men are put on squares drawn from a fixed
// sequence, pawns kept off the first and last ranks.
std::vector<Board> samplePositions(const std::string sides[2], int wanted) {
    std::vector<Board> found;
    // The seed is fixed but runs on from one attempt to the next, so attempts differ within a call
    // while every call for the same material yields the same positions.
    uint64_t seed = 0x9E3779B97F4A7C15ULL;
    for (int attempt = 0; attempt < 200 && int(found.size()) < wanted; ++attempt) {
        char squares[64];
        std::fill(std::begin(squares), std::end(squares), '.');
        bool placed = true;
        for (Colour c : {White, Black}) {
            for (char man : sides[c]) {
                int s = 0;
                for (int tries = 0; tries < 64; ++tries) {
                    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
                    s = int(seed & 63);
                    const bool pawnRank = rankOf(s) != 0 && rankOf(s) != 7;
                    if (squares[s] == '.' && (man != 'P' || pawnRank)) break;
                    // The mark survives only when the last of the 64 tries fails too; the man then
                    // has no square and the whole attempt is dropped.
                    s = -1;
                }
                if (s < 0) placed = false;
                if (s >= 0) squares[s] = char(c == White ? man : man + ('a' - 'A'));
            }
        }
        if (!placed) continue;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                const char x = squares[makeSquare(file, rank)];
                if (x == '.') {
                    ++empty;
                    continue;
                }
                if (empty) fen += char('0' + empty);
                empty = 0;
                fen += x;
            }
            // Writes the empty squares left at the end of a rank: a king alone on the e-file gives
            // "4K3", the 3 coming from here.
            if (empty) fen += char('0' + empty);
            if (rank) fen += '/';
        }
        const Colour toMove = attempt % 2 ? Black : White;
        // No castling rights are given, because the probes refuse any position that has them.
        fen += toMove == White ? " w - - 0 1" : " b - - 0 1";
        Board board;
        std::string why;
        if (!board.setFromFen(fen, why)) continue;
        const Colour other = toMove ^ 1;
        // The side that has just moved cannot have left its king attacked, so such a placement is
        // thrown away.
        if (board.isSquareAttacked(other, board.kingSquare[other])) continue;
        board.updateInCheck(toMove);
        found.push_back(board);
    }
    return found;
}

}  // namespace

std::vector<std::string> pathEntries(const std::string& path) {
    std::vector<std::string> entries;
    // UCI interfaces send this word for an empty string option.
    if (path == "<empty>") return entries;
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further colon the entry runs to the end of the path, and the next start lies
        // past it, which ends the loop. "a::b" gives "a" and "b": the empty piece between the
        // colons has end equal to start and is skipped.
        const size_t end = std::min(path.find(':', start), path.size());
        if (end > start) entries.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

TablebaseLoad setTablebasePath(const std::string& path) {
    TablebaseLoad load;
    load.supported = fathom::available();
    TablebaseSettings& s = tablebaseSettings;
    // The old tables are switched off first, so an early return below leaves nothing usable, and
    // the new values are set only once every table has been tried.
    s.largest = 0;
    s.dtzForAll = false;
    updateUsableMen();

    std::vector<std::string> dirs;
    const std::vector<std::string> entries = pathEntries(path);
    load.entries = int(entries.size());
    for (const std::string& entry : entries) {
        if (isDirectory(entry))
            dirs.push_back(entry);
        else
            load.missing.push_back(entry);
    }
    if (dirs.empty() || !load.supported) return load;
    std::string joined;
    for (const std::string& dir : dirs) joined += (joined.empty() ? "" : ":") + dir;
    fathom::init(joined);

    // Every table named in the directories, the first directory's first.
    std::set<std::string> names;
    for (const std::string& dir : dirs) {
        std::error_code failed;
        // With the error code passed, a directory that cannot be opened gives an empty iteration
        // instead of an exception.
        for (const auto& file : std::filesystem::directory_iterator(dir, failed)) {
            // The set keeps a table present in two directories from being probed and counted
            // twice.
            if (file.path().extension() == ".rtbw") names.insert(file.path().stem().string());
        }
    }

    // Probing a table maps it: each one from here, two sides to move each,
    // and its DTZ file through a root probe.
    bool dtzForAll = true;
    for (const std::string& name : names) {
        std::string sides[2];
        if (!readMaterial(name, sides)) continue;
        bool wdl = false, dtz = false;
        fathom::RootMoveResult results[fathom::MaxRootResults];
        for (const Board& board : samplePositions(sides, 4)) {
            if (fathom::probeWdl(board) == fathom::Failed) continue;
            wdl = true;
            // The probe stands before the "||" so that it runs for each sample; the other way
            // round, one success would skip the later ones and leave their tables unmapped.
            dtz = fathom::probeRootMoves(board, results) >= 0 || dtz;
        }
        // A file whose samples all failed is not counted and has no say in dtzForAll.
        if (!wdl) continue;
        load.found += 1;
        load.largest = std::max(load.largest, int(sides[White].size() + sides[Black].size()));
        // One table without DTZ is enough to clear this, and rankRootMoves then goes by WDL for
        // every root.
        dtzForAll = dtzForAll && dtz;
    }
    // dtzForAll starts out true, so the count is needed to keep it from holding when no table
    // answered.
    load.dtzForAll = load.found > 0 && dtzForAll;
    s.largest = load.largest;
    s.dtzForAll = load.dtzForAll;
    updateUsableMen();
    return load;
}

void setProbeLimit(int men) {
    tablebaseSettings.probeLimit = men;
    updateUsableMen();
}

void setProbeDepth(int depth) { tablebaseSettings.probeDepth = depth; }

void setFiftyMoveRule(bool on) { tablebaseSettings.fiftyMoveRule = on; }

TbResult probeWdl(const Board& board) {
    switch (fathom::probeWdl(board)) {
        case fathom::Loss: return TbLoss;
        // With the rule off, a loss that only the fifty-move count would save is a plain loss;
        // cursed wins likewise become wins.
        case fathom::BlessedLoss: return tablebaseSettings.fiftyMoveRule ? TbBlessedLoss : TbLoss;
        case fathom::Draw: return TbDraw;
        case fathom::CursedWin: return tablebaseSettings.fiftyMoveRule ? TbCursedWin : TbWin;
        case fathom::Win: return TbWin;
        default: return TbUnknown;
    }
}

// Split points: when a split is refused, how many a thread may own, which
// threads are recruited, cut-offs at split points, and the merged node count.
//
// Most cases offer a split straight from the test on behalf of thread 0
// while the workers spin as during a search (SimulatedSearch); the others run
// real searches on the engine's threads and watch the thread slots while the
// search runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SmpTestSupport.h"
#include "search/MoveLoop.h"
#include "search/MovePicker.h"
#include "search/Search.h"

namespace {

using namespace smp_test;

class SmpSearch : public EngineThreadsTest {};
class SmpSplitAgreement : public EngineThreadsTest {};
class SmpSplitCutoff : public EngineThreadsTest {};
class SmpSplitNodes : public EngineThreadsTest {};
class SmpSplitOwnership : public EngineThreadsTest {};
class SmpSplitRefusal : public EngineThreadsTest {};

// Threads from this index on are never recruited as helpers.
constexpr int FirstNeverRecruited = 9;
// A thread owns at most this many active split points.
constexpr int MostSplitPointsOwned = 3;

// White to move; neither side can capture or give check after any white
// move, so each move searched to depth 0 counts exactly one node.
const std::string QuietPawns = "7k/ppp5/8/8/8/8/PPP5/1N5K w - - 0 1";
// Ra8 mates; no other move does.
const std::string BackRankMate = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
// Qd8+ Bxd8 Re8 mates; nothing else mates in two.
const std::string MateInTwo = "r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 0";
// Qxf7 mates; Bxf7+ does not.
const std::string ScholarsMate = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";
// A beta that only a mate near the node reaches. It lies inside the mate
// range, so that no pruning rule takes the window for an ordinary one.
constexpr int MateCutoff = MATE - 10;

const std::string Middlegame = "r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1";

Move moveIn(const std::string& fen, const std::string& text) {
    const Board board = boardFrom(fen);
    return board.textToMove(text);
}

// A node of thread `threadIndex` about to offer its remaining moves, with
// the move loop record that split reads and writes.
struct OfferedNode : MoveLoop {
    Board board;
    SearchNode node{};

    OfferedNode(const std::string& fen, NodeType type, int nodeAlpha, int beta, int depth, int ply)
        : board(boardFrom(fen)) {
        node = SearchNode{1, noneMove, 0, nodeAlpha, beta, depth, ply, type, nullptr};
        alpha = nodeAlpha;
        staticEval = 0;
    }
    bool offer(int threadIndex = 0) { return split(*engine().threads[threadIndex], board, node, *this); }
};

bool workersUntouched(Engine& e) {
    for (int i = 1; i < e.threadCount; ++i)
        if (e.threadSlots[i].splitPoint.load() != nullptr || e.threadSlots[i].state.load() != Available) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Offers that are refused leave the node to its own move loop.

TEST_F(SmpSplitRefusal, RefusedOffersLeaveTheNodeUntouched) {
    struct Case {
        const char* why;
        int threads;
        int owned;           // split points thread 0 owns already
        bool stopRequested;  // a stop is pending
        int available;       // availableThreads, -1 to keep the search's value
    };
    const Case cases[] = {
        {"one thread", 1, 0, false, -1},
        {"three split points owned", 4, 3, false, -1},
        {"stop requested", 4, 0, true, -1},
        {"no thread available", 4, 0, false, 0},
    };
    struct NodeKind {
        NodeType type;
        int depth;
    };
    // Shallow enough that a split made by mistake still ends soon.
    const NodeKind kinds[] = {{Pv, 1}, {NonPv, 1}, {Pv, 4}, {NonPv, 7}};

    for (const Case& c : cases) {
        useThreads(c.threads);
        SimulatedSearch search;
        ASSERT_TRUE(search.awake) << c.why;
        Engine& e = search.e;
        for (const NodeKind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << c.why << ", node type " << kind.type << ", depth " << kind.depth);
            e.threadSlots[0].splitPointsOwned.store(c.owned);
            e.stopRequested.store(c.stopRequested);
            if (c.available >= 0) e.availableThreads.store(c.available);
            const int availableBefore = e.availableThreads.load();

            auto n = std::make_unique<OfferedNode>(Middlegame, kind.type, -30, 30, kind.depth, 3);
            EXPECT_FALSE(n->offer());
            EXPECT_EQ(n->moveCount, 0);
            EXPECT_EQ(n->picker.stage, uint32_t(StageTableMove));
            EXPECT_EQ(n->bestValue, -MATE);
            EXPECT_TRUE(n->bestMove.isNone());
            EXPECT_EQ(e.threadSlots[0].splitPointsOwned.load(), c.owned);
            EXPECT_EQ(e.availableThreads.load(), availableBefore);
            EXPECT_TRUE(workersUntouched(e)) << "a helper was recruited";
        }
        e.threadSlots[0].splitPointsOwned.store(0);
        e.stopRequested.store(false);
        e.availableThreads.store(searchThreadsAtWork(e) - 1);
    }
}

// Who may join a split point that thread 1 makes below split point `above`
// (owned by thread 2, which waits there for its helpers): idle workers, and
// owners waiting at a split point above the new one, since theirs cannot
// finish first. Never the owner itself, thread 0 while idle, a worker that
// owns split points, or an owner waiting elsewhere.
TEST_F(SmpSplitOwnership, IdleWorkersAndOwnersWaitingAboveMayJoin) {
    useThreads(4);
    Engine& e = engine();
    SplitPoint above, elsewhere, fresh;
    fresh.masterIndex = 1;
    fresh.parent = &above;
    struct Case {
        const char* what;
        int j;
        ThreadState state;
        int owned;
        SplitPoint* waitingAt;
        bool joins;
    };
    const Case cases[] = {
        {"idle worker", 3, Available, 0, nullptr, true},
        {"idle worker owning split points", 3, Available, 1, nullptr, false},
        {"working worker", 3, Working, 0, nullptr, false},
        {"sleeping worker", 3, Sleeping, 0, nullptr, false},
        {"the owner itself", 1, Available, 0, nullptr, false},
        {"thread 0, idle", 0, Available, 0, nullptr, false},
        {"owner waiting above", 2, Waiting, 1, &above, true},
        {"thread 0 waiting above", 0, Waiting, 2, &above, true},
        {"owner waiting elsewhere", 2, Waiting, 1, &elsewhere, false},
    };
    // The slots are set by hand while the workers sleep, and put back.
    auto withSlot = [&](int j, ThreadState state, int owned, SplitPoint* waitingAt) {
        ThreadSlot& slot = e.threadSlots[j];
        const int32_t before = slot.state.load();
        slot.state.store(state);
        slot.splitPointsOwned.store(owned);
        slot.waitingAt.store(waitingAt);
        const bool joins = mayRecruit(e, fresh, j);
        slot.state.store(before);
        slot.splitPointsOwned.store(0);
        slot.waitingAt.store(nullptr);
        return joins;
    };
    for (const Case& c : cases) EXPECT_EQ(withSlot(c.j, c.state, c.owned, c.waitingAt), c.joins) << c.what;
    // Two levels up counts as above too.
    SplitPoint top;
    above.parent = &top;
    EXPECT_TRUE(withSlot(2, Waiting, 1, &top));
}

// A free thread that nobody recruits joins, of its own accord, the deepest
// split point still at work with moves left; never one that every move has
// left, that a cut-off above has ended, that its last helper has left, nor
// any once the search is stopped.
TEST_F(SmpSplitOwnership, FreeThreadsJoinTheDeepestSplitPointWithMovesLeft) {
    useThreads(4);
    Engine& e = engine();
    SplitPoint& shallow = e.splitPoints[1][0];
    SplitPoint& deep = e.splitPoints[1][1];
    SplitPoint above;
    struct Case {
        const char* what;
        bool deepMovesTaken;
        bool cutoffAbove;
        int deepHelpers;
        bool stopped;
        SplitPoint* joined;
    };
    const Case cases[] = {
        {"both at work", false, false, 1, false, &deep},
        {"the deep one has handed out every move", true, false, 1, false, &shallow},
        {"a cut-off above the deep one", false, true, 1, false, &shallow},
        {"the deep one's helpers have gone", false, false, 0, false, &shallow},
        {"the search is stopped", false, false, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (SplitPoint* sp : {&shallow, &deep}) {
            sp->masterIndex = 1;
            sp->helperCount.store(1);
            sp->allMovesTaken.store(false);
            sp->cutoff.store(false);
            sp->parent = nullptr;
        }
        shallow.depth.store(8);
        deep.depth.store(12);
        deep.allMovesTaken.store(c.deepMovesTaken);
        deep.helperCount.store(c.deepHelpers);
        deep.parent = &above;
        above.cutoff.store(c.cutoffAbove);
        e.searchStopped.store(c.stopped);
        e.threadSlots[1].splitPointsOwned.store(2);
        ThreadSlot& slot = e.threadSlots[3];
        const int32_t before = slot.state.load();
        slot.state.store(Available);
        const int available = e.availableThreads.load();

        EXPECT_EQ(joinSplitPoint(e, 3), c.joined != nullptr);
        EXPECT_EQ(slot.splitPoint.load(), c.joined);
        if (c.joined) {
            EXPECT_EQ(slot.state.load(), Assigned);
            EXPECT_EQ(c.joined->helperCount.load(), 2);
            EXPECT_EQ(e.availableThreads.load(), available - 1);
        }
        slot.state.store(before);
        slot.splitPoint.store(nullptr);
        e.availableThreads.store(available);
        e.threadSlots[1].splitPointsOwned.store(0);
        e.searchStopped.store(false);
    }
    for (SplitPoint* sp : {&shallow, &deep}) {
        sp->helperCount.store(0);
        sp->parent = nullptr;
    }
}

TEST_F(SmpSplitOwnership, AThreadSplitsWhileItOwnsFewerThanThree) {
    useThreads(3);
    SimulatedSearch search;
    ASSERT_TRUE(search.awake);
    Engine& e = search.e;
    const size_t legal = legalMoves(boardFrom(QuietPawns)).size();
    for (int owned = 0; owned <= 3; ++owned) {
        SCOPED_TRACE(testing::Message() << owned << " split points owned");
        e.threadSlots[0].splitPointsOwned.store(owned);
        // A window that nothing fails high against: every move is searched.
        auto n = std::make_unique<OfferedNode>(QuietPawns, Pv, -MateCutoff, MateCutoff, 1, 2);
        const bool split = n->offer();
        EXPECT_EQ(split, owned < MostSplitPointsOwned);
        EXPECT_EQ(e.threadSlots[0].splitPointsOwned.load(), owned) << "the owned count is not restored";
        if (split) {
            // Every move was handed out through the split point: the picker is spent.
            EXPECT_GE(n->moveCount, int(legal));
            EXPECT_FALSE(n->bestMove.isNone());
            EXPECT_GT(n->bestValue, -MATE);
            const OrderingContext ctx = e.threads[0]->ordering();
            EXPECT_TRUE(nextMove(ctx, n->board, n->picker, n->hashMove, n->node.ply).isNone());
        } else {
            EXPECT_EQ(n->moveCount, 0);
        }
        EXPECT_EQ(e.availableThreads.load(), searchThreadsAtWork(e) - 1) << "helpers not given back";
    }
    e.threadSlots[0].splitPointsOwned.store(0);
}

// ---------------------------------------------------------------------------
// The owner's node count after a split includes its helpers' nodes.

TEST_F(SmpSplitNodes, HelpersNodesAreAddedToTheOwner) {
    useThreads(9);
    SimulatedSearch search;
    ASSERT_TRUE(search.awake);
    Engine& e = search.e;
    SearchThread& owner = *e.threads[0];
    const int64_t legal = int64_t(legalMoves(boardFrom(QuietPawns)).size());

    // A depth-1 PV node prunes nothing and its children count no nodes of
    // their own, so the split counts exactly one node per move, whoever
    // searched it. Repeat until helpers have taken part often enough.
    int trials = 0, helped = 0;
    while ((trials < 200 || helped < 20) && trials < 20000) {
        ++trials;
        for (int i = 1; i < e.threadCount; ++i) e.threads[i]->selDepth = 0;
        const int64_t before = owner.nodes.load();
        auto n = std::make_unique<OfferedNode>(QuietPawns, Pv, -5000, 5000, 1, 2);
        ASSERT_TRUE(n->offer());
        ASSERT_EQ(owner.nodes.load() - before, legal) << "trial " << trials;
        bool anyHelper = false;
        for (int i = 1; i < e.threadCount; ++i) {
            ASSERT_EQ(e.threads[i]->nodes.load(), 0) << "helper " << i << " kept its count, trial " << trials;
            anyHelper = anyHelper || e.threads[i]->selDepth > 0;
        }
        helped += anyHelper;
        ASSERT_EQ(e.availableThreads.load(), searchThreadsAtWork(e) - 1);
    }
    RecordProperty("trials", trials);
    RecordProperty("trialsWithHelpers", helped);
    EXPECT_GT(helped, 0) << "no helper ever searched a move at the split point in " << trials << " trials";
}

// A split point searched by hand from the test, as thread `index` would
// search it under thread 0.
struct HandMadeSplit : MoveLoop {
    std::unique_ptr<SplitPoint> sp = std::make_unique<SplitPoint>();

    HandMadeSplit(const std::string& fen, const SearchNode& node) {
        alpha = node.alpha;
        staticEval = 0;
        mateThreat = 1;  // nothing is pruned
        sp->masterIndex = 0;
        sp->position = boardFrom(fen);
        sp->node = node;
        sp->node.splitPoint = sp.get();
        sp->loop = this;
    }
    void searchAs(Engine& e, int index) {
        Board position = sp->position;
        splitPointSearch(*e.threads[0], position, *e.threads[index], *sp);
    }
};

// ---------------------------------------------------------------------------
// Cut-offs.

// The node's value and move come out of the split whichever thread searched
// the decisive move: with a cut-off (the mate reaches beta) and without one
// (a PV node whose window holds the mate score).
TEST_F(SmpSplitCutoff, SplitNodesReturnTheMateWhoeverFindsIt) {
    struct Case {
        const char* fen;
        const char* mate;
        int matePlies;  // plies from the split node to the mate
        NodeType type;
        int alpha, beta, depth;
    };
    const Case cases[] = {
        {BackRankMate.c_str(), "a1a8", 1, NonPv, MateCutoff - 1, MateCutoff, 2},
        {MateInTwo.c_str(), "d5d8", 3, NonPv, MateCutoff - 1, MateCutoff, 4},
        {MateInTwo.c_str(), "d5d8", 3, Pv, 0, MATE - 1, 4},
    };
    useThreads(9);
    SimulatedSearch search;
    ASSERT_TRUE(search.awake);
    Engine& e = search.e;
    const int ply = 2;
    for (const Case& c : cases) {
        const Move mate = moveIn(c.fen, c.mate);
        for (int trial = 0; trial < 100; ++trial) {
            SCOPED_TRACE(testing::Message() << c.fen << ", node type " << c.type << ", trial " << trial);
            // The mate-threat flag keeps every move from being pruned, so that
            // all threads have moves to search.
            auto n = std::make_unique<OfferedNode>(c.fen, c.type, c.alpha, c.beta, c.depth, ply);
            n->mateThreat = c.type == NonPv;
            ASSERT_TRUE(n->offer());
            ASSERT_EQ(n->bestValue, MATE - (ply + c.matePlies));
            ASSERT_TRUE(n->bestMove.sameSquares(mate)) << moveToText(n->bestMove);
            ASSERT_EQ(e.availableThreads.load(), searchThreadsAtWork(e) - 1);
            for (int i = 1; i < e.threadCount; ++i) ASSERT_EQ(e.threadSlots[i].splitPoint.load(), nullptr);
        }
    }
}

// A thread deep below a split point leaves as soon as another thread at that
// split point publishes a cut-off. Thread A takes the table move, a check
// that does not mate, searched to a depth no search could finish; thread B
// then takes the next move, the mating capture. Without the cut-off reaching A, A would
// never come back.
TEST_F(SmpSplitCutoff, CutoffStopsAThreadDeepBelowTheSplitPoint) {
    useThreads(3);
    Engine& e = engine();
    // Keeps the searches below from offering split points of their own.
    e.availableThreads.store(0);
    e.limits.reset();
    e.stopRequested.store(false);
    for (int i = 0; i < 3; ++i) {
        e.threads[i]->fixedDepth.store(true);
        e.threads[i]->nodes.store(0);
    }

    const Board root = boardFrom(ScholarsMate);
    Move slow = moveIn(ScholarsMate, "c4f7");
    slow.kind = KindTableMove;
    const Move mate = moveIn(ScholarsMate, "h5f7");
    {
        // Precondition: the picker hands out the table move, then the mate.
        MoveIterator order;
        Board b = root;
        const OrderingContext ctx = e.threads[0]->ordering();
        ASSERT_TRUE(nextMove(ctx, b, order, slow, 3).sameSquares(slow));
        ASSERT_TRUE(nextMove(ctx, b, order, slow, 3).sameSquares(mate));
    }

    const int ply = 3;
    HandMadeSplit n(ScholarsMate, SearchNode{1, noneMove, 0, MateCutoff - 1, MateCutoff, 60, ply, NonPv, nullptr});
    n.hashMove = slow;
    n.mateThreat = 0;
    SearchThread& owner = *e.threads[0];
    auto participate = [&](int index) { return std::async(std::launch::async, [&, index] { n.searchAs(e, index); }); };
    auto a = participate(1);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(owner.pickLock);
        return n.moveCount >= 1;
    }));
    auto b = participate(2);

    const bool bDone = b.wait_for(HangLimit) == std::future_status::ready;
    const bool aDone = a.wait_for(bDone ? HangLimit : std::chrono::seconds(0)) == std::future_status::ready;
    if (!aDone || !bDone) {
        e.stopRequested.store(true);  // unwinds the searches so that the test can end
        a.wait();
        b.wait();
        e.stopRequested.store(false);
    }
    EXPECT_TRUE(bDone) << "the thread with the mate did not return";
    EXPECT_TRUE(aDone) << "the cut-off did not stop the thread below the split point";
    EXPECT_TRUE(n.sp->cutoff.load());
    EXPECT_EQ(n.bestValue, MATE - (ply + 1));
    EXPECT_TRUE(n.bestMove.sameSquares(mate)) << moveToText(n.bestMove);
    e.availableThreads.store(searchThreadsAtWork(e) - 1);
}

// A cut-off stops every node below it, through any number of nested split
// points, and nothing above it.
TEST_F(SmpSplitCutoff, CutoffFlagsAreSeenDownTheChainOfSplitPoints) {
    useThreads(1);
    Engine& e = engine();
    SearchThread& t = *e.threads[0];
    t.fixedDepth.store(true);
    e.limits.reset();
    e.stopRequested.store(false);

    // outer <- middle <- inner: inner was split below a node of middle, and so on.
    auto outer = std::make_unique<SplitPoint>();
    auto middle = std::make_unique<SplitPoint>();
    auto inner = std::make_unique<SplitPoint>();
    middle->parent = outer.get();
    inner->parent = middle.get();
    SplitPoint* chain[3] = {outer.get(), middle.get(), inner.get()};

    struct Case {
        int cutAt;  // index in chain, -1 for none
        int nodeUnder;
        bool stops;
    };
    const Case cases[] = {
        {-1, 2, false}, {2, 2, true}, {1, 2, true}, {0, 2, true},
        {2, 1, false},  {2, 0, false}, {1, 0, false}, {0, 0, true},
    };
    for (const Case& c : cases) {
        for (SplitPoint* sp : chain) sp->cutoff.store(false);
        if (c.cutAt >= 0) chain[c.cutAt]->cutoff.store(true);
        SearchNode node{1, noneMove, 0, -1, 0, 5, 9, NonPv, chain[c.nodeUnder]};
        EXPECT_EQ(shouldStop(t, node), c.stops) << "cut-off at " << c.cutAt << ", node under " << c.nodeUnder;
    }
    SearchNode unsplit{1, noneMove, 0, -1, 0, 5, 9, NonPv, nullptr};
    EXPECT_FALSE(shouldStop(t, unsplit));
}

// ---------------------------------------------------------------------------
// What a helper publishes at a split point.


// Once one thread finds the time spent, every thread sees the search as
// stopped, whatever its own node count says, and a helper whose searches were
// cut short publishes nothing: their values are not results.
TEST_F(SmpSplitCutoff, TimeSpentStopsEveryThreadAndNothingCutShortIsPublished) {
    useThreads(2);
    Engine& e = engine();
    e.limits.reset();
    e.searchStopped.store(false);
    for (int i = 0; i < 2; ++i) {
        SearchThread& t = *e.threads[i];
        t.fixedDepth.store(false);
        t.noTimeLimit.store(false);
        t.deadline.store(nowMs() - 1);
    }
    // The clock is read only when the node count is a multiple of the poll
    // interval: thread 0 stands between two such counts.
    e.threads[0]->nodes.store(1);
    e.threads[1]->nodes.store(0);
    const SearchNode unsplit{1, noneMove, 0, -1, 0, 5, 3, NonPv, nullptr};
    EXPECT_FALSE(shouldStop(*e.threads[0], unsplit)) << "precondition: thread 0 does not read the clock";

    HandMadeSplit n(BackRankMate, SearchNode{1, noneMove, 0, -100, 100, 3, 2, Pv, nullptr});
    n.searchAs(e, 1);
    EXPECT_EQ(n.bestValue, -MATE) << "a value cut short was published";
    EXPECT_TRUE(n.bestMove.isNone()) << moveToText(n.bestMove);
    EXPECT_FALSE(n.sp->cutoff.load());
    EXPECT_TRUE(shouldStop(*e.threads[0], unsplit)) << "thread 0 does not see the search stopped";
    e.searchStopped.store(false);
    for (int i = 0; i < 2; ++i) e.threads[i]->nodes.store(0);
}

// A split made during a singular-extension test leaves the tested move out
// as the node's own loop does: here the only mate.
TEST_F(SmpSplitCutoff, SplitPointsLeaveOutTheExcludedMove) {
    useThreads(2);
    Engine& e = engine();
    e.limits.reset();
    e.searchStopped.store(false);
    for (int i = 0; i < 2; ++i) e.threads[i]->fixedDepth.store(true);
    const Move mate = moveIn(BackRankMate, "a1a8");
    const size_t legal = legalMoves(boardFrom(BackRankMate)).size();
    for (bool excluded : {false, true}) {
        SCOPED_TRACE(excluded ? "a1a8 left out" : "every move");
        HandMadeSplit n(BackRankMate, SearchNode{1, mate, uint8_t(excluded), -MATE + 1, MATE - 1, 2, 2, Pv, nullptr});
        n.searchAs(e, 1);
        EXPECT_EQ(size_t(n.moveCount), excluded ? legal - 1 : legal);
        EXPECT_EQ(n.bestMove.sameSquares(mate), !excluded) << moveToText(n.bestMove);
        EXPECT_EQ(n.bestValue >= MateBound, !excluded) << n.bestValue;
    }
    for (int i = 0; i < 2; ++i) e.threads[i]->nodes.store(0);
}

// ---------------------------------------------------------------------------
// A split point shares the node's move loop and changes nothing in it: the
// plain loop, and a split point searched by its owner alone, each from a
// fresh record and a cleared table and history, give the same value and best
// move after the same moves and nodes.

TEST_F(SmpSplitAgreement, APlainLoopAndASplitPointSearchTheSameTree) {
    useThreads(1);
    Engine& e = engine();
    SearchThread& t = *e.threads[0];
    e.limits.reset();
    e.stopRequested.store(false);
    e.searchStopped.store(false);
    t.fixedDepth.store(true);

    struct Case {
        const std::string& fen;
        NodeType type;
        int alpha, beta, depth;
        const char* excluded;  // the move a singular-extension test leaves out, "" for none
    };
    const Case cases[] = {
        {Middlegame, NonPv, -1, 0, 3, ""},
        {Middlegame, NonPv, 99, 100, 5, ""},
        {Middlegame, NonPv, -301, -300, 7, ""},
        {Middlegame, Pv, -50, 50, 4, ""},
        {Middlegame, Pv, -50, 50, 6, "c3a4"},
        {Middlegame, NonPv, -1, 0, 6, "c3a4"},
        {QuietPawns, NonPv, -1, 0, 5, ""},
        {ScholarsMate, Pv, -100, 100, 4, ""},
        {ScholarsMate, Pv, -100, 100, 4, "h5f7"},
        {ScholarsMate, NonPv, MateCutoff - 1, MateCutoff, 3, ""},
        {MateInTwo, NonPv, MateCutoff - 1, MateCutoff, 4, ""},
        {MateInTwo, Pv, 0, MATE - 1, 4, "d5d8"},
    };
    struct Result {
        int value;
        Move best;
        int moves;
        int64_t nodes;
    };
    auto clearTables = [&] {
        e.table().clear();
        e.historyTable.clear();
        t.killers.clearForSearch();
        t.nodes.store(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << ", node type " << c.type << ", window " << c.alpha << " "
                                        << c.beta << ", depth " << c.depth << ", left out " << c.excluded);
        const Board root = boardFrom(c.fen);
        const bool excluded = *c.excluded != 0;
        const Move left = excluded ? moveIn(c.fen, c.excluded) : noneMove;
        ASSERT_TRUE(!excluded || !left.isNone());
        const SearchNode node{1, left, uint8_t(excluded), c.alpha, c.beta, c.depth, 2, c.type, nullptr};
        const int eval = t.evaluator.evaluate(root, c.alpha, c.beta);
        auto prepare = [&](MoveLoop& loop) {
            loop.alpha = c.type == Pv ? c.alpha : c.beta - 1;
            loop.staticEval = eval;
            loop.mateThreat = 0;
        };

        clearTables();
        auto plain = std::make_unique<MoveLoop>();
        prepare(*plain);
        Board board = root;
        SearchNode plainNode = node;
        ASSERT_TRUE(searchMoves(t, board, plainNode, *plain));
        const Result serial{plain->bestValue, plain->bestMove, plain->moveCount, t.nodes.load()};

        clearTables();
        auto split = std::make_unique<HandMadeSplit>(c.fen, node);
        prepare(*split);
        split->searchAs(e, 0);
        const Result shared{split->bestValue, split->bestMove, split->moveCount, t.nodes.load()};

        ASSERT_GT(serial.moves, 0);
        EXPECT_EQ(shared.value, serial.value);
        EXPECT_TRUE(shared.best.sameSquares(serial.best) && shared.best.promotion == serial.best.promotion)
            << moveToText(shared.best) << " against " << moveToText(serial.best);
        EXPECT_EQ(shared.moves, serial.moves);
        EXPECT_EQ(shared.nodes, serial.nodes);
    }
    t.nodes.store(0);
}

// ---------------------------------------------------------------------------
// Real searches, watched from outside while they run.

struct SlotWatch {
    bool recruited[MaxThreads] = {};  // seen Assigned or Working, or with nodes, as a worker
    bool strayed[MaxThreads] = {};    // seen with a split point or owned split points
    int maxOwned = 0;
    int minAvailable = MaxThreads;
    int maxAvailable = 0;
    int samples = 0;

    void sample(Engine& e) {
        ++samples;
        const int available = e.availableThreads.load();
        minAvailable = std::min(minAvailable, available);
        maxAvailable = std::max(maxAvailable, available);
        for (int i = 0; i < e.threadCount; ++i) {
            const ThreadSlot& slot = e.threadSlots[i];
            const int32_t state = slot.state.load();
            const int owned = slot.splitPointsOwned.load();
            maxOwned = std::max(maxOwned, owned);
            if (i == 0) continue;
            if (state == Assigned || state == Working || e.threads[i]->nodes.load() != 0) recruited[i] = true;
            if (slot.splitPoint.load() != nullptr || owned != 0) strayed[i] = true;
        }
    }
};

TEST_F(SmpSearch, OnlyThreadsOneToEightAreEverRecruited) {
    useThreads(MaxThreads);
    Engine& e = engine();
    SlotWatch watch;
    for (const char* fen : {Middlegame.c_str(), "rn3rk1/pbppq1pp/1p2pb2/4N2Q/3PN3/3B4/PPP2PPP/R3K2R w KQ - 6 11"}) {
        GoLimits go;
        go.depth = 11;
        ASSERT_TRUE(runSearch(fen, go, [&] { watch.sample(e); })) << "search hung: " << fen;
        expectIdleAfterSearch(e);
    }
    int helpersSeen = 0;
    for (int i = 1; i < FirstNeverRecruited; ++i) helpersSeen += watch.recruited[i];
    EXPECT_GT(helpersSeen, 0) << "no split was seen in " << watch.samples << " samples";
    for (int i = FirstNeverRecruited; i < MaxThreads; ++i) {
        EXPECT_FALSE(watch.recruited[i]) << "thread " << i << " was recruited";
        EXPECT_FALSE(watch.strayed[i]) << "thread " << i << " was handed a split point";
    }
    EXPECT_LE(watch.maxOwned, MostSplitPointsOwned);
    EXPECT_GE(watch.minAvailable, 0);
    EXPECT_LE(watch.maxAvailable, searchThreadsAtWork(e) - 1);

    // Split points beyond the third of a thread, and every split point of a
    // thread that is never recruited, are never filled in.
    for (int i = 0; i < MaxThreads; ++i)
        for (int k = i < FirstNeverRecruited ? MostSplitPointsOwned : 0; k < SplitPointsPerThread; ++k)
            EXPECT_EQ(e.splitPoints[i][k].node.depth, 0) << "split point " << k << " of thread " << i << " was used";
}

// Results with any number of threads: forced mates keep their exact score,
// a free queen is taken, and a quiet middlegame gets a legal move and a
// score far from the mate range.
TEST_F(SmpSearch, ResultsHoldForEveryThreadCount) {
    struct Case {
        const char* fen;
        int depth;
        const char* bestMove;  // "" for any legal move
        int score;             // exact score, or 0 to require |score| below the mate range
        int minScore;          // with score 0: a lower bound
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 10, "a1a8", MATE - 1, 0},
        {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 0", 10, "d5d8", MATE - 3, 0},
        {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 10, "g2g1", MATE - 3, 0},
        {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", 11, "f6a6", MATE - 5, 0},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", 10, "d2d5", 0, 400},
        {"r1r2bk1/pp1n1p1p/2pqb1p1/3p4/1P1P4/1QN1PN2/P3BPPP/2RR2K1 w - - 0 1", 10, "", 0, -MateBound + 1},
        {"1q2r1k1/5pb1/2bppnp1/p1p5/Nr2PPP1/1BBP4/1PP4Q/2KR3R w - - 0 1", 10, "", 0, -MateBound + 1},
    };
    for (int threads : {1, 2, 5, 8, 16}) {
        useThreads(threads);
        Engine& e = engine();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << c.fen);
            GoLimits go;
            go.depth = c.depth;
            ASSERT_TRUE(runSearch(c.fen, go)) << "search hung";
            const Board root = boardFrom(c.fen);
            const Move best = e.threads[0]->pv.moves[0];
            EXPECT_TRUE(isLegalIn(root, best)) << moveToText(best);
            if (*c.bestMove) {
                EXPECT_EQ(moveToText(best), c.bestMove);
            }
            const int score = e.threads[0]->rootScore;
            if (c.score != 0) {
                EXPECT_EQ(score, c.score);
            } else {
                EXPECT_GE(score, c.minScore);
                EXPECT_LT(score, MateBound);
            }
            EXPECT_GT(e.threads[0]->nodes.load(), 0);
            expectIdleAfterSearch(e);
        }
    }
}

// A ponder hit puts the whole search under the clock, helpers recruited
// while the engine pondered included: every thread keeps to thread 0's
// limits, so a helper cannot search on without a time limit, nor stop at a
// deadline the main thread has since moved.
TEST_F(SmpSearch, PonderHitPutsTheHelpersUnderTheClockToo) {
    useThreads(8);
    Engine& e = engine();
    GoLimits go;
    go.searchMode = ModeClock;
    // A short clock: the search ends soon after the hit.
    go.clockMs = 1000;
    go.ponder = true;
    postSearch(Middlegame, go);
    auto helperAtWork = [&] {
        for (int i = 1; i < e.threadCount; ++i)
            if (e.threadSlots[i].state.load() == Working) return true;
        return false;
    };
    const bool recruited = waitUntil(helperAtWork);
    EXPECT_TRUE(recruited) << "no helper was seen at work while pondering";
    // Pondering, nobody stops on the clock, however long it takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(e.noSearchRunning.load()) << "the ponder search ended by itself";
    EXPECT_FALSE(e.searchStopped.load());
    ponderHit(e);
    ASSERT_TRUE(waitUntil([&] { return e.noSearchRunning.load(); }, std::chrono::seconds(60)))
        << "the search did not end under its clock";
    waitForSearchEnd(e);
    expectIdleAfterSearch(e);
}

// Thread 0 ends the search with every node of every thread: a helper's count
// flows into the owner of its split point when it leaves, and from there up
// to thread 0. So thread 0's final count is at least its own count at any
// moment plus what any one helper held right after that moment. (A sum over
// several helpers could count nodes twice: one that leaves may be read before
// and after its owner has taken its count.)
TEST_F(SmpSearch, ThreadZeroEndsWithTheNodesOfAllThreads) {
    useThreads(8);
    Engine& e = engine();
    int64_t largestBound = 0, largestHelperCount = 0;
    auto sample = [&] {
        const int64_t own = e.threads[0]->nodes.load();
        int64_t helper = 0;
        for (int i = 1; i < e.threadCount; ++i) helper = std::max(helper, e.threads[i]->nodes.load());
        largestBound = std::max(largestBound, own + helper);
        largestHelperCount = std::max(largestHelperCount, helper);
    };
    GoLimits go;
    go.depth = 12;
    ASSERT_TRUE(runSearch(Middlegame, go, sample));
    const int64_t finalNodes = e.threads[0]->nodes.load();
    EXPECT_GT(largestHelperCount, 0) << "the helpers never counted a node";
    EXPECT_GE(finalNodes, largestBound);
    expectIdleAfterSearch(e);
    RecordProperty("finalNodes", std::to_string(finalNodes));
    RecordProperty("largestSampledBound", std::to_string(largestBound));
}

}  // namespace

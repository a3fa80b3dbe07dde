#pragma once
// A search thread's control record: its state in the thread pool, its
// handle, and what it sleeps on and is recruited to. Only the thread pool,
// the split points and their tests need it.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct SplitPoint;

// Waiting: an owner whose moves have run out waits for its helpers, and may
// be recruited meanwhile by a thread searching below its split point.
enum ThreadState : int32_t { Available = 0, Assigned = 1, Working = 2, Sleeping = 3, Waiting = 4 };

// A slot's state changes at every recruitment, so each slot keeps to cache
// lines of its own, apart from what every node reads.
struct alignas(64) ThreadSlot {
    std::atomic<int32_t> state{Available};
    pthread_t handle{};
    bool running = false;
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<SplitPoint*> splitPoint{nullptr};
    std::atomic<int32_t> splitPointsOwned{0};
    // The split point at which the thread waits for its helpers, when Waiting.
    std::atomic<SplitPoint*> waitingAt{nullptr};
};

#pragma once
// The locks of the split points. They are held for a few microseconds at
// most (a move picked, a result published, a helper recruited), and a
// thread that found one taken would, with a mutex, sleep in the kernel and
// wake far later than the lock was freed. So a waiting thread spins, reading
// the flag until it looks free before it tries again, which keeps the cache
// line shared while the holder works. When the holder has lost its
// processor (more search threads than processors), spinning on would only
// keep it away, so a long wait yields.

#include <immintrin.h>
#include <sched.h>

#include <atomic>

class SpinLock {
public:
    void lock() {
        while (locked.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; locked.load(std::memory_order_relaxed); ++spins) {
                if (spins < 1024) _mm_pause();
                else sched_yield();
            }
        }
    }
    void unlock() { locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> locked{false};
};

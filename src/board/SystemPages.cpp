#include "board/SystemPages.h"

#include <cstdint>

#include <sys/mman.h>

namespace {
constexpr size_t HugePageSize = size_t(2) << 20;
}  // namespace

// A block that spans a huge page is mapped one huge page longer, then trimmed
// at both ends to the aligned part.
void* mapPages(size_t bytes) {
    const size_t alignment = bytes >= HugePageSize ? HugePageSize : 0;
    void* mapped = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (!alignment) return mapped;
    const size_t head = -reinterpret_cast<uintptr_t>(mapped) & (alignment - 1);
    char* const start = static_cast<char*>(mapped) + head;
    if (head) munmap(mapped, head);
    if (alignment > head) munmap(start + bytes, alignment - head);
    madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}

void unmapPages(void* start, size_t bytes) { munmap(start, bytes); }

#pragma once
// Memory for the large tables (the hash table, the pawn caches), taken from
// the system in pages of its own rather than from the C allocator:
// - it reads as zeros until first touched, so an unused table costs nothing;
// - freeing it gives it back at once (the allocator would keep a freed block
//   below its mmap threshold in its heap, and the threshold rises to each
//   larger block freed);
// - it is aligned to a huge page when it spans one, and huge pages are asked
//   for: the probes of a search land all over a table, and small pages cost
//   an address translation miss each. That alignment is also far beyond any
//   cache-line alignment an entry type declares.

#include <cstddef>
#include <memory>

// Null when the system refuses.
void* mapPages(size_t bytes);
void unmapPages(void* start, size_t bytes);

struct UnmapPages {
    size_t bytes;
    void operator()(void* start) const { unmapPages(start, bytes); }
};

template <class T>
using PageArray = std::unique_ptr<T[], UnmapPages>;

// The blocks the peer library allocates for every message (a packet, its bytes, one queued command
// per connection it goes to), kept for reuse. A session's sends and the connection threads that
// free them are different threads, so the system allocator mostly misses its per-thread caches on
// this path. Here each thread keeps its free blocks by size class and hands surplus ones over in
// batches to shared lists, which the allocating threads take them back from. Blocks of up to
// kPeerBlockLargest bytes are pooled, the shared lists of a class keeping at most
// kPeerBlockKeptPerClass; larger ones go to the system allocator. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPeerBlockLargest = 1024;
inline constexpr uint32_t kPeerBlockKeptPerClass = 8192;

// A block of at least size bytes, 16-byte aligned; null when memory runs out.
void* AllocatePeerBlock(size_t size);
// Takes back a block of AllocatePeerBlock (null is ignored).
void FreePeerBlock(void* block);
// Batches of free blocks the threads have handed over, in all classes (for tests).
// entry point for tests' checks: the free block batches threads handed over; game has no reader.
uint32_t CountSharedPeerBlockBatches();

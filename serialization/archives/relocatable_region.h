// The one reserved address range that every relocatable record of the process comes from, so that a
// 32-bit self-relative offset between any two of them always fits. The range is reserved without
// access on first use and committed as it fills. Blocks are served by power-of-two size classes,
// each class carving 64 KiB slabs of its own; freed blocks go onto their class's list and, under
// AddressSanitizer, are poisoned (as is the unused tail of every live block).
#pragma once

#include <cstddef>
#include <cstdint>

namespace relocatable_region {

// 1 GiB: far more than the blobs of a game need, and any two addresses inside are below 2^31 apart.
constexpr size_t kReservedBytes = size_t{1} << 30;
// The largest alignment a block can ask for.
constexpr size_t kMaxAlignment = size_t{1} << 16;

// A block of at least size bytes at alignment, or null (reported) when the region is full or the
// alignment is above kMaxAlignment.
void* Allocate(size_t size, size_t alignment);
// Returns a block from Allocate; null is ignored; a pointer outside the region is reported and kept.
void Free(void* block);
bool Contains(const void* pointer);
// Bytes in live blocks (their class sizes), for tests and statistics.
size_t GetUsedBytes();

}  // namespace relocatable_region

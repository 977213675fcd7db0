// The draw orders of the deferred shading and light pre-pass paths' opaque entries, and the chunks
// the G-buffer pass draws them in. Both orders group by layer key and queue, static batches
// together, then (with the coarse switch) near to far by the high bits of the sort distance, then by
// state (lightmaps, shader or material, batch key) and finally near to far. Entries are sorted
// through gathered keys so that the comparisons read one array instead of entries and nodes.
#pragma once

#include <cstdint>

#include "render/pipeline/loop/forward_pass_sort.h"

struct RenderNode;
struct RenderListEntry;

// True when left sorts before right (the entry index decides last, so the order is total).
bool CompareDeferredEntries(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseDistance);
bool ComparePrePassEntries(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseDistance);

// What the sort job gets: the entries [first, last), their count, the coarse switch and the nodes
// they name. The job frees the record (frame tag).
struct DeferredSortArguments {
  RenderListEntry* first;
  RenderListEntry* last;
  uint32_t count;
  bool coarseDistance;
  const RenderNode* nodes;
};
// Sorts the entries in place with CompareDeferredEntries. Without scratch memory (reported) they
// keep their order.
void SortDeferredNodesJob(void* arguments);
// The same sort, on the caller's thread, with either comparator.
void SortDeferredEntries(RenderListEntry* entries, uint32_t count, const RenderNode* nodes, bool coarseDistance,
                         bool prePassOrder);

// The G-buffer chunk ranges: chunkCount workers (at least 1) share count entries in chunks of
// count / chunkCount + 1, at least 128; one empty chunk when count is 0. Returns the number of
// chunks; ranges[i] = {first, end} for i below min(that, capacity).
struct EntryRange {
  uint32_t first;
  uint32_t end;
};
uint32_t SplitGBufferChunks(uint32_t count, int32_t chunkCount, EntryRange* ranges, uint32_t capacity);

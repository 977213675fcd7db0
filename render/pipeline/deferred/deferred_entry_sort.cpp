#include "render/pipeline/deferred/deferred_entry_sort.h"

#include <algorithm>
#include <bit>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/loop/lead_word_sort.h"
#include "render/pipeline/loop/render_list_entry.h"

namespace {
template <typename T>
int32_t Smaller(T left, T right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}
// Unordered (a NaN on either side) counts as equal.
int32_t NearerFirst(float left, float right) { return left > right ? -1 : (left < right ? 1 : 0); }

// Keys 1 to 5 of both orders.
int32_t CompareLeadingKeys(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseDistance) {
  int32_t c;
  if ((c = Smaller(left.sortingKey, right.sortingKey))) return c;
  if ((c = Smaller(left.queue, right.queue))) return c;
  if ((c = CompareStaticBatches(left, right))) return c;
  if (coarseDistance &&
      (c = Smaller(CoarseDistanceBucket(left.sortDistance), CoarseDistanceBucket(right.sortDistance)))) {
    return c;
  }
  return Smaller(left.lightmapWord, right.lightmapWord);
}

uint32_t Biased(int32_t value) { return static_cast<uint32_t>(value) ^ 0x80000000u; }
uint64_t Pair(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The keys packed into words that order as the comparator does wherever they differ; equal words
// leave the decision to the full comparison. Batched entries take their batch id, first submesh
// and coarse bucket first, then the lightmap word and shader (material key for the pre-pass), then
// the batch key inverted (larger first) and the distance inverted (nearer first); unbatched ones
// skip the batch word. The pre-pass order leaves the distance to the full comparison, as its
// ordering value comes between.
constexpr int32_t kLeadWords = 4;
struct DeferredSortItem {
  uint64_t lead[kLeadWords];
  uint32_t key;
};

// Larger floats first as a smaller word; -0 counts as +0. A NaN takes one fixed word.
uint32_t NearerFirstWord(float value) {
  if (value != value) return 0xFFFFFFFFu;
  const uint32_t bits = std::bit_cast<uint32_t>(value == 0.0f ? 0.0f : value);
  const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
  return ~ordered;
}

DeferredSortItem MakeDeferredSortItem(const ForwardSortKey& key, uint32_t index, bool coarseDistance, bool prePassOrder) {
  const bool batched = key.batchSubmeshCount != 0;
  const uint32_t bucket = coarseDistance ? CoarseDistanceBucket(key.sortDistance) : 0;
  DeferredSortItem item{{0, 0, 0, 0}, index};
  item.lead[0] = Pair(key.sortingKey, (static_cast<uint32_t>(static_cast<uint16_t>(key.queue ^ 0x8000)) << 16) |
                                          (batched ? 0u : 1u << 15) | (batched ? 0u : bucket << 7));
  const uint64_t state = Pair(key.lightmapWord, prePassOrder ? Biased(key.materialKey) : Biased(key.shaderId));
  const uint64_t last = Pair(~key.batchKey, prePassOrder ? 0u : NearerFirstWord(key.sortDistance));
  if (batched) {
    item.lead[1] = Pair(Biased(key.staticBatchId), (static_cast<uint32_t>(key.firstSubmesh) << 16) | (bucket << 8));
    item.lead[2] = state;
    item.lead[3] = last;
  } else {
    item.lead[1] = state;
    item.lead[2] = last;
  }
  return item;
}
}  // namespace

bool CompareDeferredEntries(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseDistance) {
  int32_t c;
  if ((c = CompareLeadingKeys(left, right, coarseDistance))) return c < 0;
  if ((c = Smaller(left.shaderId, right.shaderId))) return c < 0;
  if ((c = Smaller(right.batchKey, left.batchKey))) return c < 0;
  if ((c = NearerFirst(left.sortDistance, right.sortDistance))) return c < 0;
  return left.entryIndex < right.entryIndex;
}

bool ComparePrePassEntries(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseDistance) {
  int32_t c;
  if ((c = CompareLeadingKeys(left, right, coarseDistance))) return c < 0;
  if ((c = Smaller(left.materialKey, right.materialKey))) return c < 0;
  if ((c = Smaller(right.batchKey, left.batchKey))) return c < 0;
  if (left.sortDistance == right.sortDistance && (c = Smaller(right.orderingValue, left.orderingValue))) return c < 0;
  if ((c = NearerFirst(left.sortDistance, right.sortDistance))) return c < 0;
  return left.entryIndex < right.entryIndex;
}

void SortDeferredEntries(RenderListEntry* entries, uint32_t count, const RenderNode* nodes, bool coarseDistance,
                         bool prePassOrder) {
  if (count < 2 || entries == nullptr || nodes == nullptr) return;
  // Items twice (the sort moves them from the one array to the other), a copy of the entries to
  // gather from and (for the pre-pass order, whose words leave keys to the full comparison) the
  // keys, in one frame block. The deferred words hold every key of its comparator: equal words
  // leave only the entry index.
  const size_t keyBytes = prePassOrder ? (sizeof(ForwardSortKey) * count + 15) & ~size_t{15} : 0;
  const size_t itemBytes = (sizeof(DeferredSortItem) * count + 15) & ~size_t{15};
  uint8_t* block = static_cast<uint8_t*>(AllocateTagged(keyBytes + 2 * itemBytes + sizeof(RenderListEntry) * count,
                                                        16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (block == nullptr) {
    ENGINE_ERROR("No frame memory to sort %u deferred entries; they draw unsorted", count);
    return;
  }
  auto* keys = reinterpret_cast<ForwardSortKey*>(block);
  auto* items = reinterpret_cast<DeferredSortItem*>(block + keyBytes);
  auto* spare = reinterpret_cast<DeferredSortItem*>(block + keyBytes + itemBytes);
  auto* copy = reinterpret_cast<RenderListEntry*>(block + keyBytes + 2 * itemBytes);
  for (uint32_t i = 0; i < count; ++i) {
    const ForwardSortKey key =
        MakeForwardSortKey(ForwardPassRecord{nullptr, static_cast<int32_t>(i), 0}, entries, nodes);
    if (prePassOrder) keys[i] = key;
    items[i] = MakeDeferredSortItem(key, i, coarseDistance, prePassOrder);
    copy[i] = entries[i];
  }
  if (prePassOrder) {
    items = SortByLeadWords(items, spare, count, [&](const DeferredSortItem& l, const DeferredSortItem& r) {
      return ComparePrePassEntries(keys[l.key], keys[r.key], coarseDistance);
    });
  } else {
    items = SortByLeadWords(items, spare, count,
                            [](const DeferredSortItem& l, const DeferredSortItem& r) { return l.key < r.key; });
  }
  for (uint32_t i = 0; i < count; ++i) entries[i] = copy[items[i].key];
  FreeTagged(block, kMemoryTagFrame);
}

void SortDeferredNodesJob(void* userData) {
  auto* arguments = static_cast<DeferredSortArguments*>(userData);
  if (arguments == nullptr) return;
  SortDeferredEntries(arguments->first, arguments->count, arguments->nodes, arguments->coarseDistance, false);
  FreeTagged(arguments, kMemoryTagFrame);
}

uint32_t SplitGBufferChunks(uint32_t count, int32_t chunkCount, EntryRange* ranges, uint32_t capacity) {
  // The forward chunks follow the same rule.
  const uint32_t size = ComputeForwardChunkSize(count, chunkCount);
  const uint32_t chunks = count == 0 ? 1 : (count + size - 1) / size;
  for (uint32_t i = 0; i < chunks && i < capacity && ranges != nullptr; ++i) {
    ranges[i] = {std::min(i * size, count), std::min((i + 1) * size, count)};
  }
  return chunks;
}

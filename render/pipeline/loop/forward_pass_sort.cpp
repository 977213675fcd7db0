/*
 * Puts forward pass records in draw order. Each record, its entry and its node are gathered into
 * one key; the key's leading comparison values are packed into a small item, the items are sorted,
 * and the records are written back in item order. MakeForwardSortItem must pack values in the
 * order in which CompareForwardOpaque and CompareForwardTransparent test them, so a change to the
 * order of tests in a comparator needs the matching change in the packing. Otherwise the lead
 * words would settle pairs that the comparator orders differently.
 */
#include "render/pipeline/loop/forward_pass_sort.h"

#include <algorithm>
#include <bit>

#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/camera_render_loop.h"
#include "render/pipeline/loop/lead_word_sort.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "serialization/shader/shader.h"

namespace {
// Each step decides when the two values differ: -1 when left sorts first.
template <typename T>
int32_t Smaller(T left, T right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}
template <typename T>
int32_t Larger(T left, T right) {
  return Smaller(right, left);
}
// Unordered (a NaN on either side) counts as equal.
int32_t NearerFirst(float left, float right) { return left > right ? -1 : (left < right ? 1 : 0); }
// The lower value goes first, so sort distances grow towards the viewer: of -10 and -2, -10 counts
// as farther and -2 as nearer.
int32_t FartherFirst(float left, float right) { return left < right ? -1 : (left > right ? 1 : 0); }
int32_t FirstPassFirst(uint32_t left, uint32_t right) {
  return Larger(left & kPassRecordFirstPass, right & kPassRecordFirstPass);
}
// A null shader has id 0 in its key, so it takes its place among the ids like any other.
int32_t ShaderIds(const ForwardSortKey& left, const ForwardSortKey& right) {
  return left.shader != right.shader ? Smaller(left.shaderId, right.shaderId) : 0;
}
}  // namespace

uint32_t GetNodeLightmapWord(const RenderNode& node) {
  return MakeNodeLightmapWord(node.block.lightmapIndices[0], node.block.lightmapIndices[1]);
}

uint16_t GetNodeOrderingValue(const RenderNode& node) { return static_cast<uint16_t>(node.reservedShort); }

// The lowest exponent bit is dropped, so one bucket spans a factor of four: magnitudes from 2 to
// just under 8 share it. With the sign bit set the bucket grows with the magnitude: -1 gives 0xBF
// and -4 gives 0xC0, so the smaller bucket is the nearer one.
uint32_t CoarseDistanceBucket(float distance) { return std::bit_cast<uint32_t>(distance) >> 24; }

ForwardSortKey MakeForwardSortKey(const ForwardPassRecord& record, const RenderListEntry* entries,
                                  const RenderNode* nodes) {
  const RenderListEntry& entry = entries[record.entryIndex];
  const RenderNode& node = nodes[entry.nodeIndex];
  ForwardSortKey key;
  key.sortingKey = node.block.sortKey;
  key.queue = entry.queue;
  key.orderingValue = GetNodeOrderingValue(node);
  key.flags = record.flags;
  // The node's batchKey identifies the static batch. The entry's batchKey, copied further down, is
  // a separate value that the opaque order alone compares.
  key.staticBatchId = node.batchKey;
  key.firstSubmesh = node.block.staticBatch.firstSubmesh;
  key.batchSubmeshCount = node.block.staticBatch.submeshCount;
  key.sortDistance = entry.sortDistance;
  key.lightmapWord = GetNodeLightmapWord(node);
  key.shader = entry.shader;
  key.shaderId = entry.shader != nullptr ? entry.shader->GetObjectId() : 0;
  key.materialKey = entry.materialKey;
  key.batchKey = entry.batchKey;
  key.entryIndex = record.entryIndex;
  key.materialIndex = entry.materialIndex;
  key.record = record;
  return key;
}

// Batched records precede unbatched ones, and two unbatched records are left undecided. Within a
// batch the first submesh decides, which keeps neighbouring submeshes adjacent.
int32_t CompareStaticBatches(const ForwardSortKey& left, const ForwardSortKey& right) {
  const bool leftBatched = left.batchSubmeshCount != 0;
  const bool rightBatched = right.batchSubmeshCount != 0;
  if (leftBatched && rightBatched) {
    if (int32_t c = Smaller(left.staticBatchId, right.staticBatchId)) return c;
    return Smaller(left.firstSubmesh, right.firstSubmesh);
  }
  if (leftBatched != rightBatched) return leftBatched ? -1 : 1;
  return 0;
}

namespace {
// Opaque and transparent draws break ties on the same state keys, in the same order, so that both
// queues group draws that can share pipeline state.
int32_t CompareDrawState(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseSort) {
  int32_t c;
  if ((c = FirstPassFirst(left.flags, right.flags))) return c;
  if ((c = CompareStaticBatches(left, right))) return c;
  if (coarseSort && (c = Smaller(CoarseDistanceBucket(left.sortDistance), CoarseDistanceBucket(right.sortDistance)))) {
    return c;
  }
  if ((c = Smaller(left.lightmapWord, right.lightmapWord))) return c;
  if ((c = ShaderIds(left, right))) return c;
  if ((c = Smaller(left.materialKey, right.materialKey))) return c;
  // The pass index separates two passes of one entry, which the entry index at the end of both
  // comparators cannot do.
  return Smaller(left.flags & 0xFFu, right.flags & 0xFFu);
}
}  // namespace

bool CompareForwardOpaque(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseSort) {
  int32_t c;
  if ((c = Smaller(left.sortingKey, right.sortingKey))) return c < 0;
  if ((c = Smaller(left.queue, right.queue))) return c < 0;
  if ((c = CompareDrawState(left, right, coarseSort))) return c < 0;
  if ((c = Larger(left.batchKey, right.batchKey))) return c < 0;
  if ((c = NearerFirst(left.sortDistance, right.sortDistance))) return c < 0;
  if ((c = Larger(left.orderingValue, right.orderingValue))) return c < 0;
  return left.entryIndex < right.entryIndex;
}

// Distance is tested before any state, because blending needs the far draws first even where that
// breaks up state groups. The ordering value runs smaller first here, the reverse of the opaque
// order.
bool CompareForwardTransparent(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseSort) {
  int32_t c;
  if ((c = Smaller(left.sortingKey, right.sortingKey))) return c < 0;
  if ((c = Smaller(left.queue, right.queue))) return c < 0;
  if ((c = FartherFirst(left.sortDistance, right.sortDistance))) return c < 0;
  if ((c = Smaller(left.orderingValue, right.orderingValue))) return c < 0;
  if ((c = Smaller(left.materialIndex, right.materialIndex))) return c < 0;
  if ((c = CompareDrawState(left, right, coarseSort))) return c < 0;
  return left.entryIndex < right.entryIndex;
}

namespace {
// Flipping the sign bit makes unsigned comparison follow signed order: -1 becomes 0x7FFFFFFF and 0
// becomes 0x80000000.
uint32_t Biased(int32_t value) { return static_cast<uint32_t>(value) ^ 0x80000000u; }
uint64_t Pair(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }
}  // namespace

ForwardSortItem MakeForwardSortItem(const ForwardSortKey& key, uint32_t index, bool opaque, bool coarseSort) {
  // Word 0: the sorting key, the queue (signed, biased) and, for opaque lists, the first-pass bit,
  // the static-batch class and (unbatched) the coarse bucket. Batched records then take their batch
  // id, first submesh and coarse bucket, then the lightmap word and shader id; unbatched ones the
  // lightmap word and shader id, then the material key, the pass index and the high bits of the
  // batch key inverted (larger first). Whatever the words leave equal the full comparison decides.
  ForwardSortItem item{{0, 0, 0}, index};
  item.lead[0] = Pair(key.sortingKey, static_cast<uint32_t>(static_cast<uint16_t>(key.queue ^ 0x8000)) << 16);
  // Transparent records compare the exact distance next, which is not packed, so the other two
  // words stay zero and the comparator settles the rest.
  if (!opaque) return item;
  const bool batched = key.batchSubmeshCount != 0;
  const uint32_t bucket = coarseSort ? CoarseDistanceBucket(key.sortDistance) : 0;
  // Smaller words sort first, so the preferred case leaves its bit clear: a first pass bit 15, a
  // batched record bit 14.
  item.lead[0] |= ((key.flags & kPassRecordFirstPass) != 0 ? 0u : 1u << 15) | (batched ? 0u : 1u << 14);
  const uint64_t state = Pair(key.lightmapWord, Biased(key.shaderId));
  if (batched) {
    item.lead[1] = Pair(Biased(key.staticBatchId), (static_cast<uint32_t>(key.firstSubmesh) << 16) | (bucket << 8));
    item.lead[2] = state;
  } else {
    // The bucket fills bits 6 to 13, just below the batch bit. A batched record cannot carry it
    // here, because its batch id and first submesh are compared before the bucket.
    item.lead[0] |= bucket << 6;
    item.lead[1] = state;
    // The shift drops the low 8 bits of the batch key to make room for the pass index; keys that
    // differ only there are told apart by the comparator.
    item.lead[2] = Pair(Biased(key.materialKey), ((key.flags & 0xFFu) << 24) | (~key.batchKey >> 8));
  }
  return item;
}

void SortForwardPassRecords(ForwardPassRecord* records, uint32_t count, const RenderListEntry* entries,
                            const RenderNode* nodes, bool opaque, bool coarseSort, const ForwardSortScratch& scratch) {
  if (count < 2) return;
  ForwardSortKey* keys = scratch.keys;
  ForwardSortItem* items = scratch.items;
  for (uint32_t i = 0; i < count; ++i) {
    keys[i] = MakeForwardSortKey(records[i], entries, nodes);
    items[i] = MakeForwardSortItem(keys[i], i, opaque, coarseSort);
  }
  if (opaque) {
    // Items name their key by index, so the keys stay in place while items move. The sorted items
    // are read through the returned pointer, since they can end up in either array.
    items = SortByLeadWords(items, scratch.spareItems, count, [&](const ForwardSortItem& l, const ForwardSortItem& r) {
      return CompareForwardOpaque(keys[l.key], keys[r.key], coarseSort);
    });
  } else {
    items = SortByLeadWords(items, scratch.spareItems, count, [&](const ForwardSortItem& l, const ForwardSortItem& r) {
      return CompareForwardTransparent(keys[l.key], keys[r.key], coarseSort);
    });
  }
  // Each key holds a copy of its record, so overwriting the records in place loses none.
  for (uint32_t i = 0; i < count; ++i) records[i] = keys[items[i].key].record;
}

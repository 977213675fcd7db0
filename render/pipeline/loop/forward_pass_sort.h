// The sort orders of forward pass records. Opaque lists sort by layer key and queue, first passes
// before second passes, static batches together, then (with the coarse switch) near to far by the
// sign and exponent of the sort distance, then by state (lightmaps, shader, material, pass) and
// finally near to far; transparent lists sort far to near within a queue. Each comparator is total:
// the entry index decides last. Records are sorted through a gathered key per record so that the
// comparisons read one array instead of entries and nodes.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

class Shader;
class ShaderPass;
struct RenderNode;
struct RenderListEntry;

// Record flags: bits 0-7 pass index, 8-15 light mode.
constexpr uint32_t kPassRecordFirstPass = 1u << 24;
constexpr uint32_t kPassRecordMultiPass = 1u << 25;
constexpr uint32_t kPassRecordScreenCopyReady = 1u << 26;

// The unit that is sorted and drawn.
struct ForwardPassRecord {
  ShaderPass* pass;
  int32_t entryIndex;
  uint32_t flags;
};

// What the comparators read of a record, its entry and its node.
struct ForwardSortKey {
  uint32_t sortingKey;
  int16_t queue;
  uint16_t orderingValue;
  uint32_t flags;
  int32_t staticBatchId;
  uint16_t firstSubmesh;
  uint16_t batchSubmeshCount;
  float sortDistance;
  uint32_t lightmapWord;
  const Shader* shader;
  GlobalObjectId shaderId;
  int32_t materialKey;
  uint32_t batchKey;
  int32_t entryIndex;
  uint16_t materialIndex;
  ForwardPassRecord record;
};

// The two lightmap indices of a node as one word (static index in the low half).
uint32_t GetNodeLightmapWord(const RenderNode& node);
// The node's ordering value: the tie-break renderer kinds may set (0 otherwise).
uint16_t GetNodeOrderingValue(const RenderNode& node);
// The top 8 bits of the float's bit pattern: its sign and the high bits of its exponent.
uint32_t CoarseDistanceBucket(float distance);

ForwardSortKey MakeForwardSortKey(const ForwardPassRecord& record, const RenderListEntry* entries,
                                  const RenderNode* nodes);
// True when left sorts before right.
bool CompareForwardOpaque(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseSort);
bool CompareForwardTransparent(const ForwardSortKey& left, const ForwardSortKey& right, bool coarseSort);
// -1 left first, 1 right first, 0 no decision.
int32_t CompareStaticBatches(const ForwardSortKey& left, const ForwardSortKey& right);

// What the sort moves: the leading keys of the comparator packed into three words that order as
// the comparator does wherever they differ (equal words leave the decision to the full comparison),
// and the index of the record's key.
constexpr int32_t kForwardSortLeadWords = 3;
struct ForwardSortItem {
  uint64_t lead[kForwardSortLeadWords];
  uint32_t key;
};
// The scratch room of a sort of count records: keys, and two arrays of items (the sort moves items
// from the one to the other).
struct ForwardSortScratch {
  ForwardSortKey* keys;
  ForwardSortItem* items;
  ForwardSortItem* spareItems;
};
ForwardSortItem MakeForwardSortItem(const ForwardSortKey& key, uint32_t index, bool opaque, bool coarseSort);

// Sorts the records in place with the list's comparator, in scratch room for count records: a
// radix sort on the lead words (the bytes that differ in some item), then an introsort of each run
// of equal lead words by the full comparison (the order is total, so the result is the
// comparator's).
void SortForwardPassRecords(ForwardPassRecord* records, uint32_t count, const RenderListEntry* entries,
                            const RenderNode* nodes, bool opaque, bool coarseSort, const ForwardSortScratch& scratch);

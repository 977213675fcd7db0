// The working records of blend-tree evaluation: the list of clips a tree gives weight to, the
// per-node scratch arrays sized for a machine's largest tree, and the input record of one motion
// track's evaluation. All come from the blob allocator given (alignment 4) and are null (reported,
// nothing kept) when it refuses.
#pragma once

#include <cstdint>

#include "animation/values/animated_value_array.h"
#include "animation/values/value_bindings.h"
#include "serialization/archives/blob_allocator.h"

struct BlendLeafEntry {
  float weight;
  int32_t clipIndex;  // -1 marks an empty entry
  float timeScale;
  uint8_t mirror;
  float phaseOffset;
  uint32_t leafOrder;
};

// The entries come first: FreeCurveValueBuffer releases a list.
struct BlendLeafList {
  BlendLeafEntry* entries;
  uint32_t capacity;
  float blendedDuration;
};

struct BlendVector2 {
  float x;
  float y;
};

struct BlendTreeWorkspace {
  float* nodeWeights;
  float* childWeights;
  int32_t* indexScratch;  // zeroed at creation
  BlendVector2* vectorScratch;
  uint32_t nodeCount;
};

// The parameters a tree reads: set by the state machine before each evaluation.
struct BlendInputRecord {
  const ValueBindingSet* bindings;
  const AnimatedValueArray* values;  // null at creation
};

// Entries at weight 0, clip 0, time scale 1, no mirror, phase 0; duration 0.
BlendLeafList* MakeBlendLeafList(uint32_t capacity, BlobAllocator& allocator);
BlendTreeWorkspace* MakeBlendTreeWorkspace(uint32_t nodeCount, BlobAllocator& allocator);
void FreeBlendTreeWorkspace(BlendTreeWorkspace* workspace, BlobAllocator& allocator);
BlendInputRecord* MakeBlendInputRecord(BlobAllocator& allocator);

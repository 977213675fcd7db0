// The kit's handles, owned by its callers: the per-view query context with its two index lists and
// its occlusion buffer (frame memory, one camera in one frame), and the per-light shadow workspace.
// The kit keeps no state of its own between calls; everything one operation hands the next lives
// here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "culling/query/view_state.h"
#include "foundation/memory/memory_manager.h"
#include "render/pipeline/culling/culling_records.h"

constexpr size_t kIndexListBlockSize = 32;
constexpr size_t kQueryContextBlockSize = 128;
constexpr size_t kOcclusionBufferSize = 67584;
constexpr size_t kShadowWorkspaceSize = 53248;
constexpr MemoryTag kMemoryTagShadowWorkspace = 1;
constexpr int32_t kOcclusionRasterPixels = 64 * 64;
// The object bits of a shadow workspace must hold at least this many static objects.
constexpr size_t kShadowWorkspaceMinObjectBits = 58752;

// The view a query filled it for, and its 64 x 64 depth raster stored as 4 x 4-pixel tiles of 16
// floats, 16 tiles per tile row, tile rows in increasing clip y (pixel row 0 at clip y = -1).
struct OcclusionBuffer {
  ViewState view;
  float* depth;  // null until a query fills the raster; then the raster below
  uint8_t valid;
  float farthestOpenDepth;
  alignas(16) float raster[kOcclusionRasterPixels];
  uint8_t spare[kOcclusionBufferSize - sizeof(ViewState) - 16 - sizeof(float) * kOcclusionRasterPixels];
};
static_assert(sizeof(OcclusionBuffer) == kOcclusionBufferSize);

// The per-view result holder (eight pointers of a 128-byte block).
struct VisibilityQueryContext {
  VisibleIndexList* objects;  // static object indices, capacity = the block's object count
  VisibleIndexList* cells;    // global cell numbers, capacity = the block's cell count
  OcclusionBuffer* buffer;
  // Optional inputs and outputs of the camera query: candidate list, previous occlusion buffer,
  // per-object distances, per-object visibility bits, per-object projected areas.
  const VisibleIndexList* candidates;
  OcclusionBuffer* previousBuffer;
  float* objectDistances;
  uint32_t* objectBits;
  float* objectAreas;
};
static_assert(sizeof(VisibilityQueryContext) <= kQueryContextBlockSize);

// One light's view for shadow-caster culling.
struct alignas(16) ShadowWorkspace {
  float matrices[3][16];
  float vectors[3][4];
  uint8_t coverage[32768];
  ViewState view;
  float viewValues[3];
  float lightDirection[3];
  uint8_t preparing[2];
  uint8_t objectBitsValid;
  int32_t option;
  int32_t spare;
  ViewState splits[8];
  alignas(4) uint8_t objectBits[1];  // to the end of the block

  static constexpr size_t ObjectBitBytes() { return kShadowWorkspaceSize - offsetof(ShadowWorkspace, objectBits); }
};
static_assert(ShadowWorkspace::ObjectBitBytes() * 8 >= kShadowWorkspaceMinObjectBits,
              "the shadow workspace must keep room for one bit per static object");

// The three starting vectors of a shadow workspace.
extern const float kShadowWorkspaceVectors[3][4];

// Index lists: writers keep counting past the capacity and store only what fits.
void InitIndexList(VisibleIndexList* list, uint32_t* data, uint32_t capacity);
inline uint32_t* IndexListData(VisibleIndexList* list) { return list->indices; }
inline void SetIndexListCount(VisibleIndexList* list, uint32_t count) { list->count = count; }
// min(count, capacity).
inline uint32_t IndexListCount(const VisibleIndexList* list) {
  return list->count < list->capacity ? list->count : list->capacity;
}
inline void CopyIndexList(VisibleIndexList* destination, const VisibleIndexList* source) { *destination = *source; }

VisibilityQueryContext* CreateQueryContext(const VisibilityDataBlock* block, uint32_t* objectBuffer, MemoryTag tag);
void DestroyQueryContext(VisibilityQueryContext* context, uint8_t freeObjectBuffer, MemoryTag tag);
void ResetOcclusionBuffer(OcclusionBuffer* buffer);
ShadowWorkspace* CreateShadowWorkspace();
// Back to the state of a new workspace.
void ResetShadowWorkspace(ShadowWorkspace* workspace);
void DestroyShadowWorkspace(ShadowWorkspace* workspace);

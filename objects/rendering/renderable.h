// The part of every drawable that scene, culling, lighting and render code read without knowing the
// drawable's kind: the transform block (matrices, cached bounds, sort key, shared shader values,
// lightmap slots, probe hint and the flags word), the two dirty bytes with the accessors that refresh
// stale bounds first, the probe references and the scene index; and the per-frame RenderNode that the
// block heads, copied into it as one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/math/matrix44.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/geometry/geometry_types.h"

class Object;
class Renderable;
class ShaderValueSheet;
class MaterialValueBlock;
class RenderNodeQueue;
struct LinearBlockWriter;
struct RenderNode;

constexpr uint16_t kNoLightmap = 0xFFFF;
// A static lightmap index that also means "none" (the baker's placeholder).
constexpr uint16_t kNoStaticLightmapAlternate = 0xFFFE;
constexpr int16_t kNoProbeIndex = -1;
constexpr uint32_t kDefaultSortKey = 0x80008000u;

// The flags word. Bits 0-5 kind, 6-7 shadow casting mode, 8 receives shadows, 9 the subclasses'
// motion flag, 10-11 motion vector mode, 12 visible, 13 probes by hint, 14-15 reflection probe
// mode, 16-17 light probe mode.
constexpr uint32_t kRenderableKindMask = 0x3Fu;
constexpr int32_t kRenderableShadowCastingShift = 6;
constexpr uint32_t kRenderableReceivesShadows = 1u << 8;
constexpr uint32_t kRenderableMotionFlag = 1u << 9;
constexpr int32_t kRenderableMotionVectorShift = 10;
constexpr uint32_t kRenderableVisible = 1u << 12;
constexpr uint32_t kRenderableProbesByHint = 1u << 13;
constexpr int32_t kRenderableReflectionProbeShift = 14;
constexpr int32_t kRenderableLightProbeShift = 16;
constexpr uint32_t kRendererProbeModeBits = 0xFu << 14;
// Kinds below this one are renderer components; the others are drawables of other owners.
constexpr uint32_t kFirstNonRendererKind = 9;
// The will-render list of kind k is event list 36 + k; only kinds 0 to 9 have one (the lists after
// them are not will-render lists).
constexpr uint32_t kFirstKindCallbackList = 36;
constexpr uint32_t kKindCallbackListCount = 10;

// Two 16-bit values stored as one record: the first submesh of a static batch and the count.
struct StaticBatchInfo {
  uint16_t firstSubmesh;
  uint16_t submeshCount;
};

// Fields 1 to 15 of every drawable, the head of every RenderNode: filling a node copies it whole.
struct RenderableBlock {
  Matrix44 worldMatrix;
  Matrix44 previousWorldMatrix;
  AABB worldBounds;
  AABB localBounds;
  uint32_t transformType;
  StaticBatchInfo staticBatch;
  uint32_t sortKey;
  ShaderValueSheet* propertySheet;  // one reference, shared copy on write
  Float4 lightmapScaleOffsets[2];
  uint16_t lightmapIndices[2];  // 0xFFFF: none (-1 as the stored signed value)
  int32_t probeHint;
  uint32_t flags;
};
static_assert(std::is_trivially_copyable_v<RenderableBlock>);

inline uint32_t GetFlagField(uint32_t flags, int32_t shift, uint32_t mask) { return (flags >> shift) & mask; }
inline uint32_t WithFlagField(uint32_t flags, int32_t shift, uint32_t mask, uint32_t value) {
  return (flags & ~(mask << shift)) | ((value & mask) << shift);
}

// The record every fill function receives.
struct RenderNodeFillArguments {
  Renderable* drawable;
  float detailFade;
  int32_t nodeIndex;
  LinearBlockWriter* writer;
};

class Renderable {
 public:
  // The drawable of the kind (flags bits 0-5) with the construction defaults.
  explicit Renderable(uint32_t kind = 0);
  virtual ~Renderable() = default;
  Renderable(const Renderable&) = delete;
  Renderable& operator=(const Renderable&) = delete;

  // The defaults of the transform block; bits 6, 8, 10 and 18-31 of the flags survive.
  void InitTransformBlock(uint32_t kind);

  // The operations of every drawable. FillRenderNode returns the node index, or -1 when the kind
  // has no node of its own.
  virtual int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments);
  // Invokes the will-render list of the drawable's kind for this drawable alone (without a camera).
  virtual void NotifyKindCallbacks();
  // The same with the current camera (null for none) and its world-to-camera matrix.
  void InvokeKindCallbacks(Object* camera, const Matrix44& worldToCamera);
  virtual void NotifyBecameVisible() { block.flags |= kRenderableVisible; }
  virtual void NotifyBecameInvisible() { block.flags &= ~kRenderableVisible; }
  virtual int32_t GetLayer() const { return 0; }
  virtual int32_t GetMaterialCount() const { return 0; }
  virtual void GetMaterialAt(int32_t index, GlobalObjectId* out) const {
    (void)index;
    *out = 0;
  }
  // The renderer's id for kinds below 9.
  virtual GlobalObjectId GetRendererId() const { return 0; }
  // The entity whose components the probe look-ups search first; null for drawables without one.
  virtual Object* GetProbeOwnerEntity() const { return nullptr; }
  void StorePreviousWorldMatrix() { block.previousWorldMatrix = block.worldMatrix; }
  // Recomputes the transform and bounds; the caller clears the dirty bytes.
  virtual void UpdateTransformAndBounds() {}

  uint32_t GetKind() const { return block.flags & kRenderableKindMask; }

  // The 16-bit index of slot 0 or 1 (not range-tested); 0xFFFF reads as -1, others zero-extended.
  int32_t GetLightmapIndex(int32_t slot) const;
  void SetLightmapIndex(int32_t slot, uint16_t index) { block.lightmapIndices[slot] = index; }
  // Copies the four floats into the slot, unconditionally: the renderer's setter compares first.
  void StoreLightmapScaleOffset(const Float4& vector, int32_t slot);
  const Float4& GetLightmapScaleOffset(int32_t slot) const { return block.lightmapScaleOffsets[slot]; }

  // Set again when the drawable's transform or bounds change (0 transform, 1 bounds).
  void MarkDirty() { dirty_[0] = dirty_[1] = 1; }
  void MarkDirty(int32_t which) { dirty_[which] = 1; }
  bool IsDirty(int32_t which) const { return dirty_[which] != 0; }

  RenderableBlock block;
  GlobalObjectId proxyVolumeOverride;  // an entity
  GlobalObjectId probeAnchor;          // a transform
  // The drawable's place in the scene's renderer set, -1 outside; the set writes it when it moves
  // entries.
  int32_t sceneIndex;

 private:
  friend void RefreshRenderableIfDirty(Renderable& renderable);
  alignas(2) uint8_t dirty_[2];  // cleared together with one 16-bit store
};

// Calls UpdateTransformAndBounds and clears both dirty bytes when either is set.
void RefreshRenderableIfDirty(Renderable& renderable);
// The bounds, refreshed first when either dirty byte is set (then both are cleared). Not for two
// threads at once while the bytes may be set; once clear they only read.
AABB GetCachedBounds(Renderable& renderable, AABB& out);
AABB GetCachedLocalBounds(Renderable& renderable, AABB& out);

// One material of a node: its render data (one reference held) and its render-queue override (-1
// for the default material).
struct RenderNodeMaterial {
  MaterialValueBlock* renderData;
  int32_t renderQueueOverride;
};

// Written by the probe sampler; five words and the hint after sampling.
struct LightProbeSample {
  uint32_t words[5];
  int32_t hint;
};

// The applied pass is what the pass application returned: a record whose first word is the channel
// mask the pass reads (null: the pass did not apply). The single draw's extra is the submesh or the
// caller's per-draw value; a batch draw takes a run of (node index, extra) records (render_node_run.h).
struct RenderNodeRun;
using RenderNodeDrawCallback = void (*)(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass,
                                        int32_t extra);
using RenderNodeBatchDrawCallback = void (*)(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass);
using RenderNodeCleanupCallback = void (*)(RenderNodeQueue* queue, int32_t nodeIndex);

// The per-frame copy of one visible drawable: what draw code needs without reaching the drawable.
struct RenderNode {
  RenderableBlock block;
  uint32_t batchingFlags;  // bit 0: may join a batch of nodes with the same callbacks
  int32_t layer;
  int32_t materialCount;
  int32_t batchKey;
  float detailFade;
  float sortDistanceBias;
  uint32_t sheetHashes[2];
  int16_t proxyVolumeIndex;
  int16_t reservedShort;
  int16_t reflectionProbeIndices[2];
  AABB reflectionBox;
  LightProbeSample probeSample;
  RenderNodeMaterial* materials;  // in the queue's scratch arena
  void* customData;
  RenderNodeDrawCallback draw;
  void (*spare)();
  RenderNodeBatchDrawCallback batchDraw;
  RenderNodeCleanupCallback cleanup;
  int32_t passVariant;
  GlobalObjectId rendererId;
  Renderable* drawable;
};
static_assert(std::is_trivially_copyable_v<RenderNode>);
static_assert(offsetof(RenderNode, block) == 0);

// Both probe modes become 0 and both reflection probe indices none; the other flag bits stay. For
// drawable kinds without probe lighting.
RenderNode& ClearProbeState(RenderNode& node);

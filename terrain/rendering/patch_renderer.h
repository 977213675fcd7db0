// PatchRenderer: draws one terrain for one camera. It keeps a complete quadtree of the heightmap's
// 17 x 17-sample patches, picks per frame the patches to draw by their projected geometric error,
// keeps adjoining drawn patches at most one level apart (across the borders of adjoining terrains
// too, through the same camera's renderers of those terrains), gives every drawn patch one of the 16
// stitch patterns, and keeps its device vertex and index buffers with a free list for reuse.
// The three per-frame steps run for all terrains of a camera in this order: SelectLevels of every
// terrain, then RestrictAcrossNeighbours of every terrain, then Draw.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "graphics/vertex_channels/vertex_format.h"
#include "terrain/data/heightmap.h"

class Camera;
class Heightmap;
class Material;
class Mesh;
class MeshSharedData;
class PatchRenderer;
class RenderDevice;
class ShaderValueSheet;
class SkinBufferHolder;
class TerrainAsset;
class VertexLayoutEntry;

constexpr MemoryTag kMemoryTagTerrainRendering = 62;
// Position, normal and both texture-coordinate channels (the second repeats the first).
constexpr uint32_t kPatchVertexChannelMask = 27;

enum PatchNodeState : int32_t {
  kPatchNodeNotSelected = 0,
  kPatchNodeSplit = 1,
  kPatchNodeDrawn = 2,
};

constexpr uint8_t kPatchNodeNear = 0x1;           // drawn with every pass material
constexpr uint8_t kPatchNodeVerticesStale = 0x2;  // the vertex buffer must be filled again
constexpr uint8_t kPatchNodeMaskChanged = 0x4;    // the index buffer must be looked up again
constexpr uint8_t kPatchNodeHeightsChanged = 0x8; // the vertices kept anywhere are out of date

// One patch. The first two fields are the patch's buffer pair, which draw items point at. The
// fields are packed into 64 bytes, one cache line, since restriction and stitching read the nodes
// around every drawn patch.
struct alignas(64) PatchNode {
  SkinBufferHolder* indexBuffer = nullptr;   // borrowed from the renderer's 16 slots
  SkinBufferHolder* vertexBuffer = nullptr;  // owned
  // The vertex buffer this node last gave to the free list, while it still lies there untouched
  // with this node's vertices: drawn again, the node takes it back without a fill.
  SkinBufferHolder* releasedVertexBuffer = nullptr;
  AABB bounds{};  // world box
  int32_t stitchMask = -1;
  float geometricError = 1.0f;
  int8_t state = kPatchNodeNotSelected;
  int8_t previousState = kPatchNodeNotSelected;
  int8_t patchLevel = 0;  // 0 is the finest
  uint8_t nodeFlags = 0;
  int16_t patchX = 0;
  int16_t patchZ = 0;
};
static_assert(sizeof(PatchNode) == 64, "one node, one cache line");

// What selection needs of a camera: its world position, the height of its pixel rectangle and its
// vertical field of view in degrees.
struct PatchLodView {
  Float3 position;
  float pixelHeight;
  float fieldOfView;
};

struct PatchDrawRecord;
// Hands one draw item of a drawn patch on (a pooled render object into the camera's queue).
using PatchSubmitFunction = void (*)(const PatchDrawRecord& record, PatchRenderer& renderer, PatchNode& node,
                                     Material* material, const Float3& worldTranslation);

struct PatchDrawRecord {
  Camera* camera = nullptr;
  int32_t layer = 0;
  bool shadowCasting = false;
  int32_t renderMode = 0;
  const void* transform = nullptr;
  Material* const* passMaterials = nullptr;
  int32_t passMaterialCount = 0;
  Material* baseMaterial = nullptr;
  PatchSubmitFunction submit = nullptr;
  void* context = nullptr;
};

struct PatchNodeLookup {
  PatchRenderer* renderer;
  PatchNode* node;
};

class PatchRenderer {
 public:
  // The renderer keeps device, or the current render device when device is null.
  PatchRenderer(TerrainAsset* asset, const Float3& origin, RenderDevice* device = nullptr);
  ~PatchRenderer();
  PatchRenderer(const PatchRenderer&) = delete;
  PatchRenderer& operator=(const PatchRenderer&) = delete;

  void SetNeighbours(PatchRenderer* farZ, PatchRenderer* farX, PatchRenderer* nearZ, PatchRenderer* nearX);

  void SelectLevels(Camera& camera, int32_t levelLimit, float errorTolerance, float fullMaterialDistance);
  void SelectLevels(const PatchLodView& view, int32_t levelLimit, float errorTolerance, float fullMaterialDistance);
  void RestrictAcrossNeighbours();
  void Draw(const PatchDrawRecord& record);
  // Brings the node's buffers up to date; called when its draw item is rendered. False when a
  // buffer could not be had (reported).
  bool PrepareNodeBuffers(PatchNode& node);
  // The device index buffer of a stitch mask; null when it cannot be made.
  SkinBufferHolder* GetIndexBuffer(int32_t mask);
  // Bits 2^i for directions 0 (x - 1), 1 (x + 1), 2 (z + 1), 3 (z - 1): set unless the neighbour
  // exists and is not selected.
  int32_t ComputeStitchMask(const PatchNode& node);

  void RecomputeNodeErrors();
  void RecomputeNodeBounds();
  void RebuildNodes();
  // Device reset: every buffer goes back to the device and is made again on its next draw.
  void ReleaseBuffers();
  void Release();

  // One run-time mesh per finest patch, z rows with x fastest (2^levels squared entries; null where
  // one could not be made, reported): 289 vertices with positions, normals and texture coordinates
  // in the heightmap's frame, the patch box, the unstitched strip. False when any was not made.
  bool ExportPatchMeshes(DynamicArray<Mesh*>& meshes);
  // Appends one mesh data record (count 1) per finest patch whose world box overlaps box: 289
  // positions, the unstitched strip and one strip submesh bounded by the patch's world box.
  void ExportPatchDataInBox(DynamicArray<MeshSharedData*>& meshData, const AABB& box);

  // (x, z, level), crossing into the neighbours where the coordinates leave this grid; null node
  // outside the grid when no neighbour continues it.
  PatchNodeLookup FindNode(int32_t x, int32_t z, int32_t level);
  // Direction 0: x - 1, 1: x + 1, 2: z + 1, 3: z - 1. Inline: restriction and stitching ask it four
  // times per drawn patch, and most neighbours lie in this grid, with no walk through the links.
  PatchNodeLookup FindNeighbourNode(const PatchNode& node, int32_t direction) {
    static constexpr int32_t kStepX[4] = {-1, 1, 0, 0};
    static constexpr int32_t kStepZ[4] = {0, 0, 1, -1};
    const int32_t x = node.patchX + kStepX[direction];
    const int32_t z = node.patchZ + kStepZ[direction];
    const uint32_t side = 1u << (levels - node.patchLevel);
    if (static_cast<uint32_t>(x) < side && static_cast<uint32_t>(z) < side) {
      return {this, &nodes.data[static_cast<size_t>(levelOffsets_[node.patchLevel]) +
                                static_cast<uint32_t>(z) * side + static_cast<uint32_t>(x)]};
    }
    return FindNode(x, z, node.patchLevel);
  }
  // Child i at level - 1: 0 (2x, 2z), 1 (2x + 1, 2z), 2 (2x, 2z + 1), 3 (2x + 1, 2z + 1).
  PatchNode* Child(const PatchNode& node, int32_t i);
  PatchNode* Parent(const PatchNode& node);
  int32_t GetNodeIndex(int32_t x, int32_t z, int32_t level) const;

  const Heightmap* GetHeightmap() const;
  VertexLayoutEntry* GetLayoutEntry();
  int32_t GetVertexStride() const { return vertexStride; }
  RenderDevice* GetDevice() const { return device_; }
  PatchNode& Root() { return nodes.data[nodes.size - 1]; }

  PatchRenderer* neighbourFarZ = nullptr;
  PatchRenderer* neighbourFarX = nullptr;
  PatchRenderer* neighbourNearZ = nullptr;
  PatchRenderer* neighbourNearX = nullptr;
  DynamicArray<PatchNode> nodes;
  int32_t levels = 0;
  Float3 origin{};
  Float3 cameraPosition{};
  int32_t stopLevel = 0;
  float lodFactor = 0.0f;
  float fullMaterialDistanceSquared = 0.0f;
  TerrainAsset* assetRef = nullptr;
  Float4 lightmapTransformA{1, 1, 0, 0};
  Float4 lightmapTransformComposed{1, 1, 0, 0};
  int32_t lightmapIndexPair = -1;
  ShaderValueSheet* propertyBlock = nullptr;
  DynamicArray<SkinBufferHolder*> freeVertexBuffers;
  SkinBufferHolder* indexBuffers[16] = {};
  VertexLayoutKey vertexLayout{};
  VertexLayoutEntry* layoutCacheEntry = nullptr;
  int32_t vertexStride = 0;

  // The height maps of the adjoining terrains and of those beyond the corners, which the normals
  // at the patch borders read.
  TerrainNeighbours GetNeighbourMaps() const;

 private:
  void BuildNodes();
  // The first child (2x, 2z) of a node above level 0; the others follow at +1, +row and +row + 1,
  // row being RowLength(level - 1).
  PatchNode* FirstChild(const PatchNode& node) {
    const int32_t level = node.patchLevel - 1;
    return nodes.data + levelOffsets_[level] +
           (static_cast<size_t>(node.patchZ) * 2 << (levels - level)) + static_cast<size_t>(node.patchX) * 2;
  }
  size_t RowLength(int32_t level) const { return size_t{1} << (levels - level); }
  void SelectNode(PatchNode& node);
  void MarkDrawn(PatchNode& node, float distanceSquared);
  void ClearDescendants(PatchNode& node);
  void RestrictNode(PatchNode& node);
  void ForceDrawn(PatchNode& node);
  void DrawNode(PatchNode& node, const PatchDrawRecord& record);
  void Submit(PatchNode& node, const PatchDrawRecord& record);
  void ReleaseDrawnDescendants(PatchNode& node);
  // keepVertices: the buffer's vertices stay valid for the node, which may take it back.
  void ReleaseVertexBuffer(PatchNode& node, bool keepVertices);
  bool TakeBackReleasedVertexBuffer(PatchNode& node);
  void ForgetReleasedVertices();
  SkinBufferHolder* TakeVertexBuffer();
  bool FillVertexBuffer(PatchNode& node);
  void ReleaseAllBuffers(bool markStale);

  RenderDevice* device_ = nullptr;
  uint8_t* vertexScratch_ = nullptr;  // one patch of vertices, made on first fill
  // Parallel to freeVertexBuffers: the node whose vertices each free buffer still holds, or null.
  DynamicArray<PatchNode*> freeVertexOwners_;
  int32_t levelOffsets_[16] = {};
};

// The squared distance from point to the box (0 inside).
float PatchBoxDistanceSquared(const AABB& box, const Float3& point);
// K of the split test: H / (2 * tolerance * |tan(fov / 2)|).
float ComputePatchLodFactor(float pixelHeight, float fieldOfView, float errorTolerance);

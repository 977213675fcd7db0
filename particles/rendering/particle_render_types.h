// The records the particle renderer shares with the geometry jobs and the draw callbacks: the
// renderer's drawing settings (copied whole into each pass's render state), the mesh-particle list,
// the per-frame geometry cache, the render state of one system in one camera pass and the job's
// scratch with its sort pairs.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

class MeshSharedData;
class ParticleBuffer;
class ParticleModule;
class VertexLayoutEntry;

enum ParticleRenderMode : uint16_t {
  kParticleFacingQuad = 0,
  kParticleStretchedQuad = 1,
  kParticleHorizontalQuad = 2,
  kParticleVerticalQuad = 3,
  kParticleMeshParticles = 4,
  // Draws nothing; any stored or set mode outside 0..4 reads as this one.
  kParticleNoGeometry = 5,
};

enum ParticleSortMode : uint16_t {
  kParticleSortNone = 0,
  kParticleSortByDepth = 1,
  kParticleSortYoungestFirst = 2,
  kParticleSortOldestFirst = 3,
};

// The vertex channel bits (the vertex record's order is the billboard writer's).
constexpr uint32_t kParticleChannelPosition = 1u << 0;
constexpr uint32_t kParticleChannelCenter = 1u << 6;
// Position, normal, colour and the first texture coordinates.
constexpr uint32_t kDefaultVertexChannels = 27;

// Bits of ParticleRenderState::renderFlags.
constexpr uint32_t kRenderFlagTilesXMask = 0xFFFu;
constexpr int32_t kRenderFlagTilesYShift = 12;
constexpr int32_t kRenderFlagSheetChannelShift = 24;
constexpr uint32_t kRenderFlagSheetChannels = 0xFu << kRenderFlagSheetChannelShift;
constexpr uint32_t kRenderFlagSheetFrames = 1u << 28;
constexpr uint32_t kRenderFlagRandomFlips = 1u << 29;
constexpr uint32_t kRenderFlagUniformRotation = 1u << 30;
constexpr uint32_t kRenderFlagMeshLocalSpace = 1u << 31;

// The renderer's drawing settings, in the renderer's field order.
struct ParticleRenderSettings {
  uint16_t renderMode;
  uint16_t sortMode;
  float minScreenSize;
  float maxScreenSize;
  float cameraMotionStretch;
  float speedStretch;
  float baseStretch;
  float renderNodeParameter;
  float normalCurvature;
  int32_t alignment;
  Float3 pivot;
  bool explicitChannels;
  bool layoutExplicitChannels;
  uint32_t vertexChannels;
  uint32_t layoutChannels;
  uint16_t vertexStride;
  uint16_t texCoordSetCount;
  float largestMeshExtent;
};

constexpr int32_t kParticleMeshSlots = 4;
constexpr int32_t kMaxMeshBatches = 8;

struct MeshParticleEntry {
  uint32_t indexCount;
  const uint16_t* indexData;
  MeshSharedData* meshData;  // one reference held while a job reads it
};

// The meshes of a mesh-particle system and the batches its vertices are cut into; the boundary
// after the last batch holds the totals.
struct MeshParticleList {
  uint16_t meshCount;
  uint16_t batchCount;
  uint32_t largestVertexCount;
  uint32_t batchFirstParticle[kMaxMeshBatches];
  uint32_t batchVertexOffset[kMaxMeshBatches];
  uint32_t batchIndexOffset[kMaxMeshBatches];
  MeshParticleEntry meshes[kParticleMeshSlots];
};

// What the geometry scheduler leaves for the draws of one frame: where the system's vertices are and
// for which camera they were built.
struct ParticleGeometryCache {
  ChunkHandle chunk = kNoChunk;
  uint32_t vertexByteOffset = 0;
  uint32_t indexByteOffset = 0;
  uint32_t particleCount = 0;
  Matrix44 localToWorld{};
  MeshParticleList meshList{};
  Matrix44 passMatrix{};
  Matrix44 worldToClip{};
  uint32_t cameraId = 0;
  VertexLayoutEntry* layoutEntry = nullptr;
  uint32_t vertexStride = 0;
  uint8_t mirroredWinding = 0;
  ChunkHandle trailChunk = kNoChunk;
  uint32_t trailVertexCount = 0;
  uint32_t trailVertexByteOffset = 0;
};

// The render node's custom block: the camera-to-world matrix, the whole geometry cache, and the
// render mode in the block's last word. Pointers are 8 bytes here, so the block is sized from the
// cache rather than fixed.
constexpr uint32_t kParticleNodeBlockMinimum = 512;
constexpr uint32_t kParticleNodeBlockNeeded =
    static_cast<uint32_t>(sizeof(Matrix44) + sizeof(ParticleGeometryCache) + sizeof(uint32_t));
constexpr uint32_t kParticleNodeBlockSize =
    ((kParticleNodeBlockNeeded > kParticleNodeBlockMinimum ? kParticleNodeBlockNeeded : kParticleNodeBlockMinimum) +
     15u) & ~15u;
static_assert(sizeof(Matrix44) + sizeof(ParticleGeometryCache) + sizeof(uint32_t) <= kParticleNodeBlockSize,
              "the camera matrix, the geometry cache and the render mode fit the node block");
constexpr uint32_t kParticleNodeCacheOffset = static_cast<uint32_t>(sizeof(Matrix44));
constexpr uint32_t kParticleNodeModeOffset = kParticleNodeBlockSize - static_cast<uint32_t>(sizeof(uint32_t));

// One particle in drawing order: its index and its sort key.
struct ParticleSortPair {
  uint32_t index;
  float key;
};
static_assert(sizeof(ParticleSortPair) == 8);

// The render state of one system in one camera pass.
struct ParticleRenderState {
  ParticleRenderSettings settings;
  // Slots 7, 17, 2, 6, 16, 5, 15, 8 and 22 of the system.
  ParticleModule* modules[9];
  ParticleBuffer* buffer;
  Matrix44 worldToView;
  Matrix44 viewToWorld;
  Matrix44 localToWorld;
  Matrix44 localToView;
  Matrix44 systemRotation;
  Float4 depthPlane;
  float minSizeScale;
  float maxSizeScale;
  float minSizeOffset;
  float maxSizeOffset;
  Float3 cameraVelocity;
  Float3 systemScale;
  uint32_t renderFlags;
  float sheetFrameCount;
  float inverseTilesX;
  float inverseTilesY;
  Float3 axisRight;
  Float3 axisUp;
  float normalBend;
  Float3 baseNormal;
  MeshParticleList meshList;
};

// A geometry job's scratch. sortPairs has room for the particle count rounded up to a multiple of 4
// when the sort mode is not 0.
struct ParticleRenderScratch {
  uint32_t* colors;
  float* sizesX;
  float* sizesY;
  float* sizesZ;
  float* sheetFrames;  // null unless the sheet animates
  ParticleSortPair* sortPairs;

  // One 16-byte aligned frame-heap block for count particles raised to a multiple of 4: colours,
  // sizes X (Y and Z too with 3D size, else both alias X), sheet positions and sort pairs when asked.
  // With 0 particles all six pointers stay null and nothing is allocated. False, reported, with all
  // pointers null, when the block cannot be had.
  static bool Allocate(ParticleRenderScratch& scratch, int32_t count, bool sheetFrames, bool has3DSize,
                       bool sortPairs);
  // Frees the block (colors is its start).
  void Release();
};

// The nine module pointers of a render state, by position.
constexpr int32_t kRenderModuleAgeTint = 0;
constexpr int32_t kRenderModuleSpeedTint = 1;
constexpr int32_t kRenderModuleStartValues = 2;
constexpr int32_t kRenderModuleAgeSpin = 3;
constexpr int32_t kRenderModuleSpeedSpin = 4;
constexpr int32_t kRenderModuleSizeByAge = 5;
constexpr int32_t kRenderModuleSpeedSize = 6;
constexpr int32_t kRenderModuleSpriteSheet = 7;

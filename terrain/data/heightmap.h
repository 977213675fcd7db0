// Heightmap: the height-sample grid of a terrain asset. It keeps the 16-bit samples (column by
// column: sample (x, z) is heights[x * resolutionZ + z]), the scale that turns them into world units,
// the level-of-detail data of every patch of 16 x 16 quads (a geometric error and the minimum and
// maximum height), and the physics height field that terrain colliders collide with. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "physics/terrain/terrain_collision.h"
#include "serialization/archives/archives.h"

class Heightmap;
class PxHeightField;
struct PxHeightFieldDesc;
class TerrainAsset;

using HeightSample = int16_t;

// A stored sample s is the normalised height s / kHeightSampleScale (the collider's divisor).
constexpr float kHeightSampleScale = kTerrainHeightScaleDivisor;
constexpr int32_t kHeightSampleMax = 32766;
// Marks a patch error left for RecomputeStalePatchErrors; above every normalised height.
constexpr float kPatchErrorNotComputed = 1.0e9f;
// Patch bounds are never thinner than this (world units, half height).
constexpr float kPatchMinimumVerticalExtent = 0.01f;
// Above this many levels (a grid of 16 * 2^9 + 1 = 8193 samples a side) the physics height field
// cannot be made; resolutions are capped there.
constexpr int32_t kHeightmapMaxLevels = 9;
// Samples of a patch along a side, and its vertices.
constexpr int32_t kPatchSamplesPerSide = 17;
constexpr int32_t kPatchVertexCount = kPatchSamplesPerSide * kPatchSamplesPerSide;
// The memory label of the heightmap's arrays.
constexpr MemoryTag kMemoryTagTerrainData = 62;
// The terrain change flags of TerrainAsset::NotifyUsers.
constexpr uint32_t kTerrainChangedHeights = 0x1;
constexpr uint32_t kTerrainChangedTrees = 0x2;
constexpr uint32_t kTerrainChangedHeightsDeferred = 0x4;
constexpr uint32_t kTerrainChangedEverything = 0x8;
constexpr uint32_t kTerrainChangedDetails = 0x10;
constexpr uint32_t kTerrainChangedDestroying = 0x100;

// The terrains beside this one, in this order: beyond the far-z edge, the far-x edge, the near-z
// edge and the near-x edge; then the four beyond its corners, which the samples round a corner vertex
// come from where four terrains meet; null where there is none.
struct TerrainNeighbours {
  const Heightmap* farZ;
  const Heightmap* farX;
  const Heightmap* nearZ;
  const Heightmap* nearX;
  const Heightmap* farXFarZ = nullptr;
  const Heightmap* farXNearZ = nullptr;
  const Heightmap* nearXFarZ = nullptr;
  const Heightmap* nearXNearZ = nullptr;
};

// Where a vertex stream goes: base address and bytes from one vertex to the next.
struct TerrainVertexStream {
  void* base;
  size_t stride;
};

class Heightmap {
 public:
  static constexpr const char* kTransferTypeName = "Heightmap";
  static constexpr int16_t kTransferVersion = 2;

  explicit Heightmap(TerrainAsset* owner);
  ~Heightmap();
  Heightmap(const Heightmap&) = delete;
  Heightmap& operator=(const Heightmap&) = delete;

  // Queries. Sample coordinates are clamped to the grid; u and v run 0..1 across x and z.
  Float3 GetSize() const;
  float HeightAtSample(int32_t x, int32_t z) const;
  // out[j * width + i] = normalised sample (x + i, z + j); the rectangle is clipped to the grid and
  // the clipped-off part of out is left as it was.
  void ReadHeightRect(int32_t x, int32_t z, int32_t width, int32_t height, float* out) const;
  float HeightAt(float u, float v) const;
  Float3 NormalAt(float u, float v) const;
  Float3 ComputeSampleNormal(int32_t x, int32_t z) const;
  // Degrees between the interpolated normal and up.
  float GetSlopeAngle(float u, float v) const;
  float GetHeightAcrossNeighbours(int32_t x, int32_t z, const TerrainNeighbours& neighbours) const;
  Float3 ComputeNormalAcrossNeighbours(int32_t x, int32_t z, const TerrainNeighbours& neighbours) const;
  // The resolution a request of n gives: 16 * 2^levels + 1 with at least one and at most
  // kHeightmapMaxLevels levels.
  static int32_t AdjustResolution(int32_t n);

  // Changes. in[j * width + i] is the normalised height of sample (x + i, z + j); the rectangle is
  // clipped to the grid (refused with a report when nothing is left or the scratch cannot be had).
  // False when nothing was written.
  bool WriteHeightRect(int32_t x, int32_t z, int32_t width, int32_t height, const float* in, bool deferLevelOfDetail);
  void SetResolution(int32_t n);
  void SetSize(const Float3& size);
  void SetThickness(float thickness);
  // After a read: the resolution from the levels, zeroes where the sample count disagrees with it,
  // and the patch data where its arrays do not fit.
  void AwakeFromLoad();

  // Physics.
  PxHeightField* GetHeightField();
  void CreateHeightField();
  void CreateHeightFieldAndRefreshColliders();
  void RecreateHeightField();
  // False (reported) when the samples cannot be had; the caller frees description.samples with
  // FreeTagged under label 1.
  bool BuildHeightFieldDesc(PxHeightFieldDesc& description) const;
  // The head of the colliders' circular list; colliders link and unlink their own nodes.
  TerrainColliderNode* GetColliderList() { return &colliders_; }
  // Rebuilds the shape of every linked collider once.
  void RefreshColliders();

  // Patch data.
  int32_t GetPatchIndex(int32_t x, int32_t z, int32_t level) const;
  int32_t GetPatchCount() const { return GetPatchIndex(0, 0, levels_) + 1; }
  float ComputePatchError(int32_t x, int32_t z, int32_t level) const;
  float GetPatchError(int32_t x, int32_t z, int32_t level) const;
  void UpdatePatchHeightBounds(int32_t x, int32_t z, int32_t level);
  void UpdatePatchData(int32_t x, int32_t z, int32_t width, int32_t height, bool deferErrors);
  void RecomputeStalePatchErrors(DynamicArray<int32_t>& outIndices);
  AABB GetPatchBounds(int32_t x, int32_t z, int32_t level) const;
  void FillPatchPositions(const TerrainVertexStream& positions, int32_t x, int32_t z, int32_t level) const;
  void FillPatchVertices(const TerrainVertexStream& positions, const TerrainVertexStream& normals,
                         const TerrainVertexStream& texcoords, int32_t x, int32_t z, int32_t level,
                         const TerrainNeighbours& neighbours) const;

  int32_t GetResolutionX() const { return resolutionX_; }
  int32_t GetResolutionZ() const { return resolutionZ_; }
  int32_t GetLevels() const { return levels_; }
  float GetThickness() const { return thickness_; }
  const Float3& GetScale() const { return scale_; }
  const DynamicArray<HeightSample>& GetHeights() const { return heights_; }
  const DynamicArray<float>& GetPatchErrors() const { return patchErrors_; }
  const DynamicArray<float>& GetPatchHeightBounds() const { return patchHeightBounds_; }
  TerrainAsset* GetOwner() const { return owner_; }

  template <class Archive>
  void Transfer(Archive& archive);

 private:
  HeightSample SampleClamped(int32_t x, int32_t z) const;
  float WorldHeightClamped(int32_t x, int32_t z) const;
  // levels_ and the resolutions from a level count.
  void SetLevels(int32_t levels);
  // The patch arrays sized for the levels (new entries zero); false (reported) without memory.
  bool SizePatchArrays();
  bool PatchDataFits() const;
  void ReleaseHeightField();
  void NotifyOwner(uint32_t flags);
  int32_t OwnerId() const;

  TerrainAsset* owner_;
  DynamicArray<HeightSample> heights_;
  DynamicArray<float> patchErrors_;
  DynamicArray<float> patchHeightBounds_;
  TerrainColliderNode colliders_;
  int32_t resolutionX_ = 0;
  int32_t resolutionZ_ = 0;
  int32_t levels_ = 0;
  float thickness_ = 1.0f;
  Float3 scale_{1.0f, 1.0f, 1.0f};
  PxHeightField* heightField_ = nullptr;
};

// The stored field names of the heightmap (the binary kinds store thickness before levels).
inline constexpr char kHeightmapHeightsField[] = "heights";
inline constexpr char kHeightmapPatchErrorsField[] = "patchErrors";
inline constexpr char kHeightmapPatchBoundsField[] = "patchHeightBounds";
inline constexpr char kHeightmapResolutionXField[] = "resolutionX";
inline constexpr char kHeightmapResolutionZField[] = "resolutionZ";
inline constexpr char kHeightmapThicknessField[] = "thickness";
inline constexpr char kHeightmapLevelsField[] = "levels";
inline constexpr char kHeightmapScaleField[] = "scale";

// Mesh (class id 43, under AssetObject): the engine's geometry asset. Its geometry lives in a
// copy-on-write MeshSharedData, its device copies in a MeshGpuBuffers, both reference counted so that
// draw records and the render worker keep what they read while the mesh is edited. Edits never touch
// the device: they set dirty bits, and the next draw uploads (UploadToDevice).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/asset_object.h"
#include "objects/core/shared_string.h"
#include "render/geometry/meshes/mesh/mesh_collision_cache.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"

class DeviceBuffer;
struct DrawRange;
struct MeshDrawBuffers;

constexpr int16_t kMeshTypeVersion = 8;
constexpr uint32_t kMeshTypeFlags = 0x80000000u;

constexpr uint32_t kMeshFlagVerticesDirty = 0x1;
constexpr uint32_t kMeshFlagIndicesDirty = 0x2;
// Changes UploadToDevice has yet to send.
constexpr uint32_t kMeshUploadPendingBits = kMeshFlagVerticesDirty | kMeshFlagIndicesDirty;
constexpr uint32_t kMeshFlagDynamic = 0x4;
constexpr uint32_t kMeshFlagUploadHint = 0x8;
constexpr uint32_t kMeshFlagColorsInDeviceOrder = 0x10;

// Mesh::SetIndices flags.
constexpr uint32_t kSetIndices16Bit = 0x1;
constexpr uint32_t kSetIndicesPlain = 0x4;
constexpr uint32_t kSetIndicesResizeOnly = 0x8;
constexpr uint32_t kSetIndicesWholeMesh = 0x10;
constexpr uint32_t kSetIndicesKeepBounds = 0x20;

// Results of converting one submesh to triangles.
constexpr int32_t kTrianglesSubMeshOutOfRange = 1;
constexpr int32_t kTrianglesNoTriangleTopology = 4;
constexpr int32_t kTrianglesDone = 8;

struct BlendShapeVertex {
  Float3 position;
  Float3 normal;
  Float3 tangent;
  uint32_t index;
};
static_assert(sizeof(BlendShapeVertex) == 40);

// One frame of a blend shape: a run of blend-shape vertices and two flag bytes (12 bytes stored).
struct BlendShapeRecord {
  uint32_t firstVertex;
  uint32_t vertexCount;
  uint8_t firstFlag;
  uint8_t secondFlag;

  static const char* const kTransferTypeName;
  // Every archive kind: two words, two bytes, then alignment to 4 (the swapped reader reverses the
  // words, never the bytes).
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(firstVertex, "firstVertex");
    archive.Transfer(vertexCount, "vertexCount");
    archive.Transfer(firstFlag, "hasNormals");
    archive.Transfer(secondFlag, "hasTangents");
    archive.Align();
  }
};

struct BlendShapeChannel {
  SharedString name;
  uint32_t nameHash;
  int32_t firstFrame;
  int32_t frameCount;
};

struct MeshBlendShapeData {
  DynamicArray<BlendShapeVertex> vertices;
  DynamicArray<BlendShapeRecord> shapes;
  DynamicArray<BlendShapeChannel> channels;
  DynamicArray<float> fullWeights;
  bool IsEmpty() const { return vertices.size == 0 && shapes.size == 0 && channels.size == 0 && fullWeights.size == 0; }
};

class Mesh;

// Users of a mesh (renderers, colliders) and listeners of its bounds: intrusive list nodes that
// name their object and the call that delivers the mesh's message.
enum MeshMessage : int32_t {
  kMeshMessageChanged = 0,
  kMeshMessageBoundsChanged = 1,
  kMeshMessageReleased = 2,
};
struct MeshListNode {
  MeshListNode* previous;
  MeshListNode* next;
  Object* object;
  void (*deliver)(Object* object, MeshMessage message, Mesh* mesh);
};

// Where the upload put the triangles of a strip or quad submesh, kept by the mesh (never in the
// shared block, which the render worker may be reading); skipped: the submesh failed the checks.
struct SubMeshUploadRange {
  uint32_t firstByte;
  uint32_t indexCount;
  bool skipped;
};

// A typed view on one channel: the first value and the stride; {null, 0} for an absent or
// mismatching channel, {null, 1} for a valid one without storage.
template <typename T>
struct StrideIterator {
  T* pointer;
  uint32_t stride;
  T& operator*() const { return *pointer; }
  StrideIterator& operator++() {
    pointer = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pointer) + stride);
    return *this;
  }
  bool operator!=(const StrideIterator& other) const { return pointer != other.pointer; }
  bool operator==(const StrideIterator& other) const { return pointer == other.pointer; }
};

class Mesh : public AssetObject {
 public:
  Mesh(MemoryTag memoryTag, int32_t creationMode);
  ~Mesh() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kMeshTypeVersion;
  void CleanupBeforeDestroy() override;
  // Activation after loading or creation: made ready (UploadMeshData) and given its render id.
  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // ---- Sharing --------------------------------------------------------------------------------
  // Makes the shared block private; false (reported, mesh unchanged) when the copy cannot be had.
  bool UnshareData();
  MeshSharedData* AcquireSharedData();
  MeshGpuBuffers* AcquireGpuBuffers();
  bool MakeGpuBuffersUnique();
  const MeshSharedData* GetSharedData() const { return sharedData; }
  MeshGpuBuffers* GetGpuBuffers() const { return gpuBuffers; }

  // ---- Device copies --------------------------------------------------------------------------
  void UploadToDevice();
  // Formats for the device, pending changes uploaded; a mesh that is not readable (and has no bone
  // weights) then frees its vertex storage unless keepVertices and its indices unless keepIndices.
  void UploadMeshData(bool markNoLongerReadable);
  void CheckGpuBuffersLost();
  void SetDirty(uint32_t channelMask, bool indicesChanged);
  void MarkDynamic();
  void InvalidateSkinData();
  void ReleaseSkinBuffers();
  void ReleaseDeviceResources();
  // Fills record for drawing requestedChannels (uploading pending changes first), with the streams
  // of secondMesh (or null) after the mesh's own; false, record cleared, without vertices or
  // buffers. appendOnly keeps the record's index buffer and streams and adds only streams.
  bool GetDrawBuffers(MeshDrawBuffers& record, uint32_t requestedChannels, Mesh* secondMesh, bool appendOnly);
  // The device buffer of the bone data for 4, 2 or 1 influences, made on first use; null without
  // bone weights or an index buffer.
  DeviceBuffer* GetSkinBuffer(int32_t influenceCount);
  // The draw range of a submesh; convertStrips: a hull or domain program is bound.
  DrawRange GetSubMeshPrimitiveRange(uint32_t index, bool convertStrips) const;
  const SubMeshUploadRange* GetUploadRange(uint32_t index) const;

  // ---- Vertices -------------------------------------------------------------------------------
  // After the release step the mesh has no block: no vertices, no submeshes.
  uint32_t GetVertexCount() const { return sharedData != nullptr ? sharedData->vertexData.vertexCount : 0; }
  // Gives the mesh vertexCount vertices of the channels (default formats and streams), keeping
  // the values of channels that stay; false (reported, unchanged) above 65,535 vertices or when the
  // storage cannot be had. Leaves the index invariant to the caller.
  bool ResizeVertices(uint32_t vertexCount, uint32_t channelMask);
  // The full form: added = (channelMask AND NOT present) OR forcedChannels, which take their format
  // from formats; removed = present AND NOT channelMask. The same count with nothing added or
  // removed changes nothing (and does not unshare). Bone weights follow the vertex count.
  bool ResizeVertices(uint32_t vertexCount, uint32_t channelMask, uint32_t forcedChannels,
                      const VertexChannelFormat formats[kVertexChannelCount],
                      const uint32_t streamLayout[kVertexStreamCount]);
  bool ResizeVerticesWithFormats(uint32_t vertexCount, uint32_t channelMask, uint32_t forcedChannels,
                                 const VertexChannelFormat formats[kVertexChannelCount]);
  // Empties the mesh to one empty submesh, no indices, blend shapes or weights; with
  // keepVertexLayout the channels stay (with 0 vertices). Bind poses and bounds are kept.
  void Clear(bool keepVertexLayout);
  VertexData& GetWritableVertexData();  // after UnshareData
  // Positions, changing the vertex count; false (reported, unchanged) above 65,535 or below a
  // stored index. New vertices of the other channels are white with zero normals.
  bool SetVertices(const Float3* positions, uint32_t count);
  // One value per vertex; null or 0 removes the channel; another count is reported and refused.
  bool SetNormals(const Float3* normals, uint32_t count);
  bool SetTangents(const Float4* tangents, uint32_t count);
  // Texture-coordinate set 0 to 3 with dimension (1 to 4) floats per vertex; another set or
  // dimension changes nothing and reports nothing.
  bool SetUV(uint32_t set, const float* values, uint32_t dimension, uint32_t count);
  // Colours as bytes (stored in the device's byte order) or as four floats.
  bool SetColors32(const Rgba8Color* colors, uint32_t count);
  bool SetColors(const FloatColor* colors, uint32_t count);
  // The source's geometry through matrix: positions by the whole matrix, normals by its inverse
  // transpose, tangents by its 3x3 part (both made unit length), the rest as it is.
  bool CopyTransformedFrom(const Mesh& source, const Matrix44& matrix);
  // Normals from the triangles of every submesh.
  void RecalculateNormals();

  // ---- Channels -------------------------------------------------------------------------------
  StrideIterator<Float3> GetPositionsBegin() const;
  StrideIterator<Float3> GetPositionsEnd() const;
  StrideIterator<Float3> GetNormalsBegin() const;
  StrideIterator<Float3> GetNormalsEnd() const;
  StrideIterator<Float4> GetTangentsBegin() const;
  StrideIterator<Float4> GetTangentsEnd() const;
  StrideIterator<Rgba8Color> GetColorsBegin() const;
  StrideIterator<Rgba8Color> GetColorsEnd() const;
  StrideIterator<Float2> GetUVBegin(int32_t set) const;
  void GetPositionsAsFloat3(Float3* out) const;
  void GetUVsAsFloats(int32_t set, float* out, uint32_t dimension) const;
  // Any channel as dimension floats per vertex, converted from its stored format.
  void GetChannelAsFloats(uint32_t channel, float* out, uint32_t dimension) const;
  void GetColors32(Rgba8Color* out) const;
  void GetColorsAsFloat4(FloatColor* out) const;
  // Channels in formats the device cannot read become float32 (normals with 3 components), and the
  // colours take the device's byte order.
  bool ConvertFormatsForDevice();
  void SyncColorByteOrder(bool swapNow);
  void ResetColorByteOrder(bool swapNow);
  void RemoveChannel(uint32_t channel);
  void GetStreamLayout(uint32_t masks[kVertexStreamCount]) const;
  void ClearChannels(uint32_t firstVertex, uint32_t count, uint32_t channelMask);

  // ---- Indices and submeshes ------------------------------------------------------------------
  bool SetIndices(const void* indices, uint32_t count, uint32_t subMesh, int32_t topology, uint32_t flags);
  bool SetIndices32(const uint32_t* indices, uint32_t count, uint32_t subMesh, int32_t topology, bool calculateBounds);
  bool SetIndices16(const uint16_t* indices, uint32_t count, uint32_t subMesh, int32_t topology, bool calculateBounds);
  bool ReplaceSubMeshIndices(uint32_t subMesh, uint32_t count, const void* indices, int32_t topology, uint32_t flags);
  bool SetSubMeshCount(uint32_t count, bool recalculateBounds);
  uint32_t GetSubMeshCount() const {
    return sharedData != nullptr ? static_cast<uint32_t>(sharedData->subMeshes.size) : 0;
  }
  const SubMeshRecord& GetSubMesh(uint32_t index) const { return sharedData->subMeshes[index]; }
  void GetIndices(DynamicArray<uint32_t>& out, uint32_t subMesh) const;
  void GetTriangles(DynamicArray<uint32_t>& out) const;
  void GetSubMeshTriangles(DynamicArray<uint32_t>& out, uint32_t subMesh) const;
  bool AppendSubMeshTriangles(DynamicArray<uint32_t>& out, uint32_t subMesh) const;
  bool GetTriangle(uint32_t triangleIndex, uint32_t out[3]) const;
  void UpdateSubMeshVertexRange(uint32_t subMesh);
  bool HasSubMeshWithTopology(int32_t topology) const;
  const uint16_t* GetSubMeshIndexPointer(uint32_t index) const;
  uint32_t GetPrimitiveCount() const;

  // ---- Bounds ---------------------------------------------------------------------------------
  void RecalculateBounds();
  void RecalculateBoundsAndNotify();
  void RecalculateSubMeshBounds(uint32_t index);
  void UpdateSubMeshBounds(uint32_t index);
  void SetLocalBounds(const AABB& box);
  const AABB& GetLocalBounds() const { return localBounds; }
  // Sets a submesh's box that its builder already knows, in place of a pass over its indices.
  void SetSubMeshBounds(uint32_t index, const AABB& box);
  // The box of the points as the recalculation forms it (an empty box for no points).
  static AABB BoundsOfPoints(const Float3* points, size_t count);

  // ---- Skin -----------------------------------------------------------------------------------
  // Bone weights, one record per vertex (or none); false (reported, unchanged) for another count.
  bool SetBoneWeights(const BoneWeights4* weights, size_t count);
  bool SetBindPoses(const Matrix44* poses, size_t count);
  bool CheckBoneIndices(int32_t boneCount);
  const DynamicArray<MinMaxBox>& GetBoneBounds();
  const void* GetBoneInfluences(int32_t influences);
  int32_t GetMaxBoneIndexCache() const { return maxBoneIndexCache; }
  // Physics shapes, cooked on first request; null while no 3D physics module is present.
  // Entry point for callers outside the engine: nothing in game asks a mesh for its triangle shape.
  void* GetTriangleMeshShape();
  void* GetConvexShape();
  // Releases both shapes (their users keep their own references).
  void ReleaseCollisionCache();

  // ---- Users and listeners --------------------------------------------------------------------
  void AddUser(MeshListNode& node);
  void AddListener(MeshListNode& node);
  static void Unlink(MeshListNode& node);

  // Fields, in the record's order after the AssetObject part.
  MeshSharedData* sharedData;
  MeshGpuBuffers* gpuBuffers;
  uint8_t meshCompression = 0;
  uint8_t isReadable = 1;
  uint8_t keepVertices = 0;
  uint8_t keepIndices = 0;
  uint32_t meshFlags = kMeshFlagVerticesDirty | kMeshFlagIndicesDirty;
  AABB localBounds{};
  MeshBlendShapeData blendShapes{};
  DynamicArray<uint32_t> boneNameHashes;
  DynamicArray<MinMaxBox> perBoneBoundsCache;
  uint32_t rootBoneNameHash = 0;
  int32_t maxBoneIndexCache = -1;
  DeviceBuffer* skinBuffers[3] = {};
  MeshCollisionCache collisionCache{};
  int32_t reservedWord = 0;
  uint32_t renderId = 0;
  MeshListNode users;
  MeshListNode listeners;
  int32_t sourceObjectId = 0;
  // Upload-owned: one range per submesh, written by UploadToDevice on the main thread.
  DynamicArray<SubMeshUploadRange> uploadRanges;

 private:
  // After a read: reports and clears what breaks the mesh's invariants.
  void CheckReadGeometry();
  void ReadOldVertexArrays(NamedFieldReader& reader);
  // One channel's values at the given format, re-laying the channel out in it first.
  bool SetChannelValues(uint32_t channel, const void* values, uint32_t count, VertexChannelFormat format,
                        const char* channelName);
  void Notify(MeshListNode& head, MeshMessage message);
  void NotifyBoundsChanged();
  void MarkGeometryChanged(bool positionsOrIndices);
  bool CheckEditable();
};

// Registers the class with its owner's definition (before the object system starts).
bool DefineMeshClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineMeshClass();

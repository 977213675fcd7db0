// Drawables of kind 9 that live for one frame: a mesh drawn with one submesh and one material (what
// scripts and terrain ask to draw this frame), and a list of indexed draws over one vertex and one
// index source (the canvas's). Both come from fixed-size pools and join a camera's one-frame list
// (or the scene's when no camera is named), whose truncation after the frame destroys them and
// returns their blocks. Their common base holds the kind-9 state: the reference word (the
// material), the layer, and the own shader-value sheet that overrides the shared one.
// Creation, truncation and the sheet operations: main thread. Node draws and cleanups run where the
// node queue executes; every pointer a node keeps carries its own reference.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/meshes/mesh/mesh.h"

class Object;
class VertexLayoutEntry;
class ShaderValueSheet;
struct TemporaryRendererList;

constexpr uint32_t kOneFrameRenderableKind = 9;
// The pools' memory tag, and the sheets' and entry arrays' tags.
constexpr MemoryTag kMemoryTagOneFrameRenderables = 72;
constexpr MemoryTag kMemoryTagRenderableSheets = 20;
constexpr MemoryTag kMemoryTagDrawEntries = 68;
// The scale-class tolerance of a transform set.
constexpr float kRenderableScaleTolerance = 1e-5f;

class Kind9Renderable : public Renderable {
 public:
  Kind9Renderable();
  ~Kind9Renderable() override;

  // Transform, bounds, reference word, layer (0 outside 0..31) and shadow modes in one step.
  void SetTransformAndBounds(const Matrix44& matrix, const AABB& localBounds, GlobalObjectId referenceWord,
                             int32_t layer, int32_t castShadowsMode, int32_t receiveShadows);
  // Null allowed; nothing when unchanged.
  void SetSharedPropertySheet(ShaderValueSheet* sheet);
  // Copy on write: a copy replaces an own sheet that others hold too. The old count (0: none).
  int32_t MakeOwnSheetUnique();
  // The own sheet, made (empty) when missing; null when memory runs out.
  ShaderValueSheet* GetOwnSheet();
  // The given values become the own sheet's (copied only when the stored hashes differ) and the
  // sheet the draws use. False (reported, nothing changed) when memory runs out.
  bool SetPropertyOverride(const ShaderValueSheet& sheet);
  ShaderValueSheet* GetOwnSheetIfAny() const { return ownSheet_; }

  int32_t GetLayer() const override { return layer_; }
  int32_t GetMaterialCount() const override { return 1; }
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override { *out = index == 0 ? referenceWord_ : 0; }
  GlobalObjectId GetReferenceWord() const { return referenceWord_; }

 protected:
  GlobalObjectId referenceWord_ = 0;
  int32_t layer_ = 0;
  ShaderValueSheet* ownSheet_ = nullptr;
};

class MeshRenderable final : public Kind9Renderable {
 public:
  // From the pool, for the camera's one-frame list (null: the scene's); null when the pool is out of
  // memory or the list has no room (reported).
  static MeshRenderable* Create(const Matrix44& matrix, Mesh* mesh, const AABB& localBounds, GlobalObjectId material,
                                int32_t layer, int32_t castShadowsMode, int32_t receiveShadows, int32_t submesh,
                                Object* camera);
  // The mesh's own local bounds (the default bounds without a mesh).
  static MeshRenderable* CreateWithMeshBounds(const Matrix44& matrix, Mesh* mesh, GlobalObjectId material,
                                              int32_t layer, int32_t castShadowsMode, int32_t receiveShadows,
                                              int32_t submesh, Object* camera);
  ~MeshRenderable() override;
  // The pool's block back to the pool.
  static void operator delete(void* memory);

  void Init(const Matrix44& matrix, Mesh* mesh, const AABB& localBounds, GlobalObjectId material, int32_t layer,
            int32_t castShadowsMode, int32_t receiveShadows, int32_t submesh);
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  Mesh* GetMesh() const { return mesh_; }
  int32_t GetSubmeshIndex() const { return submesh_; }

 private:
  MeshRenderable();
  static void Deliver(Object* object, MeshMessage message, Mesh* mesh);

  MeshListNode userLink_{};
  Mesh* mesh_ = nullptr;
  int32_t submesh_ = 0;
};

// Eight draw-range words passed unchanged to the device's indexed draw, and the values applied
// before it (null for none; one reference).
struct DrawEntry {
  uint32_t parameters[8];
  ShaderValueSheet* sheet;
};

// What a draw-entry renderable draws from: a device buffer with one reference.
class DrawEntrySource {
 public:
  virtual ~DrawEntrySource() = default;
  virtual void AddReference() = 0;
  virtual void Release() = 0;
  virtual DeviceBuffer* GetDeviceBuffer() = 0;
};

class DrawEntryRenderable final : public Kind9Renderable {
 public:
  static DrawEntryRenderable* Create(MeshListNode* canvasList, DrawEntrySource* vertexSource, uint32_t drawWord2,
                                     uint32_t drawWord1, DrawEntrySource* indexSource, const Matrix44& matrix,
                                     uint16_t sortValue, const AABB& localBounds, GlobalObjectId referenceWord,
                                     int32_t layer, int32_t castShadowsMode, int32_t receiveShadows, Object* camera);
  ~DrawEntryRenderable() override;
  static void operator delete(void* memory);

  // False (reported, nothing added) when the array cannot grow.
  bool AddEntry(const uint32_t parameters[8], ShaderValueSheet* sheet);
  // Releases the sources and the entries' sheets and frees the entries.
  void ClearEntries();
  int32_t GetEntryCount() const { return static_cast<int32_t>(entries_.size); }
  // The vertex layout every draw uses (null: the device's default for the stream). Sources whose
  // vertices carry their own layout, as the UI's batches do, name it here.
  void SetVertexLayout(VertexLayoutEntry* layout) { vertexLayout_ = layout; }
  VertexLayoutEntry* GetVertexLayout() const { return vertexLayout_; }
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

 private:
  DrawEntryRenderable();
  static void Deliver(Object* object, MeshMessage message, Mesh* mesh);

  MeshListNode userLink_{};
  DrawEntrySource* vertexSource_ = nullptr;
  DrawEntrySource* indexSource_ = nullptr;
  uint32_t drawWord1_ = 0;
  uint32_t drawWord2_ = 0;
  uint16_t sortValue_ = 0;
  VertexLayoutEntry* vertexLayout_ = nullptr;
  DynamicArray<DrawEntry> entries_;
};

// The camera's one-frame list (a Camera; null: the scene renderer set's). False when there is no
// list or it has no room (the renderable is then destroyed).
bool AddTemporaryRenderer(Renderable* renderable, Object* camera);
// The list a camera (or, for null, the scene) keeps its one-frame renderables in; null for none.
TemporaryRendererList* FindTemporaryRendererList(Object* camera);
// The two pools, made at start-up and destroyed at shutdown (when no renderable is left).
bool CreateOneFrameRenderablePools();
void DestroyOneFrameRenderablePools();
// Installs the one-frame list behind the scripts' instanced mesh draws.
void InstallOneFrameRenderableServices();
void UninstallOneFrameRenderableServices();

// Small bounds and value helpers.
// Entry point for callers outside the engine: nothing in game calls it.
bool IsBoundsFinite(const AABB& box);
float ClampFloat(float value, float low, float high);
// Entry point for callers outside the engine: nothing in game calls it.
AABB MinMaxToCenterExtent(const MinMaxBox& box);
bool Vector3Differs(const Float3& a, const Float3& b);

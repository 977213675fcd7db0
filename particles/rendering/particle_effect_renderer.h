// ParticleEffectRenderer (class 199, renderer kind 7): draws the particles of the particle effect
// component on the same entity as billboards of four forms or as meshes, sorted or not, within
// screen-size limits and with a chosen set of vertex channels. The component pushes the particles'
// world bounds into it each update; the geometry scheduler fills its per-frame geometry cache, which
// the renderer copies whole into the render node it emits.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "particles/rendering/particle_render_types.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/nodes/renderer.h"

constexpr uint32_t kParticleRendererKind = 7;
constexpr float kDefaultMaxScreenSize = 0.5f;
constexpr float kDefaultBaseStretch = 2.0f;
// The batch key of mesh-mode nodes; billboard nodes key on their channel mask.
constexpr int32_t kParticleMeshBatchKey = 1;

class ParticleEffectRenderer : public Renderer {
 public:
  static constexpr int16_t kTransferVersion = 2;

  ParticleEffectRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~ParticleEffectRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();

  void ResetToDefaults() override;
  // The load clamps: minScreenSize not negative, maxScreenSize at least minScreenSize,
  // normalCurvature in [0, 1], the modes in their ranges.
  void CheckConsistency() override;
  // The awake step: the sort key, exactly two materials, the meshes refreshed, active while the
  // entity has a particle effect component.
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void UpdateLocalBounds() override;
  void UpdateTransformAndBounds() override;
  void NotifyBecameVisible() override;
  void NotifyBecameInvisible() override;
  // The node of a system whose geometry is in a chunk (-1 before): the renderer base's fill, then the
  // block of the camera matrix, the geometry cache and the render mode, and the batch key.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  void Reset();
  // Refreshes vertexStride, texCoordSetCount, layoutChannels, layoutExplicitChannels and the geometry
  // cache's layout entry when the channel mask, the custom switch or the mesh default asks for it.
  void BuildVertexLayout();
  void SetWorldBounds(const AABB& box);
  const AABB& GetWorldBoundsBox() const { return worldBounds_; }
  void RefreshMeshes();
  int32_t CountLiveMeshes() const;

  // Script-facing settings. A render mode outside 0..4 is stored as 5 (nothing drawn) and a sort
  // mode outside 0..3 as 0, as the loader does; the floats are stored as given.
  void SetRenderMode(int32_t mode);
  void SetSortMode(int32_t mode);
  // The position bit never changes: the set without it is added (on) or removed (off), and the
  // channels become explicit.
  void SetChannels(uint32_t channels, bool on);
  uint32_t GetChannels(uint32_t channels) const { return channels & settings.vertexChannels; }
  // Slot 0's mesh, with a refresh; the list form stores min(length, count, 4) ids and clears the
  // other slots without one.
  void SetMesh(GlobalObjectId mesh);
  void SetMeshes(const GlobalObjectId* meshes, int32_t length, int32_t count);
  void SetTrailMaterial(GlobalObjectId material);
  // The handler of a mesh's unloading message (the mesh in the payload's value).
  void OnMeshUnloading(const Mesh* mesh);

  Mesh* GetCachedMesh(int32_t slot) const { return meshes_[slot]; }
  const DynamicArray<uint16_t>& GetTriangleList(int32_t slot) const { return meshTriangleLists_[slot]; }
  ParticleGeometryCache& GetGeometryCache() { return geometryCache_; }

  ParticleRenderSettings settings{};
  GlobalObjectId meshReferences[kParticleMeshSlots] = {};

  static TypeInfo typeInfo;

 private:
  void UnlinkMeshSlot(int32_t slot);

  Mesh* meshes_[kParticleMeshSlots] = {};
  MeshListNode meshUserNodes_[kParticleMeshSlots] = {};
  DynamicArray<uint16_t> meshTriangleLists_[kParticleMeshSlots];
  AABB worldBounds_{};
  ParticleGeometryCache geometryCache_{};
};

class Entity;
// The particle renderer of an entity, or null (also for a null entity).
ParticleEffectRenderer* FindParticleRenderer(const Entity* entity);

// Registers the class beside the particle component; false while the renderer base (class 25) is
// not registered.
bool DefineParticleEffectRendererClass();

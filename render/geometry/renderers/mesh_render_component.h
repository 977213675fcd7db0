// MeshRenderComponent (class 23, renderer kind 1): the renderer that draws its entity's mesh, with
// the streams of an optional second mesh after the mesh's own. The mesh reference comes from the
// entity's MeshHolder and is not stored; the second mesh is. Both are cached as pointers and the
// renderer is a user of each mesh, so it hears when a mesh changes or unloads. Main thread only.
#pragma once

#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/nodes/renderer.h"

class RenderNodeQueue;
struct LinearBlockWriter;
struct RenderNodeJob;
struct SceneRendererEntry;

constexpr ClassId kClassIdMeshRenderComponent = 23;
constexpr uint32_t kMeshRendererKind = 1;

class MeshRenderComponent : public Renderer {
 public:
  MeshRenderComponent(MemoryTag memoryTag, int32_t creationMode);
  ~MeshRenderComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The sort key, then RefreshMeshes.
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();
  static void CleanupClass();

  void SetMeshReference(GlobalObjectId meshId);
  GlobalObjectId GetMeshReference() const { return meshReference_; }
  void SetSecondaryStreamMesh(Mesh* mesh);
  Mesh* GetSecondaryStreamMesh() const;
  // Resolves both references and follows any change: a new primary mesh resets a static batch (when
  // there was one before), dirties transform and bounds and moves the user link.
  void RefreshMeshes();
  Mesh* GetCachedMesh() const { return mesh_; }
  Mesh* GetCachedSecondaryMesh() const { return secondaryMesh_; }
  // Unlinks from both meshes, then the renderer's own removal.
  void RemoveMeshLinks();

  void UpdateLocalBounds() override;
  AABB ComputeLocalBounds() const;
  // Entry point for callers outside the engine: nothing in game calls it.
  GlobalObjectId GetStaticBatchMeshId() const;
  // The renderer alone into the queue at its end; the node index, or -1 without a mesh or memory.
  int32_t ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer);
  // The extraction of a run of kind-1 entries of a view, on the main thread (uploading and
  // refreshing first) or on a job thread (deferring what needs the main thread); registered with the
  // pipeline's extraction table by the class callbacks.
  static void ExtractBatchOnMainThread(RenderNodeJob* job);
  static void ExtractBatchOnJob(RenderNodeJob* job);
  // One entry of a run into the job's next node; false when it made none.
  bool ExtractIntoJobNode(RenderNodeJob& job, const SceneRendererEntry& entry, bool mainThread);

  // The message actions.
  void OnMeshGeometryChanged();
  void OnMeshUnloading();

  uint8_t hasExternalPropertyBlock;
  // Set while a vegetation component keeps simulated wind in the renderer's sheet.
  uint8_t windActive = 0;
  GlobalObjectId secondaryStreamMesh;
  static TypeInfo typeInfo;

 private:
  bool HasDrawableMeshes() const;
  bool FinishMeshNode(RenderNode& node, void* room);

  Mesh* mesh_;
  Mesh* secondaryMesh_;
  MeshListNode primaryNode_;
  MeshListNode secondaryNode_;
  GlobalObjectId meshReference_;
};

// The live or loadable Mesh of a reference; null for 0, nothing or another class.
Mesh* ResolveMeshReference(GlobalObjectId reference);

bool DefineMeshRenderComponentClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineMeshRenderComponentClass();

// The instanced mesh draw that scripts request: one pooled drawable of kind 9 for this frame that
// holds the mesh (as one of its users), the material and a sheet of the caller's per-instance arrays
// with the object-to-world matrices. The render loop takes it as a one-frame drawable; its node's
// draw call draws the requested submesh (or every one) through the applied pass's instancing layout. Main thread, but for
// the node's draw and cleanup, which run where the render loop draws.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/pipeline/instancing/instancing_layout.h"

class Material;
class Object;

constexpr uint32_t kInstancedMeshRenderableKind = 9;

// What the request asks of the render loop. Until the loop installs its own, the defaults answer
// "absent": there is no one-frame list (a request is dropped), no pass has a layout, and draws go to
// the current (else the main) device.
class InstancedMeshServices {
 public:
  virtual ~InstancedMeshServices() = default;
  // Takes the drawable for this frame, for the camera (null: every camera). False: not taken, the
  // caller destroys it.
  virtual bool AddOneFrameRenderable(Renderable& renderable, Object* camera);
  // The layout of the pass being applied and the channels its vertex program reads; null for none.
  virtual const InstancingLayout* GetAppliedPassLayout(const uint32_t* appliedPass, uint32_t* channelMask);
  virtual RenderDevice* GetDrawDevice();
};
InstancedMeshServices& GetInstancedMeshServices();
// Null puts the defaults back.
void SetInstancedMeshServices(InstancedMeshServices* services);

class InstancedMeshRenderable final : public Renderable {
 public:
  // subMesh -1 draws every submesh of the mesh.
  InstancedMeshRenderable(Mesh& mesh, GlobalObjectId material, int32_t layer, int32_t subMesh = -1);
  ~InstancedMeshRenderable() override;
  // The block back to the pool: one-frame lists delete the drawables they own.
  static void operator delete(void* memory);

  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  int32_t GetLayer() const override { return layer_; }
  int32_t GetMaterialCount() const override { return material_ != 0 ? 1 : 0; }
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override;

  Mesh* GetMesh() const { return mesh_; }
  int32_t GetSubMesh() const { return subMesh_; }
  // The per-instance arrays (tag 20, one reference, the drawable's).
  ShaderValueSheet* arrays = nullptr;

 private:
  static void Deliver(Object* object, MeshMessage message, Mesh* mesh);

  Mesh* mesh_;
  MeshListNode userLink_;
  GlobalObjectId material_;
  int32_t layer_;
  int32_t subMesh_;
};

// Fills the sheet with a copy of extra (when given) and the object-to-world array of the matrices.
// False (reported, what the sheet held may be gone) when memory runs out or count is outside 1..1023.
bool BuildMatrixArraySheet(ShaderValueSheet& sheet, const Matrix44* matrices, int32_t count,
                           const ShaderValueSheet* extra);

// The entry of the script bindings: a one-frame drawable of the mesh drawn count times with the
// matrices and the caller's per-instance values, bounded by the union of the mesh's box under each
// matrix, for the camera (null: every camera). flags are the drawable's shadow and probe bits (the
// flags word's bits 6 to 17). subMesh names the one submesh drawn (-1: every submesh). Null
// (reported) when the arguments are bad (a submesh the mesh lacks too), memory runs out or the
// render loop did not take it.
InstancedMeshRenderable* DrawMeshInstancedRequest(Mesh* mesh, Material* material, int32_t layer, uint32_t flags,
                                                  const Matrix44* matrices, int32_t count,
                                                  const ShaderValueSheet* values, Object* camera,
                                                  int32_t subMesh = -1);
// Unlinks it from the mesh, releases its sheets and returns the block to the pool.
void DestroyInstancedMeshRenderable(InstancedMeshRenderable* renderable);
// The pool of the drawables (tag 72), made on first use; destroyed with the render pipeline, when
// no drawable is left.
void DestroyInstancedMeshPool();
// Entry point for tests' checks: the instanced draws still alive; game has no reader.
int32_t GetLiveInstancedMeshRenderableCount();

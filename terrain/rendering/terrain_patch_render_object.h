// TerrainPatchRenderObject: the one-frame drawable of one drawn terrain patch. A patch renderer
// takes it from a process-wide pool, points it at its patch, and adds it to the camera's one-frame
// list, whose truncation after the frame returns it to the pool. Filling its render node brings the
// patch's buffers up to date; the node's draw issues one indexed draw of the patch's 289 vertices.
// The node keeps its own counted references to both buffers until its clean-up, so that the draw
// may run on the render thread after the patch renderer moved on.
#pragma once

#include <cstdint>

#include "render/lighting/renderables/one_frame_renderables.h"

class Object;
class PatchRenderer;
struct PatchNode;
class SkinBufferHolder;
class VertexLayoutEntry;

// What a patch node draws with; taken from the queue's scratch room.
struct TerrainPatchDrawData {
  VertexLayoutEntry* layout;
  SkinBufferHolder* vertexBuffer;  // one reference
  SkinBufferHolder* indexBuffer;   // one reference
  int32_t vertexStride;
  int32_t indexCount;
};

constexpr uint32_t kTerrainPatchRenderModeShift = 14;

class TerrainPatchRenderObject final : public Kind9Renderable {
 public:
  // A pooled object (the pool is made on first use); null when memory runs out (reported).
  static TerrainPatchRenderObject* Create();
  ~TerrainPatchRenderObject() override;
  static void operator delete(void* memory);

  // Bits 0 and 1 of renderBits go to bits 14 and 15 of the flags word.
  void SetPatch(PatchRenderer* renderer, PatchNode* buffers, int32_t renderBits, const Object* associated);
  void SetLightmap(uint16_t index, const Float4& scaleOffset, int32_t which);
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  GlobalObjectId GetRendererId() const override { return associatedId; }

  PatchRenderer* patchRenderer = nullptr;
  PatchNode* patchBuffers = nullptr;
  GlobalObjectId associatedId = 0;

 private:
  TerrainPatchRenderObject() = default;
};

struct PatchDrawRecord;
class Material;
// The patch renderer's submit step: a pooled object for the node, set up with the world matrix, the
// node's bounds relative to the renderer's origin, the material, the layer, the shadow flag (2 when
// the record casts shadows), the render mode, both lightmap halves and the property block, added to
// the camera's one-frame list.
void SubmitTerrainPatchRenderObject(const PatchDrawRecord& record, PatchRenderer& renderer, PatchNode& node,
                                    Material* material, const Float3& worldTranslation);

bool CreateTerrainPatchRenderPool();
void DestroyTerrainPatchRenderPool();
// Objects taken from the pool and not yet returned.
// Entry point for tests' checks: objects taken from the pool and not returned; game has no reader.
int32_t GetLiveTerrainPatchRenderObjectCount();

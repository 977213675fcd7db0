// Dynamic batches whose chunk memory cannot be had, on the real heaps with their regions and the
// frame memory taken: the submission is reported and stops before it asks the device for anything,
// and the meshes keep their counts.
#include <gtest/gtest.h>

#include "graphics/device/null_render_device.h"
#include "objects/tests/memory/exhausted_heaps.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/dynamic_batch_chunks.h"

namespace {

// Takes the frame memory that is left, down to the small blocks, and gives it back at the end.
class TakenFrameMemory {
 public:
  TakenFrameMemory() {
    for (size_t size = size_t{1} << 20; size >= 256; size /= 2) {
      while (void* block = AllocateTagged(size, 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__)) {
        auto* held = static_cast<Held*>(block);
        held->next = held_;
        held_ = held;
      }
    }
  }
  ~TakenFrameMemory() {
    while (held_ != nullptr) {
      Held* next = held_->next;
      FreeTagged(held_, kMemoryTagFrame);
      held_ = next;
    }
  }
  TakenFrameMemory(const TakenFrameMemory&) = delete;
  TakenFrameMemory& operator=(const TakenFrameMemory&) = delete;

 private:
  struct Held {
    Held* next;
  };
  Held* held_ = nullptr;
};

TEST(DynamicBatchMemory, AChunkThatCannotBeHadIsReportedAndNothingIsScheduled) {
  NullRenderDevice device;
  ASSERT_NE(device.GetDynamicVertexBuffer(), nullptr);
  MeshSharedData* data = MeshSharedData::New(kMemoryTagDefault);
  ASSERT_NE(data, nullptr);
  SubMeshRecord subMesh{};
  subMesh.indexCount = 3;
  subMesh.vertexCount = 3;
  ASSERT_TRUE(ResizeArrayElements(data->subMeshes, 1, kMemoryTagDefault, &subMesh));
  MeshDrawReferences references{};
  references.sharedData = data;
  RenderNode nodes[2] = {};
  for (RenderNode& node : nodes) {
    node.block.worldMatrix.SetIdentity();
    node.block.flags = 1;  // a mesh renderer's node
    node.customData = &references;
  }
  const RenderNodeDrawRecord items[2] = {{0, 0}, {1, 0}};
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    TakenFrameMemory taken;
    SubmitDynamicBatches(&device, nodes, items, 2, 0x1, 0x1, kTopologyTriangles);
    reported = exhausted.SawReportContaining("dynamic batch chunk");
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(data->GetReferenceCount(), 1);
  EXPECT_FALSE(device.geometryJobs.handlesReady);  // no job handle was taken
  data->ReleaseReference();
}

}  // namespace

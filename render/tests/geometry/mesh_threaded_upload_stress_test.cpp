// A mesh uploaded through the threaded device while the main thread keeps editing it: every draw the
// render worker makes must see the vertices and indices of the upload before it, although the
// uploads hand the worker pointers into the mesh's shared block. Run under ThreadSanitizer too.
#include <cstring>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "objects/core/object_table.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

class MeshThreadedUploadTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    ASSERT_TRUE(worker_.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); },
                              &backend_, false));
    threaded_ = new ThreadedRenderDevice(&worker_);
    SetMainRenderDevice(threaded_);
  }
  void TearDown() override {
    Finish();
    MeshTest::TearDown();
  }
  // Destroys the meshes (their buffers are deleted through the stream), ends the stream and joins.
  void Finish() {
    if (threaded_ == nullptr) return;
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    meshes.clear();
    threaded_->WriteQuit();
    worker_.Join();
    SetMainRenderDevice(device);
    delete threaded_;
    threaded_ = nullptr;
  }

  RecordingRenderDevice backend_;
  RenderWorker worker_;
  ThreadedRenderDevice* threaded_ = nullptr;
};

float ValueOf(uint32_t frame, uint32_t vertex) { return static_cast<float>(frame * 1000 + vertex); }

TEST_F(MeshThreadedUploadTest, TheWorkersDrawsSeeTheDataOfEachUpload) {
  constexpr uint32_t kVertices = 64;
  constexpr uint32_t kFrames = 300;
  Mesh* mesh = NewMeshWithVertices(kVertices);
  std::vector<std::vector<uint16_t>> strips(kFrames);
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    // Edit the vertices in place (a private copy whenever the worker still holds the last upload).
    ASSERT_TRUE(mesh->UnshareData());
    StrideIterator<Float3> position = mesh->GetPositionsBegin();
    for (uint32_t v = 0; v < kVertices; ++v, ++position) *position = {ValueOf(frame, v), 0, 0};
    mesh->SetDirty(1, false);
    // Every third frame new strip indices, which the upload converts into a copy.
    if (frame % 3 == 0) {
      std::vector<uint16_t> strip;
      for (uint32_t k = 0; k < 4 + frame % 7; ++k) strip.push_back(static_cast<uint16_t>((frame + k) % kVertices));
      ASSERT_TRUE(mesh->SetIndices16(strip.data(), static_cast<uint32_t>(strip.size()), 0, kTopologyTriangleStrip,
                                     false));
    }
    strips[frame].assign(mesh->GetSharedData()->GetIndices(),
                         mesh->GetSharedData()->GetIndices() + mesh->GetSharedData()->GetIndexCount());
    mesh->UploadToDevice();
    const MeshGpuBuffers* buffers = mesh->GetGpuBuffers();
    const DrawRange range = mesh->GetSubMeshPrimitiveRange(0, false);
    threaded_->DrawBuffers(buffers->indexBuffer, buffers->vertexBuffers, 1, &range, 1, buffers->layoutEntry, 1);
  }
  // The last upload's data, held past the mesh: once the worker is done, this is its only reference.
  auto* last = const_cast<MeshSharedData*>(mesh->GetSharedData());
  last->AddReference();
  Finish();
  EXPECT_EQ(last->GetReferenceCount(), 1);
  last->Release(14);

  const std::vector<RecordedCall> draws = backend_.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), kFrames);
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const RecordedCall& draw = draws[frame];
    ASSERT_EQ(draw.streamBytes.size(), 1u);
    const std::vector<uint8_t>& bytes = draw.streamBytes[0];
    const auto stride = static_cast<size_t>(draw.streamStrides[0]);
    ASSERT_EQ(bytes.size(), stride * kVertices);
    for (uint32_t v = 0; v < kVertices; ++v) {
      float x;
      std::memcpy(&x, bytes.data() + v * stride, sizeof x);
      ASSERT_EQ(x, ValueOf(frame, v));
    }
    // The mesh's own indices, then the strip's triangles.
    const std::vector<uint16_t>& strip = strips[frame];
    ASSERT_GE(draw.indexBytes.size(), strip.size() * 2);
    EXPECT_EQ(std::memcmp(draw.indexBytes.data(), strip.data(), strip.size() * 2), 0);
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].topology, kTopologyTriangleStrip);
    EXPECT_EQ(draw.ranges[0].indexCount, static_cast<int32_t>(strip.size()));
  }
  // Every extra reference the uploads took was dropped by the worker itself, never by the back-end.
  EXPECT_EQ(backend_.Count(kRenderDeviceOperationReleaseSharedMeshData), 0);
}

}  // namespace

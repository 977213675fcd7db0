// Draws on lavapipe: the blit quad drawn with the solid-colour program into a 4 x 4 target and read
// back, the statistics of draw records, geometry-buffer draws with a stream that has no resource
// and the fence value left on every buffer, and the built-in matrices written before a draw.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_draws.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Needs no device: each row goes through CountD3D12DrawRecord twice on fresh statistics. The first
// call passes true and counts a draw call and a batch. The second passes false and adds a draw
// call alone, so the totals end at two calls and one batch.
TEST(D3D12DrawStatistics, EachRecordCountsItsPrimitivesVerticesAndCalls) {
  struct Case {
    int32_t topology;
    int32_t vertexCount;
    int32_t indexCount;
    int32_t instances;
    bool indexed;
    uint32_t primitives;
    uint32_t vertices;
  };
  // The last two columns are what the first call must add. A strip of 10 vertices gives 10 - 2 = 8
  // triangles; 12 quad vertices give 3 quads of two triangles, 6; 7 line vertices give 3 lines and
  // the odd vertex is dropped; a line strip of one vertex gives 0 and does not go below it. The
  // indexed row takes its primitives from the indices and multiplies by the instances: 12 / 3 x 3
  // = 12 primitives and 4 x 3 = 12 vertices.
  const Case kCases[] = {
      {kTopologyTriangleStrip, 10, 0, 1, false, 8, 10},
      {kTopologyQuads, 12, 0, 1, false, 6, 12},
      {kTopologyQuads, 8, 0, 0, false, 4, 8},  // instance count 0 is one instance
      {kTopologyLines, 7, 0, 1, false, 3, 7},
      {kTopologyLineStrip, 1, 0, 1, false, 0, 1},
      {kTopologyPoints, 5, 0, 1, false, 5, 5},
      {kTopologyTriangles, 4, 12, 3, true, 12, 12},
  };
  for (const Case& c : kCases) {
    FrameStatistics statistics;
    DrawRange range{c.topology, 0, c.indexCount, 0, 0, c.vertexCount, c.instances, 0};
    CountD3D12DrawRecord(&statistics, range, c.indexed, true);
    EXPECT_EQ(statistics.primitives, c.primitives) << c.topology << " " << c.vertexCount;
    EXPECT_EQ(statistics.vertices, c.vertices) << c.topology << " " << c.vertexCount;
    EXPECT_EQ(statistics.drawCalls, 1u);
    EXPECT_EQ(statistics.batches, 1u);
    CountD3D12DrawRecord(&statistics, range, c.indexed, false);
    EXPECT_EQ(statistics.drawCalls, 2u);
    EXPECT_EQ(statistics.batches, 1u);
  }
}

// Adds the bound target and the solid programs to the device fixture. Both need a live device, so
// they are set after the base SetUp and given back before the base TearDown destroys it.
class D3D12Draws : public D3D12DeviceTest, protected D3D12SolidQuadTarget {
 protected:
  void SetUp() override {
    D3D12DeviceTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the device is tested
    // again before it is used here.
    ASSERT_NE(device, nullptr);
    BindTarget(device);
    ASSERT_NE(target, nullptr);
    SetSolidPrograms(device);
  }
  // Runs even when SetUp stopped at an assertion, hence both null checks. The GPU work is finished
  // first, then the target is handed to the device while the device still exists.
  void TearDown() override {
    if (device != nullptr) {
      device->FinishGpuWork();
      if (target != nullptr) device->ReleaseWhenRetired(target);
    }
    D3D12DeviceTest::TearDown();
  }
  // The target's texels, copied on the GPU into a read-back buffer.
  std::vector<uint8_t> ReadTarget() { return ReadD3D12TestTexels(device, target); }
  // The blit quad's six indices drawn from its native views.
  void DrawBlitQuad() {
    D3D12_VERTEX_BUFFER_VIEW vertexView{};
    D3D12_INDEX_BUFFER_VIEW indexView{};
    GetBlitQuadVertexBufferView(0, &vertexView);
    GetBlitQuadIndexBufferView(0, &indexView);
    // Six indices over four vertices; the instance count of 0 is drawn as one instance.
    const DrawRange quad{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0};
    device->DrawNativeBuffers(&vertexView, 1, &indexView, &quad, 1, &layout);
  }
};

TEST_F(D3D12Draws, ADrawIntoATargetWithoutAResourceIsSkipped) {
  D3D12ColorSurface failed;
  MakeD3D12TestColorSurface(&failed, nullptr);
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&failed, nullptr));
  // Cleared after the binding, so the log holds what the draw itself records.
  control->ClearLog();
  DrawBlitQuad();
  EXPECT_TRUE(Calls("DrawIndexedInstanced").empty());
  // Back on a target with a resource, the draw runs.
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
  // The same call with the same programs and layout now records one draw, which shows that the
  // missing resource alone stopped the first.
  DrawBlitQuad();
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 1u);
}

TEST_F(D3D12Draws, TheBlitQuadWithTheSolidProgramFillsEveryTexel) {
  const float fill[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  // The solid program takes its colour from this buffer, so it is filled before the draw.
  ASSERT_NE(device->GetConstantBuffer(kColorBuffer, 16, fill), nullptr);
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  D3D12_INDEX_BUFFER_VIEW indexView{};
  GetBlitQuadVertexBufferView(0, &vertexView);
  GetBlitQuadIndexBufferView(0, &indexView);
  const DrawRange quad{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0};

  // While timerRunning is false a draw leaves the statistics as they are. The count taken on the
  // next line can therefore still serve as the base for the second draw below.
  device->currentStatistics.timerRunning = false;
  const uint32_t primitivesBefore = device->currentStatistics.primitives;
  control->ClearLog();
  device->DrawNativeBuffers(&vertexView, 1, &indexView, &quad, 1, &layout);
  ASSERT_TRUE(device->currentContext->IsPipelineReady());
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 1u);
  EXPECT_EQ(device->currentStatistics.primitives, primitivesBefore);  // not collecting

  const std::vector<uint8_t> texels = ReadTarget();
  ASSERT_EQ(texels.size(), 64u);
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 4; ++c) {
      // The fill becomes 51, 102, 153 and 255. A difference of one is accepted for the rounding to
      // 8 bits.
      const int expected = static_cast<int>(std::lround(fill[c] * 255.0f));
      EXPECT_NEAR(texels[i * 4 + c], expected, 1) << "texel " << i << " channel " << c;
    }
  }

  // Collecting: the quad's six indices are two triangles.
  device->currentStatistics.timerRunning = true;
  device->DrawNativeBuffers(&vertexView, 1, &indexView, &quad, 1, &layout);
  device->currentStatistics.timerRunning = false;
  EXPECT_EQ(device->currentStatistics.primitives - primitivesBefore, 2u);
}

TEST_F(D3D12Draws, BufferDrawsSkipStreamsWithoutResourcesAndMarkEveryBufferWithTheNextFence) {
  DeviceBuffer* empty = device->CreateVertexBuffer();
  DeviceBuffer* indices = device->CreateIndexBuffer();
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(indices, nullptr);
  const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
  device->UpdateBuffer(indices, 0, 0, 12, quadIndices, 0);
  // GetBlitQuadBuffer returns null when there is no quad, so the quad is ensured first.
  EnsureBlitQuad();
  D3D12GeometryBuffer* quadVertices = GetBlitQuadBuffer(kDeviceBufferVertex);
  ASSERT_NE(quadVertices, nullptr);
  // The second buffer was created but never updated, so it has no resource to bind.
  const VertexStream streams[2] = {{quadVertices, 20}, {empty, 16}};
  // First index 6 bytes in: the draw starts at index 3.
  const DrawRange range{kTopologyTriangles, 6, 3, 0, 0, 4, 0, 0};
  const float fill[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  device->GetConstantBuffer(kColorBuffer, 16, fill);
  // No layout entry: the pipeline state is made without an input layout, which is enough to see what
  // the draw binds and records.
  control->ClearLog();
  device->DrawBuffers(indices, streams, 2, &range, 1, nullptr, 0);
  // Even the stream that was skipped must carry this value, since all three buffers are compared
  // with it.
  const uint64_t next = device->GetFrameFence().nextValue + 1;
  EXPECT_EQ(quadVertices->lastUseFenceValue, next);
  EXPECT_EQ(static_cast<D3D12GeometryBuffer*>(empty)->lastUseFenceValue, next);
  EXPECT_EQ(static_cast<D3D12GeometryBuffer*>(indices)->lastUseFenceValue, next);
  const std::vector<std::string> slots = Calls("IASetVertexBuffers");
  const std::vector<std::string> drawn = Calls("DrawIndexedInstanced");
  ASSERT_TRUE(device->currentContext->IsPipelineReady());
  ASSERT_EQ(slots.size(), 1u);
  // Compares the start of the entry: first slot 0, one view, so the empty stream took no slot.
  EXPECT_EQ(slots[0].rfind("IASetVertexBuffers(0, 1,", 0), 0u) << slots[0];
  ASSERT_EQ(drawn.size(), 1u);
  // Three indices, one instance, and start index 3, which is the 6 byte offset divided by the two
  // bytes of an index.
  EXPECT_EQ(drawn[0], "DrawIndexedInstanced(3, 1, 3, 0, 0)");
  device->DeleteBuffer(empty);
  device->DeleteBuffer(indices);
}

TEST_F(D3D12Draws, ADrawWritesTheProductOfProjectionViewAndWorldWhereTheProgramReadsIt) {
  // SetUp gave the device the address of vertexParameters, so the buffer declared here reaches the
  // draw without setting the programs again.
  const int32_t buffer = vertexParameters.AddConstantBuffer(77, 128, 0);
  vertexParameters.SetConstantBufferBindIndex(buffer, 0);
  BuiltinMatrixBinding& mvp = vertexParameters.GetBuiltinMatrixBindings().entries[0];
  // A byte offset into the 128 byte buffer: the 64 bytes of the matrix fill its second half
  // exactly.
  mvp.location = 64;
  mvp.rows = mvp.columns = 4;
  mvp.constantBuffer = buffer;
  ASSERT_NE(device->GetConstantBuffer(77, 128, nullptr), nullptr);

  Matrix44 projection;
  projection.SetIdentity();
  projection.m[0] = 2.0f;
  projection.m[5] = 3.0f;
  // Projection and view are stored straight into the built-ins; the world matrix goes through
  // SetWorldMatrix below.
  device->builtins.matrices[kBuiltinMatrixDeviceProjection] = projection;
  Matrix44 view;
  view.SetIdentity();
  view.m[14] = -5.0f;
  device->builtins.matrices[kBuiltinMatrixView] = view;
  Matrix44 world;
  world.SetIdentity();
  world.m[12] = 1.0f;
  world.m[13] = 2.0f;
  world.m[14] = 3.0f;
  device->SetWorldMatrix(world);
  const float fill[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  device->GetConstantBuffer(kColorBuffer, 16, fill);
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  D3D12_INDEX_BUFFER_VIEW indexView{};
  GetBlitQuadVertexBufferView(0, &vertexView);
  GetBlitQuadIndexBufferView(0, &indexView);
  const DrawRange quad{kTopologyTriangles, 0, 6, 0, 0, 4, 0, 0};
  control->ClearLog();
  device->DrawNativeBuffers(&vertexView, 1, &indexView, &quad, 1, &layout);
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 1u);

  const D3D12ConstantBlock* block = device->constantBlocks->Find(77, 128);
  ASSERT_NE(block, nullptr);
  // Column-major: projection x view x world moves (0, 0, 0) to (2, 6, -2) before the projection's w.
  const float* written = reinterpret_cast<const float*>(block->data + 64);
  // Elements 0 and 5 are the projection's scales, and 12 to 14 are 2 x 1, 3 x 2 and 3 - 5. With
  // the factors in the reverse order, elements 12 and 13 would stay 1 and 2, so the row also fixes
  // the order of the product.
  const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 2, 6, -2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(written[i], expected[i]) << i;
  // The draw has used the world and view matrices, so it must leave neither marked as changed.
  EXPECT_EQ(device->transformDirty & (kTransformWorldDirty | kTransformViewDirty), 0u);
}

}  // namespace

// GPU skinning: the table entry and output stride of a stream's stride and bone count, bone-weight
// strides, palette rows and the palette buffer's reuse, a bone count without a program, and on
// lavapipe positions skinned by a translating bone read back from the destination buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_gpu_skinning.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_skinning_shaders.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/skin_channels.h"

namespace {

TEST(D3D12SkinningTable, TheStreamStrideAndBoneCountPickTheEntryAndItsOutputStride) {
  D3D12SkinningShader table[kD3D12SkinningShaderCount];
  FillD3D12SkinningShaderTable(table);
  struct Case {
    int32_t stride;
    int32_t bones;
    int32_t entry;
    int32_t builtin;
    uint32_t outputStride;
  };
  // Entries go in groups of four by bone count (1, 2, 4), and within a group by strides 12, 24,
  // 40, 28. The built-in shaders are grouped by stride first, three bone counts each. Stride 24
  // with 2 bones is thus entry 4 + 1 = 5 but built-in 3 + 1 = 4.
  for (const Case& c : {Case{24, 2, 5, 4, 24}, Case{28, 4, 11, 11, 28}, Case{40, 4, 10, 8, 40}, Case{12, 1, 0, 0, 12},
                        Case{12, 4, 8, 2, 12}, Case{28, 1, 3, 9, 28}}) {
    const int32_t entry = SelectD3D12SkinningEntry(SkinChannelsOfStride(c.stride), c.bones);
    ASSERT_EQ(entry, c.entry) << c.stride << " " << c.bones;
    EXPECT_EQ(table[entry].stride, c.outputStride);
    const D3D12ShaderBytecode* builtin = GetBuiltinShaderBytecode(kD3D12BuiltinSkinningFirst + c.builtin);
    ASSERT_NE(builtin, nullptr);
    // Equal pointers show that the table refers to the built-in bytes and holds no copy.
    EXPECT_EQ(table[entry].bytecode, builtin->bytecode);
    EXPECT_EQ(table[entry].size, builtin->size);
  }
  // Bone counts without a shader give -1, which must be checked before the table is indexed.
  EXPECT_EQ(SelectD3D12SkinningEntry(kSkinChannelPosition, 3), -1);
  EXPECT_EQ(SelectD3D12SkinningEntry(kSkinChannelPosition, 0), -1);
  // A channel set without a program is reported and skinned as the position alone.
  ReportCapture reports;
  // Entry 4 is the two-bone program for stride 12, the first of its group.
  EXPECT_EQ(SelectD3D12SkinningEntry(SkinChannelsOfStride(20), 2), 4);
  EXPECT_EQ(reports.Count(), 1u);
  for (const int32_t bones : {1, 2, 4, 3}) {
    // One bone needs just a 4-byte index. Two and four bones have a float weight and a 4-byte
    // index per bone, so 2 x 8 = 16 and 4 x 8 = 32. The count of 3 gives 1.
    EXPECT_EQ(GetD3D12BoneWeightStride(bones), bones == 1 ? 4u : bones == 2 ? 16u : bones == 4 ? 32u : 1u);
  }
}

TEST(D3D12SkinningPalette, EachBoneHoldsTheFirstThreeRowsOfItsMatrix) {
  Matrix44 scale;
  scale.SetIdentity();
  for (int i = 0; i < 3; ++i) scale.Get(i, i) = 2.0f;
  // Get takes row and column, and the translation is in column 3, so it ends up as the last float
  // of each palette row.
  scale.Get(0, 3) = 5.0f;  // translation x
  scale.Get(1, 3) = 6.0f;
  scale.Get(2, 3) = 7.0f;
  float rows[12];
  WriteD3D12BonePaletteRows(scale, rows);
  // The matrix's fourth row is left out, which makes a bone 12 floats or 48 bytes.
  const float expected[12] = {2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

class D3D12Skinning : public D3D12DeviceTest {
 protected:
  void TearDown() override {
    // The buffers are deleted and the GPU work is finished while the device still exists, so the
    // base teardown has to come last. The check covers a test that ends up without a device.
    if (device != nullptr) {
      for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
      device->FinishGpuWork();
    }
    D3D12DeviceTest::TearDown();
  }
  // The fixture keeps the buffer and deletes it in TearDown, so tests must not delete it
  // themselves. Passing null data, as for the destinations, leaves the contents unspecified here.
  D3D12GeometryBuffer* Buffer(int32_t usage, int32_t size, const void* data) {
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    EXPECT_NE(buffer, nullptr);
    device->UpdateBuffer(buffer, usage, 0, size, data, 0);
    buffers.push_back(buffer);
    return static_cast<D3D12GeometryBuffer*>(buffer);
  }
  // The buffer's bytes after the work recorded so far, copied out between barriers of its own.
  std::vector<uint8_t> ReadBuffer(D3D12GeometryBuffer* buffer, uint32_t resting) {
    D3D12_HEAP_PROPERTIES heap{};
    // Direct3D 12 requires resources in a readback heap to be created in the copy-destination
    // state and to stay in it, so only the source buffer gets barriers.
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(static_cast<uint64_t>(buffer->size));
    ID3D12Resource* readback = nullptr;
    EXPECT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
        reinterpret_cast<void**>(&readback))));
    // The empty result makes the callers' size assertion stop the test before any bytes are
    // compared.
    if (readback == nullptr) return {};
    D3D12CommandContext* list = device->currentContext;
    // The resting state must be the one the buffer is really in at this point, since it is the
    // barrier's state before and the second barrier returns to it.
    list->TransitionSubresource(buffer->GetResource(), resting, D3D12_RESOURCE_STATE_COPY_SOURCE,
                                kD3D12AllSubresources);
    list->GetList()->CopyBufferRegion(readback, 0, buffer->GetResource(), 0, static_cast<uint64_t>(buffer->size));
    list->TransitionSubresource(buffer->GetResource(), D3D12_RESOURCE_STATE_COPY_SOURCE, resting,
                                kD3D12AllSubresources);
    // The copy has only been recorded so far. It must have run on the GPU before the memory is
    // mapped, and before the readback resource is released below.
    device->FinishGpuWork();
    std::vector<uint8_t> bytes(static_cast<size_t>(buffer->size));
    void* mapped = nullptr;
    if (D3D12Succeeded(readback->Map(0, nullptr, &mapped))) {
      memcpy(bytes.data(), mapped, bytes.size());
      readback->Unmap(0, nullptr);
    }
    readback->Release();
    return bytes;
  }
  std::vector<DeviceBuffer*> buffers;
};

TEST_F(D3D12Skinning, APaletteIsKeptForTheSameBoneCountAndMadeAnewForAnother) {
  EXPECT_EQ(GetGraphicsCapabilities()->supportsGpuSkinning, 1);
  SkinBuffer* skin = device->CreateSkinBuffer();
  ASSERT_NE(skin, nullptr);
  // The device's skin handle points at the back-end's palette structure, which the test reads
  // directly.
  const auto* palette = reinterpret_cast<const D3D12BonePaletteBuffer*>(skin);
  Matrix44 bones[3];
  for (Matrix44& bone : bones) bone.SetIdentity();
  device->UpdateSkinBones(skin, bones, 2);
  ASSERT_NE(palette->resource, nullptr);
  EXPECT_NE(palette->view.record, nullptr);
  // Two bones of 48 bytes each.
  EXPECT_EQ(palette->resource->GetDesc().Width, 96u);
  ID3D12Resource* first = palette->resource;
  const D3D12_CPU_DESCRIPTOR_HANDLE view = palette->view.handle;
  // The same bone count again must reuse the resource; the third call needs 3 x 48 = 144 bytes and
  // replaces it.
  device->UpdateSkinBones(skin, bones, 2);
  EXPECT_EQ(palette->resource, first);
  device->UpdateSkinBones(skin, bones, 3);
  EXPECT_NE(palette->resource, first);
  EXPECT_EQ(palette->resource->GetDesc().Width, 144u);
  EXPECT_EQ(palette->view.handle.ptr, view.ptr);  // the descriptor stays, with the new view in it
  EXPECT_EQ(palette->matrixCount, 3);
  device->DeleteSkinBuffer(skin);
}

TEST_F(D3D12Skinning, PositionsSkinnedByATranslatingBoneMoveUpByOne) {
  const float positions[9] = {0, 0, 0, 1, 2, 3, -4, 5, 6};
  // With one bone per vertex the weight stream is just an index, so three zeros bind all the
  // vertices to bone 0.
  const uint32_t indices[3] = {0, 0, 0};
  D3D12GeometryBuffer* source = Buffer(0, sizeof(positions), positions);
  D3D12GeometryBuffer* weights = Buffer(0, sizeof(indices), indices);
  D3D12GeometryBuffer* destination = Buffer(3, sizeof(positions), nullptr);
  ASSERT_NE(destination->GetResource(), nullptr);
  SkinBuffer* skin = device->CreateSkinBuffer();
  Matrix44 bone;
  bone.SetIdentity();
  bone.Get(1, 3) = 1.0f;  // translate (0, 1, 0)
  device->UpdateSkinBones(skin, &bone, 1);

  // Three bones per vertex have no program: reported once, nothing recorded.
  {
    ReportCapture reports;
    control->ClearLog();
    // The trailing arguments are the vertex count, the bones per vertex and the stride. The call
    // is made twice to show that the report is not repeated, and the empty log shows that neither
    // call reached the command list.
    device->SkinMesh(source, destination, skin, weights, 3, 3, 12, false);
    device->SkinMesh(source, destination, skin, weights, 3, 3, 12, false);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(control->GetLogSize(), 0);
  }
  control->ClearLog();
  device->SkinMesh(source, destination, skin, weights, 3, 1, 12, false);
  // Skinning runs as a draw, so one recorded DrawInstanced stands for one skinned mesh.
  EXPECT_EQ(Calls("DrawInstanced").size(), 1u);
  const std::vector<uint8_t> bytes = ReadBuffer(destination, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
  ASSERT_EQ(bytes.size(), sizeof(positions));
  float skinned[9];
  memcpy(skinned, bytes.data(), sizeof(skinned));
  for (int v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(skinned[3 * v], positions[3 * v]) << v;
    EXPECT_FLOAT_EQ(skinned[3 * v + 1], positions[3 * v + 1] + 1.0f) << v;
    EXPECT_FLOAT_EQ(skinned[3 * v + 2], positions[3 * v + 2]) << v;
  }
  device->DeleteSkinBuffer(skin);
}

TEST_F(D3D12Skinning, EveryProgramMovesThePositionAndKeepsNormalAndTangentUnderATranslation) {
  SkinBuffer* skin = device->CreateSkinBuffer();
  Matrix44 bones[2];
  bones[0].SetIdentity();
  bones[0].Get(1, 3) = 1.0f;  // translate (0, 1, 0)
  bones[1].SetIdentity();
  // Any share of this bone in the result would move x by a visible amount, so weights or indices
  // read from the wrong place make the test fail.
  bones[1].Get(0, 3) = 100.0f;  // weighted 0 below
  device->UpdateSkinBones(skin, bones, 2);
  for (const int32_t stride : {12, 24, 28, 40}) {
    for (const int32_t boneCount : {1, 2, 4}) {
      // Two vertices of the stride's floats; every vertex leans on bone 0 alone.
      const int32_t floats = stride / 4;
      std::vector<float> vertices(static_cast<size_t>(2 * floats));
      // The values rise in steps of 0.25 and are all different, so a swapped or shifted component
      // shows. The normals made this way are not of unit length, so a program that normalised them
      // would fail as well.
      for (size_t i = 0; i < vertices.size(); ++i) vertices[i] = 0.25f * static_cast<float>(i + 1);
      const uint32_t weightStride = GetD3D12BoneWeightStride(boneCount);
      std::vector<uint8_t> weights(2 * weightStride, 0);
      for (int v = 0; v < 2; ++v) {
        uint8_t* at = weights.data() + v * weightStride;
        if (boneCount == 1) continue;  // index 0
        const float one = 1.0f;
        memcpy(at, &one, 4);  // weight of bone 0; the others 0
        const uint32_t other = 1;
        // The weights come first and the indices follow, so the second index is at byte 12 for two
        // bones and at byte 20 for four.
        memcpy(at + 4 * boneCount + 4, &other, 4);  // the second bone is bone 1, at weight 0
      }
      D3D12GeometryBuffer* source = Buffer(0, stride * 2, vertices.data());
      D3D12GeometryBuffer* weightBuffer = Buffer(0, static_cast<int32_t>(weights.size()), weights.data());
      D3D12GeometryBuffer* destination = Buffer(3, stride * 2, nullptr);
      // Cleared for each combination so that the draw counted below belongs to this one alone.
      control->ClearLog();
      device->SkinMesh(source, destination, skin, weightBuffer, 2, boneCount, stride, false);
      ASSERT_EQ(Calls("DrawInstanced").size(), 1u) << stride << " " << boneCount;
      const std::vector<uint8_t> bytes = ReadBuffer(destination, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
      ASSERT_EQ(bytes.size(), vertices.size() * 4);
      std::vector<float> skinned(vertices.size());
      memcpy(skinned.data(), bytes.data(), bytes.size());
      for (size_t i = 0; i < vertices.size(); ++i) {
        // Float 1 of a vertex is its y. At stride 24 a vertex has 6 floats, so floats 1 and 7 grow
        // by 1 and all the others stay as they were.
        const float expected = vertices[i] + (i % static_cast<size_t>(floats) == 1 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(skinned[i], expected) << stride << " " << boneCount << " float " << i;
      }
    }
  }
  device->DeleteSkinBuffer(skin);
}

}  // namespace

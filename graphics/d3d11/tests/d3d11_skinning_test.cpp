// GPU skinning on the layer: the built-in programs of every channel set and bone count are accepted
// with their stream-output declarations, other sets have none, consecutive passes bind their
// shaders once and a restoring pass binds the saved ones again, and bone buffers are made once per
// matrix count and hold each matrix's rows.
#include <cstring>
#include <vector>

#include "foundation/math/matrix44.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/d3d11_skinning_programs.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

class D3D11Skinning : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  DeviceBuffer* Buffer(int32_t usage, size_t bytes) {
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    const std::vector<uint8_t> zero(bytes, 0);
    device->UpdateBuffer(buffer, usage, 0, static_cast<int32_t>(bytes), zero.data(), 0);
    buffers.push_back(buffer);
    return buffer;
  }
  void TearDown() override {
    if (device != nullptr) {
      for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
      if (skin != nullptr) device->DeleteSkinBuffer(skin);
    }
    D3D11Test::TearDown();
  }
  std::vector<DeviceBuffer*> buffers;
  SkinBuffer* skin = nullptr;
};

TEST_F(D3D11Skinning, EverySetWithAProgramGetsItsShadersAndOthersNone) {
  const uint32_t sets[] = {1, 3, 129, 131};
  const int32_t bones[] = {1, 2, 4};
  for (uint32_t channels : sets) {
    for (int32_t count : bones) {
      control->ClearLog();
      const D3D11SkinningShaderSet* set = device->skinning->GetShaderSet(channels, count);
      ASSERT_NE(set, nullptr) << channels << "," << count << ": " << Entry(control->FindCall("ShaderRefused", 0))
                              << Entry(control->FindCall("Refused", 0));
      EXPECT_NE(set->vertex, nullptr);
      EXPECT_NE(set->geometry, nullptr);
      EXPECT_NE(set->layout, nullptr);
      // The stride of the declaration: position, normal and tangent as present; no rasterized stream.
      const uint32_t stride = 12 + ((channels & 2) != 0 ? 12 : 0) + ((channels & 128) != 0 ? 16 : 0);
      const int32_t made = control->FindCall("CreateGeometryShaderWithStreamOutput", 0);
      ASSERT_NE(made, -1);
      EXPECT_NE(Entry(made).find("," + std::to_string(stride) + ",4294967295)"), std::string::npos) << Entry(made);
      // Asked again: the same set, nothing made.
      control->ClearLog();
      EXPECT_EQ(device->skinning->GetShaderSet(channels, count), set);
      EXPECT_EQ(control->GetLogSize(), 0);
    }
  }
  control->ClearLog();
  EXPECT_EQ(device->skinning->GetShaderSet(5, 1), nullptr);
  EXPECT_EQ(device->skinning->GetShaderSet(1, 3), nullptr);
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 0);
  EXPECT_EQ(device->skinning->ShaderSetCount(), 12u);
}

TEST_F(D3D11Skinning, PassesWithoutRestoreSetTheirShadersOnceAndARestoringPassPutsBackTheSaved) {
  constexpr int32_t kVertices = 16;
  DeviceBuffer* source = Buffer(0, kVertices * 24);
  DeviceBuffer* weights = Buffer(0, kVertices * 16);
  DeviceBuffer* destination = Buffer(3, kVertices * 24);
  skin = device->CreateSkinBuffer();
  ASSERT_NE(skin, nullptr);
  std::vector<Matrix44> matrices(4);
  for (Matrix44& m : matrices) m.SetIdentity();
  device->UpdateSkinBones(skin, matrices.data(), 4);
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  const D3D11SkinningShaderSet* set = device->skinning->GetShaderSet(3, 2);
  ASSERT_NE(set, nullptr);
  control->ClearLog();
  control->BeginFrame();
  device->SkinMesh(source, destination, skin, weights, kVertices, 2, 24, false);
  device->SkinMesh(source, destination, skin, weights, kVertices, 2, 24, false);
  EXPECT_EQ(control->CountCalls("VSSetShader"), 1);
  EXPECT_EQ(control->CountCalls("GSSetShader"), 1);
  EXPECT_EQ(control->CountCalls("Draw"), 2);
  EXPECT_EQ(Entry(control->FindCall("IASetPrimitiveTopology", 0)), "IASetPrimitiveTopology(1)");
  // The layer took both: layout, both streams and the stream-output target fit.
  EXPECT_EQ(control->GetDrawCounters().draws, 2);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 0) << control->GetRejectedDraw(0);
  EXPECT_EQ(control->CountCalls("Refused"), 0) << Entry(control->FindCall("Refused", 0));
  // The target is unbound after each pass.
  EXPECT_EQ(Entry(control->FindCall("SOSetTargets", control->FindCall("Draw", 0))), "SOSetTargets(1,null,0)");
  ID3D11VertexShader* vertex = nullptr;
  context->VSGetShader(&vertex, nullptr, nullptr);
  EXPECT_EQ(vertex, set->vertex);
  if (vertex != nullptr) vertex->Release();
  // A restoring pass: nothing was bound before the first pass, so nothing is afterwards.
  device->SkinMesh(source, destination, skin, weights, kVertices, 2, 24, true);
  EXPECT_EQ(device->skinning->BoundSet(), nullptr);
  context->VSGetShader(&vertex, nullptr, nullptr);
  EXPECT_EQ(vertex, nullptr);
  // A destination too small for the stream output is refused by the layer.
  DeviceBuffer* small = Buffer(3, 24);
  device->SkinMesh(source, small, skin, weights, kVertices, 2, 24, true);
  EXPECT_EQ(control->GetDrawCounters().rejectedDraws, 1);
  // A stride that names no channel set skins nothing.
  control->ClearLog();
  device->SkinMesh(source, destination, skin, weights, kVertices, 2, 20, true);
  EXPECT_EQ(control->CountCalls("Draw"), 0);
}

TEST_F(D3D11Skinning, BoneBuffersAreMadeOncePerCountAndHoldThreeRowsPerBone) {
  skin = device->CreateSkinBuffer();
  ASSERT_NE(skin, nullptr);
  std::vector<Matrix44> matrices(3);
  for (size_t b = 0; b < matrices.size(); ++b) {
    for (int i = 0; i < 16; ++i) matrices[b].m[i] = static_cast<float>(100 * b + i);
  }
  control->ClearLog();
  device->UpdateSkinBones(skin, matrices.data(), 3);
  device->UpdateSkinBones(skin, matrices.data(), 3);
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 1);
  EXPECT_EQ(control->CountCalls("Map"), 2);
  const auto* bones = reinterpret_cast<D3D11SkinBoneBuffer*>(skin);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSubresourceBytes(bones->buffer, 0, &bytes, &size, &pitch));
  ASSERT_EQ(size, 3u * 48u);
  // Row r of bone b: the column-major matrix's elements r, r + 4, r + 8, r + 12.
  for (size_t b = 0; b < 3; ++b) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        float value;
        memcpy(&value, bytes + b * 48 + static_cast<size_t>(row) * 16 + static_cast<size_t>(column) * 4, 4);
        EXPECT_EQ(value, static_cast<float>(100 * b + static_cast<size_t>(column) * 4 + static_cast<size_t>(row)));
      }
    }
  }
  // Another count makes the buffer anew.
  device->UpdateSkinBones(skin, matrices.data(), 2);
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 2);
  EXPECT_EQ(bones->matrixCount, 2);
  // A refused creation is reported and keeps no buffer.
  ReportCapture reports;
  control->FailCreations(1);
  device->UpdateSkinBones(skin, matrices.data(), 1);
  EXPECT_EQ(bones->buffer, nullptr);
  EXPECT_GE(reports.Count(), 1u);
}

}  // namespace

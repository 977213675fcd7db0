// What the instancing tests share: meshes on the recording device, the property registry, programs
// with a per-instance constant buffer, and a copy of every sheet handed to the device, taken while
// the call happens (the draw code releases its sheets right after).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "render/pipeline/instancing/instancing_layout.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/geometry/mesh_test_support.h"

// One value array of a sheet as floats, with its element count.
struct CopiedArray {
  int32_t count = 0;
  std::vector<float> floats;
};
// A sheet's floats, vectors and matrices by name (single values have count 0).
using CopiedSheet = std::map<int32_t, CopiedArray>;

inline CopiedSheet CopySheet(const ShaderValueSheet& sheet) {
  CopiedSheet copy;
  for (int32_t index = 0; index < sheet.CategoryEnd(kSheetMatrix); ++index) {
    const int32_t category = index < sheet.CategoryEnd(kSheetFloat) ? kSheetFloat
                             : index < sheet.CategoryEnd(kSheetVector) ? kSheetVector
                                                                       : kSheetMatrix;
    const int32_t count = static_cast<int32_t>((sheet.entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask);
    const size_t floats = ShaderValueSheet::ElementSize(category) / 4 * static_cast<size_t>(count == 0 ? 1 : count);
    const auto* values = reinterpret_cast<const float*>(sheet.ValueAt(index));
    copy[sheet.names[index]] = {count, std::vector<float>(values, values + floats)};
  }
  return copy;
}

class InstancingTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    device->inspect = [this](RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationSetSharedShaderValues &&
          call.operation != kRenderDeviceOperationSetShaderValues) {
        return;
      }
      const auto* sheet = static_cast<const ShaderValueSheet*>(call.pointers[0]);
      // The base device applies a shared sheet through SetShaderValues: that inner call is not the
      // caller's.
      const bool inner = call.operation == kRenderDeviceOperationSetShaderValues && sheet == lastShared_;
      lastShared_ = call.operation == kRenderDeviceOperationSetSharedShaderValues ? sheet : nullptr;
      if (!inner) sheets.push_back({call.operation, sheet != nullptr ? CopySheet(*sheet) : CopiedSheet{}});
    };
  }
  void TearDown() override {
    device->inspect = nullptr;
    MeshTest::TearDown();
    ShaderPropertyName::ReleaseRegistry();
  }
  static int32_t Id(const char* name) { return ShaderPropertyName::IdFromString(name); }

  // A mesh of 4 vertices with submeshCount triangle submeshes, uploaded.
  Mesh* UploadedMesh(uint32_t subMeshCount = 1) {
    Mesh* mesh = NewMeshWithVertices(4);
    EXPECT_TRUE(mesh->SetSubMeshCount(subMeshCount, false));
    const uint16_t triangle[] = {0, 1, 2};
    for (uint32_t s = 0; s < subMeshCount; ++s) EXPECT_TRUE(mesh->SetIndices16(triangle, 3, s, kTopologyTriangles, true));
    mesh->UploadToDevice();
    EXPECT_NE(mesh->GetGpuBuffers(), nullptr);
    return mesh;
  }

  // Programs whose vertex stage has a per-instance buffer of the members (name, array size, kind)
  // and the loose values (name, kind).
  struct Member {
    const char* name;
    int32_t arraySize;
    int32_t kind;
  };
  void AddMember(GpuProgramParameters& parameters, int32_t buffer, const Member& member) {
    const bool matrix = member.kind == kInstancedMatrix;
    ASSERT_TRUE(parameters.AddValueEx(Id(member.name), 0, member.arraySize, 0, matrix ? 4 : 1,
                                      member.kind == kInstancedFloat ? 1 : 4, buffer,
                                      matrix ? kValueParameterMatrix : 0, nullptr));
  }
  void BuildLayout(InstancingLayout& layout, const std::vector<Member>& perInstance, const std::vector<Member>& loose) {
    program = std::make_unique<GpuProgramParameters>();
    if (!perInstance.empty()) {
      const int32_t buffer = program->AddConstantBuffer(Id("_PerInstanceBuffer"), 0, kConstantBufferPerInstance);
      for (const Member& member : perInstance) AddMember(*program, buffer, member);
    }
    for (const Member& member : loose) AddMember(*program, -1, member);
    program->Finalize();
    GpuProgramParameters* programs[kInstancingProgramCount] = {program.get()};
    ASSERT_TRUE(layout.Build(programs));
  }

  // Copies of the sheets given with one of the two operations, in call order.
  std::vector<CopiedSheet> SheetsOf(int32_t operation) const {
    std::vector<CopiedSheet> out;
    for (const auto& [op, sheet] : sheets) {
      if (op == operation) out.push_back(sheet);
    }
    return out;
  }
  std::vector<int32_t> DrawnInstanceCounts() const {
    std::vector<int32_t> counts;
    for (const RecordedCall& draw : device->Only(kRenderDeviceOperationDrawBuffers)) {
      EXPECT_EQ(draw.ranges.size(), 1u);
      counts.push_back(draw.ranges.empty() ? -1 : draw.ranges[0].instanceCount);
    }
    return counts;
  }

  std::unique_ptr<GpuProgramParameters> program;
  std::vector<std::pair<int32_t, CopiedSheet>> sheets;

 private:
  const ShaderValueSheet* lastShared_ = nullptr;
};

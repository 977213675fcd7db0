// Root signatures on vkd3d over lavapipe, read back from their serialised form with the library's
// deserializer: parameter order, ranges, offsets and visibilities, the record's indices, the UAV
// table, compute keys, the empty key, and failed serialisation or creation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/d3d12/d3d12_root_signatures.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"

namespace {

// Checks root signatures by building a key of per-stage descriptor counts, creating or serialising
// from it, and reading the serialised form back into plain structs. ReadBack does the round trip
// through the layer's deserialiser and ExpectRanges compares one parameter with the expected
// visibility and ranges. The records made by CreateD3D12RootSignature are checked separately for
// their index tables, and each is destroyed by the test. The last test injects failures and looks
// at what remains in the record and in the reports.
struct ReadRange {
  D3D12_DESCRIPTOR_RANGE_TYPE type;
  uint32_t count;
  uint32_t offset;
};
// Holds copied values, so nothing refers to the deserialised description once the callback has
// returned.
struct ReadParameter {
  D3D12_SHADER_VISIBILITY visibility;
  std::vector<ReadRange> ranges;
};
struct ReadSignature {
  uint32_t flags = 0;
  std::vector<ReadParameter> parameters;
};

class D3D12RootSignatures : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    // The failure test searches the call log for CreateRootSignature, which means something only
    // while calls are being recorded.
    control->SetRecording(true);
    ASSERT_TRUE(LoadDirect3D12());
  }

  // The record's own serialisation, read back through the layer.
  ReadSignature ReadBack(const RootSignatureKey& key) {
    // A local record is enough, since serialising needs only the key; no root signature object is
    // created here.
    D3D12RootSignatureRecord scratch{};
    scratch.key = key;
    ID3DBlob* blob = SerializeD3D12RootSignature(&scratch);
    ReadSignature read;
    EXPECT_NE(blob, nullptr);
    // The expectation above does not stop the test, so an empty result is returned in place of
    // using a null blob.
    if (blob == nullptr) return read;
    const HRESULT result = control->ReadRootSignature(
        blob->GetBufferPointer(), blob->GetBufferSize(),
        [](const D3D12_ROOT_SIGNATURE_DESC* desc, void* context) {
          // The lambda captures nothing, as the layer calls it through a plain pointer; the result
          // travels in the context argument instead.
          auto* out = static_cast<ReadSignature*>(context);
          out->flags = static_cast<uint32_t>(desc->Flags);
          EXPECT_EQ(desc->NumStaticSamplers, 0u);
          for (uint32_t p = 0; p < desc->NumParameters; ++p) {
            const D3D12_ROOT_PARAMETER& parameter = desc->pParameters[p];
            // DescriptorTable is one member of a union and is meaningful only for this parameter
            // type.
            EXPECT_EQ(parameter.ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
            ReadParameter made{parameter.ShaderVisibility, {}};
            for (uint32_t r = 0; r < parameter.DescriptorTable.NumDescriptorRanges; ++r) {
              const D3D12_DESCRIPTOR_RANGE& range = parameter.DescriptorTable.pDescriptorRanges[r];
              EXPECT_EQ(range.BaseShaderRegister, 0u);
              EXPECT_EQ(range.RegisterSpace, 0u);
              made.ranges.push_back({range.RangeType, range.NumDescriptors, range.OffsetInDescriptorsFromTableStart});
            }
            out->parameters.push_back(made);
          }
        },
        &read);
    EXPECT_TRUE(D3D12Succeeded(result));
    // Released only after the callback has run, because the deserialiser reads from the blob's
    // memory.
    blob->Release();
    return read;
  }

  // Returns void because ASSERT_EQ needs that. The size check guards the indexing below, but its
  // failure leaves only this helper and not the calling test.
  static void ExpectRanges(const ReadParameter& parameter, D3D12_SHADER_VISIBILITY visibility,
                           const std::vector<ReadRange>& ranges) {
    EXPECT_EQ(parameter.visibility, visibility);
    ASSERT_EQ(parameter.ranges.size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(parameter.ranges[i].type, ranges[i].type) << i;
      EXPECT_EQ(parameter.ranges[i].count, ranges[i].count) << i;
      EXPECT_EQ(parameter.ranges[i].offset, ranges[i].offset) << i;
    }
  }

  // Yields three parameters: 0 is the vertex table, 1 the pixel table with two SRVs and a CBV, and
  // 2 the pixel samplers.
  static RootSignatureKey VertexAndPixelKey() {
    RootSignatureKey key{};
    key.cbvCounts[kD3D12StageVertex] = 1;
    key.srvCounts[kD3D12StagePixel] = 2;
    key.cbvCounts[kD3D12StagePixel] = 1;
    key.samplerCounts[kD3D12StagePixel] = 1;
    return key;
  }
};

TEST_F(D3D12RootSignatures, StageTablesComeInOrderWithTheirRangesAndVisibilities) {
  const RootSignatureKey key = VertexAndPixelKey();
  D3D12RootSignatureRecord* record = CreateD3D12RootSignature(key);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->rootSignature, nullptr);
  EXPECT_EQ(memcmp(&record->key, &key, sizeof key), 0);
  // Indexed by stage, with 255 for a stage that has no such parameter. The vertex stage has table
  // 0 but no samplers; the pixel stage has table 1 and samplers at 2.
  const uint8_t tables[5] = {0, 1, 255, 255, 255};
  const uint8_t samplers[5] = {255, 2, 255, 255, 255};
  EXPECT_EQ(memcmp(record->tableIndices, tables, 5), 0);
  EXPECT_EQ(memcmp(record->samplerIndices, samplers, 5), 0);
  EXPECT_EQ(record->uavIndex, 255);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
  DestroyD3D12RootSignature(record);

  ReadSignature read = ReadBack(key);
  EXPECT_EQ(read.flags, static_cast<uint32_t>(D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT));
  ASSERT_EQ(read.parameters.size(), 3u);
  // A stage with constant buffers and no views starts its CBV range at 0.
  ExpectRanges(read.parameters[0], D3D12_SHADER_VISIBILITY_VERTEX, {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 0}});
  // Views come before constant buffers within a table, so the CBV range starts at offset 2, after
  // the two SRVs.
  ExpectRanges(read.parameters[1], D3D12_SHADER_VISIBILITY_PIXEL,
               {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0}, {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 2}});
  // Samplers sit in a parameter of their own because Direct3D 12 does not allow them in one table
  // with other descriptors.
  ExpectRanges(read.parameters[2], D3D12_SHADER_VISIBILITY_PIXEL,
               {{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}});

  // UAVs add a last table for every stage.
  RootSignatureKey withUavs = key;
  withUavs.uavCountAndFlags = 3;
  read = ReadBack(withUavs);
  ASSERT_EQ(read.parameters.size(), 4u);
  ExpectRanges(read.parameters[3], D3D12_SHADER_VISIBILITY_ALL,
               {{D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 3, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}});
  record = CreateD3D12RootSignature(withUavs);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->rootSignature, nullptr);
  // The UAV table follows parameters 0 to 2, so its index is 3; that it equals the UAV count is a
  // coincidence of this key.
  EXPECT_EQ(record->uavIndex, 3);
  DestroyD3D12RootSignature(record);

  // The remaining stages follow in their order: geometry 4, hull 2, domain 3.
  RootSignatureKey later{};
  // Each stage gets just one kind of descriptor, so each adds a single parameter; the hull stage,
  // with samplers alone, must not produce an empty view table.
  later.srvCounts[kD3D12StageGeometry] = 1;
  later.samplerCounts[kD3D12StageHull] = 2;
  later.cbvCounts[kD3D12StageDomain] = 4;
  read = ReadBack(later);
  ASSERT_EQ(read.parameters.size(), 3u);
  ExpectRanges(read.parameters[0], D3D12_SHADER_VISIBILITY_GEOMETRY, {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0}});
  ExpectRanges(read.parameters[1], D3D12_SHADER_VISIBILITY_HULL,
               {{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 2, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}});
  ExpectRanges(read.parameters[2], D3D12_SHADER_VISIBILITY_DOMAIN, {{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 4, 0}});
}

TEST_F(D3D12RootSignatures, ComputeKeysShowEveryTableToAllStagesAndTheEmptyKeyHasNone) {
  RootSignatureKey compute{};
  // A compute key keeps its counts in the vertex stage's entries; the flag set below is what
  // widens the visibility.
  compute.srvCounts[kD3D12StageVertex] = 2;
  compute.samplerCounts[kD3D12StageVertex] = 1;
  compute.uavCountAndFlags = kD3D12RootKeyVisibleToAll | 1;
  ReadSignature read = ReadBack(compute);
  ASSERT_EQ(read.parameters.size(), 3u);
  for (const ReadParameter& parameter : read.parameters) EXPECT_EQ(parameter.visibility, D3D12_SHADER_VISIBILITY_ALL);
  // The flag shares a field with the count, so reading back exactly 1 shows that it was masked
  // off.
  EXPECT_EQ(read.parameters[2].ranges[0].count, 1u);

  const RootSignatureKey empty{};
  D3D12RootSignatureRecord* record = CreateD3D12RootSignature(empty);
  ASSERT_NE(record, nullptr);
  // An empty key still gets a real root signature, one without parameters, so a null object always
  // means failure in these tests.
  EXPECT_NE(record->rootSignature, nullptr);
  for (int stage = 0; stage < kD3D12StageCount; ++stage) {
    EXPECT_EQ(record->tableIndices[stage], 255);
    EXPECT_EQ(record->samplerIndices[stage], 255);
  }
  EXPECT_EQ(record->uavIndex, 255);
  DestroyD3D12RootSignature(record);
  EXPECT_TRUE(ReadBack(empty).parameters.empty());
}

TEST_F(D3D12RootSignatures, AFailedSerialisationOrCreationLeavesTheRecordWithoutOneAndSaysWhy) {
  {
    ReportCapture reports;
    ASSERT_TRUE(control->InjectFailure("D3D12SerializeRootSignature", 1, E_INVALIDARG));
    D3D12RootSignatureRecord* record = CreateD3D12RootSignature(VertexAndPixelKey());
    // Failure is not signalled by a null record: callers have to look at rootSignature. The table
    // indices are filled in all the same, as the pixel stage's 1 shows.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->rootSignature, nullptr);
    EXPECT_EQ(record->tableIndices[kD3D12StagePixel], 1);
    // With no serialised form there is nothing to create from, so the device call must not be
    // made; -1 means that the log has no such entry.
    EXPECT_EQ(control->FindCall("CreateRootSignature", 0), -1);
    ASSERT_GE(reports.Count(), 1u);
    // The hexadecimal form of E_INVALIDARG. The serialiser's own error text has to reach the
    // report as well, not just the code.
    EXPECT_NE(reports.Last().find("0x80070057"), std::string::npos) << reports.Last();
    EXPECT_NE(reports.Last().find("the layer was told to fail this serialisation"), std::string::npos)
        << reports.Last();
    DestroyD3D12RootSignature(record);
  }
  {
    // A fresh capture, so that the first case's report cannot satisfy these checks.
    ReportCapture reports;
    ASSERT_TRUE(control->InjectFailure("CreateRootSignature", 1, E_OUTOFMEMORY));
    D3D12RootSignatureRecord* record = CreateD3D12RootSignature(VertexAndPixelKey());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->rootSignature, nullptr);
    ASSERT_GE(reports.Count(), 1u);
    // The hexadecimal form of E_OUTOFMEMORY, the result injected above: here serialisation
    // succeeds and the device call fails.
    EXPECT_NE(reports.Last().find("0x8007000E"), std::string::npos) << reports.Last();
    DestroyD3D12RootSignature(record);
  }
}

}  // namespace

// The format table and the capability fill: the table's rows, a format without a mapping, format
// support on lavapipe, and the record filled from lavapipe and from the control's adapters and
// answers (memory, levels, the software rasterizer).
#include <cstring>
#include <string>

#include "graphics/d3d12/d3d12_capabilities.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"

namespace {

// Checks the texture format table and the capability record filled from a device. SetUp builds the
// table; Fill() then loads Direct3D 12 and fills caps from the adapter and the device's answers.
// Adapters and answers therefore have to be given to the control before Fill(). Tests that run
// through several cases reset the control first and unload at the end of each case, so that the
// next one loads with its own answers. A line capture counts only what is logged after it was
// made.
class D3D12Capabilities : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    // Building the table again also forgets which formats were already reported, so each test
    // starts with none.
    InitD3D12FormatTable();
  }
  // Brings the device up and fills a fresh record.
  void Fill() {
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(LoadDirect3D12());
    FillD3D12Capabilities(caps);
  }
  GraphicsCapabilities caps;
};

TEST_F(D3D12Capabilities, TheFormatTableMapsEachFormatToItsPair) {
  // A key of -1 marks a format without a mapping; both device formats are then 0.
  struct Row {
    int32_t format;
    int32_t key;
    uint32_t linear;
    uint32_t srgb;
  };
  // Format 4, for example, gives 28 and 29, the DXGI numbers of R8G8B8A8_UNORM and its sRGB twin.
  // Where both numbers are equal, as 10 and 10 for format 17, the sRGB request falls back to the
  // same format.
  const Row kRows[] = {
      {12, 12, 77, 78}, {17, 17, 10, 10}, {26, 26, 80, 80}, {1, 1, 65, 65},   {4, 4, 28, 29},
      {14, 14, 87, 91}, {21, 21, 107, 107}, {25, 25, 98, 99}, {0, -1, 0, 0}, {22, -1, 0, 0},
      {28, -1, 0, 0},   {61, -1, 0, 0},   {62, -1, 0, 0},
  };
  for (const Row& row : kRows) {
    // Made anew for each row, so a line is counted for the row that caused it. Format 0 has no
    // mapping either but stays silent.
    LogLineCapture lines;
    const D3D12FormatEntry& entry = GetD3D12FormatEntry(row.format);
    EXPECT_EQ(entry.key, row.key) << row.format;
    EXPECT_EQ(entry.dxgiFormat, row.linear) << row.format;
    EXPECT_EQ(entry.dxgiSrgbFormat, row.srgb) << row.format;
    // Only a format above 0 without a mapping is logged.
    EXPECT_EQ(static_cast<int>(lines.CountContaining("has no mapping")), row.key == -1 && row.format > 0 ? 1 : 0)
        << row.format;
  }
  // Each format is said once, not once a texture; a format outside the table each time.
  LogLineCapture again;
  // The rows above have already caused the lines for 22 and 61, so none of these six lookups adds
  // one.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(GetD3D12FormatEntry(22).key, -1);
    EXPECT_EQ(GetD3D12FormatEntry(61).key, -1);
  }
  EXPECT_EQ(again.CountContaining("has no mapping"), 0u);
  // Also looked up in the rows, yet logged again: there is no entry in the table where it could be
  // remembered as reported.
  GetD3D12FormatEntry(62);
  EXPECT_EQ(again.CountContaining("texture format 62 has no mapping"), 1u);
  // A new table says them again.
  InitD3D12FormatTable();
  GetD3D12FormatEntry(22);
  GetD3D12FormatEntry(22);
  EXPECT_EQ(again.CountContaining("texture format 22 has no mapping"), 1u);
}

TEST_F(D3D12Capabilities, FormatSupportAsksTheDeviceOnlyForMappedFormats) {
  // The log must be recording for the missing call below to mean anything.
  control->SetRecording(true);
  ASSERT_TRUE(LoadDirect3D12());
  EXPECT_TRUE(IsD3D12FormatSupported(4));
  EXPECT_TRUE(IsD3D12FormatSupported(12));
  control->ClearLog();
  EXPECT_FALSE(IsD3D12FormatSupported(22));
  // -1 means no such call was found: a format without a mapping is refused before the device is
  // asked.
  EXPECT_EQ(control->FindCall("CheckFeatureSupport", 0), -1);
  // A format the device knows but cannot sample is refused with a line.
  control->SetFormatSupportAnswer(DXGI_FORMAT_BC3_UNORM, D3D12_FORMAT_SUPPORT1_BUFFER, 0);
  LogLineCapture lines;
  EXPECT_FALSE(IsD3D12FormatSupported(12));
  EXPECT_EQ(static_cast<int>(lines.CountContaining("texture format 12 cannot be a texture")), 1);
}

TEST_F(D3D12Capabilities, OnLavapipeTheRecordNamesTheDeviceAndItsSampleCounts) {
  LogLineCapture lines;
  Fill();
  // The survey of every format uses none of them: no format is said to lack a mapping, and each
  // line ends.
  EXPECT_EQ(lines.CountContaining("has no mapping"), 0u);
  EXPECT_EQ(caps.textureFormatSupported[22], 0);
  EXPECT_EQ(caps.textureFormatSupported[30], 0);
  EXPECT_EQ(caps.textureFormatSupported[4], 1);
  for (const std::string& line : LogLineCapture::Lines()) EXPECT_EQ(line.back(), '\n') << line;
  // A prefix comparison, because more text may follow the name.
  EXPECT_EQ(std::string(caps.rendererName.CStr()).rfind("llvmpipe", 0), 0u) << caps.rendererName.CStr();
  EXPECT_STREQ(caps.vendorName.CStr(), GetGraphicsVendorName(caps.vendorId).CStr());
  // Index 5 goes with level 11.0, and each later level adds one, up to 8 for 12.1.
  EXPECT_EQ(caps.backend.direct3D12.featureLevelIndex, 5);
  EXPECT_NE(std::string(caps.apiVersion.CStr()).find("11.0"), std::string::npos) << caps.apiVersion.CStr();
  // R8G8B8A8 has quality levels for 4 samples alone; the slot after the formats takes any count.
  EXPECT_EQ(caps.renderTextureSampleMasks[0], 0x10);
  EXPECT_EQ(caps.srgbRenderTextureSampleMasks[0], 0x10);
  EXPECT_EQ(caps.depthSampleMasks[0], -1);
  EXPECT_EQ(caps.tiledResourcesTier, 0);
  EXPECT_EQ(caps.backend.direct3D12.resourceBindingTier, 3);
  EXPECT_EQ(caps.backend.direct3D12.uma, 1);
  EXPECT_EQ(caps.backend.direct3D12.softwareRenderer, 1);
  EXPECT_EQ(caps.reversedDepth, 1);
  EXPECT_EQ(caps.maxTextureSize, 16384);
  EXPECT_EQ(caps.maxCubeMapSize, 16384);
  EXPECT_EQ(caps.backend.direct3D12.maxVolumeSize, 2048);
  EXPECT_EQ(caps.textureFormatSupported[4], 1);
  EXPECT_EQ(caps.textureFormatSupported[22], 0);
  EXPECT_EQ(caps.renderTextureFormatSupported[0], 1);
  EXPECT_EQ(caps.renderTextureFormatSupported[21], 0);  // no format
  EXPECT_EQ(static_cast<int>(lines.CountContaining("Unified memory architecture")), 1);
  EXPECT_EQ(static_cast<int>(lines.CountContaining("Driver:")), 0);  // a software renderer
}

TEST_F(D3D12Capabilities, VideoMemoryFollowsTheAdapterDescription) {
  // A large dedicated memory counts alone: 1024 with 4096 shared stays 1024. A small one gains
  // half of the shared memory: 128 + 512 / 2 = 384, and with none at all 0 + 2048 / 2 = 1024.
  struct Case {
    uint64_t dedicatedMiB;
    uint64_t sharedMiB;
    float megabytes;
  };
  for (const Case& item : {Case{1024, 0, 1024.0f}, Case{128, 512, 384.0f}, Case{256, 1024, 768.0f},
                           Case{1024, 4096, 1024.0f}, Case{0, 2048, 1024.0f}}) {
    // Drops the adapter of the case before.
    control->Reset();
    const D3D12LayerAdapter adapter = MakeD3D12TestAdapter("Test Adapter", item.dedicatedMiB, item.sharedMiB);
    control->SetAdapters(&adapter, 1);
    Fill();
    EXPECT_EQ(caps.videoMemoryMegabytes, item.megabytes) << item.dedicatedMiB << " " << item.sharedMiB;
    EXPECT_STREQ(caps.rendererName.CStr(), "Test Adapter");
    EXPECT_EQ(caps.vendorId, 0x10DE);
    // Without unloading, the next Fill() would still find the device and adapter of this case.
    UnloadDirect3D12();
  }
}

TEST_F(D3D12Capabilities, TheFeatureLevelGivesItsIndexAndVersionDigits) {
  struct Case {
    D3D_FEATURE_LEVEL level;
    int32_t index;
    const char* digits;
  };
  // Level 10.1 shares index 5 with 11.0, so the index alone does not tell them apart; the version
  // digits do.
  for (const Case& item : {Case{D3D_FEATURE_LEVEL_12_0, 7, "12.0"}, Case{D3D_FEATURE_LEVEL_12_1, 8, "12.1"},
                           Case{D3D_FEATURE_LEVEL_11_1, 6, "11.1"}, Case{D3D_FEATURE_LEVEL_10_1, 5, "10.1"}}) {
    control->Reset();
    control->SetFeatureAnswer(D3D12_FEATURE_FEATURE_LEVELS, &item.level, sizeof(item.level), S_OK);
    Fill();
    EXPECT_EQ(GetD3D12MaxFeatureLevel(), item.level);
    EXPECT_EQ(caps.backend.direct3D12.featureLevelIndex, item.index) << item.digits;
    EXPECT_NE(std::string(caps.apiVersion.CStr()).find(item.digits), std::string::npos) << caps.apiVersion.CStr();
    UnloadDirect3D12();
  }
  // A failed query is not a failure: level 11_0 stands.
  control->Reset();
  const D3D_FEATURE_LEVEL high = D3D_FEATURE_LEVEL_12_1;
  // The answer carries 12_1 together with a failure code, which shows that the value is ignored
  // when the query fails.
  control->SetFeatureAnswer(D3D12_FEATURE_FEATURE_LEVELS, &high, sizeof(high), E_FAIL);
  LogLineCapture lines;
  Fill();
  EXPECT_EQ(GetD3D12MaxFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  // 0x80004005 is E_FAIL, the code given to the control above.
  EXPECT_EQ(static_cast<int>(lines.CountContaining("feature-level query answered 0x80004005")), 1);
}

TEST_F(D3D12Capabilities, OptionsAndArchitectureAnswersReachTheRecord) {
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  const int32_t tierFour = 4;  // a tier past the header's enumeration
  // Copied as bytes because the enumeration has no name for 4. The record must limit it to 3.
  memcpy(&options.TiledResourcesTier, &tierFour, sizeof(tierFour));
  options.OutputMergerLogicOp = FALSE;
  options.ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_2;
  control->SetFeatureAnswer(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options), S_OK);
  // Unified memory is left at zero here, so the record's uma becomes 0, where lavapipe's own
  // answer gives 1.
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  architecture.TileBasedRenderer = TRUE;
  control->SetFeatureAnswer(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture), S_OK);
  // Two quality levels for 8 samples make that count usable beside the 4 samples lavapipe already
  // offers: 0x100 + 0x10 = 0x110.
  control->SetSampleLevelsAnswer(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 2);
  // Shifting by 20 turns mebibytes into bytes: a budget of 300 MB, of which 20 are in use.
  control->SetMemoryBudget(300ll << 20, 20ll << 20);
  control->SetResourceTilingAnswer(12);
  LogLineCapture lines;
  Fill();
  EXPECT_EQ(static_cast<int>(lines.CountContaining("Budget:   300 MB")), 1);
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  ASSERT_TRUE(D3D12Succeeded(GetDxgiAdapter()->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info)));
  EXPECT_EQ(info.CurrentUsage, 20ull << 20);
  EXPECT_EQ(info.CurrentReservation, 64ull << 20);
  UINT tiles = 0;
  D3D12_TILE_SHAPE shape{};
  // No resource is needed, since the control supplies the tile count that was set above.
  GetD3D12Device()->GetResourceTiling(nullptr, &tiles, nullptr, &shape, nullptr, 0, nullptr);
  EXPECT_EQ(tiles, 12u);
  EXPECT_EQ(shape.WidthInTexels, 128u);
  EXPECT_EQ(caps.tiledResourcesTier, 3);  // tiers above 3 count as 3
  EXPECT_EQ(caps.backend.direct3D12.logicOperations, 0);
  EXPECT_EQ(caps.backend.direct3D12.resourceBindingTier, 2);
  EXPECT_EQ(caps.backend.direct3D12.uma, 0);
  EXPECT_EQ(caps.renderTextureSampleMasks[0], 0x110);
  EXPECT_EQ(static_cast<int>(lines.CountContaining("Tile-based renderer")), 1);
}

TEST_F(D3D12Capabilities, TheSystemRasterizerOrACpuDeviceIsASoftwareRenderer) {
  // Two ways to count as software: the exact pair 0x1414 and 0x8C, even when the device is not a
  // CPU, or a CPU device of any vendor. The neighbouring id 0x8D shows that the vendor alone is
  // not enough.
  struct Case {
    uint32_t vendor;
    uint32_t device;
    bool cpu;
    uint8_t software;
  };
  for (const Case& item : {Case{0x1414, 0x8C, false, 1}, Case{0x1414, 0x8D, false, 0}, Case{0x10DE, 0x2204, true, 1},
                           Case{0x10DE, 0x2204, false, 0}}) {
    control->Reset();
    D3D12LayerAdapter adapter = MakeD3D12TestAdapter("Adapter", 512, 0);
    adapter.vendorId = item.vendor;
    adapter.deviceId = item.device;
    adapter.software = item.cpu;
    control->SetAdapters(&adapter, 1);
    Fill();
    EXPECT_EQ(caps.backend.direct3D12.softwareRenderer, item.software) << item.vendor << " " << item.device;
    // Follows the CPU mark only, so in the first case it is false although the record says
    // software.
    EXPECT_EQ(IsD3D12SoftwareAdapter(), item.cpu);
    // False in every case, also for the pair 0x1414 and 0x8C: neither the ids nor the CPU mark
    // make an adapter count as WARP.
    EXPECT_FALSE(IsD3D12WarpAdapter());
    UnloadDirect3D12();
  }
}

}  // namespace

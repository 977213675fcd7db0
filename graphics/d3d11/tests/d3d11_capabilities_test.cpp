// The capability fill and the format functions: video memory, the display-driver line, feature
// levels, the typeless families, the sample counts, the format table and the format numbers.
#include "graphics/d3d11/d3d11_capabilities.h"

#include "app/diagnostics/video_memory.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/d3d11/tests/tested_format_names.h"

// The number the vkd3d format list gives a format name (without its prefix); -1 when unknown.
uint32_t GetVkd3dFormatNumber(const char* name);

namespace {

using D3D11Capabilities = D3D11Test;

// Builds an adapter of level 11.0 whose name has a non-ASCII letter, so the tests also cover the
// conversion from UTF-16 to UTF-8. The loop copies the terminator too, as sizeof counts it.
D3D11LayerAdapter AdapterWithMemory(uint32_t vendor, uint32_t deviceId, uint64_t dedicated, uint64_t system,
                                    uint64_t shared) {
  D3D11LayerAdapter adapter{};
  const char16_t name[] = u"Caf\u00e9 Adapter";
  for (size_t i = 0; i < sizeof(name) / sizeof(name[0]); ++i) adapter.name[i] = name[i];
  adapter.vendorId = vendor;
  adapter.deviceId = deviceId;
  adapter.dedicatedVideoBytes = dedicated;
  adapter.dedicatedSystemBytes = system;
  adapter.sharedSystemBytes = shared;
  adapter.maxLevel = D3D_FEATURE_LEVEL_11_0;
  return adapter;
}

// Answers the driver version but refuses the memory query, so a driver line can be logged while
// memory figures must come from elsewhere.
class DriverQuery final : public GraphicsAdapterQuery {
 public:
  bool QueryAdapterMemory(AdapterMemory&) override { return false; }
  bool QueryDriverVersion(CoreString& out) override {
    out = "31.0.15";
    return true;
  }
};

// The first case expects 256 + 2048 / 2 = 1280 megabytes, while 1024 dedicated megabytes stand
// alone without the shared part. With no dedicated memory the system figure counts, and all zeros
// fall back to the minimum.
TEST_F(D3D11Capabilities, VideoMemoryFollowsTheAdapterMemoryRule) {
  struct Case {
    uint64_t dedicated, system, shared;
    float megabytes;
  };
  for (const Case& item :
       {Case{256ull << 20, 0, 2048ull << 20, 1280.0f}, Case{1024ull << 20, 0, 2048ull << 20, 1024.0f},
        Case{0, 512ull << 20, 0, 512.0f}, Case{0, 0, 0, kMinimumVideoMemoryMegabytes}}) {
    const D3D11LayerAdapter adapter = AdapterWithMemory(0x10DE, 0x1000, item.dedicated, item.system, item.shared);
    // The adapter has to be set before the device is made, because the capabilities are filled
    // from it at creation; destroying the device at the end of each round lets the next adapter
    // take effect.
    control->SetAdapters(&adapter, 1);
    CreateDevice();
    EXPECT_EQ(GetGraphicsCapabilities()->videoMemoryMegabytes, item.megabytes) << item.dedicated;
    // The accented letter becomes the two UTF-8 bytes C3 A9.
    EXPECT_STREQ(GetGraphicsCapabilities()->rendererName.CStr(), "Caf\xc3\xa9 Adapter");
    DestroyDevice();
  }
}

// Both adapters share device id 0x8C and differ in vendor alone. The vendor line is logged once
// for either, so a missing driver line is not just missing output.
TEST_F(D3D11Capabilities, TheSoftwareRasterizerNeverLogsTheDisplayDriverLine) {
  DriverQuery query;
  GraphicsAdapterQuery* previous = SetOpenGlAdapterQuery(&query);
  for (uint32_t vendor : {0x10DEu, 0x1414u}) {
    const D3D11LayerAdapter adapter = AdapterWithMemory(vendor, 0x8C, 1u << 30, 0, 0);
    control->SetAdapters(&adapter, 1);
    LogLineCapture lines;
    CreateDevice();
    EXPECT_EQ(lines.CountContaining("Driver:"), vendor == 0x1414u ? 0u : 1u) << vendor;
    EXPECT_EQ(lines.CountContaining("Vendor:"), 1u);
    DestroyDevice();
  }
  // The query lives on this test's stack, so the previous one is put back before it goes away.
  SetOpenGlAdapterQuery(previous);
}

// Known levels count up from 9.1 at index 0. Unknown values such as 0xc000 and 0 also give 0, so
// that index alone does not prove level 9.1.
TEST_F(D3D11Capabilities, FeatureLevelIndexes) {
  EXPECT_EQ(GetFeatureLevelIndex(0x9100), 0);
  EXPECT_EQ(GetFeatureLevelIndex(0x9300), 2);
  EXPECT_EQ(GetFeatureLevelIndex(0xa000), 3);
  EXPECT_EQ(GetFeatureLevelIndex(0xb000), 5);
  EXPECT_EQ(GetFeatureLevelIndex(0xb100), 6);
  EXPECT_EQ(GetFeatureLevelIndex(0xc000), 0);
  EXPECT_EQ(GetFeatureLevelIndex(0), 0);
}

// Each pair is a format number and its expected family. Linear and sRGB variants meet, as 28 and
// 29 do at 27, and 88 joins 87 at 90. Numbers such as 19, 26 and 89 come back unchanged.
TEST_F(D3D11Capabilities, TypelessFamilies) {
  const uint32_t cases[][2] = {{28, 27}, {29, 27}, {87, 90}, {88, 90}, {20, 21}, {22, 21}, {19, 19}, {89, 89},
                               {1, 1},   {4, 1},   {26, 26}, {66, 66}, {86, 86}, {99, 97}, {0, 0},   {100, 100}};
  for (const auto& item : cases) EXPECT_EQ(GetTypelessFormat(item[0]), item[1]) << item[0];
}

// Bit n of the mask stands for n samples. With just bit 4 set, a request for 8 is halved once to
// 4; with an empty mask it goes on down to 1.
TEST_F(D3D11Capabilities, TheSupportedSampleCountHalvesUntilTheFormatHasIt) {
  CreateDevice();
  control->SetSampleCounts(DXGI_FORMAT_R8G8B8A8_UNORM, 1u << 4);
  control->SetSampleCounts(DXGI_FORMAT_R16G16B16A16_FLOAT, 0);
  EXPECT_EQ(GetSupportedSampleCount(DXGI_FORMAT_R8G8B8A8_UNORM, 8), 4);
  EXPECT_EQ(GetSupportedSampleCount(DXGI_FORMAT_R16G16B16A16_FLOAT, 8), 1);
  // Requests of 1 and 0 are returned as they are, and the unchanged call count proves that the
  // device isn't asked.
  const int32_t asked = control->CountCalls("CheckMultisampleQualityLevels");
  EXPECT_EQ(GetSupportedSampleCount(DXGI_FORMAT_R8G8B8A8_UNORM, 1), 1);
  EXPECT_EQ(GetSupportedSampleCount(DXGI_FORMAT_R8G8B8A8_UNORM, 0), 0);
  EXPECT_EQ(control->CountCalls("CheckMultisampleQualityLevels"), asked);
}

// Runs one adapter at four feature levels, with a new device for each, and checks the limits, the
// sample masks and the level-dependent rows of the format table.
TEST_F(D3D11Capabilities, LevelTablesAndSampleMasks) {
  struct Case {
    D3D_FEATURE_LEVEL level;
    int32_t texture, cube, targets, anisotropy;
  };
  for (const Case& item :
       {Case{D3D_FEATURE_LEVEL_9_1, 2048, 512, 1, 2}, Case{D3D_FEATURE_LEVEL_9_3, 4096, 4096, 4, 16},
        Case{D3D_FEATURE_LEVEL_10_0, 8192, 8192, 8, 16}, Case{D3D_FEATURE_LEVEL_11_0, 16384, 16384, 8, 16}}) {
    D3D11LayerAdapter adapter = AdapterWithMemory(0x10DE, 1, 1u << 30, 0, 0);
    adapter.maxLevel = item.level;
    control->SetAdapters(&adapter, 1);
    control->SetSampleCounts(DXGI_FORMAT_R8G8B8A8_UNORM, (1u << 2) | (1u << 8));
    // The two 9.x levels are also forced on the command line; the higher levels clear it, so a
    // switch from an earlier round can't carry over.
    if (item.level == D3D_FEATURE_LEVEL_9_1) SetTestCommandLine({"-force-feature-level-9-1"});
    if (item.level == D3D_FEATURE_LEVEL_9_3) SetTestCommandLine({"-force-feature-level-9-3"});
    if (item.level >= D3D_FEATURE_LEVEL_10_0) SetTestCommandLine({});
    CreateDevice();
    const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    EXPECT_EQ(caps.maxTextureSize, item.texture) << item.level;
    EXPECT_EQ(caps.maxCubeMapSize, item.cube) << item.level;
    EXPECT_EQ(caps.maxRenderTargets, item.targets) << item.level;
    EXPECT_EQ(caps.maxAnisotropy, item.anisotropy) << item.level;
    EXPECT_EQ(caps.reversedDepth, item.level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0);
    EXPECT_EQ(caps.deferredHdrAllowed, item.level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0);
    // Both flags are expected to be 1 at each level, so one sum checks the pair.
    EXPECT_EQ(caps.supportsHalfFloatVertices + caps.supportsSignedByteVertices, 2);
    EXPECT_EQ(caps.supportsCompute, item.level >= D3D_FEATURE_LEVEL_11_0 ? 1 : 0);
    // The mask keeps the layer's form, bit n for n samples, so 2 and 8 samples give 4 + 256 = 260.
    EXPECT_EQ(caps.renderTextureSampleMasks[0], (1 << 2) | (1 << 8));
    EXPECT_EQ(caps.depthSampleMasks[0], -1);
    // Format 1 has no alpha-only format below level 10; format 14 always uses BGRA.
    EXPECT_EQ(GetTextureFormatRow(1).linear,
              item.level >= D3D_FEATURE_LEVEL_10_0 ? DXGI_FORMAT_A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM);
    // Format 9 is 16-bit from level 9.3 up in these cases and falls back to 8-bit RGBA at 9.1.
    EXPECT_EQ(GetTextureFormatRow(9).linear,
              item.level == D3D_FEATURE_LEVEL_9_1 ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R16_UNORM);
    EXPECT_EQ(GetTextureFormatRow(14).srgb, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
    DestroyDevice();
  }
}

// Support is withdrawn before the device is made because the capability table is filled then.
// Formats 22, 25 and 28 upward must read 0, while 4, 10 and 14 stay supported, so the zeros don't
// come from an empty table.
TEST_F(D3D11Capabilities, FormatsWithoutARowAreUnsupportedAndSupportFollowsTheLayer) {
  control->SetFormatSupport(DXGI_FORMAT_BC7_UNORM, 0);
  CreateDevice();
  const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  EXPECT_EQ(caps.textureFormatSupported[22], 0);
  for (int format = 28; format < kTextureFormatCount; ++format)
    EXPECT_EQ(caps.textureFormatSupported[format], 0) << format;
  EXPECT_EQ(caps.textureFormatSupported[25], 0);
  EXPECT_EQ(caps.textureFormatSupported[10], 1);
  EXPECT_EQ(caps.textureFormatSupported[4], 1);
  EXPECT_EQ(caps.textureFormatSupported[14], 1);
}

// Every format number the back-end uses, against the numbers the vkd3d headers give (read in a
// file of their own, since both name the same enumeration).
TEST(D3D11FormatNumbers, AgreeWithTheDirect3DFormatList) {
  struct Row {
    const char* name;
    uint32_t ours;
  };
// The name is turned into a string and pasted into the enumerator from one token, so the two
// halves of a row can't name different formats.
#define ENGINE_FORMAT_ROW(name) {#name, DXGI_FORMAT_##name},
  const Row rows[] = {ENGINE_D3D11_TESTED_FORMATS(ENGINE_FORMAT_ROW)};
#undef ENGINE_FORMAT_ROW
  for (const Row& row : rows) {
    // An unknown name gives -1, which is 4294967295 as an unsigned number and fails the comparison
    // instead of passing unnoticed.
    EXPECT_EQ(row.ours, GetVkd3dFormatNumber(row.name)) << row.name;
  }
}

}  // namespace

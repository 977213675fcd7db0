// Textures on lavapipe: uploads on the main thread through the copy queue (read back through a
// copy the test records), on a job thread through the current context, mip chains by subresource,
// a new resource for a new shape, 3D footprints, region updates, refused uploads, and the views by
// type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int32_t kRgba32 = 4;

class D3D12Textures : public D3D12DeviceTest {
 protected:
  void SetUp() override {
    D3D12DeviceTest::SetUp();
    ASSERT_TRUE(TextureHandleMap::Create());
    for (int i = 0; i < 64; ++i) pattern[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  void TearDown() override {
    if (device != nullptr) {
      for (TextureId id : {7, 8, 9, 10}) device->DeleteTexture(id);
      device->FinishGpuWork();
    }
    DestroyDevice();
    TextureHandleMap::Destroy();
    D3D12DeviceTest::TearDown();
  }
  ID3D12Resource* Native(TextureId id) { return static_cast<ID3D12Resource*>(device->GetNativeTexture(id)); }
  std::vector<uint8_t> ReadTexture(ID3D12Resource* texture) { return ReadD3D12TestTexels(device, texture); }
  std::string Location(ID3D12Resource* resource, uint32_t subresource) {
    char text[64];
    snprintf(text, sizeof(text), "{res:%p sub %u}", static_cast<void*>(resource), subresource);
    return text;
  }

  uint8_t pattern[64];
};

// The queue waits the uploads ask for, passed on to the device's own hook.
std::vector<uint64_t> gQueueWaits;
void (*gDeviceQueueWait)(void*, uint64_t) = nullptr;
void RecordQueueWait(void* owner, uint64_t value) {
  gQueueWaits.push_back(value);
  gDeviceQueueWait(owner, value);
}

TEST_F(D3D12Textures, AMainThreadUploadGoesThroughTheCopyQueueAndReadsBack) {
  const D3D12DeviceServices saved = GetD3D12DeviceServices();
  D3D12DeviceServices watched = saved;
  gQueueWaits.clear();
  gDeviceQueueWait = saved.setQueueWait;
  watched.setQueueWait = &RecordQueueWait;
  SetD3D12DeviceServices(&watched);
  device->UploadTexture2D(7, 2, pattern, 64, 4, 4, kRgba32, 1, 0, 0, 0);
  SetD3D12DeviceServices(&saved);
  ASSERT_EQ(gQueueWaits.size(), 1u);
  EXPECT_EQ(gQueueWaits[0], saved.copyFence->nextValue);
  ID3D12Resource* texture = Native(7);
  ASSERT_NE(texture, nullptr);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find(Location(texture, 0)), std::string::npos) << copies[0];
  EXPECT_NE(copies[0].find("format 28 4x4x1 pitch 256"), std::string::npos) << copies[0];
  // The copy list runs on the copy queue before anything was submitted on the direct queue.
  const int32_t copied = control->FindCall("CopyTextureRegion", 0);
  const int32_t executed = control->FindCall("ExecuteCommandLists", copied);
  EXPECT_GT(executed, copied);
  EXPECT_TRUE(Calls("ResourceBarrier").empty());

  EXPECT_EQ(ReadTexture(texture), std::vector<uint8_t>(pattern, pattern + 64));
  // The direct queue waited for the copies, unless they had completed before it was asked to.
  const int32_t waited = control->FindCall("Wait", executed);
  if (waited >= 0) {
    EXPECT_LT(waited, control->FindCall("ExecuteCommandLists", executed + 1));
  }
}

// The corner (at most 64 x 64 texels) of every face and mip of a texture uploaded from pixels of
// RGBA8 faces laid one chain after another, read back and compared with those pixels.
void ExpectCornersOfEveryMip(D3D12RenderDevice* device, ID3D12Resource* texture, const std::vector<uint8_t>& pixels,
                             uint32_t width, uint32_t height, uint32_t mips, uint32_t faces) {
  size_t at = 0;
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t mip = 0; mip < mips; ++mip) {
      const uint32_t w = width >> mip > 0 ? width >> mip : 1;
      const uint32_t h = height >> mip > 0 ? height >> mip : 1;
      const uint32_t cornerWidth = w < 64 ? w : 64;
      const uint32_t cornerHeight = h < 64 ? h : 64;
      std::vector<uint8_t> expected;
      for (uint32_t row = 0; row < cornerHeight; ++row) {
        const uint8_t* line = pixels.data() + at + static_cast<size_t>(row) * w * 4;
        expected.insert(expected.end(), line, line + cornerWidth * 4);
      }
      EXPECT_EQ(ReadD3D12TestTexels(device, texture, face * mips + mip, cornerWidth, cornerHeight), expected)
          << "face " << face << " mip " << mip;
      at += static_cast<size_t>(w) * h * 4;
    }
  }
}

TEST_F(D3D12Textures, AChainLargerThanTheCopyRingLandsWholeInOneCopySubmission) {
  // 1000 x 1000 RGBA8 with 10 mips: rows of 4000 bytes at a pitch of 4096 (copied row by row), the
  // first mip alone nearly fills the ring it replaces, and every mip after it needs room beside it.
  struct Case {
    TextureId id;
    uint32_t size;
    uint32_t mips;
    uint32_t faces;
  };
  for (const Case& c : {Case{7, 1000, 10, 1}, Case{8, 40, 3, 6}}) {
    size_t bytes = 0;
    for (uint32_t mip = 0; mip < c.mips; ++mip) {
      const size_t side = c.size >> mip > 0 ? c.size >> mip : 1;
      bytes += side * side * 4;
    }
    std::vector<uint8_t> pixels(bytes * c.faces);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 131) ^ (i >> 11));
    const D3D12DeviceServices& services = GetD3D12DeviceServices();
    const uint64_t before = services.copyFence->nextValue;
    if (c.faces == 1) {
      device->UploadTexture2D(c.id, 2, pixels.data(), static_cast<int32_t>(pixels.size()), static_cast<int32_t>(c.size),
                              static_cast<int32_t>(c.size), kRgba32, static_cast<int32_t>(c.mips), 0, 0, 0);
    } else {
      device->UploadTextureCube(c.id, pixels.data(), static_cast<int32_t>(bytes), static_cast<int32_t>(pixels.size()),
                                static_cast<int32_t>(c.size), kRgba32, static_cast<int32_t>(c.mips), 0, 0);
    }
    // One submission of the copy list and no wait for copies of its own on the way.
    EXPECT_EQ(services.copyFence->nextValue, before + 1) << c.id;
    EXPECT_GE(services.copyUploader->GetCapacity(), bytes * c.faces) << c.id;
    ID3D12Resource* texture = Native(c.id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Calls("CopyTextureRegion").size(), static_cast<size_t>(c.mips * c.faces)) << c.id;
    // The read-back's list is on the direct queue, which waits for the copy fence first.
    ExpectCornersOfEveryMip(device, texture, pixels, c.size, c.size, c.mips, c.faces);
    control->ClearLog();
  }
}

TEST_F(D3D12Textures, AJobThreadUploadRecordsOnTheCurrentContextInCopyDest) {
  std::thread job([&] { device->UploadTexture2D(8, 2, pattern, 64, 4, 4, kRgba32, 1, 0, 0, 0); });
  job.join();
  ID3D12Resource* texture = Native(8);
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(Calls("CopyTextureRegion").size(), 1u);
  EXPECT_EQ(control->FindCall("ExecuteCommandLists", 0), -1);
  const D3D12ResourceStates* state = device->currentContext->GetResourceStates().Find(texture);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->current, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(ReadTexture(texture), std::vector<uint8_t>(pattern, pattern + 64));
}

TEST_F(D3D12Textures, OnTheListASubresourceLargerThanAPageGoesInBandsOfRows) {
  // 1024 x 600 RGBA8: rows of 4096 bytes, 256 to a 1 MiB page.
  std::vector<uint8_t> big(1024u * 600u * 4u, 3);
  std::thread job([&] {
    device->UploadTexture2D(8, 2, big.data(), static_cast<int32_t>(big.size()), 1024, 600, kRgba32, 1, 0, 0, 0);
  });
  job.join();
  ID3D12Resource* texture = Native(8);
  ASSERT_NE(texture, nullptr);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 3u);
  const std::string at = Location(texture, 0);
  EXPECT_NE(copies[0].find(at + ", 0, 0, 0"), std::string::npos) << copies[0];
  EXPECT_NE(copies[0].find("1024x256x1 pitch 4096"), std::string::npos) << copies[0];
  EXPECT_NE(copies[1].find(at + ", 0, 256, 0"), std::string::npos) << copies[1];
  EXPECT_NE(copies[2].find(at + ", 0, 512, 0"), std::string::npos) << copies[2];
  EXPECT_NE(copies[2].find("1024x88x1 pitch 4096"), std::string::npos) << copies[2];
}

TEST_F(D3D12Textures, FormatsStoredAsRgba8AreConvertedOnTheWay) {
  // RGB24 is stored as R8G8B8A8_UNORM: each texel gains an opaque alpha.
  uint8_t rgb[48];
  for (int i = 0; i < 48; ++i) rgb[i] = static_cast<uint8_t>(i * 3 + 2);
  device->UploadTexture2D(7, 2, rgb, 48, 4, 4, 3, 1, 0, 0, 0);
  ID3D12Resource* texture = Native(7);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetDesc().Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  std::vector<uint8_t> expected;
  for (int texel = 0; texel < 16; ++texel) {
    expected.insert(expected.end(), rgb + texel * 3, rgb + texel * 3 + 3);
    expected.push_back(255);
  }
  EXPECT_EQ(ReadTexture(texture), expected);
  // 47 bytes are one short of the 4 x 4 x 3 the texels need.
  ReportCapture reports;
  device->UploadTexture2D(7, 2, rgb, 47, 4, 4, 3, 1, 0, 0, 0);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(D3D12Textures, MipsAreSubresourcesAndANewShapeMakesANewResource) {
  device->UploadTexture2D(9, 2, pattern, 20, 2, 2, kRgba32, 2, 0, 0, 0);
  ID3D12Resource* first = Native(9);
  ASSERT_NE(first, nullptr);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_NE(copies[0].find(Location(first, 0)), std::string::npos) << copies[0];
  EXPECT_NE(copies[1].find(Location(first, 1)), std::string::npos) << copies[1];
  EXPECT_NE(copies[1].find("1x1x1"), std::string::npos) << copies[1];

  // The same shape again: the resource is kept.
  first->AddRef();
  device->UploadTexture2D(9, 2, pattern, 20, 2, 2, kRgba32, 2, 0, 0, 0);
  EXPECT_EQ(Native(9), first);
  // Another size: a new resource; the old one is retired with the frame (our reference stays).
  device->UploadTexture2D(9, 2, pattern, 64, 4, 4, kRgba32, 1, 0, 0, 0);
  ID3D12Resource* second = Native(9);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetDesc().Width, 4u);
  EXPECT_EQ(device->GetTextureRegistry().GetRecordCount(), 1);
  device->FinishGpuWork();
  for (int frame = 0; frame < 4; ++frame) device->PresentFrame(nullptr);
  EXPECT_EQ(first->Release(), 0u);
}

TEST_F(D3D12Textures, ThreeDimensionalMipsAndRegionsUseTheRowPitch) {
  std::vector<uint8_t> volume(4 * 4 * 4 * 4 + 2 * 2 * 2 * 4 + 4, 9);
  device->UploadTexture3D(10, volume.data(), static_cast<int32_t>(volume.size()), 4, 4, 4, kRgba32, 3, 0);
  ID3D12Resource* texture = Native(10);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetDesc().Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE3D);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_NE(copies[0].find("format 28 4x4x4 pitch 256"), std::string::npos) << copies[0];
  EXPECT_NE(copies[2].find(Location(texture, 2)), std::string::npos) << copies[2];
  // The first mip's copy takes 4 rows x 4 slices of 256 bytes: the next one starts 4096 later (at
  // the 512-byte alignment).
  auto offsetOf = [](const std::string& copy) {
    const size_t at = copy.find(" at ");
    return at == std::string::npos ? 0ull : std::stoull(copy.substr(at + 4));
  };
  EXPECT_EQ(offsetOf(copies[1]) - offsetOf(copies[0]), 4096u);

  device->UploadTexture2D(7, 2, pattern, 64, 4, 4, kRgba32, 1, 0, 0, 0);
  control->ClearLog();
  const uint8_t region[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  device->UpdateTextureRegion(7, 0, 1, 1, 2, 2, kRgba32, region, 16, 0);
  const std::vector<std::string> updates = Calls("CopyTextureRegion");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_NE(updates[0].find(Location(Native(7), 0) + ", 1, 1, 0"), std::string::npos) << updates[0];
  EXPECT_NE(updates[0].find("format 28 2x2x1 pitch 256"), std::string::npos) << updates[0];
  std::vector<uint8_t> expected(pattern, pattern + 64);
  for (int row = 0; row < 2; ++row) memcpy(&expected[(row + 1) * 16 + 4], region + row * 8, 8);
  EXPECT_EQ(ReadTexture(Native(7)), expected);
  // A region past the texture's edge is refused.
  ReportCapture reports;
  device->UpdateTextureRegion(7, 0, 3, 3, 2, 2, kRgba32, region, 16, 0);
  EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(D3D12Textures, WrongDimensionsAndShortDataAreRefusedBeforeAnythingIsRead) {
  control->ClearLog();
  {
    ReportCapture reports;
    device->UploadTexture2D(7, 3, pattern, 64, 4, 4, kRgba32, 1, 0, 0, 0);
    EXPECT_EQ(reports.Count(), 1u);
  }
  {
    ReportCapture reports;
    device->UploadTexture2D(7, 2, pattern, 63, 4, 4, kRgba32, 1, 0, 0, 0);
    ASSERT_EQ(reports.Count(), 1u);
    const std::string& text = reports.reports[0].text;
    EXPECT_NE(text.find("63"), std::string::npos) << text;
    EXPECT_NE(text.find("64"), std::string::npos) << text;
    EXPECT_NE(text.find("texture 7"), std::string::npos) << text;
  }
  EXPECT_TRUE(Calls("CopyTextureRegion").empty());
  EXPECT_TRUE(Calls("CreateCommittedResource").empty());
  EXPECT_EQ(Native(7), nullptr);
  EXPECT_EQ(device->CreateSparseTexture(7, 256, 256, kRgba32, 1, 0), (TileSize{1, 1}));
  EXPECT_EQ(Native(7), nullptr);
}

TEST_F(D3D12Textures, ACubeArrayFaceSizeOtherThanAFacesChainIsRefusedBeforeAnythingIsRead) {
  // One cube of 4 x 4 faces, one level: 64 bytes a face and not a byte more in all, so that a face
  // read past the last one is caught.
  const std::vector<uint8_t> faces(6 * 64, 9);
  control->ClearLog();
  for (const int32_t faceBytes : {128, 65, 63, -1}) {
    ReportCapture reports;
    device->UploadTextureCubeArray(7, faces.data(), faceBytes, 4, 1, kRgba32, 1, 0, 0);
    ASSERT_EQ(reports.Count(), 1u) << faceBytes;
    EXPECT_NE(reports.reports[0].text.find("64 bytes"), std::string::npos) << reports.reports[0].text;
  }
  EXPECT_TRUE(Calls("CreateCommittedResource").empty());
  EXPECT_EQ(Native(7), nullptr);
  ReportCapture reports;
  device->UploadTextureCubeArray(7, faces.data(), 64, 4, 1, kRgba32, 1, 0, 0);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_NE(Native(7), nullptr);
}

TEST(D3D12TextureViews, TheViewDimensionFollowsTheType) {
  D3D12_RESOURCE_DESC resource{};
  resource.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  resource.MipLevels = 3;
  resource.DepthOrArraySize = 12;
  const struct {
    int32_t type;
    D3D12_SRV_DIMENSION dimension;
  } kCases[] = {{4, D3D12_SRV_DIMENSION_TEXTURE2D},      {5, D3D12_SRV_DIMENSION_TEXTURE2DARRAY},
                {8, D3D12_SRV_DIMENSION_TEXTURE3D},      {9, D3D12_SRV_DIMENSION_TEXTURECUBE},
                {10, D3D12_SRV_DIMENSION_TEXTURECUBEARRAY}};
  D3D12_SHADER_RESOURCE_VIEW_DESC view;
  for (const auto& c : kCases) {
    ASSERT_TRUE(FillD3D12TextureSrvDesc(resource, c.type, &view)) << c.type;
    EXPECT_EQ(view.ViewDimension, c.dimension) << c.type;
    EXPECT_EQ(view.Shader4ComponentMapping, 0x1688u);
  }
  EXPECT_EQ(view.TextureCubeArray.NumCubes, 2u);
  EXPECT_FALSE(FillD3D12TextureSrvDesc(resource, 6, &view));
  resource.Format = static_cast<DXGI_FORMAT>(107);
  ASSERT_TRUE(FillD3D12TextureSrvDesc(resource, 4, &view));
  EXPECT_EQ(view.Format, DXGI_FORMAT_R8G8B8A8_UINT);
}

}  // namespace

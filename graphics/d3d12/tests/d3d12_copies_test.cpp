// Copies, resolves, mips and read-backs on lavapipe: copies refused across format families, rectangles
// into other mips, resolves of multisampled surfaces and refused ones, mip chains drawn level by
// level, the active target's rows (given from the bottom) copied into a texture or drawn into a
// surface of another family, and read-backs of RGBA and BGRA targets whose rows come back bottom
// first, with the rectangles both reads refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_textures.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

class D3D12Copies : public D3D12DeviceTest {
 protected:
  void SetUp() override {
    D3D12DeviceTest::SetUp();
    ASSERT_TRUE(TextureHandleMap::Create());
  }
  void TearDown() override {
    if (device != nullptr) {
      for (TextureId id : {7, 8}) device->DeleteTexture(id);
      device->FinishGpuWork();
      for (ID3D12Resource* resource : made) device->ReleaseWhenRetired(resource);
      device->FinishGpuWork();
    }
    DestroyDevice();
    TextureHandleMap::Destroy();
    D3D12DeviceTest::TearDown();
  }
  // A 4 x 4 texture of the format and mips registered for the id.
  ID3D12Resource* MakeTexture(TextureId id, DXGI_FORMAT format, uint16_t mips) {
    D3D12_RESOURCE_DESC desc;
    Texture2DResourceDesc(&desc, format, 4, 4, 1, mips, 1, 0,
                          D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE, 0);
    ID3D12Resource* resource = nullptr;
    EXPECT_TRUE(D3D12Succeeded(
        device->GetTextureRegistry().CreateTextureResource(&resource, id, desc, kD3D12SrvTexture2D)));
    return resource;
  }
  // A colour target of the size, format and samples, kept for the test's end.
  ID3D12Resource* MakeTarget(uint32_t width, uint32_t height, DXGI_FORMAT format, uint32_t samples) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC desc;
    Texture2DResourceDesc(&desc, format, width, height, 1, 1, samples, 0,
                          D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 0);
    ID3D12Resource* resource = nullptr;
    GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                              nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
    if (resource != nullptr) made.push_back(resource);
    return resource;
  }
  // The 4 x 4 target of the format with rows (from the top) of colour index 0 to 3, bound as the
  // active target; the texels written are given back.
  std::vector<uint8_t> MakeRowTarget(DXGI_FORMAT format) {
    ID3D12Resource* target = MakeTarget(4, 4, format, 1);
    EXPECT_NE(target, nullptr);
    MakeD3D12TestColorSurface(&color, target);
    color.linearFormat = color.srgbFormat = format;
    device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
    std::vector<uint8_t> texels(64);
    for (int row = 0; row < 4; ++row) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t texel[4] = {static_cast<uint8_t>(10 + row), static_cast<uint8_t>(40 + row * 3),
                                  static_cast<uint8_t>(200 - row), static_cast<uint8_t>(255 - x)};
        memcpy(&texels[(row * 4 + x) * 4], texel, 4);
      }
    }
    // Written through an upload buffer copied into the target.
    const D3D12UploadAllocation upload = device->CreateTransientUploadBuffer(256 * 4);
    EXPECT_NE(upload.cpuAddress, nullptr);
    if (upload.cpuAddress == nullptr || target == nullptr) return texels;
    for (int row = 0; row < 4; ++row) memcpy(upload.cpuAddress + row * 256, &texels[row * 16], 16);
    const D3D12_TEXTURE_COPY_LOCATION to = SubresourceLocation(target, 0);
    const D3D12_TEXTURE_COPY_LOCATION from = FootprintLocation(upload.resource, upload.offset, {format, 4, 4, 1, 256});
    device->currentContext->TransitionResource(target, D3D12_RESOURCE_STATE_COPY_DEST);
    device->currentContext->GetList()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    return texels;
  }

  D3D12ColorSurface color{};
  std::vector<ID3D12Resource*> made;
};

TEST_F(D3D12Copies, CopiesAcrossFormatFamiliesAreRefusedAndNothingIsRecorded) {
  ASSERT_NE(MakeTexture(7, DXGI_FORMAT_R8G8B8A8_UNORM, 1), nullptr);
  ASSERT_NE(MakeTexture(8, DXGI_FORMAT_B8G8R8A8_UNORM, 1), nullptr);
  control->ClearLog();
  ReportCapture reports;
  device->CopyTexture(7, 8);
  device->CopyTextureRegion(7, 0, 0, 1, 8, 0, 0, 0);
  device->CopyTextureRect(7, 0, 0, 0, 0, 2, 2, 8, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(reports.Count(), 3u);
  EXPECT_NE(reports.Last().find("28"), std::string::npos) << reports.Last();
  EXPECT_NE(reports.Last().find("87"), std::string::npos) << reports.Last();
  EXPECT_TRUE(Calls("CopyResource").empty());
  EXPECT_TRUE(Calls("CopyTextureRegion").empty());
  EXPECT_TRUE(Calls("ResourceBarrier").empty());
  // A missing side is named.
  reports.Clear();
  device->CopyTexture(7, 9);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("texture 9"), std::string::npos) << reports.Last();
}

TEST_F(D3D12Copies, ACopyBetweenLinearAndSrgbIsOneFamily) {
  ID3D12Resource* linear = MakeTexture(7, DXGI_FORMAT_R8G8B8A8_UNORM, 1);
  ID3D12Resource* srgb = MakeTexture(8, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 1);
  ASSERT_NE(linear, nullptr);
  ASSERT_NE(srgb, nullptr);
  control->ClearLog();
  ReportCapture reports;
  device->CopyTexture(7, 8);
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_EQ(Calls("CopyResource").size(), 1u);
  EXPECT_EQ(device->currentContext->GetResourceStates().Find(srgb)->current, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(device->currentContext->GetResourceStates().Find(linear)->current, D3D12_RESOURCE_STATE_COPY_SOURCE);
}

TEST_F(D3D12Copies, ARectangleGoesIntoTheDestinationMipAsItsSubresource) {
  ASSERT_NE(MakeTexture(7, DXGI_FORMAT_R8G8B8A8_UNORM, 1), nullptr);
  ID3D12Resource* destination = MakeTexture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 3);
  ASSERT_NE(destination, nullptr);
  control->ClearLog();
  device->CopyTextureRect(7, 0, 0, 1, 1, 2, 2, 8, 0, 1, 0, 0, 0, 0);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 1u);
  char at[64];
  snprintf(at, sizeof(at), "{res:%p sub 1}, 0, 0, 0", static_cast<void*>(destination));
  EXPECT_NE(copies[0].find(at), std::string::npos) << copies[0];
  EXPECT_NE(copies[0].find("{1, 1, 0, 3, 3, 1}"), std::string::npos) << copies[0];
  // A rectangle past the mip, or a mip the texture lacks, is refused.
  ReportCapture reports;
  device->CopyTextureRect(7, 0, 0, 1, 1, 2, 2, 8, 0, 2, 0, 0, 0, 0);
  device->CopyTextureRect(7, 0, 0, 0, 0, 1, 1, 8, 0, 3, 0, 0, 0, 0);
  device->CopyTextureRegion(7, 1, 0, 1, 8, 0, 0, 0);
  EXPECT_EQ(reports.Count(), 3u);
  EXPECT_EQ(Calls("CopyTextureRegion").size(), 1u);
}

// Within one texture: one subresource (or the whole texture onto itself) is refused, overlapping or not; from one mip to another the
// source mip alone is the copy's source and comes back.
TEST_F(D3D12Copies, CopiesWithinOneTextureNeedTwoSubresources) {
  ID3D12Resource* texture = MakeTexture(8, DXGI_FORMAT_R8G8B8A8_UNORM, 3);
  ASSERT_NE(texture, nullptr);
  struct Refused {
    int32_t x, y, width, height, toX, toY;
  };
  ReportCapture reports;
  control->ClearLog();
  for (const Refused& r : {Refused{0, 0, 2, 2, 1, 1}, Refused{0, 0, 2, 2, 0, 0}, Refused{0, 0, 1, 1, 3, 3}}) {
    device->CopyTextureRect(8, 0, 0, r.x, r.y, r.width, r.height, 8, 0, 0, r.toX, r.toY, 0, 0);
  }
  // The whole texture onto itself and one element's mip onto itself.
  device->CopyTexture(8, 8);
  device->CopyTextureRegion(8, 0, 1, 3, 8, 0, 1, 0);
  EXPECT_EQ(reports.Count(), 5u);
  EXPECT_TRUE(Calls("CopyTextureRegion").empty());
  EXPECT_TRUE(Calls("CopyResource").empty());
  EXPECT_TRUE(Calls("ResourceBarrier").empty());

  device->CopyTextureRect(8, 0, 0, 0, 0, 2, 2, 8, 0, 1, 0, 0, 0, 0);
  EXPECT_EQ(reports.Count(), 5u);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 1u);
  std::vector<std::string> sourceBarriers;
  for (const std::string& call : Calls("ResourceBarrier")) {
    if (call.find("sub 0 ") != std::string::npos) sourceBarriers.push_back(call);
  }
  ASSERT_EQ(sourceBarriers.size(), 2u);
  EXPECT_NE(sourceBarriers[0].find("0x400->0x800"), std::string::npos) << sourceBarriers[0];
  EXPECT_NE(sourceBarriers[1].find("0x800->0x400"), std::string::npos) << sourceBarriers[1];
  EXPECT_EQ(device->currentContext->GetResourceStates().Find(texture)->current, D3D12_RESOURCE_STATE_COPY_DEST);
}

TEST_F(D3D12Copies, AMultisampledSurfaceResolvesWithTheTypedFormatAndOtherSizesAreRefused) {
  ID3D12Resource* multi = MakeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS, 4);
  ID3D12Resource* single = MakeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS, 1);
  ID3D12Resource* larger = MakeTarget(8, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS, 1);
  ASSERT_NE(multi, nullptr);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(larger, nullptr);
  D3D12ColorSurface source, destination, other, plain;
  MakeD3D12TestColorSurface(&source, multi);
  source.samples = 4;
  MakeD3D12TestColorSurface(&destination, single);
  MakeD3D12TestColorSurface(&other, larger);
  other.width = 8;
  MakeD3D12TestColorSurface(&plain, single);
  control->ClearLog();
  ReportCapture reports;
  device->ResolveRenderSurface(&source, &destination);
  EXPECT_EQ(reports.Count(), 0u);
  const std::vector<std::string> resolves = Calls("ResolveSubresource");
  ASSERT_EQ(resolves.size(), 1u);
  EXPECT_NE(resolves[0].find("28"), std::string::npos) << resolves[0];
  EXPECT_EQ(device->currentContext->GetResourceStates().Find(multi)->current, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
  EXPECT_EQ(device->currentContext->GetResourceStates().Find(single)->current, D3D12_RESOURCE_STATE_RESOLVE_DEST);

  device->ResolveRenderSurface(&source, &other);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(ReportCapture::Reports()[0].flags & kReportWarning, kReportWarning);
  EXPECT_NE(reports.Last().find("8 x 4"), std::string::npos) << reports.Last();
  EXPECT_EQ(Calls("ResolveSubresource").size(), 1u);

  // Two single-sample surfaces: a plain copy.
  D3D12ColorSurface second;
  MakeD3D12TestColorSurface(&second, MakeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS, 1));
  device->ResolveRenderSurface(&plain, &second);
  EXPECT_EQ(Calls("CopyResource").size(), 1u);
  EXPECT_EQ(Calls("ResolveSubresource").size(), 1u);
}

// A mipmapped sampled surface that keeps its mips, of the size, kept for the test's end.
D3D12ColorSurface* MakeAutoMipSurface(D3D12RenderDevice* device, TextureId id, int32_t width, int32_t height,
                                      std::vector<RenderSurface*>* surfaces) {
  RenderSurface* surface = nullptr;
  EXPECT_TRUE(device->CreateColorSurface(&surface, id, width, height, 1, 1, kD3D12Surface2D, 0,
                                         kD3D12SurfaceMipmapped | kD3D12SurfaceAutoMips));
  if (surface != nullptr) surfaces->push_back(surface);
  return static_cast<D3D12ColorSurface*>(surface);
}

// The device's render-target switch to the surface alone.
void MoveTargetTo(D3D12RenderDevice* device, D3D12ColorSurface* next) {
  RenderTargetSetup setup{};
  setup.colorCount = 1;
  setup.color[0] = next;
  setup.cubeFace = setup.depthSlice = -1;
  device->ApplyRenderTargets(&setup);
}

// The first texel (four bytes) of the subresource.
std::vector<uint8_t> ReadFirstTexel(D3D12RenderDevice* device, ID3D12Resource* texture, uint32_t subresource) {
  return ReadD3D12TestTexels(device, texture, subresource, 1, 1);
}

TEST_F(D3D12Copies, MipsAreDrawnLevelByLevelFromTheLevelAbove) {
  std::vector<RenderSurface*> surfaces;
  D3D12ColorSurface* surface = MakeAutoMipSurface(device, 31, 8, 4, &surfaces);
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(surface->resource, nullptr);
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(surface, nullptr));
  device->binding.SetViewport({0, 0, 8, 4});
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  device->Clear(1, red, 1.0f, 0);
  control->ClearLog();
  RenderSurface* generated = surface;
  device->GenerateSurfaceMips(&generated);
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 3u);
  // One viewport a level (4 x 2, 2 x 1, 1 x 1): what each level reads below shows the whole level drawn.
  EXPECT_EQ(Calls("RSSetViewports").size(), 3u);
  // Each source level leaves RENDER_TARGET for its quad and comes back after it, in order.
  std::vector<std::string> expected;
  for (uint32_t level = 0; level < 3; ++level) {
    char there[160];
    char back[160];
    snprintf(there, sizeof there, "sub %u 0x4->0xAC3", level);
    snprintf(back, sizeof back, "sub %u 0xAC3->0x4", level);
    expected.push_back(there);
    expected.push_back(back);
  }
  std::vector<std::string> barriers;
  for (const std::string& call : Calls("ResourceBarrier")) {
    if (call.find("0xAC3") != std::string::npos) barriers.push_back(call);
  }
  ASSERT_EQ(barriers.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(barriers[i].find(expected[i]), std::string::npos) << barriers[i];
  // The last level of the cleared surface reads the clear colour.
  EXPECT_EQ(ReadFirstTexel(device, surface->resource, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(ReadFirstTexel(device, surface->resource, 3), (std::vector<uint8_t>{255, 0, 0, 255}));

  // A 4 x 4 surface cleared red: mip 2 (one texel) reads red once the surface stops being the
  // target; drawn again after a clear in blue, it reads blue.
  D3D12ColorSurface* square = MakeAutoMipSurface(device, 32, 4, 4, &surfaces);
  ASSERT_NE(square, nullptr);
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(square, nullptr));
  device->binding.SetViewport({0, 0, 4, 4});
  device->Clear(1, red, 1.0f, 0);
  // Leaving the target draws its mips.
  control->ClearLog();
  MoveTargetTo(device, surface);
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 2u);
  EXPECT_EQ(ReadFirstTexel(device, square->resource, 2), (std::vector<uint8_t>{255, 0, 0, 255}));
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(square, nullptr));
  device->binding.SetViewport({0, 0, 4, 4});
  device->Clear(1, blue, 1.0f, 0);
  generated = square;
  device->GenerateSurfaceMips(&generated);
  EXPECT_EQ(ReadFirstTexel(device, square->resource, 2), (std::vector<uint8_t>{0, 0, 255, 255}));

  // A 1 x 1 surface and one without mips draw nothing.
  D3D12ColorSurface* single = MakeAutoMipSurface(device, 33, 1, 1, &surfaces);
  ASSERT_NE(single, nullptr);
  RenderSurface* plain = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&plain, 34, 4, 4, 1, 1, kD3D12Surface2D, 0, 0));
  surfaces.push_back(plain);
  control->ClearLog();
  generated = single;
  device->GenerateSurfaceMips(&generated);
  device->GenerateSurfaceMips(&plain);
  EXPECT_TRUE(Calls("DrawIndexedInstanced").empty());
  device->FinishGpuWork();
  for (RenderSurface*& made : surfaces) device->ReleaseRenderSurface(&made);
}

TEST_F(D3D12Copies, LeavingACubeTargetDrawsTheMipsOfItsActiveFaceOnly) {
  std::vector<RenderSurface*> surfaces;
  RenderSurface* made = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&made, 35, 4, 4, 1, 1, kD3D12SurfaceCube, 0,
                                         kD3D12SurfaceMipmapped | kD3D12SurfaceAutoMips));
  surfaces.push_back(made);
  auto* cube = static_cast<D3D12ColorSurface*>(made);
  D3D12ColorSurface* other = MakeAutoMipSurface(device, 36, 4, 4, &surfaces);
  ASSERT_NE(other, nullptr);
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Every face and its mips green first, then face 2 drawn red.
  for (int32_t face = 0; face < 6; ++face) {
    D3D12RenderTargetSet set = MakeD3D12TestTargetSet(cube, nullptr);
    set.cubeFace = face;
    device->binding.SetRenderTargetsAndUnbind(set);
    device->binding.SetViewport({0, 0, 4, 4});
    device->Clear(1, green, 1.0f, 0);
  }
  RenderSurface* all = cube;
  device->GenerateSurfaceMips(&all);
  D3D12RenderTargetSet faceTwo = MakeD3D12TestTargetSet(cube, nullptr);
  faceTwo.cubeFace = 2;
  device->binding.SetRenderTargetsAndUnbind(faceTwo);
  device->binding.SetViewport({0, 0, 4, 4});
  device->Clear(1, red, 1.0f, 0);
  control->ClearLog();
  MoveTargetTo(device, other);
  // Two levels below 4 x 4, for face 2 alone.
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 2u);
  const uint32_t levels = 3;
  EXPECT_EQ(ReadFirstTexel(device, cube->resource, 2 * levels + 2), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(ReadFirstTexel(device, cube->resource, 3 * levels + 2), (std::vector<uint8_t>{0, 255, 0, 255}));
  device->FinishGpuWork();
  for (RenderSurface*& surface : surfaces) device->ReleaseRenderSurface(&surface);
}

TEST_F(D3D12Copies, TheTargetsRowsAreGivenFromTheBottom) {
  MakeRowTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D12Resource* texture = MakeTexture(7, DXGI_FORMAT_R8G8B8A8_UNORM, 1);
  ASSERT_NE(texture, nullptr);
  D3D12ColorSurface destination;
  MakeD3D12TestColorSurface(&destination, nullptr);
  destination.textureId = 7;
  control->ClearLog();
  device->CopyTargetToTexture(&destination, nullptr, 0, 0, 2, 1);
  const std::vector<std::string> copies = Calls("CopyTextureRegion");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find("{0, 3, 0, 2, 4, 1}"), std::string::npos) << copies[0];
  // Outside the target: refused.
  ReportCapture reports;
  device->CopyTargetToTexture(&destination, nullptr, 3, 0, 2, 1);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(Calls("CopyTextureRegion").size(), 1u);
}

TEST_F(D3D12Copies, ATargetIsDrawnIntoASurfaceOfAnotherFamily) {
  const std::vector<uint8_t> texels = MakeRowTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
  ID3D12Resource* bgra = MakeTarget(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM, 1);
  ASSERT_NE(bgra, nullptr);
  D3D12ColorSurface destination;
  MakeD3D12TestColorSurface(&destination, bgra);
  destination.linearFormat = destination.srgbFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
  control->ClearLog();
  ReportCapture reports;
  // Two pixels of the bottom row (row 3 from the top), from x 1.
  device->GrabIntoRenderSurface(&destination, nullptr, 1, 0, 2, 1);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_TRUE(Calls("CopyTextureRegion").empty());
  EXPECT_EQ(Calls("DrawIndexedInstanced").size(), 1u);
  const std::vector<uint8_t> drawn = ReadD3D12TestTexels(device, bgra);
  ASSERT_EQ(drawn.size(), 64u);
  for (int i = 0; i < 2; ++i) {
    const uint8_t* from = &texels[(3 * 4 + 1 + i) * 4];
    const std::vector<uint8_t> expected = {from[2], from[1], from[0], from[3]};  // stored as BGRA
    EXPECT_EQ(std::vector<uint8_t>(drawn.begin() + i * 4, drawn.begin() + i * 4 + 4), expected) << "pixel " << i;
  }

  // A texture that cannot be a target is refused with a report, nothing recorded.
  ID3D12Resource* texture = MakeTexture(7, DXGI_FORMAT_B8G8R8A8_UNORM, 1);
  ASSERT_NE(texture, nullptr);
  D3D12ColorSurface sampled;
  MakeD3D12TestColorSurface(&sampled, nullptr);
  sampled.textureId = 7;
  // The row target is active again for the copy.
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
  control->ClearLog();
  device->CopyTargetToTexture(&sampled, nullptr, 0, 0, 2, 1);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_TRUE(Calls("DrawIndexedInstanced").empty());
  EXPECT_TRUE(Calls("CopyTextureRegion").empty());
}

TEST_F(D3D12Copies, ReadBackReturnsTheRectanglesRowsBottomFirstAsRgba) {
  struct Case {
    DXGI_FORMAT format;
    bool bgra;
  };
  for (const Case& c : {Case{DXGI_FORMAT_R8G8B8A8_UNORM, false}, Case{DXGI_FORMAT_B8G8R8A8_UNORM, true}}) {
    SCOPED_TRACE(c.bgra ? "BGRA" : "RGBA");
    const std::vector<uint8_t> texels = MakeRowTarget(c.format);
    // The expected bytes of the target's row (from the top) as RGBA.
    auto rowAsRgba = [&](int row) {
      std::vector<uint8_t> out(texels.begin() + row * 16, texels.begin() + row * 16 + 16);
      if (c.bgra) {
        for (int x = 0; x < 4; ++x) std::swap(out[x * 4], out[x * 4 + 2]);
      }
      return out;
    };
    std::vector<uint32_t> pixels(8, 0);
    ASSERT_TRUE(device->ReadPixelsRGBA32(0, 1, 4, 2, pixels.data()));
    // y 1 from the bottom with 2 rows: target rows 1 and 2 from the top, row 2 first.
    std::vector<uint8_t> expected = rowAsRgba(2);
    const std::vector<uint8_t> second = rowAsRgba(1);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<uint8_t> bytes(32);
    memcpy(bytes.data(), pixels.data(), 32);
    EXPECT_EQ(bytes, expected);

    ImageView image;
    std::vector<uint8_t> storage(4 * 4 * 4, 0);
    image.width = 4;
    image.height = 4;
    image.format = kPixelFormatRGBA32;
    image.rowBytes = 16;
    image.pixels = storage.data();
    ASSERT_TRUE(device->ReadPixels(&image, 0, 1, 4, 2, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 32), expected);
  }
}

TEST_F(D3D12Copies, AMultisampledTargetIsResolvedBeforeItIsRead) {
  ID3D12Resource* target = MakeTarget(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 4);
  ASSERT_NE(target, nullptr);
  MakeD3D12TestColorSurface(&color, target);
  color.samples = 4;
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
  // Every sample cleared to one colour: the resolve's average is that colour.
  D3D12_RENDER_TARGET_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS;
  GetD3D12Device()->CreateRenderTargetView(target, &view, device->renderTargetHeap.cpuStart);
  const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  device->currentContext->TransitionResource(target, D3D12_RESOURCE_STATE_RENDER_TARGET);
  device->currentContext->GetList()->ClearRenderTargetView(device->renderTargetHeap.cpuStart, colour, 0, nullptr);
  control->ClearLog();
  std::vector<uint32_t> pixels(4, 0);
  ASSERT_TRUE(device->ReadPixelsRGBA32(1, 1, 2, 2, pixels.data()));
  EXPECT_EQ(Calls("ResolveSubresource").size(), 1u);
  for (uint32_t pixel : pixels) {
    uint8_t bytes[4];
    memcpy(bytes, &pixel, 4);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 255);
  }
}

TEST_F(D3D12Copies, RectanglesOutsideTheTargetAreRefusedByBothReads) {
  MakeRowTarget(DXGI_FORMAT_R8G8B8A8_UNORM);
  control->ClearLog();
  struct Rect {
    int32_t x, y, width, height;
  };
  std::vector<uint32_t> pixels(16, 0xABABABAB);
  std::vector<uint8_t> storage(64, 0xCD);
  ImageView image;
  image.width = 4;
  image.height = 4;
  image.format = kPixelFormatRGBA32;
  image.rowBytes = 16;
  image.pixels = storage.data();
  for (const Rect& r : {Rect{-1, 0, 2, 2}, Rect{3, 0, 2, 2}, Rect{0, 3, 4, 2}, Rect{0, 0, -1, 2}}) {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y << ", " << r.width << ", " << r.height);
    ReportCapture reports;
    EXPECT_FALSE(device->ReadPixelsRGBA32(r.x, r.y, r.width, r.height, pixels.data()));
    EXPECT_EQ(reports.Count(), 1u);
    reports.Clear();
    EXPECT_FALSE(device->ReadPixels(&image, r.x, r.y, r.width, r.height, 0, 0));
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(pixels, std::vector<uint32_t>(16, 0xABABABAB));
  EXPECT_EQ(storage, std::vector<uint8_t>(64, 0xCD));
  // No read-back buffer was made for any of them.
  EXPECT_TRUE(Calls("CreateCommittedResource").empty());
}

}  // namespace

// Refused allocations on the real heaps: the decoding buffer of a texture decoded on the CPU is
// taken before anything is created, so a refusal leaves no record and no texture, and the next
// upload succeeds.
#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"

namespace {

using D3D9Memory = D3D9Test;

TEST_F(D3D9Memory, ARefusedDecodingBufferLeavesNoTextureAndIsTriedAgain) {
  control->SetFormatSupport(D3DFMT_DXT1, 0, D3DRTYPE_TEXTURE, false);
  CreateDevice();
  constexpr int32_t kSide = 4096;
  const std::vector<uint8_t> blocks(static_cast<size_t>(kSide / 4) * (kSide / 4) * 8, 0x55);
  {
    FailAllocationsAbove fail(32u << 20);  // the 64 MiB of decoded pixels
    ReportCapture reports;
    device->UploadTexture2D(1, 2, blocks.data(), static_cast<int32_t>(blocks.size()), kSide, kSide, 10, 1, 0, 0, 0);
    EXPECT_GE(reports.Count(), 1u);
  }
  EXPECT_EQ(FindD3D9TextureRecord(1), nullptr);
  EXPECT_EQ(control->CountCalls("CreateTexture"), 0);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_MANAGED), 0);
  device->UploadTexture2D(1, 2, blocks.data(), static_cast<int32_t>(blocks.size()), kSide, kSide, 10, 1, 0, 0, 0);
  ASSERT_NE(FindD3D9TextureRecord(1), nullptr);
  IDirect3DBaseTexture9* native = FindD3D9TextureRecord(1)->native;
  ASSERT_NE(native, nullptr);
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture9*>(native)->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  device->DeleteTexture(1);
}

}  // namespace

// Refused allocations on the real heaps: the decoding buffer of a texture decoded on the CPU is
// taken before anything is created, so a refusal leaves no record and no texture, and the next
// upload succeeds; the token copy of a GPU program is taken before the layer is called, so a
// refusal leaves a failed program and no shader.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_gpu_programs.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"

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

TEST_F(D3D9Memory, ARefusedTokenCopyFailsTheProgramBeforeTheLayer) {
  CreateDevice();
  SetBackendRenderDevice(device);
  // A vertex program of about 48 MiB: the version, comments of the longest length, the end token.
  constexpr size_t kComments = 384;
  constexpr uint32_t kCommentWords = 0x7FFF;
  std::vector<uint32_t> tokens{0xFFFE0200u};
  tokens.reserve(2 + kComments * (kCommentWords + 1));
  for (size_t c = 0; c < kComments; ++c) {
    tokens.push_back(kCommentWords << 16 | 0xFFFEu);
    tokens.resize(tokens.size() + kCommentWords, 0);
  }
  tokens.push_back(0x0000FFFFu);
  DynamicArray<uint8_t, 4> blob;
  ASSERT_TRUE(blob.ReserveElements(tokens.size() * 4));
  blob.size = tokens.size() * 4;
  memcpy(blob.data, tokens.data(), blob.size);
  GpuProgramBindings* refused = nullptr;
  {
    FailAllocationsAbove fail(32u << 20);
    ReportCapture reports;
    refused = CreateGpuProgramForType(kD3D9ProgramTypeVertex2, blob, 0);
    EXPECT_GE(reports.Count(), 1u);
  }
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->IsValid());
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 0);
  GpuProgramBindings* made = CreateGpuProgramForType(kD3D9ProgramTypeVertex2, blob, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsValid());
  EXPECT_EQ(control->CountCalls("CreateVertexShader"), 1);
  blob.FreeStorage();
  device->DestroyGpuProgram(refused);
  device->DestroyGpuProgram(made);
  SetBackendRenderDevice(nullptr);
}

}  // namespace

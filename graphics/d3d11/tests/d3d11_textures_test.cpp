// Texture uploads, partial updates, deletion, the record pool and the samplers, read back from the
// layer's bytes and its call log.
#include <cstring>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/d3d11_capabilities.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Uploads textures through the device and compares the bytes the layer stored with the bytes
// handed in, converted where the format asks for it. The call log shows the route taken: creation
// with initial data, or a staging texture that is mapped and copied. Log entries are compared as
// text, with the creation arguments in the order of D3D11_TEXTURE2D_DESC. SetUp makes the device;
// TearDown deletes ids 1 to 511 while the device still exists, so a test may leave its textures
// behind if it stays below 512.
class D3D11Textures : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  void TearDown() override {
    if (device != nullptr) {
      // Most of these ids hold nothing in a given test, so the loop relies on DeleteTexture
      // accepting an id without a record.
      for (TextureId id = 1; id < 512; ++id) device->DeleteTexture(id);
    }
    D3D11Test::TearDown();
  }
  // The index counts mips within a slice first, then slices: 1 is the second mip of a plain
  // texture, and 2 is the third face of a cube with one mip. An unknown id or a failed read gives
  // an empty vector, so the caller's comparison fails without a crash. The bytes are copied and
  // stay valid after the texture changes.
  std::vector<uint8_t> Subresource(TextureId texture, uint32_t index, uint32_t* rowPitch = nullptr) {
    const D3D11TextureRecord* record = FindD3D11TextureRecord(texture);
    if (record == nullptr) return {};
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!control->GetSubresourceBytes(record->texture, index, &data, &size, rowPitch)) return {};
    return std::vector<uint8_t>(data, data + size);
  }
  // Since 29 is odd, any 256 consecutive bytes are all different, so a shifted or swapped byte is
  // noticed. The sequence repeats after that.
  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed);
    return bytes;
  }
  // A DXT1 block of one colour (both end points the same RGB565 value, all indices 0).
  static std::vector<uint8_t> SolidDxt1(uint16_t rgb565) {
    // The end points are stored low byte first: 0xF800 becomes 00 F8 00 F8, followed by four index
    // bytes of zero that pick the first end point for all 16 texels.
    return {static_cast<uint8_t>(rgb565),
            static_cast<uint8_t>(rgb565 >> 8),
            static_cast<uint8_t>(rgb565),
            static_cast<uint8_t>(rgb565 >> 8),
            0,
            0,
            0,
            0};
  }
};

TEST_F(D3D11Textures, AFormatFourUploadIsOneCreationWhoseSubresourcesAreTheInput) {
  // Mip 0 takes 8 * 8 * 4 = 256 bytes and mip 1 takes 4 * 4 * 4 = 64, packed without a gap.
  const std::vector<uint8_t> pixels = Pattern(8 * 8 * 4 + 4 * 4 * 4, 1);
  device->UploadTexture2D(5, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 8, 8, 4, 2, 0, 0, 0);
  ASSERT_EQ(control->CountCalls("CreateTexture2D"), 1);
  // Reads as 2 mips, 1 slice, format 28 (R8G8B8A8_UNORM), 1 sample, default usage and
  // shader-resource binding. The closing "data" means the pixels went in with the creation, which
  // the zero Map and copy counts confirm.
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 0)), "CreateTexture2D(8x8,2,1,28,1,0,0x8,0x0,0x0,data)");
  EXPECT_EQ(control->CountCalls("Map"), 0);
  EXPECT_EQ(control->CountCalls("CopySubresourceRegion"), 0);
  EXPECT_EQ(Subresource(5, 0), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 256));
  EXPECT_EQ(Subresource(5, 1), std::vector<uint8_t>(pixels.begin() + 256, pixels.end()));
  const D3D11TextureRecord* record = FindD3D11TextureRecord(5);
  EXPECT_STREQ(control->GetDebugName(record->texture), "Texture 5");
  EXPECT_STREQ(control->GetDebugName(record->shaderView), "Texture 5 view");
  // The sRGB colour space stores format 4 in the sRGB format, through staging.
  device->UploadTexture2D(6, 2, pixels.data(), 256, 8, 8, 4, 1, 0, 0, 1);
  // The search starts at log position 1, past the first upload's creation. Format 29 is the sRGB
  // twin of 28, and "none" means the texture starts without data.
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 1)), "CreateTexture2D(8x8,1,1,29,1,0,0x8,0x0,0x0,none)");
  EXPECT_EQ(Subresource(6, 0), std::vector<uint8_t>(pixels.begin(), pixels.begin() + 256));
}

TEST_F(D3D11Textures, ATwoByTwoBlockTextureGoesThroughAFourByFourStagingChainWithoutABox) {
  const std::vector<uint8_t> first = SolidDxt1(0xF800);
  const std::vector<uint8_t> second = SolidDxt1(0x07E0);
  device->UploadTexture2D(7, 2, first.data(), 8, 2, 2, 10, 1, 0, 0, 0);
  EXPECT_EQ(Subresource(7, 0), first);
  // Clears the first upload's calls. The second upload reuses texture 7, so the one creation left
  // to count is the staging texture.
  control->ClearLog();
  device->UploadTexture2D(7, 2, second.data(), 8, 2, 2, 10, 1, 0, 0, 0);
  ASSERT_EQ(control->CountCalls("CreateTexture2D"), 1);
  // Direct3D 11 wants the top level of a block-compressed texture to be a multiple of 4 in size,
  // so 2 x 2 cannot be staged by itself. A 4 x 4 chain with 2 mips has a 2 x 2 level as mip 1, and
  // the copy below takes that subresource whole.
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 0)), "CreateTexture2D(4x4,2,1,71,1,3,0x0,0x10000,0x0,none)");
  const int32_t copy = control->FindCall("CopySubresourceRegion", 0);
  ASSERT_GE(copy, 0);
  EXPECT_NE(Entry(copy).find(",1,nobox)"), std::string::npos) << Entry(copy);
  EXPECT_EQ(Subresource(7, 0), second);
}

TEST_F(D3D11Textures, ATwoByTwoTextureToDecompressGoesThroughAFourByFourStagingTextureWithABox) {
  // SetUp has already made a device with BC1 supported, so it is destroyed and made again for the
  // capability table to show the format as missing.
  control->SetFormatSupport(DXGI_FORMAT_BC1_UNORM, 0);
  DestroyDevice();
  CreateDevice();
  ASSERT_EQ(GetGraphicsCapabilities()->textureFormatSupported[10], 0);
  const std::vector<uint8_t> block = SolidDxt1(0x001F);  // pure blue
  device->UploadTexture2D(8, 2, block.data(), 8, 2, 2, 10, 1, 0, 0, 0);
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 0)), "CreateTexture2D(2x2,1,1,28,1,0,0x8,0x0,0x0,none)");
  // A DXT1 block decodes to 4 x 4 texels whatever the texture's size, so the staging texture is 4
  // x 4 in RGBA. The box 0,0,0 to 2,2,1 then copies only the corner that the 2 x 2 texture has.
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 1)), "CreateTexture2D(4x4,1,1,28,1,3,0x0,0x10000,0x0,none)");
  const int32_t copy = control->FindCall("CopySubresourceRegion", 0);
  ASSERT_GE(copy, 0);
  EXPECT_NE(Entry(copy).find(",0,0,0-2,2,1)"), std::string::npos) << Entry(copy);
  std::vector<uint8_t> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0, 0, 255, 255});
  EXPECT_EQ(Subresource(8, 0), expected);
}

TEST_F(D3D11Textures, AFormatFiveUploadIsSwizzledToRgbaThroughStaging) {
  const std::vector<uint8_t> argb = Pattern(4 * 3 * 4, 2);
  device->UploadTexture2D(9, 2, argb.data(), static_cast<int32_t>(argb.size()), 4, 3, 5, 1, 0, 0, 0);
  std::vector<uint8_t> expected(argb.size());
  // Format 5 stores alpha first. The first pixel of the pattern is 2, 31, 60, 89 and must be
  // stored as 31, 60, 89, 2.
  for (size_t i = 0; i < argb.size(); i += 4) {
    expected[i] = argb[i + 1];
    expected[i + 1] = argb[i + 2];
    expected[i + 2] = argb[i + 3];
    expected[i + 3] = argb[i];
  }
  EXPECT_EQ(Subresource(9, 0), expected);
  // One Map with one Unmap: the swizzle writes straight into the staging texture, which must be
  // unmapped before it can be copied from.
  EXPECT_EQ(control->CountCalls("Map"), 1);
  EXPECT_EQ(control->CountCalls("Unmap"), 1);
}

TEST_F(D3D11Textures, ShortDataOrAFormatOutsideTheTableIsRefusedNamingTheIdAndBothSizes) {
  const std::vector<uint8_t> pixels = Pattern(8 * 8 * 4, 3);
  ReportCapture reports;
  // One byte short of the 256 that 8 x 8 pixels of 4 bytes need.
  device->UploadTexture2D(11, 2, pixels.data(), 255, 8, 8, 4, 1, 0, 0, 0);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("Texture 11"), std::string::npos);
  EXPECT_NE(reports.Last().find("255 bytes"), std::string::npos);
  EXPECT_NE(reports.Last().find("256 are needed"), std::string::npos);
  device->UploadTexture2D(12, 2, pixels.data(), 256, 8, 8, 62, 1, 0, 0, 0);
  EXPECT_NE(reports.Last().find("Texture 12: format 62"), std::string::npos);
  // 256 bytes cover mip 0 only; with the 64 of mip 1 the upload needs 320.
  device->UploadTexture2D(13, 2, pixels.data(), 256, 8, 8, 4, 2, 0, 0, 0);  // a second mip is missing
  EXPECT_NE(reports.Last().find("320 are needed"), std::string::npos);
  // Texture 11 was refused above and the 100 bytes are too few for the region, so nothing may
  // reach UpdateSubresource.
  device->UpdateTextureRegion(11, 0, 0, 0, 8, 8, 4, pixels.data(), 100, 0);
  // The checks come before any creation, so a refused upload leaves no half-made texture.
  EXPECT_EQ(control->CountCalls("CreateTexture2D"), 0);
  EXPECT_EQ(control->CountCalls("UpdateSubresource"), 0);
}

TEST_F(D3D11Textures, RegionUpdatesCopyIntoTheirBoxConvertingToRgba) {
  const std::vector<uint8_t> base(8 * 8 * 4, 0x11);
  device->UploadTexture2D(14, 2, base.data(), 256, 8, 8, 4, 1, 0, 0, 0);
  const std::vector<uint8_t> region = {1, 2, 3, 4, 5, 6, 7, 8};  // two ARGB pixels
  device->UpdateTextureRegion(14, 0, 3, 5, 2, 1, 5, region.data(), 8, 0);
  ASSERT_EQ(control->CountCalls("UpdateSubresource"), 1);
  // The box's far corner is exclusive: x 3 plus width 2 gives 5, y 5 plus height 1 gives 6. The 8
  // after it is the row pitch of two 4-byte pixels.
  EXPECT_NE(Entry(control->FindCall("UpdateSubresource", 0)).find(",0,3,5,0-5,6,1,8,0)"), std::string::npos);
  std::vector<uint8_t> expected = base;
  const uint8_t rgba[8] = {2, 3, 4, 1, 6, 7, 8, 5};
  // Row 5, column 3 of an 8-pixel-wide image starts at byte (5 * 8 + 3) * 4 = 172. Bytes outside
  // these 8 must still be 0x11.
  memcpy(expected.data() + (5 * 8 + 3) * 4, rgba, 8);
  EXPECT_EQ(Subresource(14, 0), expected);
}

TEST_F(D3D11Textures, CubesLoseTheMipsAboveTheCubeLimitAndOneWithNoneLeftIsRefused) {
  // Lowered after the device was made, so the upload has to read the limit when it runs.
  GetGraphicsCapabilities()->maxCubeMapSize = 4;
  const int32_t face = 8 * 8 * 4 + 4 * 4 * 4;
  const std::vector<uint8_t> faces = Pattern(static_cast<size_t>(face) * 6, 4);
  device->UploadTextureCube(15, faces.data(), face, face * 6, 8, 4, 2, 0, 0);
  ASSERT_EQ(control->CountCalls("CreateTexture2D"), 1);
  EXPECT_EQ(Entry(control->FindCall("CreateTexture2D", 0)), "CreateTexture2D(4x4,1,6,28,1,0,0x8,0x0,0x4,data)");
  // The 8 x 8 mip is skipped in each face. Face 2 starts at byte 640, so its remaining 4 x 4 mip
  // is bytes 896 to 959.
  EXPECT_EQ(Subresource(15, 2), std::vector<uint8_t>(faces.begin() + face * 2 + 256, faces.begin() + face * 3));
  ReportCapture reports;
  // The single 8 x 8 mip is over the limit of 4 and no smaller one follows, so there is nothing to
  // create.
  device->UploadTextureCube(16, faces.data(), 256, 256 * 6, 8, 4, 1, 0, 0);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(FindD3D11TextureRecord(16), nullptr);
  EXPECT_EQ(control->CountCalls("CreateTexture2D"), 1);
}

TEST_F(D3D11Textures, UploadsFlushTheContextAfterEverySixtyFourMebibytes) {
  const std::vector<uint8_t> pixels(size_t{2048} * 2048 * 4, 0x33);  // 16 MiB
  for (TextureId id = 30; id < 34; ++id) {
    device->UploadTexture2D(id, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 2048, 2048, 4, 1, 0, 0, 0);
    // Ids 30 to 32 add up to 48 MiB and do not flush; id 33 reaches exactly 64 MiB and does.
    EXPECT_EQ(control->CountCalls("Flush"), id < 33 ? 0 : 1) << id;
  }
  device->UploadTexture2D(34, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 2048, 2048, 4, 1, 0, 0, 0);
  // Still one flush: the count of uploaded bytes starts again after flushing.
  EXPECT_EQ(control->CountCalls("Flush"), 1);
}

TEST_F(D3D11Textures, VolumesAndArraysKeepTheirBytes) {
  const std::vector<uint8_t> volume = Pattern(4 * 4 * 2 * 4, 5);
  // The two depth slices of a volume share one subresource, so index 0 returns all 128 bytes.
  device->UploadTexture3D(17, volume.data(), static_cast<int32_t>(volume.size()), 4, 4, 2, 4, 1, 0);
  EXPECT_EQ(Subresource(17, 0), volume);
  const std::vector<uint8_t> slices = Pattern(4 * 4 * 4 * 3, 6);
  // The 64 is the size of one slice, 4 * 4 pixels of 4 bytes. With one mip, the subresource index
  // equals the slice number.
  device->UploadTexture2DArray(18, slices.data(), 64, 4, 4, 3, 4, 1, 0, 0);
  for (uint32_t slice = 0; slice < 3; ++slice) {
    EXPECT_EQ(Subresource(18, slice),
              std::vector<uint8_t>(slices.begin() + slice * 64, slices.begin() + slice * 64 + 64));
  }
}

TEST_F(D3D11Textures, TwoHundredFiftySixTexturesUseTwoPoolBlocksAndAFreedRecordIsReused) {
  const std::vector<uint8_t> pixels(16, 0x40);
  // The pool is reached through a global accessor, so the test measures its growth instead of
  // expecting a total.
  const int32_t blocks = GetD3D11TextureRecordPool().GetBlockCount();
  for (TextureId id = 100; id < 356; ++id) device->UploadTexture2D(id, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  EXPECT_EQ(GetD3D11TextureRecordPool().GetBlockCount() - blocks, 2);
  D3D11TextureRecord* freed = FindD3D11TextureRecord(110);
  device->DeleteTexture(110);
  EXPECT_EQ(FindD3D11TextureRecord(110), nullptr);
  device->UploadTexture2D(400, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  // The pointer saved before the deletion is only compared, never read through. Equality shows
  // that the pool handed the freed slot out again.
  EXPECT_EQ(FindD3D11TextureRecord(400), freed);
  for (TextureId id = 100; id < 356; ++id) device->DeleteTexture(id);
  device->DeleteTexture(400);
}

TEST_F(D3D11Textures, ANativeViewOfA2DTextureIsRegisteredUnderItsId) {
  ID3D11Device* native = GetD3D11Device();
  D3D11_TEXTURE2D_DESC desc{8, 8, 1, 1, DXGI_FORMAT_R16G16_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(native->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(native->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  ASSERT_TRUE(RegisterNativeTexture(40, view));
  // Only the view was passed in, so the texture and its format were found through it.
  EXPECT_EQ(device->GetNativeTexture(40), static_cast<ID3D11Resource*>(texture));
  EXPECT_EQ(FindD3D11TextureRecord(40)->format, DXGI_FORMAT_R16G16_FLOAT);
  // A volume is not taken.
  D3D11_TEXTURE3D_DESC volumeDesc{4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture3D* volume = nullptr;
  ASSERT_EQ(native->CreateTexture3D(&volumeDesc, nullptr, &volume), S_OK);
  ID3D11ShaderResourceView* volumeView = nullptr;
  ASSERT_EQ(native->CreateShaderResourceView(volume, nullptr, &volumeView), S_OK);
  // Capturing starts after the successful registration, so the single report belongs to the
  // refused volume.
  ReportCapture reports;
  EXPECT_FALSE(RegisterNativeTexture(41, volumeView));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(FindD3D11TextureRecord(41), nullptr);
  // The record holds references of its own.
  view->Release();
  // The test gives up its own references here, and the later deletion of id 40 in TearDown drops
  // those of the record.
  texture->Release();
  volumeView->Release();
  volume->Release();
}

TEST_F(D3D11Textures, ComparisonSamplersCompareGreaterFromLevelTenAndSamplersAreMadeOncePerKey) {
  const std::vector<uint8_t> pixels(16, 0x40);
  device->UploadTexture2D(21, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  device->UploadTexture2D(22, 2, pixels.data(), 16, 2, 2, 4, 1, 0, 0, 0);
  device->SetTextureParameters(21, 2, 1, 1, 1, 1, 1, 0.0f, 1);
  device->SetTextureParameters(22, 2, 1, 1, 1, 1, 1, 0.0f, 1);
  // Clearing after the parameters are set shows that the sampler is made during SetTextures. Both
  // textures have the same parameters, so one sampler serves two bindings.
  control->ClearLog();
  const TextureBinding bindings[2] = {{0, 0, 21}, {1, 1, 22}};
  device->SetTextures(2, 2, bindings);
  ASSERT_EQ(control->CountCalls("CreateSamplerState"), 1);
  // 0x94 is the comparison filter with linear min and mag and point mip, 3 is clamp addressing,
  // and the last 5 is the GREATER comparison.
  EXPECT_EQ(Entry(control->FindCall("CreateSamplerState", 0)), "CreateSamplerState(0x94,3,3,3,1,5)");
  EXPECT_EQ(control->CountCalls("PSSetSamplers"), 2);
  // Anisotropy above 1 without comparison gives the anisotropic filter.
  device->SetTextureParameters(21, 2, 2, 0, 0, 0, 8, 0.0f, 0);
  device->SetTextures(2, 1, bindings);
  // The log was not cleared, so the search starts just past the first creation. 0x55 is the
  // anisotropic filter, followed by wrap addressing and an anisotropy of 8.
  EXPECT_EQ(Entry(control->FindCall("CreateSamplerState", control->FindCall("CreateSamplerState", 0) + 1)),
            "CreateSamplerState(0x55,1,1,1,8,5)");
}

}  // namespace

/*
 * Checks sampling settings, size rules and the id registry through the calls that reach a
 * recording device. Each test builds real textures in the TextureTest fixture, changes a setting
 * or a global mode, and reads back the numbers of the latest SetTextureParameters. Device
 * capabilities are process-wide state, so a test sets the ones it depends on before it creates or
 * applies anything.
 */
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_id_registry.h"
#include "graphics/device/texture_size_rules.h"

namespace {
// Numbers of a recorded SetTextureParameters.
enum ParameterNumber { kPId, kPDimension, kPFilter, kPWrapU, kPWrapV, kPWrapW, kPAniso, kPBias, kPCompare };

// Returns the newest parameter call. An empty list fails the test but still yields a default
// RecordedCall, so the caller does not read past the end of a vector.
RecordedCall LastParameters(const RecordingRenderDevice& device) {
  std::vector<RecordedCall> calls = device.Only(kRenderDeviceOperationSetTextureParameters);
  EXPECT_FALSE(calls.empty());
  return calls.empty() ? RecordedCall{} : calls.back();
}
}  // namespace

// The texture's level is limited by the range of the global mode: mode 2 lifts the initial level
// to 9, mode 1 lets 12 through, and mode 0 brings 12 down to 1. Point filtering sends 1 whatever
// level is stored.
TEST_F(TextureTest, AnisotropyFollowsTheGlobalModeAndPointFilteringTurnsItOff) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(64, 64, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  // Each -1 stands for the default limit, 9 and 16 here. Those are already in force, so this call
  // returns early.
  Texture::SetAnisotropyLimits(-1, -1);
  int32_t minimum = 0, maximum = 0;
  Texture::GetAnisotropyLimits(&minimum, &maximum);
  EXPECT_EQ(minimum, 9);
  EXPECT_EQ(maximum, 16);

  Texture::SetGlobalSamplingMode(2);
  RecordedCall call = LastParameters(*device);
  EXPECT_EQ(call.numbers[kPId], texture->textureId);
  EXPECT_EQ(call.numbers[kPAniso], 9);
  EXPECT_EQ(call.numbers[kPCompare], 2);
  device->calls.clear();
  Texture::SetAnisotropyLimits(-1, -1);  // unchanged: nothing re-applied
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetTextureParameters), 0u);

  texture->SetFilterMode(kFilterPoint);
  // The level is stored although point filtering hides it, which is why 12 appears once the filter
  // is bilinear again.
  texture->SetAnisoLevel(12);
  EXPECT_EQ(LastParameters(*device).numbers[kPAniso], 1);
  texture->SetFilterMode(kFilterBilinear);
  EXPECT_EQ(LastParameters(*device).numbers[kPAniso], 12);
  Texture::SetGlobalSamplingMode(0);
  EXPECT_EQ(LastParameters(*device).numbers[kPAniso], 1);
  Texture::SetGlobalSamplingMode(1);
  EXPECT_EQ(LastParameters(*device).numbers[kPAniso], 12);

  // Setters send nothing when the value does not change.
  device->calls.clear();
  texture->SetAnisoLevel(12);
  texture->SetMipBias(0.0f);
  EXPECT_EQ(device->Count(kRenderDeviceOperationSetTextureParameters), 0u);

  const size_t errors = ErrorCount();
  // Both ends are out of range and each reports an error, yet the range is stored as given.
  // TearDown puts the global range back.
  SetAnisotropyRange(0, 17);
  EXPECT_EQ(ErrorCount(), errors + 2);
  GetAnisotropyRange(&minimum, &maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 17);
}

TEST_F(TextureTest, NonPowerOfTwoTexturesClampOnRestrictedDevices) {
  SetSupport(1);
  // 100x60 is not a power of two on either side, so restricted support turns the default repeat
  // wrap into clamp, while the 128x64 texture below keeps repeat.
  Texture2D* npot = NewTexture2D();
  ASSERT_TRUE(npot->InitTexture(100, 60, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  npot->ApplySettings();
  EXPECT_EQ(LastParameters(*device).numbers[kPWrapU], kWrapClamp);
  Texture2D* pot = NewTexture2D();
  ASSERT_TRUE(pot->InitTexture(128, 64, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  pot->ApplySettings();
  RecordedCall call = LastParameters(*device);
  EXPECT_EQ(call.numbers[kPWrapU], kWrapRepeat);
  EXPECT_EQ(call.numbers[kPFilter], kFilterBilinear);
}

TEST_F(TextureTest, UnfilterableFloatFormatsArePointFiltered) {
  GetGraphicsCapabilities()->floatTexturesFilterable = 0;
  TextureSettings settings;
  settings.Reset();
  // Half and full float have separate capability switches. The fixture leaves half filterable, so
  // only the full float format falls back to point.
  settings.AdjustFilterForFormat(kPixelFormatRGBAHalf);
  EXPECT_EQ(settings.filterMode, kFilterBilinear);
  settings.AdjustFilterForFormat(kPixelFormatRGBAFloat);
  EXPECT_EQ(settings.filterMode, kFilterPoint);
}

// With support 1 a mip chain forces 130 up to 256, but without mips 130 stays. With support 2 only
// the DXT1 block matters, and 130 becomes 132, the next multiple of 4.
TEST_F(TextureTest, PaddedSizesFollowBlocksAndSupport) {
  struct Case {
    int32_t support, size;
    bool mips;
    int32_t format, expected;
  } cases[] = {
      {1, 130, true, kPixelFormatRGBA32, 256}, {2, 130, true, kPixelFormatRGBA32, 130},
      {2, 130, true, kPixelFormatDXT1, 132},   {1, 130, false, kPixelFormatRGBA32, 130},
      {0, 130, false, kPixelFormatRGBA32, 256}, {1, 16, true, kPixelFormatRGBA32, 16},
      {1, 17, true, kPixelFormatRGBA32, 32},
  };
  for (const Case& c : cases) {
    SetSupport(c.support);
    EXPECT_EQ(GetPaddedTextureSize(c.size, c.mips, c.format), c.expected)
        << c.support << " " << c.size << " " << c.mips << " " << c.format;
  }
  SetSupport(1);
  // Must follow SetSupport, which clears this capability.
  GetGraphicsCapabilities()->compressedNeedsPowerOfTwo = 1;
  EXPECT_EQ(GetPaddedTextureSize(130, false, kPixelFormatDXT1), 256);
  EXPECT_EQ(GetImagePaddingBytes(kPixelFormatDXT5), 0);
  EXPECT_EQ(GetImagePaddingBytes(kPixelFormatRGBA32), 4);
  // Level 2 of a 100 texel side is 25 texels, so the chosen level may be smaller than the 32 asked
  // for.
  EXPECT_EQ(MipLevelForSize(100, 100, 32, 32), 2);
  EXPECT_EQ(MipLevelForSize(16, 16, 64, 64), 0);
}

TEST_F(TextureTest, RegistryKeepsTheFirstTextureOfAnIdAndForgetsReleasedOnes) {
  ASSERT_TRUE(HasTextureIdRegistry());
  Texture2D* a = NewTexture2D();
  Texture2D* b = NewTexture2D();
  RegisterTextureId(500, a);
  // The id is already taken by a, so this registration changes nothing and 500 keeps finding a.
  RegisterTextureId(500, b);
  RegisterTextureId(100, b);
  EXPECT_EQ(Texture::FindByTextureId(500), a);
  EXPECT_EQ(Texture::FindByTextureId(100), b);
  EXPECT_EQ(Texture::FindByTextureId(7), nullptr);
  ASSERT_TRUE(a->InitTexture(4, 4, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  a->UploadToDevice();
  // Copied first, because the object can no longer be asked for its id once it is destroyed.
  const TextureId id = a->textureId;
  EXPECT_EQ(Texture::FindByTextureId(id), a);
  DestroyObjectNow(a);
  EXPECT_EQ(Texture::FindByTextureId(id), nullptr);
  // A texture unregisters only its own ids on release, so the entry made by hand under 500 is
  // removed by hand.
  UnregisterTextureId(500);
  EXPECT_EQ(Texture::FindByTextureId(500), nullptr);
}

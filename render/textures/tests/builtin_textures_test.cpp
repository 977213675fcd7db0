// The built-in textures: created once, their fills, and the device slots and defaults they fill.
#include <cmath>

#include "render/lighting/lights/light_falloff.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

class BuiltinTexturesTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ForgetBuiltinTextures();
  }
  void TearDown() override {
    ForgetBuiltinTextures();
    TextureTest::TearDown();
  }
};

TEST_F(BuiltinTexturesTest, CreatedOnceAndRegisteredInTheDeviceSlots) {
  EXPECT_EQ(GetWhiteTexture(), nullptr);
  EXPECT_EQ(GetBlackTextureId(), 0);
  CreateBuiltinTextures();
  const size_t uploads = device->Count(kRenderDeviceOperationUploadTexture2D) +
                         device->Count(kRenderDeviceOperationUploadTextureCube);
  EXPECT_GE(uploads, 14u);
  CreateBuiltinTextures();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D) + device->Count(kRenderDeviceOperationUploadTextureCube),
            uploads);
  ASSERT_NE(GetWhiteTexture(), nullptr);
  EXPECT_EQ(GetWhiteTexture()->imageData->GetImagePixels(0)[5], 255);
  EXPECT_EQ(GetWhiteTexture()->colorSpace, 1);

  const BuiltinTextureBinding* slots = device->builtins.textures;
  EXPECT_EQ(slots[0].texture, GetWhiteTexture()->textureId);
  EXPECT_EQ(slots[1].texture, GetBlackTextureId());
  EXPECT_EQ(slots[8].texture, GetBlackCubeTextureId());
  EXPECT_EQ(slots[8].dimension, kTextureDimensionCube);
  EXPECT_EQ(slots[15].texture, 0);  // no volume textures
  EXPECT_EQ(slots[15].dimension, 0);
  EXPECT_EQ(static_cast<uint32_t>(slots[19].words[2]), 0xC0000000u + 19);
  EXPECT_NE(GetDefaultTextureIdForDimension(kTextureDimension2D), 0);
  EXPECT_EQ(GetDefaultTextureIdForDimension(1), GetDefaultTextureIdForDimension(kTextureDimension2D));
  EXPECT_EQ(GetDefaultTextureBinding(1).textureId, 0u);  // stored after the bindings were made
  EXPECT_EQ(GetDefaultTextureIdForDimension(kTextureDimension3D), 0);
}

TEST_F(BuiltinTexturesTest, FillsFollowTheirCurves) {
  CreateBuiltinTextures();
  Texture2D* radial = GetRadialFalloffTexture();
  ASSERT_NE(radial, nullptr);
  ASSERT_EQ(radial->format, kPixelFormatAlpha8);
  const uint8_t* pixels = radial->imageData->GetImagePixels(0);
  EXPECT_EQ(pixels[32 * 64 + 32], 255);
  EXPECT_EQ(pixels[31 * 64 + 31], 255);
  for (int corner : {0, 63, 63 * 64, 63 * 64 + 63}) EXPECT_EQ(pixels[corner], 0) << corner;
  EXPECT_EQ(radial->settings.wrapMode, kWrapClamp);

  // The lookup samples the falloff curve: 1 at the light, 0 at the end of its range.
  EXPECT_FLOAT_EQ(EvaluateLightFalloff(0.0f), 1.0f);
  EXPECT_NEAR(EvaluateLightFalloff(1.0f), 0.0f, 1e-6);
  EXPECT_EQ(EvaluateLightFalloff(1.5f), 0.0f);
  EXPECT_NEAR(EvaluateLightFalloff(0.5f), 1.0 / (0.5 * kLightFalloffScale + 1.0), 1e-6);
  Texture2D* attenuation = GetAttenuationLookupTexture();
  ASSERT_EQ(attenuation->format, kPixelFormatR16);  // the test device samples R16
  const uint16_t* lookup = reinterpret_cast<const uint16_t*>(attenuation->imageData->GetImagePixels(0));
  EXPECT_EQ(lookup[0], 65535);
  EXPECT_EQ(lookup[512], static_cast<uint16_t>(EvaluateLightFalloff(0.5f) * 65535.0f + 0.5f));
}

}  // namespace

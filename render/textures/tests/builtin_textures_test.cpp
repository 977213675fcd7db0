// The built-in textures: created once, their fills, and the device slots and defaults they fill.
#include <cmath>
#include <cstring>

#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/lights/light_parameters.h"
#include "objects/core/object_table.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture3d.h"
#include "render/textures/tests/texture_test_support.h"

namespace {

class BuiltinTexturesTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    // The set of built-in textures is held outside the fixture, so it is forgotten before a test
    // begins; the first test relies on this when it expects no white texture yet. TearDown works
    // in the opposite order and forgets the set before the base fixture is taken down.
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
  // The sum over both kinds of upload is remembered so that the second CreateBuiltinTextures can
  // be shown to add none. The lower bound of 14 leaves room for further textures, while the
  // comparison after the second call is exact.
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
  // The third word carries the slot's own index in its low bits: slot 19 gives 0xC0000013. The
  // cast makes the comparison unsigned, as the top bit is set.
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
  // The image is 64 x 64 with one byte per pixel, so a pixel's index is y * 64 + x. With an even
  // size the centre falls between texels 31 and 32, and the texels on both sides of it, 2015 and
  // 2080, must have the full value.
  EXPECT_EQ(pixels[32 * 64 + 32], 255);
  EXPECT_EQ(pixels[31 * 64 + 31], 255);
  for (int corner : {0, 63, 63 * 64, 63 * 64 + 63}) EXPECT_EQ(pixels[corner], 0) << corner;
  EXPECT_EQ(radial->settings.wrapMode, kWrapClamp);

  // The lookup samples the falloff curve: 1 at the light, 0 at the end of its range.
  EXPECT_FLOAT_EQ(EvaluateLightFalloff(0.0f), 1.0f);
  EXPECT_NEAR(EvaluateLightFalloff(1.0f), 0.0f, 1e-6);
  EXPECT_EQ(EvaluateLightFalloff(1.5f), 0.0f);
  // The argument enters the curve linearly, as 1 / (x * scale + 1), and is not squared here.
  EXPECT_NEAR(EvaluateLightFalloff(0.5f), 1.0 / (0.5 * kLightFalloffScale + 1.0), 1e-6);
  Texture2D* attenuation = GetAttenuationLookupTexture();
  // The format has to be settled first, because the pixels are read as 16-bit values from here on.
  ASSERT_EQ(attenuation->format, kPixelFormatR16);  // the test device samples R16
  const uint16_t* lookup = reinterpret_cast<const uint16_t*>(attenuation->imageData->GetImagePixels(0));
  EXPECT_EQ(lookup[0], 65535);
  // The lookup has 1024 entries, so entry 512 stands for 512 / 1024 = 0.5. Adding 0.5 before the
  // cast rounds to the nearest integer, since the cast itself cuts the fraction off.
  EXPECT_EQ(lookup[512], static_cast<uint16_t>(EvaluateLightFalloff(0.5f) * 65535.0f + 0.5f));
}

// Spot and point lights without a cookie are lit through the radial falloff and the attenuation
// lookup; before the set exists there is nothing to bind.
TEST_F(BuiltinTexturesTest, LightsWithoutCookieUseTheFalloffTexturesOnceTheyExist) {
  EXPECT_EQ(GetDefaultSpotLightTexture().textureId, 0);
  EXPECT_EQ(GetDefaultPointLightTexture().textureId, 0);
  CreateBuiltinTextures();
  struct Case {
    LightCookieBinding binding;
    Texture2D* texture;
    float width, height;
  };
  // The bindings are fetched anew here, after the set was created; the calls above returned
  // texture id 0. The sizes are those of the textures behind them: 64 x 64 for the radial falloff
  // and 1024 x 1 for the lookup.
  for (const Case& c : {Case{GetDefaultSpotLightTexture(), GetRadialFalloffTexture(), 64, 64},
                        Case{GetDefaultPointLightTexture(), GetAttenuationLookupTexture(), 1024, 1}}) {
    ASSERT_NE(c.texture, nullptr);
    EXPECT_NE(c.binding.textureId, 0);
    EXPECT_EQ(c.binding.textureId, c.texture->GetUnscaledTextureId());
    EXPECT_EQ(c.binding.dimension, kTextureDimension2D);
    EXPECT_EQ(c.binding.width, c.width);
    EXPECT_EQ(c.binding.height, c.height);
    // One texel's share of the width: 1 / 64 = 0.015625 for the spot light and 1 / 1024 for the
    // point light.
    EXPECT_FLOAT_EQ(c.binding.texelWidth, 1.0f / c.width);
  }
}

TEST_F(BuiltinTexturesTest, VolumeArrayAndCubeArrayDefaultsWithTheDevicesSupport) {
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->supports3DTextures = caps->supportsTextureArrays = caps->supportsCubeMapArrays = 1;
  caps->maxTextureArraySlices = 12;
  CreateBuiltinTextures();
  // Support is needed just while the set is created. It is withdrawn before the first assertion,
  // because a failing ASSERT leaves the test at once and would otherwise leave the shared
  // capabilities raised for later tests. The defaults already created stay available.
  caps->supports3DTextures = caps->supportsTextureArrays = caps->supportsCubeMapArrays = 0;
  caps->maxTextureArraySlices = 1;
  for (int32_t dimension : {kTextureDimension3D, kTextureDimension2DArray, kTextureDimensionCubeArray}) {
    const TextureId id = GetDefaultTextureIdForDimension(dimension);
    ASSERT_NE(id, 0) << dimension;
    const Texture* texture = Texture::FindByTextureId(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetDimension(), dimension);
    EXPECT_EQ(texture->GetPerObjectBits(), 61u);
    EXPECT_EQ(GetDefaultTextureBinding(dimension).textureId, static_cast<uint32_t>(id));
  }
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture3D), 2u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2DArray), 1u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTextureCubeArray), 1u);
  EXPECT_EQ(GetWhiteTexture()->GetPerObjectBits(), 125u);

  // The dither volume holds the dither pattern's bytes as 16 slices and sits in slot 15.
  const Texture3D* volume = static_cast<const Texture3D*>(GetDitherVolumeTexture());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetDataDepth(), 16);
  EXPECT_EQ(volume->settings.filterMode, kFilterPoint);
  ASSERT_EQ(device->builtins.textures[16].dimension, kTextureDimension2D);
  Texture2D* pattern = static_cast<Texture2D*>(Texture::FindByTextureId(device->builtins.textures[16].texture));
  ASSERT_NE(pattern, nullptr);
  // 256 bytes over 16 slices make 16 bytes a slice. The size is asserted first so that the
  // comparison below stays within the volume's block.
  ASSERT_EQ(volume->pixelData.size, 256u);
  EXPECT_EQ(std::memcmp(volume->pixelData.data, pattern->imageData->GetImagePixels(0), 256), 0);
  EXPECT_EQ(device->builtins.textures[15].texture, volume->textureId);
  EXPECT_EQ(device->builtins.textures[15].dimension, kTextureDimension3D);
}

TEST_F(BuiltinTexturesTest, NewTexture2DObjectIsRegisteredUnderItsTag) {
  Texture2D* texture = NewTexture2DObject(kSetupCreatedAtRunTime, kMemoryTagDefault);
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->GetObjectId(), 0);
  // The id is copied into a local because the lookup takes its address.
  GlobalObjectId id = texture->GetObjectId();
  EXPECT_EQ(ResolveObjectReference(&id), texture);
  EXPECT_EQ(texture->GetMemoryTag(), kMemoryTagDefault);
  // Set up as created at run time: nothing to upload yet.
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 0u);
}

}  // namespace

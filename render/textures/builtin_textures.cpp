// The built-in textures: the fills, their creation and the device slots they are registered in.
#include "render/textures/builtin_textures.h"

#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/math/unit_float.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "render/lighting/lights/light_falloff.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/cube_array_texture.h"
#include "render/textures/cube_texture.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"

namespace {

constexpr MemoryTag kMemoryTagBuiltinTexture = 50;
constexpr const char* kDefaultTexturePropertyName = "_DefaultTexture";
constexpr double kFullTurn = 6.283185307179586;
// Per-object bits of the 2D built-ins and of the other kinds.
constexpr uint32_t kBuiltin2DObjectBits = 125;
constexpr uint32_t kBuiltinOtherObjectBits = 61;

// Holds the one set of built-ins. The pointers refer to texture objects made through
// NewTextureObject; resetting the set drops them without destroying anything.
struct BuiltinSet {
  bool created = false;
  Texture2D* white = nullptr;
  Texture2D* black = nullptr;
  Texture2D* flatNormal = nullptr;
  Texture2D* red = nullptr;
  Texture2D* grey = nullptr;
  Texture2D* randomRotation = nullptr;
  Texture2D* greyRamp = nullptr;
  Texture2D* radialFalloff = nullptr;
  Texture2D* attenuation = nullptr;
  CubeTexture* blackCube = nullptr;
  Texture2D* midGrey = nullptr;
  CubeTexture* midGreyCube = nullptr;
  Texture3D* midGreyVolume = nullptr;
  Texture2DArray* midGreyArray = nullptr;
  CubeArrayTexture* midGreyCubeArray = nullptr;
  Texture2D* dither = nullptr;
  Texture3D* ditherVolume = nullptr;
  Texture2D* specular = nullptr;
  TextureId defaultIds[kDefaultTextureDimensionCount] = {};
  ShaderTextureBinding defaultBindings[kDefaultTextureDimensionCount] = {};
};
BuiltinSet gBuiltins;

// The engine's global xorshift128 generator.
uint32_t gRandomState[4] = {123456789u, 362436069u, 521288629u, 88675123u};
// The seeds are fixed, so the sequence of draws is the same in every process. The state must never
// become all zero, since the generator would then return only zeros.
uint32_t NextRandom() {
  const uint32_t t = gRandomState[0] ^ (gRandomState[0] << 11);
  gRandomState[0] = gRandomState[1];
  gRandomState[1] = gRandomState[2];
  gRandomState[2] = gRandomState[3];
  gRandomState[3] = gRandomState[3] ^ (gRandomState[3] >> 19) ^ t ^ (t >> 8);
  return gRandomState[3];
}

using Fill = TexelFillFunction;

void FillColor(uint8_t* pixel, int32_t, int32_t, int32_t, int32_t, const void* context) {
  std::memcpy(pixel, context, 4);
}
// Writes x to all four channels, which covers 0 to 255 exactly because the ramp is 256 texels
// wide; a wider one would wrap around.
void FillRamp(uint8_t* pixel, int32_t x, int32_t, int32_t, int32_t, const void*) {
  std::memset(pixel, static_cast<uint8_t>(x), 4);
}
void FillRadial(uint8_t* pixel, int32_t x, int32_t y, int32_t w, int32_t h, const void*) {
  *pixel = RadialFalloffValue(x, y, w, h);
}
// Stores a 2 x 2 rotation matrix (cos, -sin, sin, cos) with -1..1 mapped to 0..1. A quarter turn
// gives about (0.5, 0, 1, 0.5).
void FillRandomRotation(uint8_t* pixel, int32_t, int32_t, int32_t, int32_t, const void*) {
  const double angle = (NextRandom() & 0x7FFFFF) * (1.0 / 8388608.0) * kFullTurn;
  const float c = static_cast<float>(std::cos(angle)), s = static_cast<float>(std::sin(angle));
  pixel[0] = QuantizeUnitFloat(0.5f + 0.5f * c);
  pixel[1] = QuantizeUnitFloat(0.5f - 0.5f * s);
  pixel[2] = QuantizeUnitFloat(0.5f + 0.5f * s);
  pixel[3] = QuantizeUnitFloat(0.5f + 0.5f * c);
}
// Expects v in 0..1; outside that range the cast would not saturate. Adding 0.5 rounds to nearest,
// so 0.5 becomes 128 in eight bits and 32768 in sixteen. The flag must match the texture's format,
// because the wider store writes two bytes.
void StoreUnit(uint8_t* pixel, float v, bool sixteen) {
  if (sixteen) {
    const uint16_t word = static_cast<uint16_t>(v * 65535.0f + 0.5f);
    std::memcpy(pixel, &word, 2);
  } else {
    *pixel = static_cast<uint8_t>(v * 255.0f + 0.5f);
  }
}
// The divisor is tied to the 1024 texel width used at creation: the argument runs from 0 to
// 1023/1024 and never reaches 1.
void FillAttenuation(uint8_t* pixel, int32_t x, int32_t, int32_t, int32_t, const void* sixteen) {
  StoreUnit(pixel, EvaluateLightFalloff(x / 1024.0f), *static_cast<const bool*>(sixteen));
}
// Evaluates the normalized specular lobe u^p x (p + 2) / 2 pi, with u growing along x and the
// exponent p falling along y, then encodes it as sRGB. With the 64 rows used here p runs from
// about 9900 in row 0 to about 0.093 in row 63.
void FillSpecular(uint8_t* pixel, int32_t x, int32_t y, int32_t w, int32_t h, const void* sixteen) {
  // The lookup's constants: roughness range, exponent shaping and the edge fade.
  const double c1 = 0.96, c2 = 0.03, c3 = 1.0, c4 = 1.0, c5 = 1.0, c6 = 2.0, c7 = kFullTurn, c8 = 1.0, c9 = 0.05;
  const double t = y / (h - 0.5);
  // r starts at 0.99, not 1, so log(r) stays away from zero and the division on the next line is
  // finite.
  const double r = (1.0 - t) * c1 + c2;
  const double p = c5 * std::pow(c4 / (std::log(r) / c3), 2.0);
  const double u = x / static_cast<double>(w - 1);
  double v = std::pow(std::pow(u, c5), p) * (p + c6) / c7 / SrgbToLinear(static_cast<float>(c8));
  // Peaks rise far above 1 (9902 / 6.283 is about 1576 at u = 1), and StoreUnit needs a value in
  // 0..1.
  v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
  v = LinearToSrgb(static_cast<float>(v));
  // With 64 rows only the last column of rows 0 to 3 is dimmed (3 / 63.5 is about 0.047): row 0
  // becomes 0 and row 1 about 0.31 of its value.
  if (t <= c9 && x >= w - 1) v = v * t / c9;
  StoreUnit(pixel, static_cast<float>(v), *static_cast<const bool*>(sixteen));
}
// 16 layers of a 4x4 pattern: layer L < 8 sets the cells whose value is below L, layer 15 - L those
// whose value is at least L.
void FillDither(uint8_t* pixel, int32_t x, int32_t y, int32_t, int32_t, const void*) {
  // The values 0 to 7 occur once each and 9 fills the other eight cells. Layer 3 therefore sets 3
  // cells, layer 7 sets 7, layer 8 sets 9 and layer 15 all 16.
  static const uint8_t kPattern[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
  const int32_t layer = y / 4;
  const uint8_t value = kPattern[(y % 4) * 4 + x];
  const bool set = layer < 8 ? value < layer : value >= 15 - layer;
  *pixel = set ? 255 : 0;
}

// Null means the object could not be made; when InitTexture fails the object is returned unnamed
// and unfilled, so callers still get a pointer.
CubeTexture* CreateBuiltinCube(const char* name, const uint8_t color[4]) {
  CubeTexture* cube = NewTextureObject<CubeTexture>(kSetupCreatedAtRunTime, kMemoryTagBuiltinTexture);
  if (cube == nullptr) return nullptr;
  cube->SetPerObjectBits(kBuiltinOtherObjectBits);
  if (!cube->InitTexture(1, 1, kPixelFormatRGBA32, 0, 6, -1, nullptr)) return cube;
  cube->SetColorSpaceFlagNoApply(1);
  cube->SetName(name);
  for (int32_t face = 0; face < 6; ++face) std::memcpy(cube->imageData->GetImagePixels(face), color, 4);
  cube->ApplyWithoutMipMaps();
  cube->settings.wrapMode = kWrapClamp;
  cube->ApplySettings();
  return cube;
}

// The volume, array and cube-array built-ins: one colour in every texel, no mips. init makes the
// pixels; null without the device's support for the kind.
template <class T, typename Init>
T* CreateBuiltinPlain(const char* name, bool supported, const uint8_t color[4], Init init) {
  if (!supported) return nullptr;
  T* texture = NewTextureObject<T>(kSetupCreatedAtRunTime, kMemoryTagBuiltinTexture);
  if (texture == nullptr) return nullptr;
  texture->SetPerObjectBits(kBuiltinOtherObjectBits);
  if (!init(*texture)) return texture;
  texture->SetColorSpaceFlagNoApply(1);
  texture->SetName(name);
  for (uint32_t i = 0; i + 4 <= texture->pixelData.size; i += 4) std::memcpy(texture->pixelData.data + i, color, 4);
  texture->Apply(false);
  return texture;
}

// The dither pattern's 256 bytes as 16 slices of 4 x 4.
Texture3D* CreateDitherVolume(bool supported) {
  if (!supported) return nullptr;
  Texture3D* volume = NewTextureObject<Texture3D>(kSetupCreatedAtRunTime, kMemoryTagBuiltinTexture);
  if (volume == nullptr) return nullptr;
  volume->SetPerObjectBits(kBuiltinOtherObjectBits);
  if (!volume->Init(4, 4, 16, kPixelFormatAlpha8, false)) return volume;
  volume->SetName("Dither Volume");
  volume->settings.filterMode = kFilterPoint;
  for (int32_t y = 0; y < 64; ++y) {
    // Row r of slice z is byte row y = 4z + r, which is how FillDither derives its layer. At y =
    // 13, x = 2 the byte offset is 54, in slice 3, row 1, so the volume and the 2D dither texture
    // hold the same pattern.
    for (int32_t x = 0; x < 4; ++x) FillDither(volume->pixelData.data + y * 4 + x, x, y, 4, 64, nullptr);
  }
  volume->Apply(false);
  return volume;
}

TextureId IdOf(const Texture* texture) { return texture != nullptr ? texture->textureId : 0; }
int32_t DimensionOf(const Texture* texture) { return texture != nullptr ? texture->GetDimension() : 0; }

// Copies ids into the device, not pointers, so it has to run again after the textures are
// recreated. Without a device it does nothing.
void RegisterBuiltinTextureSlots() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  BuiltinSet& b = gBuiltins;
  // Position is meaning here: entry k is bound to slot k and named kBuiltinTextureFlag + k, so
  // inserting an entry changes the texture behind every later slot.
  const Texture* slots[kBuiltinTextureSlotCount] = {
      b.white, b.black, b.red, b.grey, b.grey, b.greyRamp, b.greyRamp, b.flatNormal, b.blackCube, b.black,
      b.black, b.black, b.black, b.black, b.black, b.ditherVolume, b.dither,
      b.randomRotation, b.specular, b.blackCube};
  for (int32_t k = 0; k < kBuiltinTextureSlotCount; ++k) {
    ShaderTextureBinding binding{};
    binding.expectedDimension = 1;
    binding.Set(static_cast<uint32_t>(IdOf(slots[k])), DimensionOf(slots[k]), 0, 0);
    binding.defaultTextureName = static_cast<int32_t>(kBuiltinTextureFlag + static_cast<uint32_t>(k));
    std::memcpy(&device->builtins.textures[k], &binding, sizeof binding);
  }
}

}  // namespace

// The callback runs only during this call, so context may point to a local variable. A null result
// means no object was made; if InitTexture fails, the texture comes back unnamed and unfilled.
Texture2D* CreateTextureFromCallback(const char* name, int32_t width, int32_t height, int32_t format, bool mips, bool srgb,
                                bool clamp, TexelFillFunction fill, const void* context) {
  Texture2D* texture = NewTextureObject<Texture2D>(kSetupCreatedAtRunTime, kMemoryTagBuiltinTexture);
  if (texture == nullptr) return nullptr;
  texture->SetPerObjectBits(kBuiltin2DObjectBits);
  if (!texture->InitTexture(width, height, format, mips ? kTextureCreateMipChain : 0, 1, -1, nullptr)) return texture;
  texture->SetColorSpaceFlagNoApply(srgb ? 1 : 0);
  texture->SetName(name);
  texture->settings.anisoLevel = 0;
  // Interpolating between dither cells would blur the on/off pattern, so this fill alone gets
  // point filtering here.
  if (fill == &FillDither) texture->settings.filterMode = kFilterPoint;
  // Level 0 row by row; 16-bit formats (not image-view formats) step by whole words.
  if (texture->imageData != nullptr && texture->imageData->HasPixels() && texture->UnshareImageData()) {
    const int32_t pixelBytes = static_cast<int32_t>(CalculateImageSize(1, 1, format));
    const int32_t step = pixelBytes > 1 ? pixelBytes & ~1 : pixelBytes;
    uint8_t* pixel = texture->imageData->GetImagePixels(0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x, pixel += step) fill(pixel, x, y, width, height, context);
  }
  if (mips)
    texture->ApplyWithMipMaps();
  else
    texture->ApplyWithoutMipMaps();
  if (clamp) {
    texture->settings.wrapMode = kWrapClamp;
    texture->ApplySettings();
  }
  return texture;
}


// One minus the squared distance from the centre, measured at texel centres with the half size as
// unit. For 64 x 64 the texel (32, 32) gives 255, and the corner (0, 0), at squared distance 1.94,
// is clamped to 0.
uint8_t RadialFalloffValue(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t hw = width / 2, hh = height / 2;
  // A side under 2 has a half size of 0, which the divisions below cannot take.
  if (hw == 0 || hh == 0) return 0;
  const double gx = (x - hw + 0.5) / hw;
  const double gy = (y - hh + 0.5) / hh;
  double d = gx * gx + gy * gy;
  if (d > 1.0) d = 1.0;
  return static_cast<uint8_t>((1.0 - d) * 255.0 + 0.5);
}

void CreateBuiltinTextures() {
  BuiltinSet& b = gBuiltins;
  if (b.created) return;
  // Set before any texture is made, so a failed creation is not retried until
  // ForgetBuiltinTextures clears the flag.
  b.created = true;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool r16 = caps != nullptr && caps->textureFormatSupported[kPixelFormatR16] != 0;
  // r16 picks the format and, passed as context, the store width in StoreUnit; the two must agree.
  // Without R16 support both lookups drop to eight bits.
  const int32_t lookupFormat = r16 ? kPixelFormatR16 : kPixelFormatAlpha8;
  // Under the usual 2v - 1 decoding 127 gives about -0.004, so the flat normal's x and y are
  // nearly zero and its z is 1. kRed and kBlack carry zero alpha.
  static const uint8_t kFlat[4] = {127, 127, 255, 127}, kWhite[4] = {255, 255, 255, 255}, kBlack[4] = {0, 0, 0, 0},
                       kRed[4] = {255, 0, 0, 0}, kGrey[4] = {127, 127, 127, 127}, kMid[4] = {128, 128, 128, 128};
  b.flatNormal = CreateTextureFromCallback("Flat Normal", 4, 4, kPixelFormatRGBA32, false, false, false, &FillColor, kFlat);
  b.white = CreateTextureFromCallback("White", 4, 4, kPixelFormatRGBA32, false, true, false, &FillColor, kWhite);
  b.black = CreateTextureFromCallback("Black", 4, 4, kPixelFormatRGBA32, false, true, false, &FillColor, kBlack);
  b.randomRotation =
      CreateTextureFromCallback("Random Rotation", 16, 16, kPixelFormatRGBA32, false, false, false, &FillRandomRotation, nullptr);
  b.red = CreateTextureFromCallback("Red", 4, 4, kPixelFormatRGBA32, true, true, false, &FillColor, kRed);
  b.grey = CreateTextureFromCallback("Grey", 4, 4, kPixelFormatRGBA32, false, true, false, &FillColor, kGrey);
  b.greyRamp = CreateTextureFromCallback("Grey Ramp", 256, 2, kPixelFormatRGBA32, false, false, true, &FillRamp, nullptr);
  b.radialFalloff =
      CreateTextureFromCallback("Radial Falloff", 64, 64, kPixelFormatAlpha8, false, false, true, &FillRadial, nullptr);
  b.attenuation =
      CreateTextureFromCallback("Attenuation Lookup", 1024, 1, lookupFormat, false, false, true, &FillAttenuation, &r16);
  b.blackCube = CreateBuiltinCube("Black Cube", kBlack);
  b.midGrey = CreateTextureFromCallback("Mid Grey", 16, 16, kPixelFormatRGBA32, false, true, false, &FillColor, kMid);
  // Kinds the device lacks have no default (id 0).
  b.midGreyVolume = CreateBuiltinPlain<Texture3D>("Mid Grey Volume", caps->supports3DTextures != 0, kMid,
                                                  [](Texture3D& t) { return t.Init(1, 1, 1, kPixelFormatRGBA32, false); });
  b.midGreyArray = CreateBuiltinPlain<Texture2DArray>(
      "Mid Grey Array", caps->supportsTextureArrays != 0, kMid,
      [](Texture2DArray& t) { return t.Init(1, 1, 1, kPixelFormatRGBA32, false); });
  b.midGreyCubeArray = CreateBuiltinPlain<CubeArrayTexture>(
      "Mid Grey Cube Array", caps->supportsCubeMapArrays != 0, kMid,
      [](CubeArrayTexture& t) { return t.Init(1, 1, 1, kPixelFormatRGBA32, false); });
  b.midGreyCube = CreateBuiltinCube("Mid Grey Cube", kMid);
  b.defaultIds[kTextureDimension2D] = IdOf(b.midGrey);
  b.defaultIds[kTextureDimension3D] = IdOf(b.midGreyVolume);
  b.defaultIds[kTextureDimensionCube] = IdOf(b.midGreyCube);
  b.defaultIds[kTextureDimension2DArray] = IdOf(b.midGreyArray);
  b.defaultIds[kTextureDimensionCubeArray] = IdOf(b.midGreyCubeArray);
  const int32_t property = ShaderPropertyName::IdFromString(kDefaultTexturePropertyName);
  // A dimension without a texture gets id 0 and dimension 0 but still carries the property name.
  for (int32_t i = 0; i < kDefaultTextureDimensionCount; ++i) {
    ShaderTextureBinding& binding = b.defaultBindings[i];
    binding = {};
    binding.expectedDimension = 1;
    binding.Set(static_cast<uint32_t>(b.defaultIds[i]), b.defaultIds[i] != 0 ? i : 0, 0, property);
    binding.defaultTextureName = property;
  }
  b.dither = CreateTextureFromCallback("Dither Pattern", 4, 64, kPixelFormatAlpha8, false, false, false, &FillDither, nullptr);
  b.ditherVolume = CreateDitherVolume(caps->supports3DTextures != 0);
  b.specular =
      CreateTextureFromCallback("Specular Lookup", 256, 64, lookupFormat, false, false, true, &FillSpecular, &r16);
  // Gives index 1 the mid grey 2D id as well. It comes after the binding loop, so
  // defaultBindings[1] is not touched by it.
  b.defaultIds[1] = IdOf(b.midGrey);
  RegisterBuiltinTextureSlots();
}

// Neither destroys the textures nor clears the device's slots; it only lets CreateBuiltinTextures
// run again. The random generator keeps its state, so a recreated random rotation texture
// continues the sequence instead of repeating it.
void ForgetBuiltinTextures() { gBuiltins = BuiltinSet{}; }

// These getters return null until CreateBuiltinTextures has run, and again after
// ForgetBuiltinTextures.
Texture2D* GetWhiteTexture() { return gBuiltins.white; }
Texture2D* GetBlackTexture() { return gBuiltins.black; }
Texture2D* GetAttenuationLookupTexture() { return gBuiltins.attenuation; }
Texture2D* GetRadialFalloffTexture() { return gBuiltins.radialFalloff; }
Texture2D* GetBlackCubeTexture() { return gBuiltins.blackCube; }
Texture* GetDitherVolumeTexture() { return gBuiltins.ditherVolume; }

Texture2D* NewTexture2DObject(int32_t awakeMode, MemoryTag memoryTag) {
  return NewTextureObject<Texture2D>(awakeMode, memoryTag);
}
TextureId GetBlackTextureId() { return IdOf(gBuiltins.black); }
TextureId GetBlackCubeTextureId() { return IdOf(gBuiltins.blackCube); }
// An index out of range, a kind without a default and a set not yet created all give 0.
TextureId GetDefaultTextureIdForDimension(int32_t dimension) {
  return dimension >= 0 && dimension < kDefaultTextureDimensionCount ? gBuiltins.defaultIds[dimension] : 0;
}
ShaderTextureBinding GetDefaultTextureBinding(int32_t dimension) {
  return dimension >= 0 && dimension < kDefaultTextureDimensionCount ? gBuiltins.defaultBindings[dimension]
                                                                     : ShaderTextureBinding{};
}

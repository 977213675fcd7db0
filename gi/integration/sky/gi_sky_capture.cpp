/*
 * Fills a six-face cube of float texels from the scene's ambient settings and hands it to the GI
 * runtime. SyncSky drives this: it compares sky keys, sizes the manager's buffer and has
 * CaptureSky choose between a rendered sky material, three ambient colours and one flat colour.
 * Rendered faces and three-colour faces go through the same texel conversion, while the flat
 * colour is decoded once and copied. When the capture answers false, SyncSky clears the runtime's
 * sky instead of setting it.
 */
#include "gi/integration/sky/gi_sky_capture.h"

#include <algorithm>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_keys.h"
#include "objects/core/object_table.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/scene/sky_face_capture.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"

namespace {

constexpr float kSkyDefault = 1.0f;
constexpr float kSkyByteToUnit = 1.0f / 255.0f;
constexpr float kSkyByteScale = 255.0f;
constexpr float kSkyByteBias = 0.5f;
constexpr size_t kSkyBufferAlignment = 16;

// The offset counts floats, not bytes: with faceSize 4, face 2 starts at 2 x 4 x 4 x 4 = 128. The
// cast comes first so that the whole product is taken in size_t.
float* FaceTexels(float* cube, int32_t face, int32_t faceSize) {
  return cube + static_cast<size_t>(face) * faceSize * faceSize * 4;
}

// Both texel formats share this loop; read fetches one channel of a texel as a float. The
// intensity goes in before the curve when decoding but after it when encoding, so only encoding
// scales the result in proportion to it.
template <typename ReadChannel>
void ConvertFace(const ImageView& image, int32_t face, float* cube, float scale, float intensity, bool decode,
                 int32_t texelBytes, ReadChannel read) {
  // The width stands for the cube's face size, and out runs on from row to row without a reset, so
  // the image must be square and exactly as wide as the cube's faces.
  const int32_t n = image.width;
  float* out = FaceTexels(cube, face, n);
  const float s = scale * intensity;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < n; ++x, out += 4) {
      const uint8_t* texel = row + static_cast<size_t>(x) * texelBytes;
      for (int c = 0; c < 3; ++c) {
        // Channel 0 of a texel is alpha, so colour c is read at c + 1.
        const float value = read(texel, c + 1);
        out[c] = decode ? SrgbToLinear(value * s) : LinearToSrgb(value) * s;
      }
      out[3] = kSkyDefault;
    }
  }
}

void FillFace(float* cube, int32_t face, int32_t faceSize, const float rgba[4]) {
  float* out = FaceTexels(cube, face, faceSize);
  for (int32_t i = 0; i < faceSize * faceSize; ++i) std::memcpy(out + static_cast<size_t>(i) * 4, rgba, 16);
}

// Travels through CaptureSkyFaces as an untyped context pointer. It lives on CaptureSkyboxCube's
// stack, so it holds only while that call runs.
struct SkyboxConversion {
  float* cube;
  float intensity;
};

void ConvertCapturedFace(void* context, const ImageView& image, int32_t face, const SkyFaceCaptureInfo& info) {
  const SkyboxConversion& conversion = *static_cast<SkyboxConversion*>(context);
  if (info.floatImages) {
    ConvertFloatFaceToSkyTexels(image, face, conversion.cube, kSkyDefault, conversion.intensity, info.decode);
  } else {
    ConvertByteFaceToSkyTexels(image, face, conversion.cube, kSkyByteToUnit, conversion.intensity, info.decode);
  }
}

// The type check has to precede the static_cast, since the reference is resolved only to an
// Object. Null sends CaptureSky on to the flat colour.
Material* ResolveSkyMaterial(SceneRenderSettings& settings) {
  Object* object = ResolveObjectReference(&settings.skyMaterial);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

void ReportSky(const char* text) { ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0); }

}  // namespace

void ConvertFloatFaceToSkyTexels(const ImageView& image, int32_t face, float* cube, float scale, float intensity,
                                 bool decode) {
  ConvertFace(image, face, cube, scale, intensity, decode, 16, [](const uint8_t* texel, int c) {
    float value;
    std::memcpy(&value, texel + c * 4, sizeof value);
    return value;
  });
}

void ConvertByteFaceToSkyTexels(const ImageView& image, int32_t face, float* cube, float scale, float intensity,
                                bool decode) {
  ConvertFace(image, face, cube, scale, intensity, decode, 4,
              [](const uint8_t* texel, int c) { return static_cast<float>(texel[c]); });
}

bool FillFlatCube(int32_t faceSize, float* cube) {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  if (settings == nullptr || cube == nullptr) return false;
  const FloatColor& sky = settings->ambientSkyColor;
  const float rgba[4] = {SrgbToLinear(sky.r), SrgbToLinear(sky.g), SrgbToLinear(sky.b), sky.a};
  for (int32_t face = 0; face < 6; ++face) FillFace(cube, face, faceSize, rgba);
  return true;
}

bool FillTrilightCube(int32_t faceSize, float* cube) {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  if (settings == nullptr || cube == nullptr) return false;
  // Indexed by face in the cube's order, so the sky colour must stay at 2 (+Y) and the ground
  // colour at 3 (-Y).
  const FloatColor* colours[6] = {&settings->ambientEquatorColor, &settings->ambientEquatorColor,
                                  &settings->ambientSkyColor,     &settings->ambientGroundColor,
                                  &settings->ambientEquatorColor, &settings->ambientEquatorColor};
  // One image serves all six faces: each is converted into the cube before the next colour
  // overwrites it.
  ImageView image;
  if (!image.Allocate(faceSize, faceSize, kPixelFormatARGB32)) return false;
  for (int32_t face = 0; face < 6; ++face) {
    const FloatColor& colour = *colours[face];
    const float channels[3] = {colour.r, colour.g, colour.b};
    uint8_t argb[4] = {255, 0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      // The clamp keeps the cast within a byte, and the bias rounds to nearest: 0.5 gives 127.5 +
      // 0.5 = 128, and 1 gives 255.5, cut to 255.
      argb[c + 1] = static_cast<uint8_t>(std::clamp(channels[c], 0.0f, 1.0f) * kSkyByteScale + kSkyByteBias);
    }
    for (int32_t y = 0; y < faceSize; ++y) {
      for (int32_t x = 0; x < faceSize; ++x) std::memcpy(image.Row(y) + static_cast<size_t>(x) * 4, argb, 4);
    }
    // Byte texels take the byte-to-unit scale: the default one would leave the colour 255 times
    // too bright.
    ConvertByteFaceToSkyTexels(image, face, cube, kSkyByteToUnit, kSkyDefault, true);
  }
  image.Free();
  return true;
}

bool CaptureSkyboxCube(Material& skyMaterial, int32_t faceSize, float* cube, float intensity, bool* floatImages) {
  SkyboxConversion conversion{cube, intensity};
  SkyFaceCaptureInfo info{false, false};
  const bool done = CaptureSkyFaces(skyMaterial, faceSize, &ConvertCapturedFace, &conversion, &info);
  // After a failed capture the caller gets false here, whatever info holds by then.
  if (floatImages != nullptr) *floatImages = done && info.floatImages;
  return done;
}

bool CaptureSky(int32_t faceSize, float* cube) {
  SceneRenderSettings* settings = GetGlobalSlot25();
  if (cube == nullptr || settings == nullptr) return false;
  if (settings->ambientMode == kAmbientModeSky) {
    if (Material* material = ResolveSkyMaterial(*settings)) {
      // The capture's own result is returned, so a material that fails to render does not fall
      // back to an ambient colour; only one that does not resolve does.
      return CaptureSkyboxCube(*material, faceSize, cube, settings->ambientIntensity, nullptr);
    }
  }
  if (settings->ambientMode == kAmbientModeThreeColor) return FillTrilightCube(faceSize, cube);
  return FillFlatCube(faceSize, cube);
}

void GiEngineManager::SyncSky() {
  const GiSceneState scene = hooks_.readScene();
  // With GI disabled the key is the default one, which takes the clearing branch below once and
  // then matches lastSkyKey.
  const GiHashKey key = scene.settings.IsEnabled() ? ComputeSkyKey() : GiHashKey{};
  if (key == lastSkyKey) return;
  if (!(key == GiHashKey{})) {
    const uint32_t bytes = GiSkyCubeBytes(skyFaceSize);
    // The buffer is kept between syncs and replaced only when its size changes; a face size of 16
    // needs 16 x 16 x 6 x 16 = 24576 bytes. The recorded size is zeroed before allocating, so
    // after a failure the next capture tries again.
    if (skyBufferBytes != bytes) {
      if (skyBuffer != nullptr) FreeTagged(skyBuffer, kGiObjectLabel);
      skyBufferBytes = 0;
      skyBuffer = AllocateTagged(bytes, kSkyBufferAlignment, kGiObjectLabel, kAllocateNoFailureReport, __FILE__,
                                 __LINE__);
      if (skyBuffer != nullptr) {
        skyBufferBytes = bytes;
      } else {
        ReportSky("GI: no memory for the sky cube");
      }
    }
    float* cube = static_cast<float*>(skyBuffer);
    // A failed allocation arrives here as a null cube, which CaptureSky answers with false, so the
    // runtime's sky is cleared.
    if (CaptureSky(skyFaceSize, cube)) {
      runtime->SetSky(skyKey[0], skyKey[1], skyFaceSize, cube);
    } else {
      runtime->ClearSky(skyKey[0], skyKey[1]);
    }
  } else {
    runtime->ClearSky(skyKey[0], skyKey[1]);
  }
  runtime->CommitSky();
  // Recorded even when the capture failed, so the same key is not tried again until another key
  // has come between.
  lastSkyKey = key;
}

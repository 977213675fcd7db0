/*
 * Translates lights into shader inputs: built-in vectors and matrices on the current device, and
 * keyword bits in the caller's render state. The per-pixel path writes one light's position,
 * colour, matrix, keywords and texture; the vertex path packs up to four lights, then sends the
 * main light down the same route. The view-space path turns parameter blocks into per-slot
 * vectors, with two wrappers that fill the blocks from records or from lights. Vertex and
 * view-space lights share the colour slots, so whichever is set up last owns them. Without a
 * current device the setup functions write nothing.
 */
#include "render/lighting/lights/light_parameters.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "graphics/device/device_types.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture2d.h"

namespace {

// A double, so the reciprocals below are computed in double and narrowed to float once.
constexpr double kUnit = 1.0;

Float4 Scaled(const Float4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }

// The cookie flag decides between the light's own texture and the default, with no fallback from
// one to the other: a flagged light whose binding is null writes no texture. A directional light
// without a cookie has no default either.
void ChooseLightTexture(const VisibleLightRecord& light, const LightCookieBinding* lightTexture,
                        const LightCookieBinding* defaultSpot, const LightCookieBinding* defaultPoint,
                        ShaderRenderState& state, const BuiltinLightValueIds& ids) {
  const bool cookie = light.lightData->hasCookie != 0;
  const LightCookieBinding* chosen = nullptr;
  switch (light.lightData->type) {
    case kLightTypeSpot: chosen = cookie ? lightTexture : defaultSpot; break;
    case kLightTypeDirectional: chosen = cookie ? lightTexture : nullptr; break;
    case kLightTypePoint: chosen = cookie ? lightTexture : defaultPoint; break;
    default: break;
  }
  // Returning here leaves whatever light texture the state already had.
  if (chosen == nullptr || chosen->textureId == 0) return;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != nullptr) {
    WriteLightTexture(*device, state, ids.lightTexture, static_cast<uint32_t>(chosen->textureId), chosen->dimension);
  }
}

void SetPixelLightValues(RenderDevice& device, const BuiltinLightValueIds& ids, const LightRenderData& light,
                         float colorScale, ShaderRenderState& state) {
  const Float3 forward = light.lightToWorld.GetColumn3(2);
  const Float3 position = light.lightToWorld.GetTranslation();
  // The fourth component tells the two forms apart: 0 with a direction pointing back towards the
  // light, 1 with a world position.
  const Float4 pixelPosition = light.type == kLightTypeDirectional ? Float4{-forward.x, -forward.y, -forward.z, 0.0f}
                                                                    : Float4{position.x, position.y, position.z, 1.0f};
  WriteLightVector(device, state, ids.pixelLightPosition, pixelPosition);
  // Written straight into the device's matrix slot, which keeps its former content for the kinds
  // that have no texture matrix.
  ComputeLightTextureMatrix(light, device.builtins.matrices[ids.lightMatrixIndex]);
  SetLightKindKeywords(light, state);
  WriteLightVector(device, state, ids.pixelLightColor, Scaled(light.parameters.color, colorScale));
}

}  // namespace

void SetLightKindKeywords(const LightRenderData& light, ShaderRenderState& state) {
  // Clears bits 0 to 4 first, so at most one light kind remains set after a change of light. The
  // vertex-light keyword, number 19, lies outside the mask and survives.
  state.keywords.words[0] &= ~kLightKindKeywordMask;
  const bool cookie = light.hasCookie != 0;
  switch (light.type) {
    case kLightTypeSpot: state.keywords.Set(kKeywordSpotLight); break;
    case kLightTypeDirectional:
      state.keywords.Set(cookie ? kKeywordDirectionalCookieLight : kKeywordDirectionalLight);
      break;
    case kLightTypePoint: state.keywords.Set(cookie ? kKeywordPointCookieLight : kKeywordPointLight); break;
    default: break;
  }
}

// Each matrix is built right to left: world to light space first, then scaling, then the
// projection or offset. Range and cookie size are divisors and must not be zero for the kinds that
// use them.
void ComputeLightTextureMatrix(const LightRenderData& light, Matrix44& out) {
  Matrix44 scale;
  Matrix44 temporary;
  switch (light.type) {
    case kLightTypeSpot: {
      Matrix44 projection;
      projection.SetIdentity();
      // Makes w a multiple of the light-space depth, so the later divide by w narrows the cookie
      // to the cone. With a cotangent of 1, w is 2z, and a point at x = z lands at 0.5.
      projection.Get(3, 2) = static_cast<float>(kSpotCookieProjectionScale / static_cast<double>(light.spotCotangent));
      // Clears the identity's 1, so that w depends on depth alone.
      projection.Get(3, 3) = 0.0f;
      const float s = static_cast<float>(kUnit / static_cast<double>(light.range));
      scale.SetScale({s, s, s});
      MultiplyMatrices44(projection, scale, temporary);
      MultiplyMatrices44(temporary, light.worldToLight, out);
      break;
    }
    case kLightTypeDirectional: {
      if (light.hasCookie == 0) return;
      const float s = static_cast<float>(kUnit / static_cast<double>(light.cookieSize));
      // Depth is flattened to 0, as the cookie repeats unchanged along the light's direction. With
      // a cookie size of 10, x = -5 and x = 5 become -0.5 and 0.5, which the offset moves to 0 and
      // 1.
      scale.SetScale({s, s, 0.0f});
      Matrix44 translation;
      translation.SetTranslate({kDirectionalCookieOffset, kDirectionalCookieOffset, 0.0f});
      MultiplyMatrices44(translation, scale, temporary);
      MultiplyMatrices44(temporary, light.worldToLight, out);
      break;
    }
    case kLightTypePoint: {
      // Scales by the reciprocal range, so the length of the result is distance over range: 5
      // units away at range 10 gives 0.5.
      const float s = static_cast<float>(kUnit / static_cast<double>(light.range));
      scale.SetScale({s, s, s});
      MultiplyMatrices44(scale, light.worldToLight, out);
      break;
    }
    default: break;
  }
}

// The fade multiplies the light's colour, and a fade of 1 leaves it as stored. Missing light data
// makes the call do nothing, so the state keeps the previous light.
void SetupPixelLight(const VisibleLightRecord& light, float fade, ShaderRenderState& state,
                     const LightCookieBinding* lightTexture, const LightCookieBinding* defaultSpotTexture,
                     const LightCookieBinding* defaultPointTexture) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr || light.lightData == nullptr) return;
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  SetPixelLightValues(*device, ids, *light.lightData, fade, state);
  ChooseLightTexture(light, lightTexture, defaultSpotTexture, defaultPointTexture, state, ids);
}

LightCookieBinding GetDefaultSpotLightTexture() { return MakeCookieBinding(GetRadialFalloffTexture()); }
LightCookieBinding GetDefaultPointLightTexture() { return MakeCookieBinding(GetAttenuationLookupTexture()); }

void SetupVertexLightsAndMainLight(const ObjectLightSet& lights, ShaderRenderState& state,
                                   const LightCookieBinding* defaultSpotTexture,
                                   const LightCookieBinding* defaultPointTexture) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  const auto* const* records = reinterpret_cast<const VisibleLightRecord* const*>(lights.Lights());
  // Vertex lights follow the additional lights in the set's array, hence the index offset in the
  // loop; those past the fourth are ignored.
  const int32_t vertexCount = lights.vertexLightCount < kMaxVertexLights ? lights.vertexLightCount : kMaxVertexLights;
  if (vertexCount > 0) {
    alignas(16) float x[4] = {0, 0, 0, 0};
    alignas(16) float y[4] = {0, 0, 0, 0};
    alignas(16) float z[4] = {0, 0, 0, 0};
    // The vectors hold one component of four lights each, not one light each. Unused lanes keep
    // position 0, attenuation 1 and a black colour.
    alignas(16) float attenuation[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Float4 colors[kMaxVertexLights] = {};
    for (int32_t i = 0; i < vertexCount; ++i) {
      const LightRenderData& light = *records[lights.additionalLightCount + i]->lightData;
      float fade = 1.0f;
      // The first vertex light takes the complement of the additional lights' fade: 0.25 there
      // gives 0.75 here, so the two shares add up to 1. The last one takes the vertex fade, but a
      // sole vertex light meets this test first.
      if (i == 0 && lights.additionalLightFade != 1.0f) {
        fade = static_cast<float>(kUnit - static_cast<double>(lights.additionalLightFade));
      } else if (i == vertexCount - 1) {
        fade = lights.vertexLightFade;
      }
      const Float3 position = light.lightToWorld.GetTranslation();
      x[i] = position.x;
      y[i] = position.y;
      z[i] = position.z;
      attenuation[i] = light.parameters.attenuation;
      colors[i] = Scaled(light.parameters.color, fade);
    }
    WriteLightVector(*device, state, ids.vertexLightX, {x[0], x[1], x[2], x[3]});
    WriteLightVector(*device, state, ids.vertexLightY, {y[0], y[1], y[2], y[3]});
    WriteLightVector(*device, state, ids.vertexLightZ, {z[0], z[1], z[2], z[3]});
    WriteLightVector(*device, state, ids.vertexLightAttenuation,
                     {attenuation[0], attenuation[1], attenuation[2], attenuation[3]});
    // Copies all four colours, not just the used ones, so lanes without a light overwrite older
    // colours with black.
    for (int32_t i = 0; i < kMaxVertexLights; ++i) std::memcpy(device->builtins.vectors[ids.lightColor0 + i], &colors[i], 16);
    state.keywords.Set(kKeywordVertexLights);
  } else {
    state.keywords.Clear(kKeywordVertexLights);
  }

  const auto* main = reinterpret_cast<const VisibleLightRecord*>(lights.mainLight);
  // Without a main light the colour and position are zeroed so that the previous object's light
  // does not carry over; the light-kind keywords and texture stay as they were.
  if (main == nullptr || main->lightData == nullptr) {
    WriteLightVector(*device, state, ids.pixelLightColor, {0, 0, 0, 0});
    WriteLightVector(*device, state, ids.pixelLightPosition, {0, 0, 0, 0});
    return;
  }
  // Here the colour scale is the object's probe occlusion instead of a fade.
  SetPixelLightValues(*device, ids, *main->lightData, lights.probeOcclusion, state);
  const LightCookieBinding* own = main->cookie.textureId != 0 ? &main->cookie : nullptr;
  ChooseLightTexture(*main, own, defaultSpotTexture, defaultPointTexture, state, ids);
}

// A black directional block. Its spot value stays 0 from the zero initialisation, which the
// view-space setup treats as no spot.
LightParameterBlock DefaultViewSpaceBlock() {
  LightParameterBlock block{};
  block.position = {0.0f, 0.0f, 0.0f, 1.0f};
  block.direction = {0.0f, 0.0f, kLightNonSpotValue, 1.0f};
  block.color = {0.0f, 0.0f, 0.0f, 1.0f};
  block.type = kLightTypeDirectional;
  return block;
}

void SetupViewSpaceLights(int32_t count, const LightParameterBlock* blocks, ShaderRenderState& state) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  if (count > kMaxViewSpaceLights) count = kMaxViewSpaceLights;
  // A negative count or null blocks become zero lights, and the code below still runs to blank the
  // slots and clear the keywords.
  if (count < 0 || blocks == nullptr) count = 0;
  // Read from the device, so the view matrix must be set before the lights; a later change of view
  // needs this setup again.
  const Matrix44& view = device->builtins.matrices[kBuiltinMatrixView];
  bool anySpot = false;
  bool anyLocal = false;
  auto vectorAt = [&](int32_t base, int32_t i) -> float* { return device->builtins.vectors[base + i]; };
  for (int32_t i = 0; i < count; ++i) {
    const LightParameterBlock& block = blocks[i];
    std::memcpy(vectorAt(ids.lightColor0, i), &block.color, 16);
    const Float3 row1{block.position.x, block.position.y, block.position.z};
    Float4 position;
    if (block.type == kLightTypeDirectional) {
      // For a directional block the position holds a direction, so it is transformed without the
      // view's translation and then negated to point towards the light.
      const Float3 d = view.MultiplyVector3(row1);
      position = {-d.x, -d.y, -d.z, 0.0f};
    } else {
      const Float3 p = view.MultiplyPoint3(row1);
      position = {p.x, p.y, p.z, 1.0f};
      anyLocal = true;
    }
    std::memcpy(vectorAt(ids.lightPosition0, i), &position, 16);
    const float range = block.range;
    Float4 spotDirection;
    Float4 attenuation;
    if (block.spotValue > 0.0f) {
      anySpot = true;
      const Float3 d = view.MultiplyVector3({block.direction.x, block.direction.y, block.direction.z});
      spotDirection = {-d.x, -d.y, -d.z, 0.0f};
      // At 60 degrees theta is about 1.047; the outer cone is at 30 degrees (cosine 0.866) and the
      // inner at 22.5 (cosine 0.924). The reciprocal of their difference is about 17.3, so (cosine
      // - 0.866) x 17.3 rises from 0 at the outer edge to 1 at the inner one.
      const double theta = static_cast<double>(block.spotValue) / kSpotAngleDegrees * 2.0 * kSpotAngleHalfPi;
      const double cosOuter = std::cos(theta * kSpotOuterConeFactor);
      const double cosInner = std::cos(theta * kSpotInnerConeFactor);
      const double difference = cosInner - cosOuter;
      // Very narrow angles can give two equal cosines; the scale is then 1, which avoids a
      // division by zero.
      attenuation = {static_cast<float>(cosOuter), static_cast<float>(difference != 0.0 ? kUnit / difference : kUnit),
                     block.attenuation, range * range};
    } else {
      spotDirection = {0.0f, 0.0f, 1.0f, 0.0f};
      attenuation = {kLightNonSpotValue, 1.0f, block.attenuation, range * range};
    }
    std::memcpy(vectorAt(ids.lightSpotDirection0, i), &spotDirection, 16);
    std::memcpy(vectorAt(ids.lightAttenuation0, i), &attenuation, 16);
  }
  const Float4 zero{0, 0, 0, 0};
  const Float4 unusedPosition{0.0f, 0.0f, 1.0f, 0.0f};
  // Blanks the slots after the last light, so a call with 2 lights following one with 5 leaves
  // none of the older colours behind.
  for (int32_t i = count; i < kMaxViewSpaceLights; ++i) {
    std::memcpy(vectorAt(ids.lightColor0, i), &zero, 16);
    std::memcpy(vectorAt(ids.lightPosition0, i), &unusedPosition, 16);
  }
  WriteLightVector(*device, state, ids.lightCount, {static_cast<float>(count), 0.0f, 1.0f, 0.0f});
  state.keywords.words[0] &= ~kLightKindKeywordMask;
  // One keyword serves the whole set: a single spot light selects the spot variant even among
  // point lights, and purely directional sets select neither.
  if (anySpot) {
    state.keywords.Set(kKeywordSpotLight);
  } else if (anyLocal) {
    state.keywords.Set(kKeywordPointLight);
  }
}

void SetupViewSpaceLightsFromRecords(int32_t count, const VisibleLightRecord* const* records,
                                     ShaderRenderState& state) {
  LightParameterBlock blocks[kMaxViewSpaceLights];
  for (LightParameterBlock& block : blocks) block = DefaultViewSpaceBlock();
  // Limits the count to 0 through 8: 12 becomes 8 and -3 becomes 0.
  const int32_t used = count < kMaxViewSpaceLights ? (count > 0 ? count : 0) : kMaxViewSpaceLights;
  for (int32_t i = 0; i < used; ++i) {
    // A missing record keeps its slot with the black default block, so later lights do not move
    // up.
    if (records[i] == nullptr || records[i]->lightData == nullptr) continue;
    blocks[i] = records[i]->lightData->parameters;
    const float fade = records[i]->fade;
    // The fade applies to red, green and blue, while the fourth component is forced to 1.
    blocks[i].color = {blocks[i].color.x * fade, blocks[i].color.y * fade, blocks[i].color.z * fade, 1.0f};
  }
  SetupViewSpaceLights(used, blocks, state);
}

// Uses the lights' blocks without any fade, as there are no visible-light records to take one
// from.
void SetupViewSpaceLightsFromLights(const Light* const* lights, int32_t count, ShaderRenderState& state) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  const SceneRenderSettings* settings = GetGlobalSlot25();
  const FloatColor ambient = settings != nullptr ? settings->GetAmbientSkyColorForShaders() : FloatColor{0, 0, 0, 0};
  WriteLightVector(*device, state, ids.ambientColor, {ambient.r, ambient.g, ambient.b, ambient.a});
  LightParameterBlock blocks[kMaxViewSpaceLights];
  for (LightParameterBlock& block : blocks) block = DefaultViewSpaceBlock();
  int32_t used = 0;
  // Skipped lights use up no slot, unlike in the record version: with a null first entry, the
  // second light fills slot 0.
  for (int32_t i = 0; i < count && used < kMaxViewSpaceLights; ++i) {
    if (lights[i] == nullptr || lights[i]->GetRenderData() == nullptr) continue;
    blocks[used++] = lights[i]->GetRenderData()->parameters;
  }
  SetupViewSpaceLights(used, blocks, state);
}

void SetLightScissorRect(const FloatRect rectangles[2], bool useCurrentEye, int32_t currentEye,
                         const FloatRect& viewport, bool viewportIsOrigin, RenderDevice& device) {
  // Only side by side do the eyes share the target's width; the other stereo mode gives each eye a
  // slice of its own with the whole viewport.
  constexpr int32_t kSideBySideStereoMode = 1;
  if (device.stereoMode == kSideBySideStereoMode) {
    const double w = static_cast<double>(viewport.width) * kStereoEyeWidthFactor;
    RectInt eyes[2];
    for (int32_t e = 0; e < 2; ++e) {
      const FloatRect& r = rectangles[e];
      // Shifts each eye's normalised rectangle into its own half. In a viewport 1920 wide each
      // half is 960, so the right eye's x of 0.25 and width of 0.5 become 1200 and 480.
      const FloatRect scaled{static_cast<float>(e * w + r.x * w),
                             static_cast<float>(r.y * viewport.height + kStereoEyeYOffset),
                             static_cast<float>(r.width * w), r.height * viewport.height};
      RoundRectToPixels(eyes[e], scaled);
    }
    device.SetStereoEyeScissorRects(eyes);
    return;
  }
  // The second rectangle is used only when the caller asks for the current eye and that eye is 1;
  // otherwise the first one applies.
  const FloatRect& r = rectangles[useCurrentEye && currentEye == 1 ? 1 : 0];
  FloatRect scaled{r.x * viewport.width, r.y * viewport.height, r.width * viewport.width, r.height * viewport.height};
  // The rectangle is relative to the viewport, so the viewport's corner is added unless the caller
  // says that it is the origin.
  if (!viewportIsOrigin) {
    scaled.x += viewport.x;
    scaled.y += viewport.y;
  }
  RectInt rounded;
  RoundRectToPixels(rounded, scaled);
  device.SetScissorRect(rounded);
}

void RestoreScissor(bool wasEnabled, const RectInt& rectangle, RenderDevice& device) {
  // The saved rectangle matters only if the scissor was on; otherwise the test is switched off and
  // the rectangle is ignored.
  if (wasEnabled) {
    device.SetScissorRect(rectangle);
  } else {
    device.DisableScissor();
  }
}

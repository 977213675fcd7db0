/*
 * Hands shadow-receiving shaders their inputs: keyword bits that pick the shader variant, and
 * numbers that go to two places. Values with a built-in slot are written straight into the
 * device's built-in table, while the squared cascade radii and the shadow sphere, which have none,
 * go into the render state's global values by name. SetShadowKeywords settles bits 5 to 9, but bit
 * 10 is decided together with the cascade values, so a cascaded light needs both calls.
 */
#include "render/pipeline/shadows/shadow_receiver_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/device/render_device.h"

#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/screen_shadow_pass.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "serialization/shader/keyword_names.h"

// Bits 5 to 9 are rewritten on every call, so nothing of the previous light's choice survives; bit
// 10 is left as it was.
void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowType, int32_t modeArgument,
                       bool screenSpace, bool softAllowed) {
  if (shadowType == 2 && softAllowed) {
    keywords.Set(kShadowKeywordSoft);
  } else {
    keywords.Clear(kShadowKeywordSoft);
  }
  if (lightType == kLightTypeDirectional && shadowType != 0 && modeArgument == 1) {
    keywords.Set(kShadowKeywordDirectionalMode);
  } else {
    keywords.Clear(kShadowKeywordDirectionalMode);
  }
  // Screen space wins over the light type: a point light with screenSpace true gets bit 6, not the
  // cube bit 7. Clearing the whole group first leaves exactly one of bits 5 to 7 set.
  const int32_t variant = screenSpace                        ? kShadowKeywordScreenSpace
                          : lightType == kLightTypePoint     ? kShadowKeywordCube
                                                             : kShadowKeywordMapSampling;
  for (int32_t bit = kShadowKeywordMapSampling; bit <= kShadowKeywordCube; ++bit) keywords.Clear(bit);
  keywords.Set(variant);
}

// Clears bits 5 to 10 as one run, which relies on the keyword constants staying consecutive.
void ClearShadowKeywords(ShaderKeywordSet& keywords) {
  for (int32_t bit = kShadowKeywordMapSampling; bit <= kShadowKeywordSingleCascade; ++bit) keywords.Clear(bit);
}

bool IsSoftShadowAllowed(bool option1, bool option2, bool deviceRestricted, int32_t presetShadowMode,
                         float presetShadowDistance) {
  return option1 && option2 && !deviceRestricted && presetShadowMode >= 2 && presetShadowDistance > 0.0f;
}

// Without a preset table or a current preset the answer is false, and the hooks' switches are not
// queried.
bool AreSoftShadowsAllowed() {
  const RenderPresetTable* table = GetRenderPresetTable();
  const RenderPreset* preset = table != nullptr ? table->GetCurrent() : nullptr;
  ShadowSwitchHooks& hooks = GetShadowSwitchHooks();
  return preset != nullptr && IsSoftShadowAllowed(hooks.SoftShadowOption1(), hooks.SoftShadowOption2(),
                                                  hooks.DeviceRestrictsSoftShadows(), preset->shadowMode,
                                                  preset->shadowDistance);
}

// Reads four matrices, four spheres and five distances whatever the number of cascades in use, so
// the arrays must be full length.
CascadeReceiverValues ComputeCascadeReceiverValues(const Matrix44* worldToShadow, const float* d,
                                                   const Float4* splitSpheres) {
  CascadeReceiverValues out;
  for (int32_t k = 0; k < 3; ++k) out.worldToShadow[k] = worldToShadow[k + 1];
  // Neighbouring cascades share a boundary: distances 0, 10, 30, 60, 100 give near 0, 10, 30, 60
  // and far 10, 30, 60, 100.
  out.splitNear = {d[0], d[1], d[2], d[3]};
  out.splitFar = {d[1], d[2], d[3], d[4]};
  for (int32_t k = 0; k < 4; ++k) out.splitSpheres[k] = splitSpheres[k];
  // The sphere's w is copied without squaring, so it has to arrive already squared.
  out.splitRadiiSquared = {splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w};
  // The epsilon keeps the divisions below finite when a cascade's matrix is all zero. First-column
  // lengths of 0.1 and 0.05 give cascade 1 a scale of about 2.
  auto axisLength = [&](int32_t k) { return worldToShadow[k].GetColumn3(0).Magnitude() + kCascadeScaleEpsilon; };
  const float a = axisLength(0);
  out.cascadeScales = {1.0f, a / axisLength(1), a / axisLength(2), a / axisLength(3)};
  return out;
}

void SetCascadeShaderValues(const Matrix44* worldToShadow, int32_t cascadeCount, const float* d,
                            const Float4* splitSpheres, RenderDevice* device, ShaderRenderState& state) {
  const CascadeReceiverValues values = ComputeCascadeReceiverValues(worldToShadow, d, splitSpheres);
  if (device != nullptr) {
    BuiltinShaderValues& builtins = device->builtins;
    for (int32_t k = 0; k < 3; ++k) builtins.matrices[kBuiltinMatrixCascade1WorldToShadow + k] = values.worldToShadow[k];
    auto put = [&](int32_t index, const Float4& v) {
      const float f[4] = {v.x, v.y, v.z, v.w};
      std::memcpy(builtins.vectors[index], f, sizeof f);
    };
    for (int32_t k = 0; k < 4; ++k) put(kBuiltinVectorCascadeSphere0 + k, values.splitSpheres[k]);
    put(kBuiltinVectorCascadeSplitNear, values.splitNear);
    put(kBuiltinVectorCascadeSplitFar, values.splitFar);
    put(kBuiltinVectorCascadeScales, values.cascadeScales);
  }
  // Looked up per call: an id asked for before the name registry starts is not yet the final one.
  const int32_t radiiId = ShaderPropertyName::IdFromString(kCascadeRadiiSquaredName);
  const Float4& r = values.splitRadiiSquared;
  state.globalValues.SetVector(radiiId, ShaderVector{r.x, r.y, r.z, r.w}, 0);
  if (cascadeCount < 2) {
    state.keywords.Set(kShadowKeywordSingleCascade);
  } else {
    state.keywords.Clear(kShadowKeywordSingleCascade);
  }
}

// With cameraFar 1000, strength 1, distance 100 and fadeDistance 15 the result is about 0, 10,
// 0.05, 0.25. A distance or fadeDistance of zero or less takes the other branch, which avoids
// dividing by zero; out[0] depends on strength alone in both.
void ComputeShadowFadeParameters(float cameraFar, float strength, float distance, float fadeDistance, float out[4]) {
  out[0] = 1.0f - strength;
  if (fadeDistance > 0.0f && distance > 0.0f) {
    out[1] = cameraFar / distance;
    out[2] = 1.0f / (distance * kShadowFadeFactor);
    out[3] = 1.0f - fadeDistance / (distance * kShadowFadeFactor);
  } else {
    out[1] = std::numeric_limits<float>::infinity();
    out[2] = 0.0f;
    out[3] = 1.0f;
  }
}

void SetShadowSphereValues(const float sphere[4], float cameraFar, float shadowDistance, float sphereRadius,
                           RenderDevice* device, ShaderRenderState& state) {
  if (device != nullptr) {
    ComputeShadowFadeParameters(cameraFar, 1.0f, shadowDistance, sphereRadius,
                                device->builtins.vectors[kBuiltinVectorShadowFade]);
  }
  // Looked up per call, as above.
  state.globalValues.SetVector(ShaderPropertyName::IdFromString(kShadowSphereName),
                               ShaderVector{sphere[0], sphere[1], sphere[2], sphere[3]}, 0);
}

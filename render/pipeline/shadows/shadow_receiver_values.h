// What shadow receivers read: the shadow keywords of the global keyword set (the sampling variant,
// soft shadows, the directional mode, a single cascade), the cascade values (matrices of cascades
// 1 to 3, split distances and spheres, per-cascade scales) and the shadow fade parameters, and the
// checks that decide whether soft shadows are allowed.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"

class RenderDevice;
struct ShaderRenderState;
struct ShaderKeywordSet;

constexpr int32_t kShadowKeywordMapSampling = 5;
constexpr int32_t kShadowKeywordScreenSpace = 6;
constexpr int32_t kShadowKeywordCube = 7;
constexpr int32_t kShadowKeywordSoft = 8;
constexpr int32_t kShadowKeywordDirectionalMode = 9;
constexpr int32_t kShadowKeywordSingleCascade = 10;
// The fade: out[2] = 1 / (distance x kShadowFadeFactor).
constexpr float kShadowFadeFactor = 0.2f;
constexpr float kCascadeScaleEpsilon = 1e-5f;
// The built-in slots of the cascade values: spheres 0 to 3 from kBuiltinVectorCascadeSphere0, then
// the split near and far distances and the scales; matrices of cascades 1 to 3 after cascade 0's.
constexpr int32_t kBuiltinVectorCascadeSphere0 = 52;
constexpr int32_t kBuiltinVectorCascadeSplitNear = 56;
constexpr int32_t kBuiltinVectorCascadeSplitFar = 57;
constexpr int32_t kBuiltinVectorCascadeScales = 58;
constexpr int32_t kBuiltinMatrixCascade1WorldToShadow = 15;
// The global value of the four split radii squared.
constexpr const char* kCascadeRadiiSquaredName = "_CascadeRadiiSquared";
constexpr const char* kShadowSphereName = "_ShadowSphere";
constexpr int32_t kBuiltinVectorShadowFade = 51;

void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowType, int32_t modeArgument,
                       bool screenSpace, bool softAllowed);
void ClearShadowKeywords(ShaderKeywordSet& keywords);
// Both option bytes set, the device not restricted, preset shadow mode at least 2 and a positive
// preset shadow distance.
bool IsSoftShadowAllowed(bool option1, bool option2, bool deviceRestricted, int32_t presetShadowMode,
                         float presetShadowDistance);
// The check above for the current render preset.
bool AreSoftShadowsAllowed();

// The receiver values of a directional light's cascades.
struct CascadeReceiverValues {
  Matrix44 worldToShadow[3];  // cascades 1 to 3
  Float4 splitNear;
  Float4 splitFar;
  Float4 splitSpheres[4];
  Float4 splitRadiiSquared;
  Float4 cascadeScales;
};
// The receiver values of the cascades' matrices (worldToShadow: four), the five split distances and
// the four split spheres.
CascadeReceiverValues ComputeCascadeReceiverValues(const Matrix44* worldToShadow, const float* splitDistances,
                                                   const Float4* splitSpheres);
// Writes them for the receivers: the built-in slots of the device (the matrices of cascades 1 to 3,
// split distances, spheres and scales) and, for the radii squared that have no built-in slot, the
// state's global values under kCascadeRadiiSquaredName. Sets bit 10 of the state's keywords when the
// count is below 2, else clears it. A null device leaves the built-ins alone.
void SetCascadeShaderValues(const Matrix44* worldToShadow, int32_t cascadeCount, const float* splitDistances,
                            const Float4* splitSpheres, RenderDevice* device, ShaderRenderState& state);
void ComputeShadowFadeParameters(float cameraFar, float strength, float distance, float fadeDistance, float out[4]);
// The camera's shadow sphere (centre, used) and its fade for the receivers: the fade parameters of
// strength 1 over the shadow distance and the sphere radius into the device's fade slot, the sphere
// (no built-in slot) into the state's global values under kShadowSphereName.
void SetShadowSphereValues(const float sphere[4], float cameraFar, float shadowDistance, float sphereRadius,
                           RenderDevice* device, ShaderRenderState& state);

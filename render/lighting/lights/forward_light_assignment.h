// How each visible light reaches one forward-drawn object: per pixel, as one of four packed vertex
// lights, folded into the object's SH ambient, or as the one directional main light of the base
// pass; with fades at the last per-pixel and the last vertex light so that lights do not pop when
// their ranking changes. The result is the object's ObjectLightSet, appended to the render list's
// byte array (addressed by its offset, since the array may move while it grows).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"

struct RenderNode;

// Render modes of a light: automatic, important, not important.
constexpr int32_t kLightRenderModeAuto = 0;
constexpr int32_t kLightRenderModeImportant = 1;
constexpr int32_t kLightRenderModeNotImportant = 2;
// Keeps the fade divisor away from zero.
constexpr double kLightFadeEpsilon = 1e-6;
// Fast normalisation: squared lengths not above this give a zero direction.
constexpr float kLightDirectionMinSquaredLength = 1e-12f;

// The importance bias of a render mode; entry 1 is also the score gap beyond which no fade is made.
float GetLightRenderModeBias(int32_t renderMode);

// The record pointers of a set's lights, as VisibleLightRecords.
inline const VisibleLightRecord* const* ObjectLightRecords(const ObjectLightSet& set) {
  return reinterpret_cast<const VisibleLightRecord* const*>(set.Lights());
}
inline const VisibleLightRecord* ObjectMainLight(const ObjectLightSet& set) {
  return reinterpret_cast<const VisibleLightRecord*>(set.mainLight);
}

// Copies the pairs whose record is not fading; the number kept.
int32_t FilterFadingLights(const NodeLightEntry* pairs, NodeLightEntry* out, int32_t count,
                           const VisibleLightList& visibleLights);

// Appends one set for the renderer. pairs are sorted by decreasing importance; filter drops fading
// lights first (not in vertex-lit mode). False (nothing appended, reported) when memory runs out.
bool AssignObjectLights(DynamicArray<uint8_t>& out, const NodeLightEntry* pairs, int32_t count,
                        const VisibleLightList& visibleLights, const RenderNode& renderer, bool filter,
                        const ObjectLightTemplate& settings);

// Objects per assignment job: shorter lists are assigned on the calling thread.
constexpr int32_t kMinObjectsPerLightJob = 128;

// The set of one request: AssignObjectLights, or the ambient-only set when the object has no light list.
bool AssignRequestLights(DynamicArray<uint8_t>& out, const ObjectLightRequest& request,
                         const ObjectLightTemplate& settings);
// The sets of every request in request order, in jobs per object range for long lists; the bytes
// and offsets are those of assigning one request after another. The number of requests done: count,
// unless memory ran out (reported).
int32_t AssignListObjectLights(DynamicArray<uint8_t>& out, int32_t* offsets, const ObjectLightRequest* requests,
                               int32_t count, const ObjectLightTemplate& settings);

// The colour a light brings to the bounds: its linear colour, attenuated at the bounds for local lights.
Float3 ComputeLightColorAtBounds(const VisibleLightRecord& light, const AABB& bounds);
void AddLightToSphericalHarmonics(const AABB& bounds, const VisibleLightRecord& light, SphericalHarmonicsL2& ambient,
                                  float weight);

// The render-loop hooks that light forward passes: light selection, the pass light set-up, and the
// environment's ambient SH from the active scene's render settings, over the shadow hooks (the
// per-object light lists, shadow maps and receivers). A list's objects are assigned in jobs.
class ForwardLightingHooks : public ForwardShadowHooks {
 public:
  // The scene's ambient SH and, when the active holder has a usable probe set, its probes.
  const EnvironmentSources& GetEnvironmentSources() override;
  int32_t InterpolateTetrahedra(const ProbeTetrahedra& tetrahedra, const Float3& position, int32_t hint,
                                float weights[4], uint32_t* value) override;
  bool SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange& lights, const RenderNode& node,
                          const ObjectLightTemplate& lightTemplate) override;
  // AssignListObjectLights.
  int32_t SelectListObjectLights(DynamicArray<uint8_t>& lightSets, int32_t* offsets, const ObjectLightRequest* requests,
                                 int32_t count, const ObjectLightTemplate& lightTemplate) override;
  void SetUpPassLights(int32_t lightMode, const ObjectLightSet& lights, int32_t lightIndex,
                       ShaderRenderState& state) override;
  bool SetAdditionalLightScissor(const ObjectLightSet& lights, int32_t lightIndex, const FloatRect& viewport) override;
  // The camera's image effects (image_effect_stages.cpp).
  ImageEffectStages GetImageEffectStages(CameraRenderLoop& loop) override;
  RenderTarget* GetImageEffectSource(CameraRenderLoop& loop, bool opaqueStage) override;
  bool RunImageEffects(CameraRenderLoop& loop, RenderTarget* cameraTarget, bool opaqueStage) override;
  // The node's two reflection probes from the view's copy of the probe data (probe_render_hooks.cpp).
  void BlendReflectionProbes(const ViewRenderData* renderData, const RenderNode& node, ProbeBlendRecord* out) override;

 private:
  EnvironmentSources sources_{};
  LightProbeData probes_{};
};

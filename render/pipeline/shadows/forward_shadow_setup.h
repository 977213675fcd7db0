// The shadows of a forward list: the receivers' bounds per shadow-casting light while the list's
// records are built, then per light a shadow map (the camera's cached one, or one prepared and drawn
// here and then cached), and the shadow keywords and receiver values a draw binds. ForwardShadowHooks
// answers the forward path's shadow and per-object light-list hooks with these. Where the device
// tier asks for screen-space shadows, a directional light's map is resolved into a screen texture
// that its receivers read instead (outside stereo the camera's table then keeps that texture).
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/pipeline/shadows/shadow_receiver_values.h"

class Camera;
class LightRenderData;
class RenderDevice;
class RenderTarget;
class ShadowMapData;
struct LightCookieBinding;
struct LightShadowValues;
struct VisibleLightRecord;

// Built-in value slots of the receivers.
constexpr int32_t kBuiltinVectorMainLightPosition = 47;
constexpr int32_t kBuiltinVectorMainLightShadowInfo = 49;
constexpr int32_t kBuiltinVectorLightShadowBias = 50;
constexpr int32_t kBuiltinVectorShadowFadeInfo = kBuiltinVectorShadowFade;
constexpr int32_t kBuiltinMatrixWorldToShadow = 14;  // four, one per cascade
constexpr int32_t kBuiltinTextureShadowMap = 1;
// A receiver box is widened by this on every side before a map is prepared for it.
constexpr float kShadowReceiverMargin = 0.1f;

// The forward path's light handle is the camera's visible-light record.
inline const VisibleLightRecord* AsVisibleLightRecord(const VisibleLight* light) {
  return reinterpret_cast<const VisibleLightRecord*>(light);
}

// The light's shadow matrices (one per cascade), strength and biases into the device's values.
void SetLightShadowConstants(RenderDevice& device, const Matrix44* worldToShadow, int32_t count, float strength,
                             float bias, float normalBias);
// The shadow texture and matrix of a forward shadow light into the device's values.
void SetForwardShadowLight(RenderDevice& device, const ForwardShadowLight& light);

// The screen-space shadow texture of a directional light's map: the camera's matrices, the device
// out of stereo for the pass (the stereo keyword with it), the map and its shadow constants bound
// and the cascade values set, the light's values with its cookie (null: none) at fade 1, then the
// screen-space pass. The pass's target, or null.
RenderTarget* CollectScreenSpaceShadows(Camera& camera, RenderTarget* shadowMap, LightRenderData& light,
                                        const LightShadowValues& values, int32_t cascadeCount, int32_t presetValue,
                                        ShaderRenderState& globalState, const LightCookieBinding* cookie = nullptr);
// The cascades a table entry holds: the slots past the map's count repeat cascade 0.
int32_t CountStoredCascades(const LightShadowValues& values);

// Grows the light's record (the list's main record for the main light) to contain bounds; a local
// light wholly beyond the shadow distance gets no record.
ForwardShadowLight* AddForwardShadowReceiver(ForwardListData& data, const VisibleLight* light, const AABB& bounds,
                                             bool mainLight);

class ForwardShadowHooks : public RenderLoopHooks {
 public:
  ~ForwardShadowHooks() override;
  void WaitForNodeLightLists(ViewRenderData& renderData) override;
  NodeLightRange GetNodeLightRange(ViewRenderData& renderData, int32_t nodeIndex) override;
  bool AreShadowsEnabled() override;
  bool LightCastsShadows(const VisibleLight* light) override;
  void AddShadowReceiverBounds(ForwardListData& data, const VisibleLight* light, const AABB& bounds) override;
  void AddObjectShadowReceivers(ForwardListData& data, const ObjectLightSet& lights, const AABB& bounds) override;
  ForwardShadowLight* ResolveForwardShadowMaps(ForwardListData& data, const VisibleLight* mainShadowLight,
                                               CullingOutput& output) override;
  void PrepareForwardShadows(ForwardListData& data, ForwardShadowLight* mainShadowLight, bool clearsCamera,
                             uint32_t flags, ShaderRenderState* globalState) override;
  void ReleaseForwardShadowMaps(ForwardListData& data) override;
  void ApplyForwardShadow(const ForwardShadowLight* light, ShaderRenderState& state) override;
  void ApplyAdditionalLightShadow(const ForwardListData& data, const ForwardShadowLight& light,
                                  ShaderRenderState& state) override;

  // The prepared (not yet drawn) map of a record; null when it has none.
  ShadowMapData* FindPreparedMap(const ForwardShadowLight* record) const;

 private:
  struct PreparedMap {
    const ForwardListData* list;
    const ForwardShadowLight* record;
    ShadowMapData* map;
  };
  void Prepare(ForwardListData& data, ForwardShadowLight& record, CullingOutput& output);
  DynamicArray<PreparedMap> prepared_{};
};

/*
 * Describes the stencil, cull and depth set-up of a light's passes as plain data, without calling
 * the device. PlanLightPasses settles a light's mode, shape and reference bits once, and
 * MakeLightPassStencil derives the state of a single shading pass from that plan. A plan with a
 * volume mark needs the mark drawn before its shading pass, which tests for it.
 */
#include "render/pipeline/deferred/light_pass_states.h"

#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/deferred/layer_stencil_table.h"
#include "render/pipeline/shadows/light_render_data.h"

namespace {
// Bake mode 1: the light is baked and lights realtime objects too.
constexpr int32_t kBakeModeMixed = 1;

// Front and back faces get the same function and operations, so the result does not depend on
// which side of a volume is drawn.
StencilStateDesc UniformStencil(uint8_t read, uint8_t write, uint8_t function, uint8_t pass, uint8_t fail,
                                uint8_t depthFail) {
  return StencilStateDesc{1, read, write, 0, function, pass, fail, depthFail, function, pass, fail, depthFail};
}
}  // namespace

int32_t ComputeLightPassMode(const LightRenderData& light) {
  // Tested before the bake index, so an area light takes mode 2 even when it has no bake.
  if (light.type == kLightTypeArea) return 2;
  if (light.bakeIndex < 0) return 0;
  return light.bakingMode == kBakeModeMixed ? 1 : 2;
}

LightPassPlan PlanLightPasses(const VisibleLightRecord& light, const LayerStencilTable& table) {
  const LightRenderData& data = *light.lightData;
  const bool local = data.type == kLightTypeSpot || data.type == kLightTypePoint;
  LightPassPlan plan{};
  plan.mode = ComputeLightPassMode(data);
  plan.fullScreen = data.type == kLightTypeDirectional || (light.crossesNear != 0 && light.crossesFar != 0);
  plan.volumeMark = light.crossesNear == 0 && light.crossesFar == 0 && plan.mode == 0 && local;
  plan.layerBits = GetLightStencilLayerBits(light.cullingMask, table);
  plan.passCount = plan.mode == 2 ? 2 : 1;
  plan.passReferenceBits[0] = plan.mode == 0 ? 0 : kStencilRealtimeLit;
  plan.passReferenceBits[1] = 0;
  // A volume the camera stands in: its back faces, drawn where they lie behind the scene.
  const bool inside = light.crossesNear != 0 && light.crossesFar == 0 && local;
  plan.cullMode = inside ? kCullFront : kCullBack;
  plan.depthFunction = inside ? kCompareGreater : kCompareLessEqual;
  return plan;
}

StencilStateDesc MakeClassificationStencil() {
  return UniformStencil(0xFF, kGBufferStencilWriteMask, kCompareAlways, kStencilOpReplace, kStencilOpKeep,
                        kStencilOpKeep);
}

StencilStateDesc MakeStencilOff() {
  StencilStateDesc desc = UniformStencil(0xFF, 0xFF, kCompareAlways, kStencilOpKeep, kStencilOpKeep, kStencilOpKeep);
  desc.enable = 0;
  return desc;
}

// With both faces of a closed volume drawn, a surface inside it fails depth only against the back
// face and is inverted once, which sets the mark; a surface in front of the volume is inverted
// twice and ends up unmarked.
StencilStateDesc MakeVolumeMarkStencil(uint32_t layerBits) {
  return UniformStencil(0xFF, kStencilVolumeMark, layerBits == 0 ? kCompareAlways : kCompareNotEqual, kStencilOpKeep,
                        kStencilOpKeep, kStencilOpInvert);
}

StencilStateDesc MakeShadeStencil(uint8_t readBase, uint32_t layerBits, uint8_t referenceBits, bool volumeMark,
                                  int32_t* reference) {
  uint32_t read = readBase | layerBits;
  int32_t ref = static_cast<int32_t>(kStencilDrawn) + referenceBits;
  StencilStateDesc desc = UniformStencil(0, 0xFF, kCompareEqual, kStencilOpKeep, kStencilOpKeep, kStencilOpKeep);
  if (volumeMark) {
    read |= kStencilVolumeMark;
    ref |= kStencilVolumeMark;
    // Zero on every outcome with only 0x10 writable: the mark is gone after the shading draw
    // whether a pixel passed or not, so the next light starts without it. The classification bits
    // are left alone.
    desc = UniformStencil(0, kStencilVolumeMark, kCompareEqual, kStencilOpZero, kStencilOpZero, kStencilOpZero);
  }
  desc.readMask = static_cast<uint8_t>(read);
  if (reference != nullptr) *reference = ref;
  return desc;
}

StencilStateDesc MakeLightPassStencil(const LightPassPlan& plan, int32_t pass, int32_t* reference) {
  // For mode 1 with layer bit 8 the read mask is 0xC8 and the reference 0xC0: pixels of 0xC0 and
  // 0xE0 are shaded, while 0x80 (not realtime-lit) and 0xC8 (excluded layer) are not.
  const uint8_t readBase = plan.mode == 1 ? kStencilDrawn | kStencilRealtimeLit : kStencilDrawn;
  return MakeShadeStencil(readBase, plan.layerBits, plan.passReferenceBits[pass == 0 ? 0 : 1], plan.volumeMark,
                          reference);
}

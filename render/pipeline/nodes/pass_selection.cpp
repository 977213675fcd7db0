/*
 * Answers per-pass questions for draw code from the preset switches and the shader data, and
 * converts one colour to sRGB. The functions keep no state of their own; missing data yields a
 * refusal or -1, except that a missing preset counts as switched on.
 */
#include "render/pipeline/nodes/pass_selection.h"

#include "foundation/math/color_space.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"

bool IsOptionalPassSwitchOn() {
  const uint8_t* switches = GetRenderNodeServices().GetRenderPresetSwitches();
  return switches == nullptr || switches[1] != 0;
}

bool IsPassAllowedByPreset(int32_t passIndex, const Material* material) {
  if (material == nullptr) return false;
  const ShaderData* data = GetShaderDataOf(material->GetShaderOrDefault());
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  // Guards the index into passes, so a stale or negative pass index is answered with false.
  if (subShader == nullptr || passIndex < 0 || passIndex >= subShader->passCount) return false;
  const ShaderPass* pass = subShader->passes[static_cast<size_t>(passIndex)];
  return pass != nullptr && ((pass->tagFlags & 1) == 0 || IsOptionalPassSwitchOn());
}

int32_t FindReplacementSubshader(const Shader* shader, const ShaderReplacement& replacement,
                                 const MaterialValueBlock* materialRenderData) {
  const ShaderData* data = GetShaderDataOf(shader);
  // Without a replacement shader, the shader's own active sub-shader is used.
  if (replacement.shader == nullptr) return data != nullptr ? data->activeSubShader : -1;
  // Without a tag to match, the first sub-shader is taken unchecked.
  if (replacement.tagId < 0) return 0;
  // The material's override wins; the shader's own tag is asked when there is none.
  int32_t value = materialRenderData != nullptr ? materialRenderData->FindTagOverride(replacement.tagId) : -1;
  if (value < 0 && data != nullptr) value = data->FindTag(replacement.tagId, true);
  if (value < 0) return -1;
  const ShaderData* replacementData = GetShaderDataOf(replacement.shader);
  if (replacementData == nullptr) return -1;
  for (size_t i = 0; i < replacementData->subShaders.size(); ++i) {
    // The first sub-shader with an equal value wins, so their order matters.
    if (replacementData->subShaders[i]->FindTag(replacement.tagId) == value) return static_cast<int32_t>(i);
  }
  return -1;
}

// Alpha is passed through unconverted.
void ColorLinearToSrgb(FloatColor* out, const FloatColor& color) {
  *out = {LinearToSrgb(color.r), LinearToSrgb(color.g), LinearToSrgb(color.b), color.a};
}

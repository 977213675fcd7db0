// The small choices draw code makes per pass: whether the render preset lets an optional pass draw,
// which sub-shader of a replacement shader stands in for a material's shader, and the linear-to-sRGB
// conversion of one colour that texture conversions use as a per-texel callback.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"

class Material;
class MaterialValueBlock;
class Shader;

// A replacement shader with the tag that picks its sub-shaders (a tag name id; negative for none).
struct ShaderReplacement {
  Shader* shader;
  int32_t tagId;
};

// The second of the current render preset's four switches; on without a preset.
bool IsOptionalPassSwitchOn();
// Whether pass passIndex of the material's active sub-shader may draw: passes without the optional
// bit (tag flags bit 0) always, optional ones while the switch is on. False when there is no pass.
bool IsPassAllowedByPreset(int32_t passIndex, const Material* material);
// The sub-shader index to draw with, or -1.
int32_t FindReplacementSubshader(const Shader* shader, const ShaderReplacement& replacement,
                                 const MaterialValueBlock* materialRenderData);
// Entry point for callers outside the engine: nothing in game calls it.
void ColorLinearToSrgb(FloatColor* out, const FloatColor& color);

// Where the light values live: the device's built-in block for the values the built-in name table
// has, the global shader values of the render state for the others (the light count and the packed
// vertex lights), by property id.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

class RenderDevice;
struct ShaderRenderState;

struct BuiltinLightValueIds {
  // First of eight consecutive built-in vectors each.
  int32_t lightColor0;
  int32_t lightPosition0;
  int32_t lightSpotDirection0;
  int32_t lightAttenuation0;
  int32_t lightMatrixIndex;  // built-in matrix index
  // Property ids (built-in or registered).
  int32_t lightCount;
  int32_t ambientColor;
  int32_t pixelLightPosition;
  int32_t pixelLightColor;
  int32_t vertexLightX;
  int32_t vertexLightY;
  int32_t vertexLightZ;
  int32_t vertexLightAttenuation;
  int32_t lightTexture;
};

BuiltinLightValueIds ResolveBuiltinLightValueIds();
// A built-in vector id writes the device's block, any other id the render state's global values.
void WriteLightVector(RenderDevice& device, ShaderRenderState& state, int32_t id, const Float4& value);
// Entry point for tests' checks: a built-in light vector the device holds; game has no reader.
Float4 ReadLightVector(const RenderDevice& device, const ShaderRenderState& state, int32_t id);
// A light texture under id on the global values, and in the device's slot when id names a built-in
// texture: programs take a built-in texture from that slot before any sheet's value.
void WriteLightTexture(RenderDevice& device, ShaderRenderState& state, int32_t id, uint32_t textureId,
                       int32_t dimension);

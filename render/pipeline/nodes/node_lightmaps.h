// The per-node state that draw code sets before drawing a node: the device world matrix, the
// lightmap keywords and textures of the node's two lightmap indices, and the lightmap decode values
// of the global sheet.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "graphics/device/programs/shader_value_sheet.h"

struct ShaderRenderState;

// Keyword ids of the node lightmap state (the names shaders use are in kNodeLightmapKeywordNames).
constexpr int32_t kKeywordStaticLightmap = 11;
constexpr int32_t kKeywordLightmapModeDirectional = 12;
constexpr int32_t kKeywordLightmapModeSeparate = 13;
constexpr int32_t kKeywordDynamicLightmap = 14;
extern const char* const kNodeLightmapKeywordNames[4];
// The device's built-in textures of the static pair and of the dynamic triple.
constexpr int32_t kBuiltinTextureStaticLightmap = 10;
constexpr int32_t kBuiltinTextureStaticLightmapSecond = 11;
constexpr int32_t kBuiltinTextureDynamicLightmap = 12;
constexpr int32_t kBuiltinTextureDynamicLightmapSecond = 13;
constexpr int32_t kBuiltinTextureDynamicLightmapThird = 14;
constexpr int32_t kLightmapTextureDimension = 2;
// A lightmap kind that never enables the two mode keywords.
constexpr int32_t kLightmapKindWithoutModes = 2;
extern const char* const kLightmapDecodePropertyName;
extern const char* const kLightmapDefaultDecodePropertyName;

struct LightmapTexturePair {
  uint32_t textureIds[2];
};
struct LightmapTextureTriple {
  uint32_t textureIds[3];
};
// The lightmap data record of the lighting data as the node set-up reads it.
struct NodeLightmapData {
  int32_t kind;
  int32_t textureMode;  // 0, 1 or 2
  const LightmapTexturePair* staticPairs;
  int32_t staticPairCount;
  const LightmapTextureTriple* dynamicTriples;
  int32_t dynamicTripleCount;
};

// The node's two lightmap indices as one word: static (low half), then dynamic (high half).
inline uint32_t MakeNodeLightmapWord(uint16_t staticIndex, uint16_t dynamicIndex) {
  return static_cast<uint32_t>(staticIndex) | (static_cast<uint32_t>(dynamicIndex) << 16);
}

void SetDeviceWorldMatrix(const Matrix44& matrix, int32_t transformType);
void SetLightmapDecodeProperties(const ShaderVector& decodeVector, const ShaderVector& defaultDecodeVector,
                                 ShaderRenderState& renderState);
// The two decode values of the active scene's lighting data: its lightmaps' and the constant one; a
// scene without lighting data decodes as an unbound lightmap.
void GetSceneLightmapDecodeVectors(ShaderVector* decodeVector, ShaderVector* defaultDecodeVector);
void SetSceneLightmapDecodeProperties(ShaderRenderState& renderState);
void BindStaticLightmap(const NodeLightmapData& lightmapData, ShaderRenderState& renderState, int32_t index);
void BindDynamicLightmap(const NodeLightmapData& lightmapData, ShaderRenderState& renderState, int32_t index);
void ApplyNodeLightmaps(const NodeLightmapData& lightmapData, uint32_t lightmapWord, ShaderRenderState& renderState);

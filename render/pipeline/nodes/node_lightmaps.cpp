/*
 * Gets the device and the render state ready for drawing one node: world matrix, lightmap
 * keywords, lightmap textures and decode values. ApplyNodeLightmaps splits the node's packed word
 * into a static and a dynamic index, settles the mode keywords and passes each index in use to its
 * bind function, which sets a keyword and writes built-in texture slots of the current device.
 * Keywords and decode vectors go to the ShaderRenderState given by the caller, while textures and
 * the matrix go to the current device and are dropped when there is none. The decode values are
 * set by a separate call that ApplyNodeLightmaps does not make.
 */
#include "render/pipeline/nodes/node_lightmaps.h"

#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/textures/texture_usage_vectors.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"

// Entry i names keyword id 11 + i, so this order has to follow the four keyword constants.
const char* const kNodeLightmapKeywordNames[4] = {"LIGHTMAP_ON", "LIGHTMAP_DIRECTIONAL", "LIGHTMAP_SEPARATE",
                                                  "DYNAMIC_LIGHTMAP_ON"};
const char* const kLightmapDecodePropertyName = "_LightmapDecodeValues";
const char* const kLightmapDefaultDecodePropertyName = "_LightmapDefaultDecodeValues";

namespace {

// Binds a texture to a built-in texture of the current device, as a sheet binds a texture value.
void BindBuiltinTexture(int32_t builtinIndex, uint32_t textureId) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // The slot is copied out and back because it is declared as another type than the one that has
  // Set; the two must stay equal in size for the byte copies.
  static_assert(sizeof(BuiltinTextureBinding) == sizeof(ShaderTextureBinding));
  ShaderTextureBinding binding;
  std::memcpy(&binding, &device->builtins.textures[builtinIndex], sizeof binding);
  // The last argument marks the source as a built-in slot: for slot 10 it is kBuiltinTextureFlag
  // with 10 in the low bits.
  binding.Set(textureId, kLightmapTextureDimension, 0,
              static_cast<int32_t>(kBuiltinTextureFlag | static_cast<uint32_t>(builtinIndex)));
  std::memcpy(&device->builtins.textures[builtinIndex], &binding, sizeof binding);
}

// Two index values mean that there is no static lightmap; the dynamic index is tested against
// kNoLightmap alone.
bool HasStaticLightmap(uint16_t index) { return index != kNoStaticLightmapAlternate && index != kNoLightmap; }

}  // namespace

void SetDeviceWorldMatrix(const Matrix44& matrix, int32_t transformType) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != nullptr) device->SetWorldMatrixAndType(matrix, transformType);
}

void SetLightmapDecodeProperties(const ShaderVector& decodeVector, const ShaderVector& defaultDecodeVector,
                                 ShaderRenderState& renderState) {
  // Looked up per call: an id asked for before the name registry starts is not yet the final one.
  renderState.globalValues.SetVector(ShaderPropertyName::IdFromString(kLightmapDecodePropertyName), decodeVector, 0);
  renderState.globalValues.SetVector(ShaderPropertyName::IdFromString(kLightmapDefaultDecodePropertyName),
                                     defaultDecodeVector, 0);
}

void GetSceneLightmapDecodeVectors(ShaderVector* decodeVector, ShaderVector* defaultDecodeVector) {
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  // Without a holder the vector of the unbound usage mode stands in, so both outputs are filled in
  // either case.
  const Float4 decode = holder != nullptr ? holder->GetLightmapDecodeVector() : ComputeUnboundUsageModeVector();
  const Float4 constant = LightingDataHolder::GetConstantDecodeVector();
  *decodeVector = {decode.x, decode.y, decode.z, decode.w};
  *defaultDecodeVector = {constant.x, constant.y, constant.z, constant.w};
}

void SetSceneLightmapDecodeProperties(ShaderRenderState& renderState) {
  ShaderVector decode{}, constant{};
  GetSceneLightmapDecodeVectors(&decode, &constant);
  SetLightmapDecodeProperties(decode, constant, renderState);
}

void BindStaticLightmap(const NodeLightmapData& lightmapData, ShaderRenderState& renderState, int32_t index) {
  renderState.keywords.Set(kKeywordStaticLightmap);
  // An index outside the table leaves both ids 0. The keyword stays on and the zero ids are still
  // bound, which replaces the textures of the node drawn before.
  LightmapTexturePair pair{{0, 0}};
  if (index >= 0 && index < lightmapData.staticPairCount) pair = lightmapData.staticPairs[index];
  BindBuiltinTexture(kBuiltinTextureStaticLightmap, pair.textureIds[0]);
  BindBuiltinTexture(kBuiltinTextureStaticLightmapSecond, pair.textureIds[1]);
}

void BindDynamicLightmap(const NodeLightmapData& lightmapData, ShaderRenderState& renderState, int32_t index) {
  renderState.keywords.Set(kKeywordDynamicLightmap);
  LightmapTextureTriple triple{{0, 0, 0}};
  if (index >= 0 && index < lightmapData.dynamicTripleCount) triple = lightmapData.dynamicTriples[index];
  BindBuiltinTexture(kBuiltinTextureDynamicLightmap, triple.textureIds[0]);
  // Mode 0 binds one texture, mode 1 two and mode 2 three. Slots beyond those keep their earlier
  // binding.
  if (lightmapData.textureMode != 0) BindBuiltinTexture(kBuiltinTextureDynamicLightmapSecond, triple.textureIds[1]);
  if (lightmapData.textureMode == 2) BindBuiltinTexture(kBuiltinTextureDynamicLightmapThird, triple.textureIds[2]);
}

void ApplyNodeLightmaps(const NodeLightmapData& lightmapData, uint32_t lightmapWord, ShaderRenderState& renderState) {
  // Undoes MakeNodeLightmapWord: 0x00020005 gives static index 5 and dynamic index 2.
  const uint16_t staticIndex = static_cast<uint16_t>(lightmapWord & 0xFFFFu);
  const uint16_t dynamicIndex = static_cast<uint16_t>(lightmapWord >> 16);
  const bool hasStatic = HasStaticLightmap(staticIndex);
  const bool hasDynamic = dynamicIndex != kNoLightmap;
  ShaderKeywordSet& keywords = renderState.keywords;
  if (!hasStatic && !hasDynamic) {
    // Relies on the four ids being consecutive, 11 to 14. The texture slots are left as they are.
    for (int32_t id = kKeywordStaticLightmap; id <= kKeywordDynamicLightmap; ++id) keywords.Clear(id);
    return;
  }
  // At most one of the two mode keywords ends up on: mode 1 turns on directional, mode 2 separate,
  // and mode 0 or kind 2 neither. Both are written each time, since the render state may still
  // carry the choice of the previous node.
  const bool directional = lightmapData.kind != kLightmapKindWithoutModes && lightmapData.textureMode == 1;
  const bool separate = lightmapData.kind != kLightmapKindWithoutModes && lightmapData.textureMode == 2;
  if (directional) keywords.Set(kKeywordLightmapModeDirectional); else keywords.Clear(kKeywordLightmapModeDirectional);
  if (separate) keywords.Set(kKeywordLightmapModeSeparate); else keywords.Clear(kKeywordLightmapModeSeparate);
  if (hasStatic) {
    BindStaticLightmap(lightmapData, renderState, staticIndex);
  } else {
    keywords.Clear(kKeywordStaticLightmap);
  }
  if (hasDynamic) {
    BindDynamicLightmap(lightmapData, renderState, dynamicIndex);
  } else {
    keywords.Clear(kKeywordDynamicLightmap);
  }
}

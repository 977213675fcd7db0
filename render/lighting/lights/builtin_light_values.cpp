/*
 * Light values are routed by the kind bits inside the property id. A built-in kind selects a slot
 * of the device's block through the index bits, while other ids go to the render state's global
 * values. The ids come from name look-ups that are kept per thread, and callers pass them to the
 * write and read functions.
 */
#include "render/lighting/lights/builtin_light_values.h"

#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "graphics/device/programs/shader_value_sheet.h"

namespace {

// The 0 set here is the result whenever the look-up writes no index.
int32_t VectorIndex(const char* name) {
  int32_t index = 0;
  FindBuiltinVectorName(name, &index);
  return index;
}

// The none id is ruled out before its bits are read as a kind, so it can't be taken for a slot.
bool IsBuiltinVector(int32_t id) {
  return id != kShaderPropertyNone && (static_cast<uint32_t>(id) & kBuiltinKindMask) == kBuiltinVectorFlag;
}

BuiltinLightValueIds LookUpBuiltinLightValueIds() {
  // Comes first because the built-in look-ups below go by name.
  BuildBuiltinPropertyNameTables();
  BuiltinLightValueIds ids{};
  ids.lightColor0 = VectorIndex("_LightColor0");
  ids.lightPosition0 = VectorIndex("_LightPosition0");
  ids.lightSpotDirection0 = VectorIndex("_LightSpotDirection0");
  ids.lightAttenuation0 = VectorIndex("_LightAttenuation0");
  FindBuiltinMatrixName("_LightMatrix", &ids.lightMatrixIndex);
  ids.lightCount = ShaderPropertyName::IdFromString("_LightCount");
  ids.ambientColor = ShaderPropertyName::IdFromString("_AmbientColor");
  ids.pixelLightPosition = ShaderPropertyName::IdFromString("_MainLightPosition");
  ids.pixelLightColor = ShaderPropertyName::IdFromString("_MainLightColor");
  ids.vertexLightX = ShaderPropertyName::IdFromString("_VertexLightX");
  ids.vertexLightY = ShaderPropertyName::IdFromString("_VertexLightY");
  ids.vertexLightZ = ShaderPropertyName::IdFromString("_VertexLightZ");
  ids.vertexLightAttenuation = ShaderPropertyName::IdFromString("_VertexLightAttenuation");
  ids.lightTexture = ShaderPropertyName::IdFromString("_LightTexture");
  return ids;
}

// Each pass that sets lights asks: the look-ups are kept per thread for the registry they came from.
thread_local RegistryKeptValue<BuiltinLightValueIds> tKnownIds;

}  // namespace

BuiltinLightValueIds ResolveBuiltinLightValueIds() { return tKnownIds.Get(&LookUpBuiltinLightValueIds); }

void WriteLightVector(RenderDevice& device, ShaderRenderState& state, int32_t id, const Float4& value) {
  // A value without an id is dropped silently, so callers need not test for one.
  if (id == kShaderPropertyNone) return;
  if (IsBuiltinVector(id)) {
    std::memcpy(device.builtins.vectors[static_cast<uint32_t>(id) & kBuiltinIndexMask], &value, sizeof value);
    return;
  }
  state.globalValues.SetVector(id, {value.x, value.y, value.z, value.w});
}

void WriteLightTexture(RenderDevice& device, ShaderRenderState& state, int32_t id, uint32_t textureId,
                       int32_t dimension) {
  if (id == kShaderPropertyNone) return;
  // Unlike the vector case this branch does not return: a built-in texture is written to the
  // device's slot and then to the global values as well.
  if ((static_cast<uint32_t>(id) & kBuiltinKindMask) == kBuiltinTextureFlag) {
    static_assert(sizeof(BuiltinTextureBinding) == sizeof(ShaderTextureBinding));
    BuiltinTextureBinding& slot = device.builtins.textures[static_cast<uint32_t>(id) & kBuiltinIndexMask];
    ShaderTextureBinding binding;
    // The slot and the binding are different types of equal size, hence the byte copies in and
    // out. Reading the slot first keeps whatever Set leaves alone.
    std::memcpy(&binding, &slot, sizeof binding);
    binding.Set(textureId, dimension, 0, id);
    std::memcpy(&slot, &binding, sizeof binding);
  }
  state.globalValues.SetTextureRaw(id, textureId, dimension, 0);
}

Float4 ReadLightVector(const RenderDevice& device, const ShaderRenderState& state, int32_t id) {
  Float4 value{0, 0, 0, 0};
  if (id == kShaderPropertyNone) return value;
  if (IsBuiltinVector(id)) {
    std::memcpy(&value, device.builtins.vectors[static_cast<uint32_t>(id) & kBuiltinIndexMask], sizeof value);
    return value;
  }
  // A negative index means the sheet has no such vector, and the zeros set above are returned.
  const int32_t index = state.globalValues.Find(kSheetVector, id);
  if (index >= 0) std::memcpy(&value, state.globalValues.ValueAt(index), sizeof value);
  return value;
}

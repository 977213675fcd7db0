#include "render/pipeline/shaders/global_shader_values.h"

#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shaders/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {

uint32_t KindOf(int32_t id) { return static_cast<uint32_t>(id) & kBuiltinKindMask; }

ShaderValueSheet* GlobalSheet() {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  return state != nullptr ? &state->globalValues : nullptr;
}

// The device's built-in slot for a vector or matrix id, checked against the table size.
template <typename Slot>
GlobalShaderValueResult BuiltinSlot(int32_t index, int32_t tableSize, Slot* (*pick)(RenderDevice&, int32_t),
                                    Slot** slot) {
  if (index >= tableSize) return kGlobalShaderValueBuiltinOutOfRange;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return kGlobalShaderValueNoDevice;
  *slot = pick(*device, index);
  return kGlobalShaderValueDone;
}

float* PickVector(RenderDevice& device, int32_t index) { return device.builtins.vectors[index]; }
Matrix44* PickMatrix(RenderDevice& device, int32_t index) { return &device.builtins.matrices[index]; }

}  // namespace

Matrix44 GetAbsentGlobalMatrix() {
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}

bool IsBuiltinVectorId(int32_t id, int32_t* index) {
  if (id == kShaderPropertyNone || KindOf(id) != kBuiltinVectorFlag) return false;
  *index = static_cast<int32_t>(static_cast<uint32_t>(id) & kBuiltinIndexMask);
  return true;
}

bool IsBuiltinMatrixId(int32_t id, int32_t* index) {
  if (id == kShaderPropertyNone || KindOf(id) != kBuiltinMatrixFlag) return false;
  *index = static_cast<int32_t>(static_cast<uint32_t>(id) & kBuiltinIndexMask);
  return true;
}

GlobalShaderValueResult SetGlobalShaderFloat(int32_t id, float value) {
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetFloat(id, value);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult SetGlobalShaderVector(int32_t id, const ShaderVector& value) {
  int32_t index = 0;
  if (IsBuiltinVectorId(id, &index)) {
    float* slot = nullptr;
    const GlobalShaderValueResult result = BuiltinSlot<float>(index, kBuiltinVectorCount, &PickVector, &slot);
    if (result == kGlobalShaderValueDone) std::memcpy(slot, &value, sizeof value);
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetVector(id, value, 0);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult SetGlobalShaderMatrix(int32_t id, const Matrix44& value) {
  int32_t index = 0;
  if (IsBuiltinMatrixId(id, &index)) {
    Matrix44* slot = nullptr;
    const GlobalShaderValueResult result = BuiltinSlot<Matrix44>(index, kBuiltinMatrixCount, &PickMatrix, &slot);
    if (result == kGlobalShaderValueDone) *slot = value;
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetMatrix(id, value.m, 0);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult SetGlobalShaderTextureId(int32_t id, uint32_t textureId, int32_t dimension) {
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetTextureRaw(id, textureId, dimension, 0);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult GetGlobalShaderFloat(int32_t id, float* value) {
  *value = 0.0f;
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  const int32_t index = sheet->Find(kSheetFloat, id);
  if (index >= 0) *value = sheet->GetFloatAt(index);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult GetGlobalShaderVector(int32_t id, ShaderVector* value) {
  *value = kAbsentGlobalVector;
  int32_t builtin = 0;
  if (IsBuiltinVectorId(id, &builtin)) {
    float* slot = nullptr;
    const GlobalShaderValueResult result = BuiltinSlot<float>(builtin, kBuiltinVectorCount, &PickVector, &slot);
    if (result == kGlobalShaderValueDone) std::memcpy(value, slot, sizeof *value);
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  const int32_t index = sheet->Find(kSheetVector, id);
  if (index >= 0) *value = sheet->GetVectorAt(index);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult GetGlobalShaderMatrix(int32_t id, Matrix44* value) {
  *value = GetAbsentGlobalMatrix();
  int32_t builtin = 0;
  if (IsBuiltinMatrixId(id, &builtin)) {
    Matrix44* slot = nullptr;
    const GlobalShaderValueResult result = BuiltinSlot<Matrix44>(builtin, kBuiltinMatrixCount, &PickMatrix, &slot);
    if (result == kGlobalShaderValueDone) *value = *slot;
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  const int32_t index = sheet->Find(kSheetMatrix, id);
  if (index >= 0) std::memcpy(value->m, sheet->ValueAt(index), sizeof value->m);
  return kGlobalShaderValueDone;
}

uint32_t GetSheetTextureId(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetTexture, id);
  if (index < 0) return 0;
  ShaderTextureBinding binding;
  std::memcpy(&binding, sheet.ValueAt(index), sizeof binding);
  return binding.textureId;
}

int32_t FindSheetFloatIndex(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetFloat, id);
  return index >= 0 ? index - sheet.CategoryBegin(kSheetFloat) : -1;
}

int32_t FindSheetMatrixIndex(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetMatrix, id);
  return index >= 0 ? index - sheet.CategoryBegin(kSheetMatrix) : -1;
}

int32_t FindSheetFloatOffset(const ShaderValueSheet& sheet, int32_t id) {
  const int32_t index = sheet.Find(kSheetFloat, id);
  return index >= 0 ? static_cast<int32_t>(sheet.ValueOffset(index)) : -1;
}

const uint8_t* GetSheetArrayValues(const ShaderValueSheet& sheet, int32_t id, int32_t category, int32_t* count) {
  *count = 0;
  const int32_t index = sheet.Find(category, id);
  if (index < 0) return nullptr;
  int32_t elements = 0;
  const uint8_t* values = sheet.GetValue(index, &elements);
  if (values == nullptr || elements <= 0) return nullptr;
  *count = elements;
  return values;
}

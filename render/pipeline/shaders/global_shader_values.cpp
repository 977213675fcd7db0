/*
 * Routes reads and writes of global shader values by their id: a built-in vector or matrix id
 * leads to a table of the current device, other ids to the value sheet in the global shader render
 * state. Vectors and matrices share WriteValue and ReadValue, steered by one constant descriptor
 * per kind, while floats and textures go to the sheet without a built-in test. State and device
 * are looked up on each call, and a missing one comes back as a result code. The last functions
 * work on a sheet the caller passes in.
 */
#include "render/pipeline/shaders/global_shader_values.h"

#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {

// The id is masked as unsigned, so a negative id is judged by its bit pattern.
uint32_t KindOf(int32_t id) { return static_cast<uint32_t>(id) & kBuiltinKindMask; }

// Points into the global state itself, so the result must not be kept beyond that state's life.
ShaderValueSheet* GlobalSheet() {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  return state != nullptr ? &state->globalValues : nullptr;
}

// A built-in table of the device with the sheet category its ordinary ids use: vectors or matrices.
struct BuiltinValueKind {
  uint32_t flag;
  int32_t tableSize;
  // Bytes copied to or from a device slot, and out of the sheet on a read; the caller's value must
  // be at least this large.
  size_t valueSize;
  int32_t category;
  void* (*slot)(RenderDevice& device, int32_t index);
  void (*setInSheet)(ShaderValueSheet& sheet, int32_t id, const void* value);
};

// The slot functions test no range: BuiltinSlot compares the index with tableSize before it calls
// them.
void* VectorSlot(RenderDevice& device, int32_t index) { return device.builtins.vectors[index]; }
void* MatrixSlot(RenderDevice& device, int32_t index) { return &device.builtins.matrices[index]; }
void SetSheetVector(ShaderValueSheet& sheet, int32_t id, const void* value) {
  // The value arrives untyped, so it is copied into a real ShaderVector rather than read through a
  // cast.
  ShaderVector vector;
  std::memcpy(&vector, value, sizeof vector);
  sheet.SetVector(id, vector, 0);
}
void SetSheetMatrix(ShaderValueSheet& sheet, int32_t id, const void* value) {
  sheet.SetMatrix(id, static_cast<const float*>(value), 0);
}

const BuiltinValueKind kVectorKind{kBuiltinVectorFlag, kBuiltinVectorCount, sizeof(ShaderVector), kSheetVector,
                                   &VectorSlot, &SetSheetVector};
// The size is that of the m array because both matrix functions pass value.m, not the whole
// Matrix44.
const BuiltinValueKind kMatrixKind{kBuiltinMatrixFlag, kBuiltinMatrixCount, sizeof(Matrix44::m), kSheetMatrix,
                                   &MatrixSlot, &SetSheetMatrix};

// The none id is refused before its kind bits count, so it cannot pass for a built-in. The index
// is written only on true and is not yet compared with the table size.
bool IsBuiltinId(const BuiltinValueKind& kind, int32_t id, int32_t* index) {
  if (id == kShaderPropertyNone || KindOf(id) != kind.flag) return false;
  *index = static_cast<int32_t>(static_cast<uint32_t>(id) & kBuiltinIndexMask);
  return true;
}

// The device's slot of a built-in id, checked against its table; null with the result otherwise.
void* BuiltinSlot(const BuiltinValueKind& kind, int32_t index, GlobalShaderValueResult* result) {
  *result = kGlobalShaderValueBuiltinOutOfRange;
  // The range is tested before the device is fetched, so an index past the table gives the
  // out-of-range result even without a device.
  if (index >= kind.tableSize) return nullptr;
  RenderDevice* device = GetCurrentRenderDevice();
  *result = device != nullptr ? kGlobalShaderValueDone : kGlobalShaderValueNoDevice;
  return device != nullptr ? kind.slot(*device, index) : nullptr;
}

// A built-in id does not fall through to the sheet: when its slot cannot be had, the error is
// returned and nothing is written.
GlobalShaderValueResult WriteValue(const BuiltinValueKind& kind, int32_t id, const void* value) {
  int32_t index = 0;
  if (IsBuiltinId(kind, id, &index)) {
    GlobalShaderValueResult result;
    if (void* slot = BuiltinSlot(kind, index, &result)) std::memcpy(slot, value, kind.valueSize);
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  kind.setInSheet(*sheet, id, value);
  return kGlobalShaderValueDone;
}

// value holds the default already; it is replaced only by a value that exists.
GlobalShaderValueResult ReadValue(const BuiltinValueKind& kind, int32_t id, void* value) {
  int32_t index = 0;
  if (IsBuiltinId(kind, id, &index)) {
    GlobalShaderValueResult result;
    if (const void* slot = BuiltinSlot(kind, index, &result)) std::memcpy(value, slot, kind.valueSize);
    return result;
  }
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  // A negative index means the property is absent. The default then stays in value and the result
  // is still Done, so absence is no error.
  const int32_t property = sheet->Find(kind.category, id);
  if (property >= 0) std::memcpy(value, sheet->ValueAt(property), kind.valueSize);
  return kGlobalShaderValueDone;
}

}  // namespace

Matrix44 GetAbsentGlobalMatrix() {
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}

bool IsBuiltinVectorId(int32_t id, int32_t* index) { return IsBuiltinId(kVectorKind, id, index); }

bool IsBuiltinMatrixId(int32_t id, int32_t* index) { return IsBuiltinId(kMatrixKind, id, index); }

GlobalShaderValueResult SetGlobalShaderFloat(int32_t id, float value) {
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetFloat(id, value);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult SetGlobalShaderVector(int32_t id, const ShaderVector& value) {
  return WriteValue(kVectorKind, id, &value);
}

GlobalShaderValueResult SetGlobalShaderMatrix(int32_t id, const Matrix44& value) {
  return WriteValue(kMatrixKind, id, value.m);
}

// The id is stored with its dimension as one binding, which GetSheetTextureId copies back out.
GlobalShaderValueResult SetGlobalShaderTextureId(int32_t id, uint32_t textureId, int32_t dimension) {
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  sheet->SetTextureRaw(id, textureId, dimension, 0);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult GetGlobalShaderFloat(int32_t id, float* value) {
  *value = 0.0f;
  // The output is set before this lookup, so it is defined even when there is no state.
  ShaderValueSheet* sheet = GlobalSheet();
  if (sheet == nullptr) return kGlobalShaderValueNoState;
  const int32_t index = sheet->Find(kSheetFloat, id);
  if (index >= 0) *value = sheet->GetFloatAt(index);
  return kGlobalShaderValueDone;
}

GlobalShaderValueResult GetGlobalShaderVector(int32_t id, ShaderVector* value) {
  *value = kAbsentGlobalVector;
  return ReadValue(kVectorKind, id, value);
}

GlobalShaderValueResult GetGlobalShaderMatrix(int32_t id, Matrix44* value) {
  *value = GetAbsentGlobalMatrix();
  return ReadValue(kMatrixKind, id, value->m);
}

// Returns 0 both for an absent property and for one whose stored texture id is 0.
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
  // Find counts over the whole sheet, so the start of the category is taken off: if matrices begin
  // at 12 and Find gives 14, the result is 2.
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
  // The count is still 0 here and is set only after this test, so a null result always goes with a
  // count of 0.
  if (values == nullptr || elements <= 0) return nullptr;
  *count = elements;
  return values;
}

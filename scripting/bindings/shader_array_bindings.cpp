// Array properties of the global shader values (GameEngine.Shader) and of materials
// (GameEngine.Material) from and into managed arrays of floats, vectors (or colours) and matrices,
// and the global textures. Counts are checked against the arrays before anything changes.
#include <cstring>

#include "objects/core/object.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "render/textures/texture.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/native_object_arguments.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/bindings/shader_bindings.h"
#include "scripting/bindings/sheet_array_values.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Floats, vectors and matrices: the sheet categories an array property can have.
bool IsArrayCategory(int32_t category) { return category >= kSheetFloat && category <= kSheetMatrix; }

// Raises for a category without arrays or a count outside the array.
void CheckArrayArguments(int32_t category, ManagedObject* values, int32_t count) {
  if (!IsArrayCategory(category)) RaiseExceptionClassB("Category %d holds no arrays", category);
  if (count < 0 || static_cast<uintptr_t>(count) > GetManagedArrayLength(values)) {
    RaiseExceptionClassB("The count %d is not within the array", count);
  }
}

const void* ElementsOf(ManagedObject* values, int32_t category, int32_t count) {
  return count > 0 ? ManagedArrayElementAddress(values, 0, ShaderValueSheet::ElementSize(category)) : nullptr;
}

// The values into the list (left empty when the property is absent). The managed overloads give a
// list whose element type is the category's class.
void FillListFromSheet(ManagedObject* list, const ShaderValueSheet* sheet, int32_t name, int32_t category,
                       bool asColors) {
  if (list == nullptr) RaiseArgumentNullException("values");
  if (!IsArrayCategory(category)) RaiseExceptionClassB("Category %d holds no arrays", category);
  if (!FillManagedListFromSheet(list, sheet, name, category, asColors)) {
    RaiseExceptionClassD("The values cannot be put into the list");
  }
}

}  // namespace

void Body_Shader_SetGlobalArrayForScript(int32_t name, int32_t category, ManagedObject* values, int32_t count) {
  CheckArrayArguments(category, values, count);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) RaiseExceptionClassD("Global shader values cannot be used before the graphics start");
  state->globalValues.SetArray(name, category, ElementsOf(values, category, count),
                               ShaderValueSheet::ElementSize(category), count);
}

ManagedObject* Body_Shader_GetGlobalArrayForScript(int32_t name, int32_t category, bool asColors) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  return NewManagedArrayFromSheet(state != nullptr ? &state->globalValues : nullptr, name, category, asColors);
}

void Body_Shader_GetGlobalArrayIntoListForScript(int32_t name, int32_t category, bool asColors, ManagedObject* list) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  FillListFromSheet(list, state != nullptr ? &state->globalValues : nullptr, name, category, asColors);
}

void Body_Material_SetArrayForScript(ManagedObject* self, int32_t name, int32_t category, ManagedObject* values,
                               int32_t count) {
  Material& material = GetNativeArgumentOrRaise<Material>(self);
  CheckArrayArguments(category, values, count);
  SetMaterialArray(material, name, category, values, count);
}

ManagedObject* Body_Material_GetArrayForScript(ManagedObject* self, int32_t name, int32_t category, bool asColors) {
  Material& material = GetNativeArgumentOrRaise<Material>(self);
  material.BuildProperties();
  const MaterialValueBlock* block = material.GetBlock();
  return NewManagedArrayFromSheet(block != nullptr ? &block->sheet : nullptr, name, category, asColors);
}

void Body_Material_GetArrayIntoListForScript(ManagedObject* self, int32_t name, int32_t category, bool asColors,
                                       ManagedObject* list) {
  Material& material = GetNativeArgumentOrRaise<Material>(self);
  material.BuildProperties();
  const MaterialValueBlock* block = material.GetBlock();
  FillListFromSheet(list, block != nullptr ? &block->sheet : nullptr, name, category, asColors);
}

void Body_Shader_SetGlobalTextureForScript(int32_t name, ManagedObject* texture) {
  const Texture* native = nullptr;
  if (texture != nullptr) {
    Object* object = GetNativeObjectOrRaise(texture);
    if (!IsA(object, &Texture::typeInfo)) RaiseExceptionClassB("The object is not a texture");
    native = static_cast<const Texture*>(object);
  }
  const GlobalShaderValueResult result = SetGlobalShaderTextureId(
      name, native != nullptr ? native->textureId : 0, native != nullptr ? native->GetDimension() : 0);
  if (result != kGlobalShaderValueDone) {
    RaiseExceptionClassD("Global shader values cannot be used before the graphics start");
  }
}

ManagedObject* Body_Shader_GetGlobalTextureForScript(int32_t name) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return nullptr;
  const uint32_t id = GetSheetTextureId(state->globalValues, name);
  Texture* texture = id != 0 ? Texture::FindByTextureId(id) : nullptr;
  return texture != nullptr ? GetOrCreateScriptObject(texture) : nullptr;
}


// GameEngine.Material and GameEngine.Shader: the hand bodies of the shader block.
#include "scripting/bindings/shader_bindings.h"

#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "render/pipeline/nodes/pass_selection.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material_value_block.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

namespace {

// Kept by reference id, so a shader destroyed since reads as none.
GlobalObjectId gLastImmediatePassShader = 0;
// The vertex channels that pass asked for (0 before any).
uint32_t gLastImmediatePassChannels = 0;

}  // namespace

// The exception is only made pending and does not leave the function, so the return is what keeps
// a null material from being bound.
void BindNewMaterial(ManagedObject* self, Material* material) {
  if (material == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No Material could be made");
    return;
  }
  BindScriptObject(self, material);
}

void BindMaterialFromSourceText(ManagedObject* self) {
  ENGINE_ERROR("Materials cannot be made from shader source text; the material uses the default shader");
  // Going through BindNewMaterial means a failure to make even this material still ends in the
  // pending exception.
  BindNewMaterial(self, Material::CreateForShader(GetDefaultShader()));
}

Matrix44 MaterialMatrixOrIdentity(Material& material, int32_t id) {
  // The default is filled in first and overwritten only when the material has a stored matrix, so
  // an absent property needs no branch of its own.
  Matrix44 matrix = GetAbsentGlobalMatrix();
  if (const float* stored = material.GetMatrix(id)) std::memcpy(matrix.m, stored, sizeof matrix.m);
  return matrix;
}

void SetMaterialTexturePair(Material& material, int32_t id, const Float2& pair, bool offset) {
  // The stored vector holds the scale in x and y and the offset in z and w. With (2, 2, 0.5, 0)
  // stored, an offset of (0.25, 0.25) writes (2, 2, 0.25, 0.25), and a scale of (3, 3) writes (3,
  // 3, 0.5, 0).
  const ShaderVector current = material.GetTextureScaleOffset(id);
  if (offset) {
    material.SetTextureScaleOffset(id, current.x, current.y, pair.x, pair.y);
  } else {
    material.SetTextureScaleOffset(id, pair.x, pair.y, current.z, current.w);
  }
}

void LerpMaterialProperties(Material& material, Material& from, Material& to, float t) {
  // A t of 1.5 becomes 1 and gives the values of to; a t of -0.2 becomes 0 and gives those of
  // from.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  // A read builds each sheet; the material's block becomes its own and loses its pass records.
  material.HasProperty(kShaderPropertyNone);
  from.HasProperty(kShaderPropertyNone);
  to.HasProperty(kShaderPropertyNone);
  // Blending writes into the block, so it must first belong to this material alone; otherwise
  // other materials sharing it would change too. The block pointers are fetched only after this
  // call, because it may give the material a different block.
  if (!material.UnshareProperties()) return;
  MaterialValueBlock* own = material.GetBlock();
  const MaterialValueBlock* source = from.GetBlock();
  const MaterialValueBlock* target = to.GetBlock();
  if (own == nullptr || source == nullptr || target == nullptr) return;
  own->ClearPassCaches();
  own->sheet.Lerp(source->sheet, target->sheet, t);
}

CoreString MaterialPassNameOrReport(Material& material, int32_t index) { return material.GetPassName(index); }

bool ApplyMaterialPassForScript(Material& material, int32_t index) {
  const int32_t count = material.GetPassCount();
  // With 3 passes the indices 0 to 2 are accepted; -1 and 3 are reported and leave the remembered
  // shader and channels as they were.
  if (index < 0 || index >= count) {
    ENGINE_ERROR("Pass %d of material '%s' cannot be set: it has %d passes", index, material.GetName(), count);
    return false;
  }
  // A pass the current quality preset switches off draws nothing, and is not the last pass either.
  if (!IsPassAllowedByPreset(index, &material)) return false;
  // The shader is remembered before the pass is applied, so a pass that fails to apply still
  // replaces the previous one, with 0 channels.
  gLastImmediatePassShader = material.GetShaderId();
  const uint32_t* channels = material.ApplyPass(index, GetGlobalShaderRenderState());
  gLastImmediatePassChannels = channels != nullptr ? *channels : 0;
  return channels != nullptr;
}

uint32_t GetLastImmediatePassChannels() {
  // The stored channel word is not reset when the shader goes away; resolving the shader on each
  // call is what hides an outdated value.
  return GetLastImmediatePassShader() != nullptr ? gLastImmediatePassChannels : 0;
}

Shader* GetLastImmediatePassShader() {
  // The id is resolved anew each time and the type checked before the cast, so no pointer to the
  // shader is held between calls.
  Object* object = ResolveObjectReference(&gLastImmediatePassShader);
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}

ManagedObject* Body_Material_GetShaderKeywords(Material& native) {
  std::vector<CoreString> names;
  native.GetEnabledKeywords(names);
  return NewManagedStringArray(names.data(), names.size());
}

void Body_Material_SetShaderKeywords(Material& native, ManagedObject* keywords) {
  const uintptr_t length = GetManagedArrayLength(keywords);
  std::vector<CoreString> names;
  names.reserve(length);
  for (uintptr_t i = 0; i < length; ++i) {
    auto* name = static_cast<ManagedObject*>(ManagedArrayGetPointer(keywords, i));
    // Null elements are left out altogether: an array of 4 with one null passes 3 names on.
    // KeywordSetFromManagedNames differs, as it keeps a place for each element.
    if (name == nullptr) continue;
    // The empty string is added first and then filled in place.
    names.emplace_back();
    ManagedStringToCoreString(names.back(), name);
  }
  native.SetKeywords(names);
}

int32_t Body_Shader_GetPropertyNameId(ManagedStringRef name) { return ShaderPropertyName::FromManagedString(name); }

// Needs to be called with the result of each global set, since the refusal reaches the script only
// through the exception made pending here. The id is printed as eight hex digits, so 26 appears as
// 0x0000001A.
void AcceptGlobalValueResult(GlobalShaderValueResult result, int32_t id) {
  switch (result) {
    case kGlobalShaderValueDone:
      return;
    case kGlobalShaderValueBuiltinOutOfRange:
      SetPendingBindingException(kBindingRaiseArgument,
                                 "Shader property id 0x%08X names a built-in value past the device's table",
                                 static_cast<unsigned>(id));
      return;
    case kGlobalShaderValueNoState:
    case kGlobalShaderValueNoDevice:
      SetPendingBindingException(kBindingRaiseInvalidState, "%s",
                                 "Global shader values cannot be used before the graphics start");
      return;
  }
}

float GlobalFloatOrZero(int32_t id) {
  float value = 0.0f;
  // The default is returned explicitly on refusal, so the answer does not depend on what the
  // getter did to value. A refusal raises nothing here, unlike in AcceptGlobalValueResult.
  if (GetGlobalShaderFloat(id, &value) != kGlobalShaderValueDone) return 0.0f;
  return value;
}

ShaderVector GlobalVectorOrZero(int32_t id) {
  ShaderVector value = kAbsentGlobalVector;
  // As with the float, a refused read gives the absent value whatever was written to the local.
  if (GetGlobalShaderVector(id, &value) != kGlobalShaderValueDone) return kAbsentGlobalVector;
  return value;
}

Matrix44 GlobalMatrixOrIdentity(int32_t id) {
  Matrix44 value = GetAbsentGlobalMatrix();
  if (GetGlobalShaderMatrix(id, &value) != kGlobalShaderValueDone) return GetAbsentGlobalMatrix();
  return value;
}

int32_t ShaderMaximumLod(Shader& shader) {
  const ShaderData* data = GetShaderDataOf(&shader);
  // -1 stands for a shader without compiled data; the render queue and flag word fall back to
  // their own defaults instead.
  return data != nullptr ? data->maximumLod : -1;
}

void SetShaderMaximumLod(Shader& shader, int32_t lod) {
  // Without compiled data there is nowhere to keep the limit, and the call does nothing.
  if (ShaderData* data = GetShaderDataOf(&shader)) data->SetMaximumLod(&shader, lod);
}

int32_t ShaderRenderQueue(Shader& shader) {
  const ShaderData* data = GetShaderDataOf(&shader);
  return data != nullptr ? data->queue : kDefaultRenderQueue;
}

int32_t ShaderFlagsWord(Shader& shader) {
  const ShaderData* data = GetShaderDataOf(&shader);
  return data != nullptr ? static_cast<int32_t>(data->shaderFlag) : 0;
}

ShaderKeywordSet KeywordSetFromManagedNames(ManagedObject* names) {
  const uintptr_t length = names != nullptr ? GetManagedArrayLength(names) : 0;
  // The strings are created at full length up front because pointers holds addresses into them;
  // growing this vector later could move the strings and leave those addresses dangling.
  std::vector<CoreString> texts(length);
  std::vector<const char*> pointers(length, nullptr);
  for (uintptr_t i = 0; i < length; ++i) {
    auto* name = static_cast<ManagedObject*>(ManagedArrayGetPointer(names, i));
    // The slot keeps its null pointer and still counts in the length passed on, so ["A", null,
    // "B"] arrives as three entries with a null in the middle.
    if (name == nullptr) continue;
    ManagedStringToCoreString(texts[i], name);
    pointers[i] = texts[i].CStr();
  }
  // The set is built while texts is still alive, as the pointers are valid only until this
  // function returns.
  return ShaderKeywordSetFromNames(pointers.data(), static_cast<int32_t>(length));
}

void CreateShaderVariantSetForScript(ManagedObject* self) {
  Object* object = CreateObjectOfType(&ShaderVariantList::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked);
  if (object == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "No shader variant list could be made");
    return;
  }
  // Defaults come first, then the setup, and binding last, so the script's object is tied only to
  // a list that is fully set up.
  object->ResetToDefaults();
  object->CompleteSetup(kSetupCreatedAtRunTime);
  BindScriptObject(self, object);
}

void SetGlobalKeywordForScript(const char* name, bool enabled) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  const int32_t number = InternName256(name);
  // A negative number means the name has no keyword number, and using it would index outside the
  // set. Such a name is ignored without a report, as is any name before the global state exists.
  if (state == nullptr || number < 0) return;
  if (enabled) {
    state->keywords.Set(number);
  } else {
    state->keywords.Clear(number);
  }
}

bool IsGlobalKeywordEnabledForScript(const char* name) {
  const ShaderRenderState* state = GetGlobalShaderRenderState();
  const int32_t number = InternName256(name);
  // The same two cases read as not enabled, so testing a keyword matches what setting it would
  // have done.
  return state != nullptr && number >= 0 && state->keywords.Has(number);
}

const ShaderValueSheet* BuiltSheetOf(Material& material) {
  material.BuildProperties();
  const MaterialValueBlock* block = material.GetBlock();
  // The result points into the material's block and is not a copy, so it must not be kept past
  // anything that can replace the block, such as UnshareProperties in LerpMaterialProperties.
  return block != nullptr ? &block->sheet : nullptr;
}

void SetMaterialArray(Material& material, int32_t id, int32_t category, ManagedObject* values, int32_t count) {
  const uint32_t elementSize = ShaderValueSheet::ElementSize(category);
  // An empty array has no first element whose address could be taken, so null is passed when count
  // is 0.
  SetMaterialArrayElements(material, id, category, count > 0 ? ManagedArrayElementAddress(values, 0, elementSize) : nullptr,
                           count);
}

void SetMaterialArrayElements(Material& material, int32_t id, int32_t category, const void* elements, int32_t count) {
  if (category == kSheetFloat) {
    material.SetFloatArray(id, static_cast<const float*>(elements), count);
  } else if (category == kSheetVector) {
    material.SetVectorArray(id, static_cast<const ShaderVector*>(elements), count);
  } else {
    // Any category other than float and vector is taken as matrices, so a new category needs a
    // branch of its own above. The elements are handed over as plain floats, while count stays the
    // number of matrices.
    material.SetMatrixArray(id, static_cast<const float*>(elements), count);
  }
}

void SetMaterialArrayFromList(Material& material, int32_t id, int32_t category, ManagedObject* list) {
  const void* elements = nullptr;
  int32_t count = 0;
  // On false the exception is already pending, and the material keeps its old values.
  if (!ReadSheetListElementsOrRaise(list, category, &elements, &count)) return;
  SetMaterialArrayElements(material, id, category, elements, count);
}

const ShaderValueSheet* GlobalValueSheet() {
  const ShaderRenderState* state = GetGlobalShaderRenderState();
  return state != nullptr ? &state->globalValues : nullptr;
}

void SetGlobalSheetArray(int32_t id, int32_t category, ManagedObject* values) {
  // The count is the whole array's length here, whereas SetMaterialArray lets its caller choose
  // how many elements to take.
  const uintptr_t count = GetManagedArrayLength(values);
  const uint32_t elementSize = ShaderValueSheet::ElementSize(category);
  SetGlobalSheetElements(id, category, count > 0 ? ManagedArrayElementAddress(values, 0, elementSize) : nullptr,
                         static_cast<int32_t>(count));
}

void SetGlobalSheetElements(int32_t id, int32_t category, const void* elements, int32_t count) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // The state is tested here and not in the callers, so the array and the list route raise the
  // same exception.
  if (state == nullptr) {
    SetPendingBindingException(kBindingRaiseInvalidState, "%s",
                               "Global shader values cannot be used before the graphics start");
    return;
  }
  // The global sheet has one setter for all categories and needs the element size to know how many
  // bytes count stands for; a material has a setter for each category instead.
  state->globalValues.SetArray(id, category, elements, ShaderValueSheet::ElementSize(category), count);
}

void SetGlobalSheetBuffer(int32_t id, uint32_t handle) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) {
    SetPendingBindingException(kBindingRaiseInvalidState, "%s",
                               "Global shader values cannot be used before the graphics start");
    return;
  }
  state->globalValues.SetBuffer(id, handle);
}

void SetGlobalSheetArrayFromList(int32_t id, int32_t category, ManagedObject* list) {
  const void* elements = nullptr;
  int32_t count = 0;
  // The list is read before the global state is looked at, so an unreadable list raises its own
  // exception even when the graphics have not started.
  if (!ReadSheetListElementsOrRaise(list, category, &elements, &count)) return;
  SetGlobalSheetElements(id, category, elements, count);
}

void FillListOrRaise(bool filled) {
  // Takes the outcome of a fill that has already been tried; true passes through without effect.
  if (!filled) SetPendingBindingException(kBindingRaiseInvalidState, "%s", "The values cannot be put into the list");
}

// GameEngine.ShaderVariantList: lists made, edited, counted and warmed up by scripts, keyword sets
// given as arrays of names; and GameEngine.Shader's warm-up of every loaded shader. A list a script
// makes is an engine object bound to the script's wrapper.
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/native_object_arguments.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/shader.h"

namespace {

// The keyword set of a managed array of names; null elements count as empty names.
ShaderKeywordSet KeywordsOf(ManagedObject* names) {
  const uintptr_t length = names != nullptr ? GetManagedArrayLength(names) : 0;
  std::vector<CoreString> texts(length);
  std::vector<const char*> pointers(length, nullptr);
  for (uintptr_t i = 0; i < length; ++i) {
    auto* name = static_cast<ManagedObject*>(ManagedArrayGetPointer(names, i));
    if (name == nullptr) continue;
    ManagedStringToCoreString(texts[i], name);
    pointers[i] = texts[i].CStr();
  }
  return ShaderKeywordSetFromNames(pointers.data(), static_cast<int32_t>(length));
}

// The shader of a wrapper argument; null (which the list refuses) for null or a gone shader.
Shader* ShaderOf(ManagedObject* wrapper) {
  Object* object = GetNativeObjectOfWrapper(wrapper);
  return object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
}

}  // namespace

void Body_ShaderVariantList_CreateForScript(ManagedObject* self) {
  Object* object = CreateObjectOfType(&ShaderVariantList::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) RaiseExceptionFromScriptImage("A shader variant list could not be made");
  object->ResetToDefaults();
  object->CompleteSetup(kSetupCreatedAtRunTime);
  BindScriptObject(self, object);
}

bool Body_ShaderVariantList_Add(ManagedObject* self, ManagedObject* shader, int32_t lightMode, ManagedObject* keywords) {
  ShaderVariantList& list = GetNativeArgumentOrRaise<ShaderVariantList>(self);
  return list.Add(ShaderOf(shader), lightMode, KeywordsOf(keywords));
}

bool Body_ShaderVariantList_Remove(ManagedObject* self, ManagedObject* shader, int32_t lightMode, ManagedObject* keywords) {
  ShaderVariantList& list = GetNativeArgumentOrRaise<ShaderVariantList>(self);
  return list.Remove(ShaderOf(shader), lightMode, KeywordsOf(keywords));
}

bool Body_ShaderVariantList_Contains(ManagedObject* self, ManagedObject* shader, int32_t lightMode, ManagedObject* keywords) {
  const ShaderVariantList& list = GetNativeArgumentOrRaise<ShaderVariantList>(self);
  return list.Contains(ShaderOf(shader), lightMode, KeywordsOf(keywords));
}

void Body_ShaderVariantList_Clear(ManagedObject* self) { GetNativeArgumentOrRaise<ShaderVariantList>(self).Clear(); }

int32_t Body_ShaderVariantList_GetVariantCount(ManagedObject* self) {
  return GetNativeArgumentOrRaise<ShaderVariantList>(self).GetVariantCount();
}

bool Body_ShaderVariantList_GetIsWarmedUp(ManagedObject* self) { return GetNativeArgumentOrRaise<ShaderVariantList>(self).IsWarmedUp(); }

void Body_ShaderVariantList_WarmUp(ManagedObject* self) { GetNativeArgumentOrRaise<ShaderVariantList>(self).WarmUp(); }

int32_t Body_Shader_WarmupAllShaders() { return WarmupAllShaders(); }


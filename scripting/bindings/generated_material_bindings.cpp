// GameEngine.GeneratedMaterial, GameEngine.GeneratorWorkerManager and GameEngine.StringPairAsset:
// the hand bodies of their blocks.
#include "scripting/bindings/generated_material_bindings.h"

#include <cstring>
#include <vector>

#include "objects/core/object_table.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

bool IsGeneratedMaterialWritable(const GeneratedMaterial& material, const char* operation) {
  if ((material.state.flags & kGenFlagReleased) == 0) return true;
  SetPendingBindingException(kBindingRaiseInvalidState, "The generated material '%s' is read-only: %s is not possible",
                             material.GetName(), operation);
  return false;
}

int32_t GeneratedRenderOptionLevel(const GeneratedMaterial& material) {
  const GenerationResult* result = material.state.result;
  return result != nullptr ? result->renderModeValue : 4;
}

void SetGeneratedRenderOptionLevel(GeneratedMaterial& material, int32_t level) {
  if (GenerationResult* result = material.state.result) result->SetRenderMode(level);
}

void SetGeneratedPixelDataKept(GeneratedMaterial& material, bool kept) {
  if (kept) {
    material.state.flags |= kGenFlagGenerateAllOutputs;
  } else {
    material.state.flags &= ~static_cast<uint32_t>(kGenFlagGenerateAllOutputs);
  }
}

ManagedObject* Body_GeneratedMaterial_GetGeneratedTextures(GeneratedMaterial& native) {
  std::vector<Object*> textures;
  textures.reserve(native.textures.size());
  for (GlobalObjectId id : native.textures) textures.push_back(ResolveObjectReference(&id));
  // The texture class of the engine assembly, or the object class where it has none of its own.
  ManagedClass* textureClass = GetRegisteredScriptClass(&Texture::typeInfo);
  if (textureClass == nullptr) textureClass = GetCommonManagedTypes().engineObjectClass;
  ManagedObject* array = NewManagedArray(textureClass, sizeof(void*), textures.size());
  if (array != nullptr) FillManagedArrayFromObjects(array, textures.data(), textures.size(), 0);
  return array;
}

ManagedObject* NewManagedByteArrayOfText(const CoreString& text) {
  ManagedObject* array = NewManagedArray(FindManagedClass(kCoreLibraryName, "System", "Byte"), 1, text.Size());
  if (array != nullptr && text.Size() > 0) std::memcpy(ManagedArrayElementAddress(array, 0, 1), text.CStr(), text.Size());
  return array;
}

#include "terrain/scripting/terrain_script_support.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/data/terrain_asset.h"

namespace {

constexpr MemoryTag kScriptTerrainAssetTag = 50;
constexpr const char* kTreeTemplatePrefabField = "prefab";
constexpr const char* kTreeTemplateWindBendField = "windBend";

// The address of a named instance field of the object's class; null when the class has none.
char* FieldAddress(ManagedObject* object, ManagedClass* klass, const char* name) {
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
  if (field == nullptr) return nullptr;
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

}  // namespace

void StorePrototypeArrayElement(ManagedObject* array, uintptr_t index, ManagedObject* value) {
  ManagedArraySetReference(array, index, value);
}

ManagedObject* NewPrototypeArray(ManagedClass* elementClass, uintptr_t count) {
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, sizeof(void*), count) : nullptr;
  if (array == nullptr) ENGINE_ERROR("A managed array of %zu terrain prototypes could not be made", static_cast<size_t>(count));
  return array;
}

ManagedObject* TreeTemplateToManaged(const TreeTemplate& prototype, ManagedClass* elementClass) {
  ManagedObject* managed = elementClass != nullptr ? NewManagedObject(elementClass) : nullptr;
  if (managed == nullptr) return nullptr;
  char* prefab = FieldAddress(managed, elementClass, kTreeTemplatePrefabField);
  char* windBend = FieldAddress(managed, elementClass, kTreeTemplateWindBendField);
  if (prefab == nullptr || windBend == nullptr) {
    ENGINE_ERROR("The managed tree template class lacks its prefab or wind bend field");
    return nullptr;
  }
  ManagedObject* wrapper = GetScriptObjectForObjectId(prototype.prefab);
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(prefab, reinterpret_cast<uintptr_t>(managed), reinterpret_cast<uintptr_t>(wrapper),
                                    &exception);
  std::memcpy(windBend, &prototype.windBend, sizeof prototype.windBend);
  return managed;
}

bool TreeTemplateFromManaged(ManagedObject* managed, TreeTemplate& out) {
  if (managed == nullptr) return false;
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(managed);
  char* prefab = FieldAddress(managed, klass, kTreeTemplatePrefabField);
  char* windBend = FieldAddress(managed, klass, kTreeTemplateWindBendField);
  if (prefab == nullptr || windBend == nullptr) {
    ENGINE_ERROR("A tree template was expected");
    return false;
  }
  ManagedObject* wrapper = nullptr;
  std::memcpy(&wrapper, prefab, sizeof wrapper);
  const Object* object = wrapper != nullptr ? GetNativeObjectOfWrapper(wrapper) : nullptr;
  out.prefab = object != nullptr ? object->GetObjectId() : 0;
  std::memcpy(&out.windBend, windBend, sizeof out.windBend);
  return true;
}

ManagedObject* CreateManagedArrayOfWords(ManagedClass* elementClass, uintptr_t count) {
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, 4, count) : nullptr;
  if (array == nullptr) ENGINE_ERROR("A managed array of %zu words could not be made", static_cast<size_t>(count));
  return array;
}

TerrainAsset* CreateTerrainAssetForScript(ManagedObject* self) {
  if (self == nullptr) {
    ENGINE_ERROR("A terrain asset needs its managed object");
    return nullptr;
  }
  Object* object = CreateObjectOfType(&TerrainAsset::typeInfo, 0, kScriptTerrainAssetTag, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_ERROR("A terrain asset could not be made");
    return nullptr;
  }
  auto* asset = static_cast<TerrainAsset*>(object);
  asset->ResetToDefaults();
  asset->heightmap.SetResolution(0);
  BindScriptObject(self, asset);
  asset->CompleteSetup(kSetupCreatedAtRunTime);
  return asset;
}

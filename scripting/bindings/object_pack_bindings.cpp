#include "scripting/bindings/object_pack_bindings.h"

#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_strings.h"


bool ContentPackageHoldsName(const ContentPackage& package, const CoreString& name) {
  CoreString key = name;
  char* chars = key.Data();
  for (size_t i = 0; i < key.Size(); ++i) {
    if (chars[i] >= 'A' && chars[i] <= 'Z') chars[i] = static_cast<char>(chars[i] - 'A' + 'a');
  }
  return package.byNameIndex.Find(key.CStr()) != nullptr;
}

std::vector<CoreString> ListObjectNames(const ContentPackage& package) {
  std::vector<CoreString> names;
  package.ListAssetNames(names);
  return names;
}

std::vector<CoreString> ListScenePaths(const ContentPackage& package) {
  std::vector<CoreString> paths;
  package.ListScenePaths(paths);
  return paths;
}

ManagedObject* LoadObjectsWithSubObjects(ContentPackage& package, const CoreString& name, void* type) {
  DynamicArray<Object*> objects{nullptr, kMemoryTagDefault, 0, 0};
  package.LoadAllAssets(name, type, objects);
  ManagedClass* objectClass = GetCommonManagedTypes().engineObjectClass;
  ManagedObject* array = objectClass != nullptr ? NewManagedArray(objectClass, sizeof(void*), objects.size) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of the %zu objects named '%s' could be made", objects.size, name.CStr());
  } else {
    FillManagedArrayFromObjects(array, objects.data, objects.size, 0);
  }
  objects.FreeStorage();
  return array;
}

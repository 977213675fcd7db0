#include "scripting/bindings/object_pack_bindings.h"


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

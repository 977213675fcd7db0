// GameEngine.ResourceFolderIndex: loading the assets of the resource folders by path.
#include "scripting/bindings/resource_bindings.h"

#include <cstring>
#include <vector>

#include "app/queries/resource_folder_load.h"
#include "app/queries/resource_index.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/generator_worker_manager.h"
#include "scripting/bindings/operation_handles.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/component_type_queries.h"
#include "objects/interfaces/managed_string_ref.h"
#include "scripting/managed_strings.h"
#include "scripting_bindings.gen.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The managed path as a normalised UTF-8 path; false for null, unconvertible or NUL-carrying text.
bool ManagedResourcePath(ManagedObject* path, CoreString& out) {
  if (path == nullptr) return false;
  const ManagedStringRef ref{path};
  const char16_t* units = ref.GetUnits();
  const int32_t length = ref.GetLength();
  // A NUL would cut the converted text short and a lone surrogate has no UTF-8 form: neither names
  // an asset.
  for (int32_t i = 0; i < length; ++i) {
    const char16_t unit = units[i];
    if (unit == 0) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  const CoreString text = ManagedStringToUtf8(path);
  return NormalizeResourcePath(text.CStr(), text.Size(), out);
}

void WaitForGeneratedTextures() {
  if (GeneratorWorkerManager* generator = GetGeneratorWorkerManager()) generator->WaitForAll();
}

// The object of the id, from the object table or its file, loaded with its dependencies; null when
// neither holds it.
Object* LoadIndexedObject(const ResourceIndex& index, GlobalObjectId id) {
  if (id == 0 || !IsObjectAvailable(id)) return nullptr;
  index.LoadWithDependencies(id);
  return ResolveObjectReference(&id);
}

// The object itself when its wrapper is of the type, else an entity's component of the type.
Object* MatchOfType(Object* object, ManagedObject* type) {
  if (object == nullptr) return nullptr;
  ManagedAssetLookup& runtime = GetManagedAssetLookup();
  ManagedObject* wrapper = runtime.GetOrCreateScriptObject(object);
  if (wrapper != nullptr && runtime.IsInstanceOfManagedType(wrapper, type)) return object;
  if (!IsA(object, &Entity::typeInfo)) return nullptr;
  return GetNativeObjectOfWrapper(GetComponentByManagedType(static_cast<Entity*>(object), type));
}

}  // namespace

bool NormalizeResourcePath(const char* path, size_t size, CoreString& out) {
  out = CoreString();
  if (path == nullptr || std::memchr(path, '\0', size) != nullptr) return false;
  if (!out.Assign(path, size)) return false;
  for (size_t i = 0; i < out.Size(); ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return true;
}

bool IsResourceInFolder(const char* entry, size_t entrySize, const char* folder, size_t folderSize) {
  if (entrySize < folderSize) return false;
  for (size_t i = 0; i < folderSize; ++i) {
    if (LowerAscii(entry[i]) != LowerAscii(folder[i])) return false;
  }
  return folderSize == 0 || entrySize == folderSize || entry[folderSize] == '/' || folder[folderSize - 1] == '/';
}

ManagedObject* LoadResourceByPath(ManagedObject* path, ManagedObject* type) {
  ManagedObject* found = nullptr;
  const ResourceIndex* index = GetGlobalSlot12();
  CoreString normalized;
  if (index != nullptr && ManagedResourcePath(path, normalized)) {
    const ResourceNameRange range = index->FindByName(normalized);
    for (const StringReferencePair* entry = range.begin; entry != range.end && found == nullptr; ++entry) {
      found = GetOrCreateScriptObject(MatchOfType(LoadIndexedObject(*index, entry->second), type));
    }
  }
  WaitForGeneratedTextures();
  return found;
}

ManagedObject* LoadResourcesInFolder(ManagedObject* path, ManagedObject* type) {
  std::vector<GlobalObjectId> ids;
  const ResourceIndex* index = GetGlobalSlot12();
  CoreString folder;
  if (index != nullptr && ManagedResourcePath(path, folder)) {
    CoreString lower = folder;
    for (size_t i = 0; i < lower.Size(); ++i) lower[i] = LowerAscii(lower[i]);
    const StringReferenceMap& names = index->GetNames();
    // The entries in the folder follow each other in the sorted names, from the folder's own name on.
    for (size_t k = names.LowerBound(lower.CStr()); k < names.entries.size; ++k) {
      const StringReferencePair& entry = names.entries[k];
      if (std::strncmp(entry.first.CStr(), lower.CStr(), lower.Size()) != 0) break;
      if (!IsResourceInFolder(entry.first.CStr(), entry.first.Size(), lower.CStr(), lower.Size())) continue;
      if (Object* match = MatchOfType(LoadIndexedObject(*index, entry.second), type)) ids.push_back(match->GetObjectId());
    }
  }
  WaitForGeneratedTextures();
  ManagedObject* array = NewManagedArray(GetCommonManagedTypes().engineObjectClass, sizeof(void*), ids.size());
  if (array == nullptr) return nullptr;
  FillManagedArrayFromObjectIds(array, ids.data(), ids.size());
  return array;
}

ManagedObject* LoadResourceAsyncByPath(ManagedObject* path, ManagedObject* type) {
  CoreString normalized;
  if (!ManagedResourcePath(path, normalized)) return nullptr;
  for (size_t i = 0; i < normalized.Size(); ++i) normalized[i] = LowerAscii(normalized[i]);
  return NewResourceRequestHandle(LoadResourceFolderAsync(normalized), path, type);
}

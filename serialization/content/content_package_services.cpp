/*
 * Supplies the "absent" answers of both service interfaces, the pointers that select the active
 * implementation, and the choice of the package storage folder. Until something is installed, and
 * again after null is installed, the getters return the built-in defaults, so callers always get a
 * usable reference and never test for null.
 */
#include "serialization/content/content_package_services.h"

#include <cstdlib>

#include "foundation/text/path_text.h"

PackageArchive* ContentPackageFileServices::OpenArchive(const CoreString&, uint64_t) { return nullptr; }
bool ContentPackageFileServices::MountArchive(PackageArchive*, const CoreString&) { return false; }
void ContentPackageFileServices::UnmountArchive(PackageArchive*) {}
PackageStreamWriter* ContentPackageFileServices::CreateStreamWriter(PackageStreamClient*, bool) { return nullptr; }
bool ContentPackageFileServices::IsFileKnown(const CoreString&) { return false; }
bool ContentPackageFileServices::AddSerializedFile(const CoreString&) { return false; }
void ContentPackageFileServices::CloseFileByPath(const CoreString&) {}
TypeInfo* ContentPackageFileServices::GetStoredType(const CoreString&, int64_t) { return nullptr; }
GlobalObjectId ContentPackageFileServices::GetObjectId(const CoreString&, int64_t) { return 0; }
bool ContentPackageFileServices::StoresTypeTrees(const CoreString&) { return false; }
// Clearing out keeps records from an earlier call from being taken for this file's types.
bool ContentPackageFileServices::ListStoredTypes(const CoreString&, std::vector<StoredTypeHashRecord>& out) {
  out.clear();
  return false;
}
// With null, SortObjectIdsForLoading treats an id as no script asset: it drops the id when
// scriptsOnly is set and otherwise gives it kind key 0.
TypeInfo* ContentPackageFileServices::GetStoredObjectType(GlobalObjectId) { return nullptr; }
bool ContentPackageFileServices::GetObjectLocation(GlobalObjectId, int32_t* fileIndex, int64_t* localId) {
  *fileIndex = -1;
  *localId = 0;
  return false;
}
Hash128 ContentPackageFileServices::FindRuntimeTypeHash(const TypeInfo*) { return Hash128{}; }
Hash128 ContentPackageFileServices::FindScriptTypeHash(const Hash128&) { return Hash128{}; }
CoreString ContentPackageFileServices::MakeCacheEntryPath(const CoreString&, const Hash128&) { return CoreString(); }
// The folder output is left as it was, so only the returned bool tells whether it may be used.
bool ContentPackageFileServices::PrepareCacheFolder(const CoreString&, uint64_t, CoreString&) { return false; }
bool ContentPackageFileServices::CommitCacheFolder(const CoreString&, const CoreString&, uint64_t, CoreString&) {
  return false;
}
bool ContentPackageFileServices::OpenCachedEntry(const CoreString&, CoreString&) { return false; }
void ContentPackageFileServices::RemoveCacheEntry(const CoreString&) {}
void ContentPackageFileServices::ReleaseCacheEntry(const CoreString&) {}

void* ContentPackageManagedServices::GetClassOfType(void*) { return nullptr; }
void* ContentPackageManagedServices::GetClassOfStoredType(const TypeInfo*) { return nullptr; }
void* ContentPackageManagedServices::GetWrapperClass(Object*) { return nullptr; }
// Even two equal handles are unrelated here, since no managed class exists by default.
bool ContentPackageManagedServices::IsClassOrSubclass(void*, void*) { return false; }

namespace {
ContentPackageFileServices gAbsentFileServices;
ContentPackageManagedServices gAbsentManagedServices;
// Starting at the defaults rather than null lets the getters dereference without a check.
ContentPackageFileServices* gFileServices = &gAbsentFileServices;
ContentPackageManagedServices* gManagedServices = &gAbsentManagedServices;
}  // namespace

// Only the pointer is stored: the installed object is not owned and must outlive its use here. The
// swap takes no lock, so it must not run while other threads fetch the services.
void SetContentPackageFileServices(ContentPackageFileServices* services) {
  gFileServices = services != nullptr ? services : &gAbsentFileServices;
}
ContentPackageFileServices& GetContentPackageFileServices() { return *gFileServices; }
// Tests replace the services here; `game` uses the default ones.
void SetContentPackageManagedServices(ContentPackageManagedServices* services) {
  gManagedServices = services != nullptr ? services : &gAbsentManagedServices;
}
ContentPackageManagedServices& GetContentPackageManagedServices() { return *gManagedServices; }

// Builds the path only and creates no folder. Each variable counts only when it holds an absolute
// path; an unset, empty or relative value falls through to the next choice. With XDG_CACHE_HOME
// set to "cache" and HOME to "/home/u", the result is "/home/u/.cache/game/packages".
CoreString GetPackageStorageRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return AppendPathName(CoreString(cache), CoreString("game/packages"));
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return AppendPathName(CoreString(home), CoreString(".cache/game/packages"));
  const char* temporary = std::getenv("TMPDIR");
  // The last resort uses a single folder name directly in the temporary folder,
  // "/tmp/game-packages" when TMPDIR is no help either.
  return AppendPathName(CoreString(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp"),
                        CoreString("game-packages"));
}

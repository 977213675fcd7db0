/*
 * Takes a content package apart in a fixed order: its name registration, the objects or file ids
 * of its members, the package object, the mount, the archive and last the storage.
 * UnloadArchiveObject copies what the later steps need out of the package first, because the
 * package can be destroyed halfway through. UnloadObjectFile does the work for one member file and
 * can be called alone.
 */
#include "app/content/archive_unloading.h"

#include <cstring>
#include <set>
#include <vector>

#include "files/objectfiles/object_file_registry.h"
#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"
#include "serialization/content/content_package_services.h"

namespace {

// The character after the prefix must be '/', so with folder "/tmp/p" the path "/tmp/p/a" is under
// it and "/tmp/p2/a" is not. The folder itself does not count.
bool IsUnder(const CoreString& path, const CoreString& folder) {
  return !folder.Empty() && path.Size() > folder.Size() && std::strncmp(path.CStr(), folder.CStr(), folder.Size()) == 0 &&
         path[folder.Size()] == '/';
}

// Only what the engine itself made for the package is deleted.
void ReleaseSource(const CoreString& sourcePath, bool cachedEntry) {
  if (sourcePath.Empty()) return;
  if (cachedEntry) {
    GetContentPackageFileServices().ReleaseCacheEntry(sourcePath);
    return;
  }
  FileSystem* fileSystem = GetFileSystem();
  MemoryFileHandler* memory = fileSystem != nullptr ? fileSystem->GetMemoryHandler() : nullptr;
  if (memory != nullptr && memory->OwnsPath(sourcePath.CStr())) {
    fileSystem->DeletePath(sourcePath.CStr(), true);
    fileSystem->ReleaseMemoryFileHandler();
    return;
  }
  if (IsUnder(sourcePath, GetPackageStorageRoot())) ReleasePackageStorage(sourcePath, false);
}

}  // namespace

void UnloadObjectFile(const CoreString& path) {
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  if (registry == nullptr) return;
  std::set<Object*> objects;
  registry->CollectLiveObjectsOfFile(path, objects);
  std::set<GlobalObjectId> ids;
  // Ids are kept instead of pointers: each one is looked up again just before its destruction, so
  // an object that went in the meantime is skipped and no stale pointer is used.
  for (Object* object : objects) ids.insert(object->GetObjectId());
  {
    MutexLock lock(GetObjectTableLock());
    for (GlobalObjectId id : ids) {
      if (Object* object = FindRegisteredObjectById(id)) DestroyObjectUnlocked(object);
    }
  }
  // Comes last, since the collection above asks the registry which objects belong to the file.
  registry->ForgetFileIds(path);
}

void UnloadArchiveObject(ContentPackage* package, bool unloadObjects) {
  if (package == nullptr) return;
  if (ContentPackageRegistry* packages = GetContentPackageRegistry()) packages->UnregisterPackage(package);
  if (package->archive == nullptr) {
    ENGINE_ERROR("The content package '%s' was already unloaded", package->packageName.CStr());
    return;
  }
  // Source, cache flag and member paths are copied while the package is still whole; the loop
  // below may destroy it.
  const CoreString sourcePath = package->storagePath;
  const bool cachedEntry = package->storedInCache != 0;
  std::vector<CoreString> members;
  CollectPackageFilePaths(package, members);
  // The package object may itself come from one of the files, and go with its objects.
  const GlobalObjectId packageId = package->GetObjectId();
  // The archive is detached and deleted here by hand at the end. A second call for a package that
  // still exists finds a null archive and stops at the error above.
  PackageArchive* archive = package->archive;
  package->archive = nullptr;
  package->storagePath = "";
  package = nullptr;
  ObjectFileRegistry* registry = GetObjectFileRegistry();
  for (const CoreString& member : members) {
    if (unloadObjects) {
      UnloadObjectFile(member);
    } else if (registry != nullptr) {
      registry->ForgetFileIds(member);
    }
  }
  // Goes by id, since the package pointer may already be dangling.
  DestroyObjectById(packageId);
  ContentPackageFileServices& files = GetContentPackageFileServices();
  // Closing the members and unmounting share one hold of the lock, so the file registry cannot be
  // changed between the two steps by another thread that takes it.
  files.LockFileRegistry();
  CloseFilesByPath(members);
  files.UnmountArchive(archive);
  files.UnlockFileRegistry();
  delete archive;
  // The storage goes after the files are closed and the archive is deleted, as both may still
  // refer to it.
  ReleaseSource(sourcePath, cachedEntry);
}

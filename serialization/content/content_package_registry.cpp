/*
 * Keeps packages in a sorted name list and two scene maps, and load requests in a set, all changed
 * under one write lock. Registering fills these indexes from the package's own name and scene
 * paths; unregistering takes back just the entries that still point at that package. The look-ups
 * share private helpers that expect the lock to be held already. Locating a scene's data starts
 * with such a look-up and ends outside the lock, where the free functions at the bottom turn the
 * archive's first file name into a path.
 */
#include "serialization/content/content_package_registry.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "foundation/text/string_utilities.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_load_request.h"
#include "serialization/names/path_names.h"

const char* const kProjectPathPrefix = "Content/";
const char* const kRegistrySceneFileSuffix = ".scene";
const char* const kSceneDataNamePrefix = "scenedata-";
const char* const kPathSeparatorText = "/";
const char* const kArchiveNamePrefixA = "pkg-";
const char* const kArchiveNamePrefixB = "pkgx-";
const char* const kArchiveNamePrefixC = "archive-";
const char* const kArchiveFileSystemRoot = "archive:/";

namespace {

ContentPackageRegistry* gRegistry = nullptr;

// A name without text counts as the empty name, so the comparisons below never pass null to
// strcmp.
const char* NameOf(const SharedString& name) { return name.CStr() != nullptr ? name.CStr() : ""; }

// Byte-wise order of NUL-terminated texts, bytes compared unsigned (strcmp's order).
bool NameLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

std::string SceneNameOf(const CoreString& path) { return GetFileNameWithoutExtension(path).CStr(); }

}  // namespace

ContentPackageRegistry::ContentPackageRegistry() : requestCount_(0) {}
// Releases the name strings held by the index; the packages and requests themselves are not
// deleted, as the registry doesn't own them.
ContentPackageRegistry::~ContentPackageRegistry() {
  for (auto& pair : names_) pair.first.Release();
}

// Binary search for the first pair whose name is not less than the given one, which is also where
// a new name must be inserted. It relies on names_ being sorted by NameLess. With "a" and "c"
// stored, "b" gives 1 and "d" gives 2, the size.
size_t ContentPackageRegistry::LowerBoundName(const char* name) const {
  auto it = std::lower_bound(names_.begin(), names_.end(), name,
                             [](const std::pair<SharedString, ContentPackage*>& pair, const char* key) {
                               return NameLess(NameOf(pair.first), key);
                             });
  return static_cast<size_t>(it - names_.begin());
}

size_t ContentPackageRegistry::FindNameIndex(const char* name) const {
  size_t position = LowerBoundName(name);
  // The lower bound may be a larger name or the end, so equality is checked before the position is
  // returned: "b" among "a" and "c" lands on "c" and is reported as absent.
  return position < names_.size() && std::strcmp(NameOf(names_[position].first), name) == 0 ? position : names_.size();
}

void ContentPackageRegistry::RegisterPackage(ContentPackage* package) {
  if (package == nullptr) return;
  // The paths are gathered before the lock is taken, which keeps the package's listing work out of
  // the exclusive section.
  std::vector<CoreString> paths;
  package->ListScenePaths(paths);
  WriteLockHold lock(lock_);
  // A package with noAssetLoading set gets no entry in names_, so dependency names can't reach it;
  // its scene paths are still indexed below.
  if (package->noAssetLoading == 0) {
    const char* name = NameOf(package->packageName);
    size_t position = FindNameIndex(name);
    if (position < names_.size()) {
      names_[position].second = package;  // a later registration under an equal name replaces
    } else {
      // FindNameIndex gave only "absent", so the sorted place is searched again. Inserting
      // anywhere else would break the binary search for later look-ups.
      position = LowerBoundName(name);
      names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(position), {package->packageName, package});
    }
  }
  for (const CoreString& path : paths) {
    // Unlike package names, the first registration of a scene path wins: emplace leaves an
    // existing entry alone, and the rejected package adds no bare scene name for that path either.
    auto inserted = scenePaths_.emplace(path.CStr(), package);
    if (inserted.second) {
      sceneNames_.emplace(SceneNameOf(path), package);  // an existing scene name keeps its package
    } else {
      ENGINE_WARNING("The scene '%s' of the content package '%s' is already loaded from the content package '%s'",
                     path.CStr(), package->GetName(), inserted.first->second->GetName());
    }
  }
}

void ContentPackageRegistry::UnregisterPackage(ContentPackage* package) {
  if (package == nullptr) return;
  std::vector<CoreString> paths;
  package->ListScenePaths(paths);
  WriteLockHold lock(lock_);
  if (package->noAssetLoading == 0) {
    size_t position = FindNameIndex(NameOf(package->packageName));
    // Only this package's own pair goes: a package that replaced it under the name stays reachable.
    if (position < names_.size() && names_[position].second == package) {
      names_[position].first.Release();
      names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(position));
    }
  }
  // Both maps are checked for ownership separately, because a path and its bare name can belong to
  // different packages. With Content/A/Main.scene from one package and Content/B/Main.scene from a
  // second, "Main" stays with the first, and unregistering the second must not remove it.
  for (const CoreString& path : paths) {
    auto found = scenePaths_.find(path.CStr());
    if (found != scenePaths_.end() && found->second == package) scenePaths_.erase(found);
    auto named = sceneNames_.find(SceneNameOf(path));
    if (named != sceneNames_.end() && named->second == package) sceneNames_.erase(named);
  }
}

void ContentPackageRegistry::RegisterLoadRequest(ContentPackageLoadRequest* request) {
  if (request == nullptr) return;
  WriteLockHold lock(lock_);
  // The count moves only when the set really changed, so registering a request twice doesn't leave
  // it too high after one removal.
  if (requests_.insert(request).second) requestCount_.fetch_add(1, std::memory_order_release);
}

void ContentPackageRegistry::UnregisterLoadRequest(ContentPackageLoadRequest* request) {
  if (request == nullptr) return;
  WriteLockHold lock(lock_);
  if (requests_.erase(request) > 0) requestCount_.fetch_sub(1, std::memory_order_release);
}

void ContentPackageRegistry::CollectRequestedObjectIds(DynamicArray<GlobalObjectId>& out) {
  // With no request registered the call ends here without touching the lock. The count is only a
  // hint for this exit; the set itself is read under the lock.
  if (requestCount_.load(std::memory_order_acquire) == 0) return;
  ReadLockHold lock(lock_);
  // The ordered set merges ids held by several requests and sorts them: requests holding 5, 3 and
  // 3, 9 yield 3, 5, 9. What out held before is kept.
  std::set<GlobalObjectId> ids;
  for (ContentPackageLoadRequest* request : requests_) {
    if (!request->IsDone()) continue;
    request->CollectHeldIds(ids);
  }
  for (GlobalObjectId id : ids) out.PushBack(id);
}

ContentPackage* ContentPackageRegistry::FindPackageHoldingObject(GlobalObjectId objectId, const ContentPackage* first,
                                                                 const DynamicArray<SharedString>& dependencyNames,
                                                                 DynamicArray<GlobalObjectId>& references) {
  // The read lock spans the whole search, so no package found by name can be unregistered while
  // its entries are read. Names are therefore resolved with FindNameIndex, as FindPackageByName
  // would take the lock again.
  ReadLockHold lock(lock_);
  if (first != nullptr && first->CollectEntryReferences(objectId, references)) return const_cast<ContentPackage*>(first);
  for (const SharedString& dependency : dependencyNames) {
    size_t position = FindNameIndex(NameOf(dependency));
    // A dependency that isn't registered is skipped, and the search goes on with the next name.
    if (position >= names_.size()) continue;
    ContentPackage* package = names_[position].second;
    if (package->CollectEntryReferences(objectId, references)) return package;
  }
  return nullptr;
}

ContentPackage* ContentPackageRegistry::FindPackageByName(const char* name) {
  if (name == nullptr) return nullptr;
  ReadLockHold lock(lock_);
  size_t position = FindNameIndex(name);
  return position < names_.size() ? names_[position].second : nullptr;
}

// Leaves both outputs untouched when nothing matches, so the caller must set package to null
// beforehand.
void ContentPackageRegistry::FindPackageByPath(const CoreString& path, ContentPackage*& package, CoreString& fullPath) {
  // Text without a slash is taken as a bare scene name and looked up exactly as given, with no
  // prefix or suffix added.
  if (path.Find('/') == CoreString::kNotFound) {
    auto found = sceneNames_.find(path.CStr());
    if (found == sceneNames_.end()) return;
    package = found->second;
    ContentPackage::FindEntryPathByFileName(package, path, fullPath);
    return;
  }
  const size_t suffixLength = std::strlen(kRegistrySceneFileSuffix);
  // Completes a partial path to the form used as a key: "Levels/A" becomes
  // "Content/Levels/A.scene". The prefix and suffix tests ignore case, but the map look-up that
  // follows is exact.
  CoreString key;
  if (!StartsWithPathIgnoreCase(path, kProjectPathPrefix)) key = kProjectPathPrefix;
  key.Append(path);
  if (!EndsWithIgnoreCase(path.CStr(), path.Size(), kRegistrySceneFileSuffix, suffixLength)) {
    key.Append(kRegistrySceneFileSuffix);
  }
  auto found = scenePaths_.find(key.CStr());
  if (found == scenePaths_.end()) return;
  fullPath = found->first.c_str();
  package = found->second;
}

bool ContentPackageRegistry::GetSceneDataPath(const CoreString& scenePath, CoreString& fullPath, CoreString& dataPath) {
  // A copy of the name outlives the lock; the archive's own text must not be read after the lock
  // is released, since the package may be unregistered then.
  CoreString firstFile;
  {
    ReadLockHold lock(lock_);
    ContentPackage* package = nullptr;
    FindPackageByPath(scenePath, package, fullPath);
    if (package == nullptr || package->archive == nullptr || !package->archive->HasDirectory() ||
        package->archive->GetFileCount() == 0 || package->archive->GetFileName(0) == nullptr) {
      return false;
    }
    firstFile = package->archive->GetFileName(0);
  }
  // For a first file "pkg-abc" and the scene "Levels/A", the prefix is "archive:/pkg-abc/" and the
  // data name placed under it is "scenedata-A".
  DerivePackageFilePrefix(dataPath, firstFile);
  CoreString dataName(kSceneDataNamePrefix);
  dataName.Append(GetFileNameWithoutExtension(scenePath));
  dataPath = AppendPathName(dataPath, dataName);
  return true;
}

ContentPackageRegistry* GetContentPackageRegistry() { return gRegistry; }

ContentPackageRegistry* CreateContentPackageRegistry() {
  // A repeated call returns the existing registry with its contents, not a fresh one.
  if (gRegistry == nullptr) gRegistry = new ContentPackageRegistry();
  return gRegistry;
}

void DestroyContentPackageRegistry() {
  delete gRegistry;
  gRegistry = nullptr;
}

bool StartsWithPathIgnoreCase(const CoreString& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.Size() < n) return false;
  if (n > 0 && CompareCharsIgnoreCase(text.CStr(), prefix, n) != 0) return false;
  // When text goes on past the prefix, a slash must sit at the border, either next in text or last
  // in the prefix. So "ab" takes "ab/x" and "ab" itself but not "abc", while "Content/" takes
  // anything after it.
  if (text.Size() > n && n > 0 && text[n] != '/' && prefix[n - 1] != '/') return false;
  return true;
}

// The first two prefixes keep the whole file name, while the third drops the extension: "pkg-abc"
// gives "pkg-abc/" and "archive-x.bin" gives "archive-x/".
void DerivePackageArchiveName(CoreString& out, const CoreString& name) {
  if (BeginsWith(name.CStr(), kArchiveNamePrefixA) || BeginsWith(name.CStr(), kArchiveNamePrefixB)) {
    out = name;
    out.Append(kPathSeparatorText);
  } else if (BeginsWith(name.CStr(), kArchiveNamePrefixC)) {
    out = GetFileNameWithoutExtension(name);
    out.Append(kPathSeparatorText);
  } else {
    out = "";
  }
}

void DerivePackageFilePrefix(CoreString& out, const CoreString& name) {
  CoreString archiveName;
  DerivePackageArchiveName(archiveName, name);
  out = kArchiveFileSystemRoot;
  out.Append(archiveName);
}

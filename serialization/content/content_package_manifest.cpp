/*
 * Answers name, hash and dependency queries over two arrays of pairs sorted by package index. A
 * query first turns the name into an index by a linear search, then finds the record of that index
 * by binary search. Insertion keeps the order, and SortReadPairs restores it after a read; without
 * it the binary search would miss records. Several queries use the find-or-add lookups, so they
 * may insert an empty record and move the array's storage, which ends the life of pointers into
 * that same array.
 */
#include "serialization/content/content_package_manifest.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/names/path_names.h"

const char* const kTypeNameContentPackageManifest = ContentPackageManifest::kTransferTypeName;
const char* const kTypeNameManifestPackageInfo = "ManifestPackageInfo";
const char* const ManifestPackageInfo::kTransferTypeName = kTypeNameManifestPackageInfo;
const char* const kManifestAssetNameFieldName = "name";
const char* const kManifestPackageNamesFieldName = "packageNames";
const char* const kManifestFlaggedPackagesFieldName = "flaggedPackages";
const char* const kManifestPackageInfosFieldName = "packageInfos";
const char* const kManifestHashFieldName = "hash";

ENGINE_DEFINE_TRANSFER_OPERATIONS(ContentPackageManifest, kTypeNameContentPackageManifest)

namespace {

// Copies the elements of source into target (an empty target when memory runs out, reported).
void CopyIndices(DynamicArray<int32_t>& target, const DynamicArray<int32_t>& source) {
  if (!ResizeArrayElements(target, source.size, target.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No room to copy %zu package indices", source.size);
    // Drops the old elements, so a failed copy does not leave the previous indices beside a new
    // hash.
    ResizeArrayElements(target, 0, target.tag);
    return;
  }
  // An empty array may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (source.size != 0) std::memcpy(target.data, source.data, source.size * sizeof(int32_t));
}

// Unsigned bytes over the shorter length, then the shorter first.
bool NameLess(const CoreString& a, const CoreString& b) {
  // For "ui" and "ui/icons" the first 2 bytes are equal, so the lengths 2 and 8 decide and "ui"
  // comes first.
  size_t shorter = std::min(a.Size(), b.Size());
  int order = std::memcmp(a.CStr(), b.CStr(), shorter);
  return order != 0 ? order < 0 : a.Size() < b.Size();
}

void SortNames(std::vector<CoreString>& names) { std::stable_sort(names.begin(), names.end(), NameLess); }

// Position of the first pair whose index is not below the key, or the size when there is none.
// With indices 2, 5, 9 the key 6 gives 2 and the key 10 gives 3, so callers check the bound and
// the index before using the pair.
template <class Pair>
size_t LowerBoundIndex(const DynamicArray<Pair>& pairs, int32_t index) {
  return static_cast<size_t>(std::lower_bound(pairs.begin(), pairs.end(), index,
                                              [](const Pair& pair, int32_t key) { return pair.first < key; }) -
                             pairs.begin());
}

// The pair of index, inserted at its sorted place (appended, then rotated there) when missing.
template <class Pair>
Pair* FindOrAddPair(DynamicArray<Pair>& pairs, int32_t index) {
  // Kept as a position, not a pointer, because the reserve below may move the elements.
  size_t position = LowerBoundIndex(pairs, index);
  if (position < pairs.size && pairs.data[position].first == index) return pairs.data + position;
  if (pairs.Capacity() < pairs.size + 1) {
    // Doubling keeps repeated insertions cheap; the second operand covers an empty array, where 0
    // * 2 would reserve nothing and 0 + 1 gives 1.
    size_t grown = std::max<size_t>(pairs.Capacity() * 2, pairs.size + 1);
    if (!pairs.ReserveElements(grown)) {
      ENGINE_REPORT(kReportMemoryError, "No room to add package index %d to the manifest", index);
      return nullptr;
    }
  }
  ResizeArrayElements(pairs, pairs.size + 1, pairs.tag);  // within the reserve: cannot fail
  pairs.data[pairs.size - 1].first = index;
  // Adding 6 to 2, 5, 9 gives position 2 and the array 2, 5, 9, 6; the rotation makes it 2, 5, 6,
  // 9.
  std::rotate(pairs.begin() + position, pairs.end() - 1, pairs.end());
  return pairs.data + position;
}

// Ascending by index, the first of equal indices kept.
template <class Pair>
void SortAndDeduplicate(DynamicArray<Pair>& pairs) {
  // The sort must be stable for the first of equal indices to stay first: 5a, 2b, 5c becomes 2b,
  // 5a, 5c, and the loop then keeps 2b and 5a.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < pairs.size; ++i) {
    if (kept != 0 && pairs.data[kept - 1].first == pairs.data[i].first) continue;
    if (kept != i) pairs.data[kept] = std::move(pairs.data[i]);
    ++kept;
  }
  // Cuts off the tail, which holds only skipped duplicates and pairs already moved forward.
  ResizeArrayElements(pairs, kept, pairs.tag);
}

}  // namespace

ManifestPackageInfo::ManifestPackageInfo(const ManifestPackageInfo& other) : hash(other.hash) {
  // Set before the copy, which allocates under the target's tag.
  dependencies.tag = other.dependencies.tag;
  CopyIndices(dependencies, other.dependencies);
}

ManifestPackageInfo& ManifestPackageInfo::operator=(const ManifestPackageInfo& other) {
  if (this != &other) {
    hash = other.hash;
    CopyIndices(dependencies, other.dependencies);
  }
  return *this;
}

ManifestPackageInfo& ManifestPackageInfo::operator=(ManifestPackageInfo&& other) noexcept {
  if (this != &other) {
    hash = other.hash;
    // The old array is released first, since the next line overwrites its pointer. The assignment
    // copies only the array's descriptor, so other is then reset; otherwise both destructors would
    // free the same storage.
    dependencies.FreeStorage();
    dependencies = other.dependencies;
    other.dependencies = DynamicArray<int32_t>{};
  }
  return *this;
}

TypeInfo ContentPackageManifest::typeInfo;

ContentPackageManifest::ContentPackageManifest(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode) {
  packageInfos.tag = kMemoryTagDefault;
  packageNames.tag = kMemoryTagDefault;
  flaggedPackages.tag = kMemoryTagDefault;
}

ContentPackageManifest::~ContentPackageManifest() {
  // Plain integers need only their storage freed, while the names and infos own memory of their
  // own and must be destroyed one by one.
  flaggedPackages.FreeStorage();
  DestroyArrayElements(packageNames);
  DestroyArrayElements(packageInfos);
}

Object* ContentPackageManifest::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<ContentPackageManifest>(memoryTag, creationMode);
}

bool DefineContentPackageManifestClass() {
  return DefineCoreClass(kClassIdContentPackageManifest,
                         {&ContentPackageManifest::typeInfo, &ContentPackageManifest::Create,
                          static_cast<int32_t>(sizeof(ContentPackageManifest)), nullptr, nullptr, nullptr});
}

// Run by Transfer at the end of each reading kind, once both arrays are filled. The flagged
// indices are left in stored order, as they are not searched by index.
void ContentPackageManifest::SortReadPairs() {
  SortAndDeduplicate(packageNames);
  SortAndDeduplicate(packageInfos);
}

// Only the key is normalized, so "UI\Icons" is looked up as "ui/icons" and compared with the
// stored text as it stands. The pairs are ordered by index and not by name, hence the linear
// search, and the first hit has the lowest index.
int32_t ContentPackageManifest::FindPackageIndex(const CoreString& packageName) const {
  CoreString key = ToLowerAscii(packageName);
  ReplaceBackslashesWithSlashes(key);
  for (const NamePair& pair : packageNames) {
    const char* stored = pair.second.CStr() != nullptr ? pair.second.CStr() : "";
    if (std::strcmp(stored, key.CStr()) == 0) return pair.first;
  }
  return -1;
}

ManifestPackageInfo* ContentPackageManifest::FindOrAddPackageInfo(int32_t index) {
  InfoPair* pair = FindOrAddPair(packageInfos, index);
  return pair != nullptr ? &pair->second : nullptr;
}

SharedString* ContentPackageManifest::FindOrAddPackageName(int32_t index) {
  NamePair* pair = FindOrAddPair(packageNames, index);
  return pair != nullptr ? &pair->second : nullptr;
}

namespace {
// A null name, from a map that could not grow or a text never set, is added as an empty string, so
// the output keeps one entry for each index asked for.
void AppendName(std::vector<CoreString>& out, const SharedString* name) {
  out.emplace_back(name != nullptr && name->CStr() != nullptr ? name->CStr() : "");
}
}  // namespace

Hash128 ContentPackageManifest::GetPackageHash(const CoreString& packageName) {
  int32_t index = FindPackageIndex(packageName);
  if (index == -1) {
    ENGINE_REPORT(kReportWarning, "The content package manifest has no package named '%s'", packageName.CStr());
    return Hash128{};
  }
  // A package that has a name but no info record gets an empty record here, which is why this
  // query is not const.
  ManifestPackageInfo* info = FindOrAddPackageInfo(index);
  return info != nullptr ? info->hash : Hash128{};
}

void ContentPackageManifest::GetAllPackageNames(std::vector<CoreString>& out) const {
  out.clear();
  for (const NamePair& pair : packageNames) AppendName(out, &pair.second);
  SortNames(out);
}

void ContentPackageManifest::GetFlaggedPackageNames(std::vector<CoreString>& out) {
  out.clear();
  // A flagged index without a name adds an empty name to the map and an empty string to the
  // result.
  for (size_t i = 0; i < flaggedPackages.size; ++i) AppendName(out, FindOrAddPackageName(flaggedPackages.data[i]));
  SortNames(out);
}

void ContentPackageManifest::GetDirectDependencies(const CoreString& packageName, std::vector<CoreString>& out) {
  out.clear();
  int32_t index = FindPackageIndex(packageName);
  // An unknown name gives an empty result without a warning, unlike in GetPackageHash.
  if (index == -1) return;
  ManifestPackageInfo* info = FindOrAddPackageInfo(index);
  if (info == nullptr) return;
  // Adding names changes only the name pairs, so info stays valid.
  for (int32_t dependency : info->dependencies) AppendName(out, FindOrAddPackageName(dependency));
  SortNames(out);
}

void ContentPackageManifest::GetAllDependencies(const CoreString& packageName, std::vector<CoreString>& out) {
  out.clear();
  int32_t index = FindPackageIndex(packageName);
  if (index == -1) return;
  // Iterative, so a long dependency chain cannot exhaust the stack.
  std::set<int32_t> reached;
  std::vector<int32_t> pending{index};
  while (!pending.empty()) {
    int32_t next = pending.back();
    pending.pop_back();
    // The walk searches without inserting, so packageInfos does not move while dependencies refers
    // into it. An index without a record counts as having no dependencies.
    size_t position = LowerBoundIndex(packageInfos, next);
    if (position >= packageInfos.size || packageInfos.data[position].first != next) continue;
    const DynamicArray<int32_t>& dependencies = packageInfos.data[position].second.dependencies;
    for (size_t i = dependencies.size; i-- > 0;) {
      // Only an index seen for the first time is queued, which ends cycles. If 1 needs 2 and 2
      // needs 1, then 2 and later 1 enter reached, and the second visit to 1 adds nothing.
      if (reached.insert(dependencies.data[i]).second) pending.push_back(dependencies.data[i]);
    }
  }
  // The start is not marked at the beginning, so a cycle can bring it in; in the example above
  // this leaves just 2.
  reached.erase(index);
  for (int32_t dependency : reached) AppendName(out, FindOrAddPackageName(dependency));
  SortNames(out);
}

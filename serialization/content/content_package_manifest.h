// ContentPackageManifest: what a set of content packages built together holds, per package index:
// its name, its content hash and the indices of the packages it depends on directly, plus a list of
// flagged package indices. Names are stored in lower case with '/' separators; queries take any
// letter case and backslashes. Both index maps are vectors of pairs kept in ascending index order
// with unique indices; every reading archive restores that order after reading, since a file need
// not keep it (the first of equal indices stays).
//
// An asset (class id 290) so that scripts can hold one; it keeps its name in its own field, which the
// stored form carries first, and answers the asset name queries from it.
//
// Stored form (every archive kind runs the one Transfer below): the asset name (a string aligned to
// 4), packageNames (kTypeNameMap: count, then per pair the index and the name aligned to 4),
// flaggedPackages (kTypeNameSet: count and indices), packageInfos (kTypeNameMap: count, then per pair
// the index, the 16 hash bytes and the dependency indices as a count and indices).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "objects/core/shared_string.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"

class JsonWriter;
class JsonReader;

extern const char* const kTypeNameContentPackageManifest;
extern const char* const kTypeNameManifestPackageInfo;

struct ManifestPackageInfo {
  Hash128 hash;
  DynamicArray<int32_t> dependencies;  // direct dependencies in stored order

  static const char* const kTransferTypeName;
  ManifestPackageInfo() { dependencies.tag = kMemoryTagDefault; }
  ManifestPackageInfo(const ManifestPackageInfo& other);
  ManifestPackageInfo(ManifestPackageInfo&& other) noexcept : hash(other.hash), dependencies(other.dependencies) {
    other.dependencies = DynamicArray<int32_t>{};
  }
  ManifestPackageInfo& operator=(const ManifestPackageInfo& other);
  ManifestPackageInfo& operator=(ManifestPackageInfo&& other) noexcept;
  ~ManifestPackageInfo() { dependencies.FreeStorage(); }

  template <class Archive>
  void Transfer(Archive& archive);
};

// One pair of an index map.
template <class Value>
struct ManifestIndexPair {
  int32_t first = 0;
  Value second{};

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, kPairFirstFieldName);
    archive.Transfer(second, kPairSecondFieldName);
  }
};
template <class Value>
const char* const ManifestIndexPair<Value>::kTransferTypeName = kTypeNamePair;

constexpr ClassId kClassIdContentPackageManifest = 290;

class ContentPackageManifest : public AssetObject {
 public:
  using NamePair = ManifestIndexPair<SharedString>;
  using InfoPair = ManifestIndexPair<ManifestPackageInfo>;

  explicit ContentPackageManifest(MemoryTag memoryTag = kMemoryTagDefault, int32_t creationMode = 0);
  ~ContentPackageManifest() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  const char* GetName() const override { return name.CStr(); }
  void SetName(const char* text) override { name = CoreString(text != nullptr ? text : ""); }
  ContentPackageManifest(const ContentPackageManifest&) = delete;
  ContentPackageManifest& operator=(const ContentPackageManifest&) = delete;

  // The hash of the named package; a name no index carries is reported (warning) and gives zero.
  Hash128 GetPackageHash(const CoreString& name);
  // Results are cleared first and sorted by their bytes (a shorter text before a longer one with the
  // same beginning); equal names stay.
  void GetAllPackageNames(std::vector<CoreString>& out) const;
  void GetFlaggedPackageNames(std::vector<CoreString>& out);
  void GetDirectDependencies(const CoreString& name, std::vector<CoreString>& out);
  // Every package reached through dependencies, never the package itself (cycles end).
  void GetAllDependencies(const CoreString& name, std::vector<CoreString>& out);

  // The lowest index whose stored name equals name lowered and with '/' for '\'; -1 when none does.
  int32_t FindPackageIndex(const CoreString& name) const;
  // The record of index, inserted empty at its sorted place when missing. Null only when the map
  // cannot grow (reported).
  ManifestPackageInfo* FindOrAddPackageInfo(int32_t index);
  SharedString* FindOrAddPackageName(int32_t index);

  // The six object transfer operations and the JSON forms, all from Transfer.
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static constexpr const char* kTransferTypeName = "ContentPackageManifest";

  CoreString name;  // the asset's name
  DynamicArray<InfoPair> packageInfos;
  DynamicArray<NamePair> packageNames;
  DynamicArray<int32_t> flaggedPackages;

 private:
  // Restores ascending unique index order after a read.
  void SortReadPairs();
};

// Puts the manifest class into the class tree (false when it cannot be defined, reported there).
bool DefineContentPackageManifestClass();

// The field names of the stored form.
extern const char* const kManifestAssetNameFieldName;
extern const char* const kManifestPackageNamesFieldName;
extern const char* const kManifestFlaggedPackagesFieldName;
extern const char* const kManifestPackageInfosFieldName;
extern const char* const kManifestHashFieldName;

template <class Archive>
void ManifestPackageInfo::Transfer(Archive& archive) {
  TransferHash128Field(hash, kManifestHashFieldName, archive);
  TransferTypedArrayField(dependencies, kPackageDependenciesFieldName, kTypeNameSet, archive);
}

template <class Archive>
void ContentPackageManifest::Transfer(Archive& archive) {
  archive.Transfer(name, kManifestAssetNameFieldName);
  archive.Align();
  TransferTypedArrayField(packageNames, kManifestPackageNamesFieldName, kTypeNameMap, archive);
  TransferTypedArrayField(flaggedPackages, kManifestFlaggedPackagesFieldName, kTypeNameSet, archive);
  TransferTypedArrayField(packageInfos, kManifestPackageInfosFieldName, kTypeNameMap, archive);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                kKind == ArchiveKind::kNamedFieldReader || kKind == ArchiveKind::kJsonReader) {
    SortReadPairs();
  }
}

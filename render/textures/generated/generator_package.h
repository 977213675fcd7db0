// GeneratorPackage (class 184, under AssetObject): the asset that carries the bytes of one package
// of the texture generation library. The bytes, and the linked blobs made from them, live in a
// reference-counted GeneratorPackageData that every generated material linked to the package shares,
// so a material keeps them when the asset itself is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"

constexpr ClassId kClassIdGeneratorPackage = 184;
// What the generation data of packages, materials and their results is allocated under.
constexpr MemoryTag kMemoryTagGeneration = 77;
constexpr MemoryTag kMemoryTagPackageBytes = 68;

// Graph names ordered by their bytes, then by length.
struct GraphNameLess {
  bool operator()(const CoreString& a, const CoreString& b) const;
};

class GeneratorPackageData {
 public:
  GeneratorPackageData();
  virtual ~GeneratorPackageData();
  GeneratorPackageData(const GeneratorPackageData&) = delete;
  GeneratorPackageData& operator=(const GeneratorPackageData&) = delete;

  // A new data object (reference count 1), null (reported) when it cannot be allocated.
  static GeneratorPackageData* Create();
  void AddRef() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference; the last one destroys the object. Null is allowed.
  static void Release(GeneratorPackageData* data);

  bool HasLinkedBlob(const CoreString& graphName) const;
  // Null for a name that is not cached.
  const void* FindLinkedBlob(const CoreString& graphName) const;
  // A private copy of the bytes under the name; false (warned) when the name is cached already or
  // the copy cannot be allocated.
  bool AddLinkedBlob(const CoreString& graphName, const void* bytes, uint32_t count);
  // The cache's slot of the name, inserted empty when absent.
  void*& CacheSlot(const CoreString& graphName);

  std::atomic<int32_t> referenceCount;
  std::map<CoreString, void*, GraphNameLess> linkedBlobCache;
  GlobalObjectId ownerId = 0;
  DynamicArray<uint8_t> packageBytes;
  uint8_t addedToSession = 0;
  std::set<CoreString, GraphNameLess> graphNamesSeen;
};

class GeneratorPackage : public AssetObject {
 public:
  GeneratorPackage(MemoryTag memoryTag, int32_t creationMode);
  ~GeneratorPackage() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;

  // Replaces the package bytes; false when there is no data object or no room.
  bool SetPackageBytes(const void* bytes, uint32_t count);

  GeneratorPackageData* data;
};

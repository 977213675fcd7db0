/*
 * Keeps a package's bytes, and the linked blobs cached per graph name, in a counted block apart
 * from the asset, so destroying the asset drops one reference and not necessarily the data. The
 * asset creates the block in its constructor, records its own id on it in CompleteSetup, and only
 * then lets waiting materials link. Creating the block can fail, so the asset's methods check it
 * for null, and loading then still reads the field past.
 */
#include "render/textures/generated/generator_package.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/textures/generated/generated_material.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo GeneratorPackage::typeInfo;

namespace {
constexpr char kPackageBytesField[] = "packageBytes";
constexpr size_t kLinkedBlobAlignment = 32;
}  // namespace

bool GraphNameLess::operator()(const CoreString& a, const CoreString& b) const {
  // Only the shared prefix is compared and the length breaks a tie: "ab" and "abc" tie over two
  // bytes, then 2 < 3 puts "ab" first.
  const size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
  const int order = common != 0 ? std::memcmp(a.CStr(), b.CStr(), common) : 0;
  return order != 0 ? order < 0 : a.Size() < b.Size();
}

GeneratorPackageData::GeneratorPackageData() : referenceCount(1) { packageBytes.tag = kMemoryTagPackageBytes; }

GeneratorPackageData::~GeneratorPackageData() {
  // The cache owns its copies. A slot that CacheSlot inserted and nobody filled is null and has
  // nothing to free.
  for (auto& entry : linkedBlobCache) {
    if (entry.second != nullptr) FreeTagged(entry.second, kMemoryTagGeneration);
  }
  linkedBlobCache.clear();
  graphNamesSeen.clear();
  packageBytes.FreeStorage();
}

GeneratorPackageData* GeneratorPackageData::Create() {
  // The object is built in tagged memory, so Release must run the destructor by hand and free
  // under the same tag; plain delete would not match.
  void* memory = AllocateTagged(sizeof(GeneratorPackageData), 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GeneratorPackageData() : nullptr;
}

void GeneratorPackageData::Release(GeneratorPackageData* data) {
  if (data == nullptr) return;
  // fetch_sub returns the count before the decrement, so 1 means the last holder. Acquire-release
  // ordering makes the other holders' writes visible before destruction.
  if (data->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  data->~GeneratorPackageData();
  FreeTagged(data, kMemoryTagGeneration);
}

bool GeneratorPackageData::HasLinkedBlob(const CoreString& graphName) const {
  // A null slot left by CacheSlot counts as cached here, while FindLinkedBlob returns null for it;
  // AddLinkedBlob then refuses that name.
  return linkedBlobCache.count(graphName) == 1;
}

const void* GeneratorPackageData::FindLinkedBlob(const CoreString& graphName) const {
  const auto found = linkedBlobCache.find(graphName);
  return found != linkedBlobCache.end() ? found->second : nullptr;
}

bool GeneratorPackageData::AddLinkedBlob(const CoreString& graphName, const void* bytes, uint32_t count) {
  if (HasLinkedBlob(graphName)) {
    ENGINE_REPORT(kReportWarning, "The linked graph '%s' is cached already; the first one is kept", graphName.CStr());
    return false;
  }
  // An empty blob still gets one byte, so its cached pointer is not null.
  void* copy = AllocateTagged(count != 0 ? count : 1, kLinkedBlobAlignment, kMemoryTagGeneration,
                              kAllocateNoFailureReport, __FILE__, __LINE__);
  if (copy == nullptr) {
    ENGINE_REPORT(kReportWarning, "No memory to cache the linked graph '%s'", graphName.CStr());
    return false;
  }
  if (count != 0) std::memcpy(copy, bytes, count);
  // The name enters the map only once its copy exists, so a failed allocation leaves it uncached.
  linkedBlobCache[graphName] = copy;
  return true;
}

// The reference stays valid while other names are added, because map nodes do not move.
void*& GeneratorPackageData::CacheSlot(const CoreString& graphName) { return linkedBlobCache[graphName]; }

GeneratorPackage::GeneratorPackage(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode), data(GeneratorPackageData::Create()) {}

GeneratorPackage::~GeneratorPackage() { GeneratorPackageData::Release(data); }

Object* GeneratorPackage::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateTagged(sizeof(GeneratorPackage), 16, memoryTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) GeneratorPackage(memoryTag, creationMode) : nullptr;
}

void GeneratorPackage::CompleteSetup(int32_t) {
  if (data != nullptr) data->ownerId = GetObjectId();
  GeneratedMaterial::LinkMaterialsAwaiting(*this);
}

bool GeneratorPackage::SetPackageBytes(const void* bytes, uint32_t count) {
  if (data == nullptr) return false;
  DynamicArray<uint8_t>& target = data->packageBytes;
  // The old size stands when no room can be reserved; it changes only after the copy.
  if (!target.ReserveElements(count)) return false;
  if (count != 0) std::memcpy(target.data, bytes, count);
  target.size = count;
  return true;
}

template <class Archive>
void GeneratorPackage::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  if (data != nullptr) {
    TransferArrayField(data->packageBytes, kPackageBytesField, archive);
  } else {
    // Without a data object the stored bytes are read past and an empty package is written.
    TemporaryArray<uint8_t> none(kMemoryTagPackageBytes);
    TransferArrayField(none.array, kPackageBytesField, archive);
  }
}
ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(GeneratorPackage)
ENGINE_INSTANTIATE_TRANSFERS(GeneratorPackage);

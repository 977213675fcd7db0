#include "animation/rig/skeleton_asset.h"

#include <new>

#include "animation/rig/rig_description_flattening.h"
#include "foundation/reporting/report.h"

TypeInfo SkeletonAsset::typeInfo;
// Added after the stored message ids were fixed: it takes the next free id.
MessageDescriptor RigDescriptionChangedMessage{"RigDescriptionChanged", 0, kMessageIdNone, nullptr, kMessageNumberedLast};

SkeletonAsset::SkeletonAsset(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  users_.owner = this;
  users_.entries.tag = kMemoryTagSkeletonUsers;
}

SkeletonAsset::~SkeletonAsset() {
  users_.DisconnectAll();
  nameTable_.Clear();
  allocator_.ReleaseAll();
  description_ = nullptr;
}

void SkeletonAsset::ReplaceBlob(PageAllocator& fresh, RigDescription* root, uint32_t size) {
  RigDescription* previous = description_;
  allocator_.Swap(fresh);
  description_ = root;
  descriptionSize_ = size;
  ++descriptionGeneration_;
  // Users unbind (and wait for the jobs that read the old blob) before it goes.
  users_.Broadcast(RigDescriptionChangedMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(previous), 0});
  fresh.ReleaseAll();
}

void SkeletonAsset::ReplaceBlobWithNothing() {
  PageAllocator empty(allocator_.blockSize);
  empty.blockSource = allocator_.blockSource;
  ReplaceBlob(empty, nullptr, 0);
}

bool SkeletonAsset::SetRigDescription(const RigDescription* root, const HashedNameTable* nameTable) {
  PageAllocator fresh(allocator_.blockSize);
  fresh.blockSource = allocator_.blockSource;
  uint32_t size = 0;
  RigDescription* copy = FlattenRigDescription(root, fresh, &size);
  if (root != nullptr && copy == nullptr) return false;  // reported; the asset keeps its description
  // The table is copied aside first, so that a copy that cannot be made changes nothing.
  HashedNameTable names;
  const bool replaceNames = nameTable != nullptr && nameTable != &nameTable_;
  if (replaceNames && !names.CopyFrom(*nameTable)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the bone names of skeleton '%s'", GetName());
    return false;
  }
  if (replaceNames) nameTable_.Swap(names);
  ReplaceBlob(fresh, copy, size);
  return true;
}

void SkeletonAsset::EnsureHumanNodeMap() {
  if (description_ == nullptr) return;
  const HumanoidDescription* human = description_->GetHuman();
  const Skeleton* humanSkeleton = human != nullptr ? human->GetSkeleton() : nullptr;
  if (humanSkeleton == nullptr || humanSkeleton->nodeCount == 0) return;
  const uint32_t count = humanSkeleton->nodeCount;
  if (description_->humanToMainNodes.count == count) return;
  auto* entries = reinterpret_cast<int32_t*>(BlobAllocator::NewFilledWords(allocator_, count, 0, 4));
  if (entries == nullptr || !description_->humanToMainNodes.data.Set(entries)) return;  // reported
  description_->humanToMainNodes.count = count;
  MapNodesById(entries, humanSkeleton, description_->GetSkeleton());
}

void RegisterSkeletonAssetClass() {
  // The animation module registers its classes when it is installed and again whenever the object
  // model registers classes: once is enough.
  if (FindTypeById(kClassIdSkeletonAsset) != nullptr) return;
  RegisterType(MakeTypeRegistration<SkeletonAsset>(kClassIdSkeletonAsset, "SkeletonAsset", &AssetObject::typeInfo,
                                                   &SkeletonAsset::typeInfo));
}

#include "network/session/sync_object_id.h"

#include <algorithm>
#include <cstdio>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "platform/raknet/peer_bitstream.h"

const char* const SyncObjectId::kTransferTypeName = "SyncObjectId";

SyncObjectId MakeSceneIdentifier(uint32_t number) { return SyncObjectId{0, number, 1}; }

SyncObjectId MakeAllocatedIdentifier(uint32_t number) { return SyncObjectId{0, number, 0}; }

bool CanEncodeSyncObjectId(const SyncObjectId& id) {
  if (id.kind == 1) return id.prefix <= kMaxScenePrefix && id.number <= 16383;
  return id.number <= 536870911u;
}

bool WriteSyncObjectId(const SyncObjectId& id, BitStream* stream) {
  if (id.kind == 1) {
    if (id.prefix <= 15 && id.number < 1024) {
      stream->WriteBitsFromValue(0, 2);
      stream->WriteBitsFromValue(id.prefix, 4);
      stream->WriteBitsFromValue(id.number, 10);
      return true;
    }
    if (id.prefix <= kMaxScenePrefix && id.number <= 16383) {
      stream->WriteBitsFromValue(4, 3);  // 1, 0, 0
      stream->WriteBitsFromValue(id.prefix, 15);
      stream->WriteBitsFromValue(id.number, 14);
      return true;
    }
  } else {
    if (id.number <= 16383) {
      stream->WriteBitsFromValue(1, 2);  // 0, 1
      stream->WriteBitsFromValue(id.number, 14);
      return true;
    }
    if (id.number <= 536870911u) {
      stream->WriteBitsFromValue(5, 3);  // 1, 0, 1
      stream->WriteBitsFromValue(id.number, 29);
      return true;
    }
  }
  ENGINE_ERROR("The object identifier (kind %d, prefix %u, number %u) has no network encoding; the message is not sent",
               id.kind, id.prefix, id.number);
  return false;
}

bool ReadSyncObjectId(SyncObjectId* id, BitStream* stream) {
  *id = SyncObjectId{};
  if (stream->GetNumberOfUnreadBits() < 16) return false;
  bool wide = false;
  stream->ReadBit(&wide);
  uint32_t formBits = 16;
  if (wide) {
    bool reserved = false;
    stream->ReadBit(&reserved);
    formBits = reserved ? 64 : 32;
    if (stream->GetNumberOfUnreadBits() < formBits - 2) return false;
  }
  bool allocated = false;
  stream->ReadBit(&allocated);
  id->kind = allocated ? 0 : 1;
  if (formBits == 64) return true;
  uint64_t prefix = 0;
  uint64_t number = 0;
  if (formBits == 16) {
    if (!allocated) stream->ReadBitsToValue(&prefix, 4);
    stream->ReadBitsToValue(&number, allocated ? 14 : 10);
  } else {
    if (!allocated) stream->ReadBitsToValue(&prefix, 15);
    stream->ReadBitsToValue(&number, allocated ? 29 : 14);
  }
  id->prefix = static_cast<uint32_t>(prefix);
  id->number = static_cast<uint32_t>(number);
  return true;
}

void SyncObjectIdToText(const SyncObjectId& id, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  if (outSize > 128) outSize = 128;
  if (id.kind == 1) {
    std::snprintf(out, outSize, "scene object %u of scene %u", id.number, id.prefix);
  } else {
    std::snprintf(out, outSize, "object %u", id.number);
  }
}

SyncIdAllocator::~SyncIdAllocator() {
  batchOwners_.FreeStorage();
  releasedPerBatch_.FreeStorage();
  released_.FreeStorage();
  ownBatches_.FreeStorage();
  freeRanges_.FreeStorage();
}

void SyncIdAllocator::Reset(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayerId, int32_t ownPlayerId) {
  batchSize_ = batchSize > 0 ? batchSize : 1;
  minimumAvailable_ = minimumAvailable;
  serverPlayerId_ = serverPlayerId;
  ownPlayerId_ = ownPlayerId;
  batchOwners_.Clear();
  releasedPerBatch_.Clear();
  released_.Clear();
  ownBatches_.Clear();
  freeRanges_.Clear();
  batchesRequested_ = 0;
}

int32_t SyncIdAllocator::BatchesNeeded() const {
  int64_t available = static_cast<int64_t>(batchSize_) * batchesRequested_;
  for (const SyncIdRange& range : freeRanges_) available += range.count;
  if (available >= minimumAvailable_) return 0;
  return static_cast<int32_t>((minimumAvailable_ - available - 1) / batchSize_ + 1);
}

int32_t SyncIdAllocator::AssignBatchOwner(int32_t playerId) {
  if (batchOwners_.data == nullptr) batchOwners_.tag = kMemoryTagDefault;
  if (releasedPerBatch_.data == nullptr) releasedPerBatch_.tag = kMemoryTagDefault;
  if (released_.data == nullptr) released_.tag = kMemoryTagDefault;
  // Every array grows before any records the batch, so a failure leaves them agreeing.
  const size_t batches = batchOwners_.size;
  const size_t flags = released_.size + static_cast<size_t>(batchSize_);
  auto grow = [](auto& array, size_t count) {
    return array.ReserveElements(count <= array.Capacity() ? count : std::max(count, array.Capacity() * 2));
  };
  if (!grow(batchOwners_, batches + 1) || !grow(releasedPerBatch_, batches + 1) || !grow(released_, flags)) {
    ENGINE_ERROR("No memory for another identifier batch");
    return -1;
  }
  batchOwners_.PushBack(playerId);
  releasedPerBatch_.PushBack(0);
  while (released_.size < flags) released_.PushBack(0);
  return static_cast<int32_t>(batches);
}

int32_t SyncIdAllocator::CountBatchesOwnedBy(int32_t playerId) const {
  int32_t count = 0;
  for (int32_t owner : batchOwners_) count += owner == playerId ? 1 : 0;
  return count;
}

void SyncIdAllocator::ReleaseId(const SyncObjectId& id) {
  if (id.kind != 0 || id.IsZero()) return;
  const size_t batch = id.number / static_cast<uint32_t>(batchSize_);
  if (batch >= batchOwners_.size || id.number >= released_.size || released_[id.number] != 0) return;
  released_[id.number] = 1;
  ++releasedPerBatch_[batch];
}

int32_t SyncIdAllocator::CountLiveBatchesOwnedBy(int32_t playerId) const {
  int32_t count = 0;
  for (size_t i = 0; i < batchOwners_.size; ++i) {
    count += batchOwners_[i] == playerId && releasedPerBatch_[i] < batchSize_ ? 1 : 0;
  }
  return count;
}

bool SyncIdAllocator::AddRange(uint32_t next, uint32_t count) {
  if (freeRanges_.PushBack(SyncIdRange{next, count}) == nullptr) {
    ENGINE_ERROR("No memory for another identifier range");
    return false;
  }
  return true;
}

bool SyncIdAllocator::AddServerBatch(uint32_t batch) {
  uint32_t size = static_cast<uint32_t>(batchSize_);
  if (batch == 0) return size > 1 ? AddRange(1, size - 1) : true;
  return AddRange(batch * size, size);
}

bool SyncIdAllocator::AddGrantedBatch(uint32_t batch) {
  if (ownBatches_.PushBack(batch) == nullptr) {
    ENGINE_ERROR("No memory for another identifier batch");
    return false;
  }
  if (!AddRange(batch * static_cast<uint32_t>(batchSize_), static_cast<uint32_t>(batchSize_))) {
    --ownBatches_.size;
    return false;
  }
  return true;
}

SyncObjectId SyncIdAllocator::TakeId() {
  if (freeRanges_.size == 0) return SyncObjectId{};
  SyncIdRange& range = freeRanges_[0];
  SyncObjectId id = MakeAllocatedIdentifier(range.next);
  ++range.next;
  if (range.count-- == 1) {
    for (size_t i = 1; i < freeRanges_.size; ++i) freeRanges_[i - 1] = freeRanges_[i];
    --freeRanges_.size;
  }
  return id;
}

int32_t SyncIdAllocator::OwnerOf(const SyncObjectId& id) const {
  if (id.kind == 1) return serverPlayerId_;
  uint32_t batch = id.number / static_cast<uint32_t>(batchSize_);
  if (ownBatches_.size == 0) return batch < batchOwners_.size ? batchOwners_[batch] : -1;
  for (uint32_t own : ownBatches_) {
    if (own == batch) return ownPlayerId_;
  }
  return serverPlayerId_;
}

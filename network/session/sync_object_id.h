// Identifiers of synchronised objects: scene identifiers fixed when a scene was built and
// identifiers allocated at run time in batches, their compact bit encoding and text form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class BitStream;

struct SyncObjectId {
  uint32_t prefix = 0;  // scene prefix of scene identifiers; 0 for allocated ones
  uint32_t number = 0;
  int32_t kind = 0;  // 1 scene, 0 allocated

  void SetPrefix(uint32_t value) { prefix = value; }
  bool IsZero() const { return prefix == 0 && number == 0 && kind == 0; }
  bool operator==(const SyncObjectId& other) const {
    return prefix == other.prefix && number == other.number && kind == other.kind;
  }
  bool operator!=(const SyncObjectId& other) const { return !(*this == other); }

  // The stored form: number, then kind (the prefix follows from the scene loaded).
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(number, "number");
    archive.Transfer(kind, "kind");
  }
};

inline constexpr uint32_t kMaxScenePrefix = 32767;

// The scene prefix a script may set, kept to the prefixes a scene identifier can carry.
inline uint32_t ClampScenePrefix(int64_t prefix) {
  return prefix < 0 ? 0u : (prefix > kMaxScenePrefix ? kMaxScenePrefix : static_cast<uint32_t>(prefix));
}

SyncObjectId MakeSceneIdentifier(uint32_t number);
SyncObjectId MakeAllocatedIdentifier(uint32_t number);

// True when WriteSyncObjectId can encode the identifier.
// entry point for tests' checks: which identifiers the writer can encode; game has no reader.
bool CanEncodeSyncObjectId(const SyncObjectId& id);
// Writes the 16- or 32-bit form. An identifier with no encoding is reported, nothing is written and
// the answer is false: the caller must not send the message (its later fields would shift).
bool WriteSyncObjectId(const SyncObjectId& id, BitStream* stream);
// Reads one identifier; on failure the identifier is the zero identifier.
bool ReadSyncObjectId(SyncObjectId* id, BitStream* stream);
// A text naming the number (and the prefix of a scene identifier), at most 127 characters.
void SyncObjectIdToText(const SyncObjectId& id, char* out, size_t outSize);

struct SyncIdRange {
  uint32_t next = 0;
  uint32_t count = 0;
};

class SyncIdAllocator {
 public:
  SyncIdAllocator() = default;
  ~SyncIdAllocator();
  SyncIdAllocator(const SyncIdAllocator&) = delete;
  SyncIdAllocator& operator=(const SyncIdAllocator&) = delete;

  void Reset(int32_t batchSize, int32_t minimumAvailable, int32_t serverPlayerId, int32_t ownPlayerId);
  int32_t BatchesNeeded() const;
  // Server: records the owner of the next batch; -1 when the array cannot grow.
  int32_t AssignBatchOwner(int32_t playerId);
  bool AddServerBatch(uint32_t batch);
  bool AddGrantedBatch(uint32_t batch);
  SyncObjectId TakeId();
  int32_t OwnerOf(const SyncObjectId& id) const;

  void AddRequestedBatches(int32_t count) { batchesRequested_ += count; }
  void RemoveRequestedBatches(int32_t count) { batchesRequested_ = batchesRequested_ > count ? batchesRequested_ - count : 0; }
  int32_t GetRequestedBatches() const { return batchesRequested_; }
  // Server: the batches assigned to playerId so far.
  int32_t CountBatchesOwnedBy(int32_t playerId) const;
  // Server: an allocated identifier of an assigned batch is no longer in use (its object is gone).
  // Identifiers are never handed out twice, so each counts once.
  void ReleaseId(const SyncObjectId& id);
  // Server: the batches assigned to playerId that still hold an identifier in use or not yet used.
  int32_t CountLiveBatchesOwnedBy(int32_t playerId) const;
  size_t GetBatchOwnerCount() const { return batchOwners_.size; }
  int32_t GetBatchSize() const { return batchSize_; }
  void SetMinimumAvailable(int32_t count) { minimumAvailable_ = count; }

 private:
  bool AddRange(uint32_t next, uint32_t count);

  DynamicArray<int32_t> batchOwners_;
  DynamicArray<int32_t> releasedPerBatch_;  // parallel to batchOwners_
  DynamicArray<uint8_t> released_;          // one flag per identifier of the assigned batches
  DynamicArray<uint32_t> ownBatches_;
  DynamicArray<SyncIdRange> freeRanges_;
  int32_t batchSize_ = 50;
  int32_t minimumAvailable_ = 100;
  int32_t batchesRequested_ = 0;
  int32_t ownPlayerId_ = -1;
  int32_t serverPlayerId_ = 0;
};

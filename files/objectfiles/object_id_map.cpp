#include "files/objectfiles/object_id_map.h"

#include <algorithm>
#include <limits>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"

namespace {
constexpr int64_t kEmptyLocalId = std::numeric_limits<int64_t>::min();
constexpr int64_t kErasedLocalId = kEmptyLocalId + 1;
// Ids are positive and even: these two name no object.
constexpr GlobalObjectId kEmptyId = 0;
constexpr GlobalObjectId kErasedId = -1;
}  // namespace

ObjectIdMap::LocalIds::LocalIds(uint32_t expected) : ids(expected, kMemoryTagHashMapBuckets) {
  ids.SetEmptyKey({kEmptyLocalId, 0});
  ids.SetDeletedKey({kErasedLocalId, 0});
}

GlobalObjectId ObjectIdMap::LocalIds::Find(int64_t localId) const {
  if (localId == kEmptyLocalId || localId == kErasedLocalId) {
    for (const auto& [key, id] : reservedKeyIds) {
      if (key == localId) return id;
    }
    return 0;
  }
  auto found = ids.Find(localId);
  return found != ids.end() ? found->value : 0;
}

bool ObjectIdMap::LocalIds::Insert(int64_t localId, GlobalObjectId id) {
  if (localId == kEmptyLocalId || localId == kErasedLocalId) {
    reservedKeyIds.emplace_back(localId, id);
    return true;
  }
  return ids.Insert(localId, id).second;
}

void ObjectIdMap::LocalIds::Erase(int64_t localId) {
  if (localId == kEmptyLocalId || localId == kErasedLocalId) {
    for (size_t i = 0; i < reservedKeyIds.size(); ++i) {
      if (reservedKeyIds[i].first == localId) {
        reservedKeyIds.erase(reservedKeyIds.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
    return;
  }
  ids.Erase(localId);
}

ObjectIdMap::ObjectIdMap() : byId_(0, kMemoryTagHashMapBuckets) {
  byId_.SetEmptyKey({kEmptyId, {}});
  byId_.SetDeletedKey({kErasedId, {}});
}

ObjectIdMap::LocalIds* ObjectIdMap::FileIds(int32_t fileIndex, bool create) {
  if (fileIndex == lastFileIndex_ && lastFileIds_ != nullptr) return lastFileIds_;
  auto found = byFile_.find(fileIndex);
  if (found == byFile_.end()) {
    if (!create) return nullptr;
    found = byFile_.try_emplace(fileIndex).first;
  }
  lastFileIndex_ = fileIndex;
  lastFileIds_ = &found->second;
  return lastFileIds_;
}

void ObjectIdMap::ExpectFileIds(int32_t fileIndex, size_t count) {
  if (fileIndex == -1 || count == 0) return;
  // The way back takes the same count; one rebuild also drops the tombstones of forgotten files.
  // Refused (no memory), the inserts grow the table as they go.
  byId_.Reserve(static_cast<uint32_t>(std::min<size_t>(count, UINT32_MAX)));
  if (byFile_.count(fileIndex) != 0) return;
  // Twice the count: the table stays below its load limit with every id in.
  const size_t wanted = std::min<size_t>(count * 2, size_t{1} << 30);
  byFile_.try_emplace(fileIndex, static_cast<uint32_t>(wanted));
}

GlobalObjectId ObjectIdMap::IdFor(int32_t fileIndex, int64_t localId) {
  if (fileIndex == -1) return 0;
  if (fileIndex == reservedFile_ && localId >= 0 && localId <= (int64_t{reservedLast_} - reservedFirst_) / 2) {
    return static_cast<GlobalObjectId>(reservedFirst_ + 2 * localId);
  }
  LocalIds& fileIds = *FileIds(fileIndex, true);
  if (localId != kEmptyLocalId && localId != kErasedLocalId) {
    // One probe finds the id or the bucket a new one goes into.
    auto [slot, added] = fileIds.ids.Insert(localId, 0);
    if (slot == fileIds.ids.end()) return 0;  // the table could not grow (reported)
    if (!added) return slot->value;
    if (counter_ > std::numeric_limits<int32_t>::max() - 2) {
      fileIds.ids.Erase(slot);
      ENGINE_ERROR("No object id is left for object %lld of file %d", static_cast<long long>(localId), fileIndex);
      return 0;
    }
    // Both ways or neither (a table that cannot grow has reported it).
    const GlobalObjectId id = counter_ + 2;
    if (!byId_.Insert(id, Location{fileIndex, localId}).second) {
      fileIds.ids.Erase(slot);
      return 0;
    }
    slot->value = id;
    counter_ = id;
    return id;
  }
  if (GlobalObjectId known = fileIds.Find(localId); known != 0) return known;
  if (counter_ > std::numeric_limits<int32_t>::max() - 2) {
    ENGINE_ERROR("No object id is left for object %lld of file %d", static_cast<long long>(localId), fileIndex);
    return 0;
  }
  // Both ways or neither (a table that cannot grow has reported it).
  const GlobalObjectId id = counter_ + 2;
  if (!byId_.Insert(id, Location{fileIndex, localId}).second) return 0;
  if (!fileIds.Insert(localId, id)) {
    byId_.Erase(id);
    return 0;
  }
  counter_ = id;
  return id;
}

void ObjectIdMap::IdsFor(int32_t fileIndex, const int64_t* localIds, int32_t count, GlobalObjectId* out) {
  // Far enough ahead for the fetches of both tables to overlap, near enough to stay in the cache.
  constexpr int32_t kLookAhead = 8;
  LocalIds* fileIds = fileIndex != -1 ? FileIds(fileIndex, true) : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    if (fileIds != nullptr && i + kLookAhead < count) {
      fileIds->ids.Prefetch(localIds[i + kLookAhead]);
      // The id that object gets when every one before it is new, as in a first load of the file.
      byId_.Prefetch(counter_ + 2 * (kLookAhead + 1));
    }
    out[i] = IdFor(fileIndex, localIds[i]);
  }
}

bool ObjectIdMap::Lookup(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) const {
  if (InReservedRange(id) && (id - reservedFirst_) % 2 == 0) {
    *fileIndex = reservedFile_;
    *localId = (id - reservedFirst_) / 2;
    return true;
  }
  auto found = id == kEmptyId || id == kErasedId ? byId_.end() : byId_.Find(id);
  if (found == byId_.end()) {
    *fileIndex = -1;
    *localId = 0;
    return false;
  }
  *fileIndex = found->value.fileIndex;
  *localId = found->value.localId;
  return true;
}

void ObjectIdMap::ForgetId(GlobalObjectId id) {
  if (id == kEmptyId || id == kErasedId) return;
  auto found = byId_.Find(id);
  if (found == byId_.end()) return;
  if (LocalIds* fileIds = FileIds(found->value.fileIndex, false)) fileIds->Erase(found->value.localId);
  byId_.Erase(found);
}

void ObjectIdMap::ForgetFile(int32_t fileIndex, std::vector<GlobalObjectId>& ids) {
  auto file = byFile_.find(fileIndex);
  if (file == byFile_.end()) return;
  // In local-id order, as the file lists its objects.
  std::vector<std::pair<int64_t, GlobalObjectId>> entries(file->second.reservedKeyIds);
  for (const auto& bucket : file->second.ids) entries.emplace_back(bucket.key, bucket.value);
  std::sort(entries.begin(), entries.end());
  for (const auto& [localId, id] : entries) {
    ids.push_back(id);
    byId_.Erase(id);
  }
  if (lastFileIds_ == &file->second) {
    lastFileIndex_ = -1;
    lastFileIds_ = nullptr;
  }
  byFile_.erase(file);
}

void ObjectIdMap::CollectLiveObjects(int32_t fileIndex, std::set<Object*>& objects) const {
  auto file = byFile_.find(fileIndex);
  if (file == byFile_.end()) return;
  for (const auto& [localId, id] : file->second.reservedKeyIds) {
    if (Object* object = FindRegisteredObjectById(id)) objects.insert(object);
  }
  for (const auto& bucket : file->second.ids) {
    if (Object* object = FindRegisteredObjectById(bucket.value)) objects.insert(object);
  }
}

bool ObjectIdMap::ReserveRange(int64_t highestLocalId, int32_t fileIndex, GlobalObjectId* first,
                               GlobalObjectId* last) {
  // Large 64-bit local ids would wrap the counter and give distinct objects one id.
  if (highestLocalId < 0 || highestLocalId > kMaxReservedLocalId) return false;
  const int64_t rangeLast = int64_t{counter_} + 2 + 2 * highestLocalId;
  if (rangeLast > std::numeric_limits<int32_t>::max() - 2) return false;
  reservedFirst_ = counter_ + 2;
  reservedLast_ = static_cast<int32_t>(rangeLast);
  reservedFile_ = fileIndex;
  counter_ = reservedLast_;
  *first = reservedFirst_;
  *last = reservedLast_;
  return true;
}

void ObjectIdMap::ClearReservedRange() {
  reservedFirst_ = 0;
  reservedLast_ = 0;
  reservedFile_ = -1;
}

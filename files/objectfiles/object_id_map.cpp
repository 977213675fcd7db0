#include "files/objectfiles/object_id_map.h"

#include <algorithm>
#include <limits>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"

ObjectIdMap::LocalIds* ObjectIdMap::FileIds(int32_t fileIndex, bool create) {
  if (fileIndex == lastFileIndex_ && lastFileIds_ != nullptr) return lastFileIds_;
  auto found = byFile_.find(fileIndex);
  if (found == byFile_.end()) {
    if (!create) return nullptr;
    found = byFile_.emplace(fileIndex, LocalIds{}).first;
  }
  lastFileIndex_ = fileIndex;
  lastFileIds_ = &found->second;
  return lastFileIds_;
}

GlobalObjectId ObjectIdMap::IdFor(int32_t fileIndex, int64_t localId) {
  if (fileIndex == -1) return 0;
  if (fileIndex == reservedFile_ && localId >= 0 && localId <= (int64_t{reservedLast_} - reservedFirst_) / 2) {
    return static_cast<GlobalObjectId>(reservedFirst_ + 2 * localId);
  }
  LocalIds& fileIds = *FileIds(fileIndex, true);
  auto found = fileIds.find(localId);
  if (found != fileIds.end()) return found->second;
  if (counter_ > std::numeric_limits<int32_t>::max() - 2) {
    ENGINE_ERROR("No object id is left for object %lld of file %d", static_cast<long long>(localId), fileIndex);
    return 0;
  }
  counter_ += 2;
  fileIds.emplace(localId, counter_);
  byId_.emplace(counter_, std::make_pair(fileIndex, localId));
  return counter_;
}

bool ObjectIdMap::Lookup(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) const {
  if (InReservedRange(id) && (id - reservedFirst_) % 2 == 0) {
    *fileIndex = reservedFile_;
    *localId = (id - reservedFirst_) / 2;
    return true;
  }
  auto found = byId_.find(id);
  if (found == byId_.end()) {
    *fileIndex = -1;
    *localId = 0;
    return false;
  }
  *fileIndex = found->second.first;
  *localId = found->second.second;
  return true;
}

void ObjectIdMap::ForgetId(GlobalObjectId id) {
  auto found = byId_.find(id);
  if (found == byId_.end()) return;
  if (LocalIds* fileIds = FileIds(found->second.first, false)) fileIds->erase(found->second.second);
  byId_.erase(found);
}

void ObjectIdMap::ForgetFile(int32_t fileIndex, std::vector<GlobalObjectId>& ids) {
  auto file = byFile_.find(fileIndex);
  if (file == byFile_.end()) return;
  // In local-id order, as the file lists its objects.
  std::vector<std::pair<int64_t, GlobalObjectId>> entries(file->second.begin(), file->second.end());
  std::sort(entries.begin(), entries.end());
  for (const auto& [localId, id] : entries) {
    ids.push_back(id);
    byId_.erase(id);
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
  for (const auto& [localId, id] : file->second) {
    if (Object* object = FindRegisteredObjectById(id)) objects.insert(object);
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

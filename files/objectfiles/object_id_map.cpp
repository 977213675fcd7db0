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
  LocalIds& fileIds = *FileIds(fileIndex, true);
  const uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(count, size_t{1} << 29));
  if (fileIds.ids.GetSize() == 0 && fileIds.reservedKeyIds.empty()) {
    // A run may take them all; the tables are sized only if it ends.
    fileIds.expected = wanted;
    return;
  }
  // Both ways at once; one rebuild also drops the tombstones of forgotten files. Refused (no
  // memory), the inserts grow the tables as they go.
  fileIds.ids.Reserve(wanted);
  byId_.Reserve(wanted);
}

GlobalObjectId ObjectIdMap::ExtendRun(int32_t fileIndex, LocalIds& fileIds, int64_t localId) {
  Run& run = fileIds.run;
  // Only while every id of the file is of the run, so that no local id is in both.
  if (fileIds.ids.GetSize() != 0 || !fileIds.reservedKeyIds.empty()) return 0;
  if (counter_ > std::numeric_limits<int32_t>::max() - 2) return 0;  // the tables' path reports it
  if (run.count == 0) {
    // Above every id given, so that no run overlaps another or an id of the tables.
    if (counter_ < highestGiven_) return 0;
    run.firstLocal = localId;
    run.firstId = counter_ + 2;
    runStarts_.emplace_back(run.firstId, fileIndex);
  } else if (counter_ != run.LastId() || counter_ != highestGiven_ || run.count == std::numeric_limits<uint32_t>::max() ||
             run.firstLocal > std::numeric_limits<int64_t>::max() - int64_t{run.count} ||
             localId != run.firstLocal + int64_t{run.count}) {
    return 0;
  }
  run.count += 1;
  counter_ += 2;
  highestGiven_ = counter_;
  return counter_;
}

const ObjectIdMap::LocalIds* ObjectIdMap::RunOfId(GlobalObjectId id, int32_t* fileIndex, uint32_t* place) const {
  if (runStarts_.empty() || id > highestGiven_ || id < runStarts_.front().first) return nullptr;
  auto after = std::upper_bound(runStarts_.begin(), runStarts_.end(), id,
                                [](GlobalObjectId value, const std::pair<GlobalObjectId, int32_t>& start) {
                                  return value < start.first;
                                });
  const auto& start = *(after - 1);
  auto file = byFile_.find(start.second);
  if (file == byFile_.end()) return nullptr;
  const Run& run = file->second.run;
  const int64_t offset = int64_t{id} - run.firstId;
  if (offset < 0 || offset % 2 != 0 || offset / 2 >= int64_t{run.count}) return nullptr;
  if (run.IsForgotten(static_cast<uint32_t>(offset / 2))) return nullptr;
  *fileIndex = start.second;
  *place = static_cast<uint32_t>(offset / 2);
  return &file->second;
}

GlobalObjectId ObjectIdMap::FindExistingId(int32_t fileIndex, int64_t localId) const {
  if (fileIndex == -1) return 0;
  const auto found = byFile_.find(fileIndex);
  if (found == byFile_.end()) return 0;
  const LocalIds& fileIds = found->second;
  if (fileIds.run.HoldsLocal(localId)) {
    const uint32_t place = static_cast<uint32_t>(fileIds.run.PlaceOf(localId));
    if (!fileIds.run.IsForgotten(place)) return fileIds.run.firstId + 2 * static_cast<GlobalObjectId>(place);
  }
  return fileIds.Find(localId);
}

GlobalObjectId ObjectIdMap::IdFor(int32_t fileIndex, int64_t localId) {
  if (fileIndex == -1) return 0;
  if (fileIndex == reservedFile_ && localId >= 0 && localId <= (int64_t{reservedLast_} - reservedFirst_) / 2) {
    // A live object of the file (loaded before the range, at warm-up say) is the one its references
    // name; an id the map only knows is not an object and the range stands.
    const GlobalObjectId existing = FindExistingId(fileIndex, localId);
    if (existing != 0 && FindRegisteredObjectById(existing) != nullptr) return existing;
    return static_cast<GlobalObjectId>(reservedFirst_ + 2 * localId);
  }
  LocalIds& fileIds = *FileIds(fileIndex, true);
  if (fileIds.run.HoldsLocal(localId)) {
    const uint32_t place = static_cast<uint32_t>(fileIds.run.PlaceOf(localId));
    // A forgotten one has been given a new id in the tables, or gets one there now.
    if (!fileIds.run.IsForgotten(place)) return fileIds.run.firstId + 2 * static_cast<GlobalObjectId>(place);
  } else if (const GlobalObjectId id = ExtendRun(fileIndex, fileIds, localId); id != 0) {
    return id;
  }
  return IdForInTables(fileIndex, fileIds, localId);
}

GlobalObjectId ObjectIdMap::IdForInTables(int32_t fileIndex, LocalIds& fileIds, int64_t localId) {
  if (fileIds.expected != 0) {
    // The run ended (or never began): the tables take the rest of the announced load at once.
    fileIds.ids.Reserve(static_cast<uint32_t>(fileIds.expected));
    byId_.Reserve(static_cast<uint32_t>(fileIds.expected));
    fileIds.expected = 0;
  }
  // Only after a counter was moved back can a new id fall on one of a run.
  const auto takenByRun = [this](GlobalObjectId id) {
    int32_t file = -1;
    uint32_t place = 0;
    return id <= highestGiven_ && RunOfId(id, &file, &place) != nullptr;
  };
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
    if (takenByRun(id) || !byId_.Insert(id, Location{fileIndex, localId}).second) {
      fileIds.ids.Erase(slot);
      return 0;
    }
    slot->value = id;
    counter_ = id;
    highestGiven_ = std::max(highestGiven_, id);
    return id;
  }
  if (GlobalObjectId known = fileIds.Find(localId); known != 0) return known;
  if (counter_ > std::numeric_limits<int32_t>::max() - 2) {
    ENGINE_ERROR("No object id is left for object %lld of file %d", static_cast<long long>(localId), fileIndex);
    return 0;
  }
  // Both ways or neither (a table that cannot grow has reported it).
  const GlobalObjectId id = counter_ + 2;
  if (takenByRun(id) || !byId_.Insert(id, Location{fileIndex, localId}).second) return 0;
  if (!fileIds.Insert(localId, id)) {
    byId_.Erase(id);
    return 0;
  }
  counter_ = id;
  highestGiven_ = std::max(highestGiven_, id);
  return id;
}

void ObjectIdMap::IdsFor(int32_t fileIndex, const int64_t* localIds, int32_t count, GlobalObjectId* out) {
  // Far enough ahead for the fetches of both tables to overlap, near enough to stay in the cache.
  constexpr int32_t kLookAhead = 8;
  LocalIds* fileIds = fileIndex != -1 ? FileIds(fileIndex, true) : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    // A run needs no fetches; the tables do.
    if (fileIds != nullptr && i + kLookAhead < count && fileIds->ids.GetSize() != 0) {
      fileIds->ids.Prefetch(localIds[i + kLookAhead]);
      // The id that object gets when every one before it is new, as in a first load of the file.
      byId_.Prefetch(counter_ + 2 * (kLookAhead + 1));
    }
    out[i] = IdFor(fileIndex, localIds[i]);
    if (fileIds != nullptr && out[i] != 0 && out[i] == counter_ && fileIds->run.count != 0 &&
        out[i] == fileIds->run.LastId()) {
      i = ExtendRunOverList(fileIndex, *fileIds, localIds, i + 1, count, out) - 1;
    }
  }
}

int32_t ObjectIdMap::ExtendRunOverList(int32_t fileIndex, LocalIds& fileIds, const int64_t* localIds, int32_t from,
                                       int32_t count, GlobalObjectId* out) {
  // The run just took an id: while the next local ids follow on, each is the run's next, and the
  // conditions ExtendRun checks for one id stay true from one to the next (only the run and the
  // counter move, together). The file of a reserved range takes its ids from that range first.
  Run& run = fileIds.run;
  if (fileIndex == reservedFile_ || fileIds.ids.GetSize() != 0 || !fileIds.reservedKeyIds.empty() ||
      counter_ != highestGiven_) {
    return from;
  }
  const GlobalObjectId lastId = std::numeric_limits<int32_t>::max() - 2;
  int32_t i = from;
  while (i < count && counter_ <= lastId && run.count != std::numeric_limits<uint32_t>::max() &&
         run.firstLocal <= std::numeric_limits<int64_t>::max() - int64_t{run.count} &&
         localIds[i] == run.firstLocal + int64_t{run.count}) {
    run.count += 1;
    counter_ += 2;
    out[i] = counter_;
    ++i;
  }
  highestGiven_ = counter_;
  return i;
}

bool ObjectIdMap::Lookup(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) const {
  if (InReservedRange(id) && (id - reservedFirst_) % 2 == 0) {
    *fileIndex = reservedFile_;
    *localId = (id - reservedFirst_) / 2;
    return true;
  }
  uint32_t place = 0;
  if (const LocalIds* run = RunOfId(id, fileIndex, &place)) {
    *localId = run->run.firstLocal + int64_t{place};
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
  int32_t runFile = -1;
  uint32_t place = 0;
  if (RunOfId(id, &runFile, &place) != nullptr) {
    Run& run = byFile_.find(runFile)->second.run;
    if (run.forgotten.size() < run.count) run.forgotten.resize(run.count, false);
    run.forgotten[place] = true;
    run.forgottenCount += 1;
    return;
  }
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
  for (const auto& [localId, id] : entries) byId_.Erase(id);
  const Run& run = file->second.run;
  for (uint32_t place = 0; place < run.count; ++place) {
    if (!run.IsForgotten(place)) {
      entries.emplace_back(run.firstLocal + int64_t{place}, run.firstId + 2 * static_cast<GlobalObjectId>(place));
    }
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [localId, id] : entries) ids.push_back(id);
  runStarts_.erase(std::remove_if(runStarts_.begin(), runStarts_.end(),
                                  [fileIndex](const std::pair<GlobalObjectId, int32_t>& start) {
                                    return start.second == fileIndex;
                                  }),
                   runStarts_.end());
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
  const Run& run = file->second.run;
  for (uint32_t place = 0; place < run.count; ++place) {
    if (run.IsForgotten(place)) continue;
    if (Object* object = FindRegisteredObjectById(run.firstId + 2 * static_cast<GlobalObjectId>(place))) {
      objects.insert(object);
    }
  }
}

size_t ObjectIdMap::Size() const {
  size_t size = byId_.GetSize();
  for (const auto& [first, fileIndex] : runStarts_) {
    auto file = byFile_.find(fileIndex);
    if (file != byFile_.end()) size += file->second.run.count - file->second.run.forgottenCount;
  }
  return size;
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
  highestGiven_ = std::max(highestGiven_, counter_);
  *first = reservedFirst_;
  *last = reservedLast_;
  return true;
}

void ObjectIdMap::ClearReservedRange() {
  reservedFirst_ = 0;
  reservedLast_ = 0;
  reservedFile_ = -1;
}

// The identity map of file objects: every (file index, local id) the program meets gets a positive
// even GlobalObjectId, and the way back is kept. One file load may instead reserve a block of
// consecutive ids for its file, which then need no map entries. Ids are never handed out twice.
// A file whose first ids go to local ids that count up by one, with no other id handed out between
// (a whole-file load of a file that stores its objects in order), keeps them as a run: the id and
// the local id follow from each other by their place, with no entry in either table, and only ids
// forgotten out of the run are marked.
// The map has no lock of its own: the object-file registry uses it under its registry lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/containers/int_hash_map.h"
#include "objects/core/object_ids.h"

class Object;

// Highest local id a reserved range may cover: the range must leave the 32-bit id space room for
// every later id, and a larger local id takes the per-object path instead.
constexpr int64_t kMaxReservedLocalId = int64_t{1} << 28;

class ObjectIdMap {
 public:
  ObjectIdMap();
  // It keeps a pointer into its own maps.
  ObjectIdMap(const ObjectIdMap&) = delete;
  ObjectIdMap& operator=(const ObjectIdMap&) = delete;

  // File index -1 gives 0. The reserved file's local ids of its range give first + 2 x local id,
  // except that an object of that file which is live under an id the map gave keeps it (one live
  // object per stored object); every other pair keeps the id it was given first or gets the next one
  // (0 once the 32-bit id space is spent, reported).
  GlobalObjectId IdFor(int32_t fileIndex, int64_t localId);
  // The id the map already gave (file index, local id), outside any reserved range; 0 when none.
  GlobalObjectId FindExistingId(int32_t fileIndex, int64_t localId) const;
  // IdFor of count local ids of one file into out, the tables' buckets of later ids fetched ahead.
  void IdsFor(int32_t fileIndex, const int64_t* localIds, int32_t count, GlobalObjectId* out);
  // The reserved range first, then the map; an unknown id gives false, file index -1 and local id 0.
  bool Lookup(GlobalObjectId id, int32_t* fileIndex, int64_t* localId) const;
  // An id of the reserved range is in neither map and stays valid.
  void ForgetId(GlobalObjectId id);
  // Drops every entry of the file, appending the ids.
  void ForgetFile(int32_t fileIndex, std::vector<GlobalObjectId>& ids);
  // The registered objects of the file's ids.
  void CollectLiveObjects(int32_t fileIndex, std::set<Object*>& objects) const;
  // Gives the file the ids first .. first + 2 x highestLocalId (first = counter + 2) and moves the
  // counter to the last of them. False, and nothing reserved, when the highest local id is negative
  // or above kMaxReservedLocalId, or the range would not fit the id space: the caller then takes an
  // id per object.
  bool ReserveRange(int64_t highestLocalId, int32_t fileIndex, GlobalObjectId* first, GlobalObjectId* last);
  void ClearReservedRange();
  // Makes room for count ids of a file the map holds none of yet, so that a whole-file load fills
  // its table without growing it object after object.
  void ExpectFileIds(int32_t fileIndex, size_t count);

  int32_t GetCounter() const { return counter_; }
  // Ids kept as runs and in the table, forgotten ones not counted.
  size_t Size() const;
  // For tests and start-up code that continue a counter.
  void SetCounter(int32_t counter) { counter_ = counter; }
  int32_t GetReservedFile() const { return reservedFile_; }

 private:
  bool InReservedRange(GlobalObjectId id) const {
    return reservedFile_ != -1 && id >= reservedFirst_ && id <= reservedLast_;
  }

  struct Location {
    int32_t fileIndex;
    int64_t localId;
  };
  struct LocalIdHash {
    uint32_t operator()(int64_t key) const {
      const uint64_t bits = static_cast<uint64_t>(key);
      return JenkinsHash32(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32) * 0x9E3779B1u);
    }
  };
  // Local ids firstLocal .. firstLocal + count - 1 have ids firstId, firstId + 2, ...; an id
  // forgotten is marked (the marks are made at the first forget) and is then in no table.
  struct Run {
    int64_t firstLocal = 0;
    GlobalObjectId firstId = 0;
    uint32_t count = 0;
    uint32_t forgottenCount = 0;
    std::vector<bool> forgotten;
    // Local ids span all 64 bits (a damaged reference's too): the distance is taken unsigned, where
    // it cannot overflow.
    uint64_t PlaceOf(int64_t localId) const { return static_cast<uint64_t>(localId) - static_cast<uint64_t>(firstLocal); }
    bool HoldsLocal(int64_t localId) const { return count != 0 && localId >= firstLocal && PlaceOf(localId) < count; }
    bool IsForgotten(uint32_t place) const { return place < forgotten.size() && forgotten[place]; }
    GlobalObjectId LastId() const { return firstId + 2 * static_cast<GlobalObjectId>(count - 1); }
  };
  // The ids of one file by local id. The two local ids the table reserves for its empty and
  // erased buckets are kept aside.
  struct LocalIds {
    explicit LocalIds(uint32_t expected = 0);
    IntHashMap<int64_t, GlobalObjectId, LocalIdHash> ids;
    std::vector<std::pair<int64_t, GlobalObjectId>> reservedKeyIds;
    Run run;
    // The count a whole-file load announced: the tables are sized for it once the run ends.
    size_t expected = 0;
    GlobalObjectId Find(int64_t localId) const;
    bool Insert(int64_t localId, GlobalObjectId id);
    void Erase(int64_t localId);
  };
  // The last file asked for is kept, since a load asks for the ids of one file object after object
  // (the maps' values do not move when the outer map grows).
  LocalIds* FileIds(int32_t fileIndex, bool create);
  // The id when the run of the file can take this local id as its next one, else 0.
  GlobalObjectId ExtendRun(int32_t fileIndex, LocalIds& fileIds, int64_t localId);
  // After the run took out[from - 1]: extends it over the local ids from `from` on while they follow
  // on, as ExtendRun would one by one; returns the index of the first one it did not take.
  int32_t ExtendRunOverList(int32_t fileIndex, LocalIds& fileIds, const int64_t* localIds, int32_t from,
                            int32_t count, GlobalObjectId* out);
  // The run holding the id (not forgotten), or null; its file in *fileIndex.
  const LocalIds* RunOfId(GlobalObjectId id, int32_t* fileIndex, uint32_t* place) const;
  GlobalObjectId IdForInTables(int32_t fileIndex, LocalIds& fileIds, int64_t localId);

  // Open-addressing tables, not trees of nodes: a load of many objects takes an id per object
  // without an allocation per entry.
  std::unordered_map<int32_t, LocalIds> byFile_;
  IntHashMap<GlobalObjectId, Location> byId_;
  // The files with a run, by the run's first id (runs never overlap: a run only ever continues
  // while no other id is handed out, and only starts above every id given).
  std::vector<std::pair<GlobalObjectId, int32_t>> runStarts_;
  GlobalObjectId highestGiven_ = 0;
  int32_t lastFileIndex_ = -1;
  LocalIds* lastFileIds_ = nullptr;
  int32_t counter_ = 0;
  int32_t reservedFirst_ = 0;
  int32_t reservedLast_ = 0;
  int32_t reservedFile_ = -1;
};

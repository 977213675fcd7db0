#include "serialization/content/object_load_ordering.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"
#include "serialization/content/content_package_registry.h"

bool ObjectLoadRecordLess(const ObjectLoadRecord& a, const ObjectLoadRecord& b) {
  if (a.kindKey != b.kindKey) return a.kindKey < b.kindKey;
  if (a.fileIndex != b.fileIndex) return a.fileIndex < b.fileIndex;
  return a.localId < b.localId;
}

void MakeObjectIdSet(ObjectIdSet& set) {
  set.SetEmptyKey({0, 0});
  set.SetDeletedKey({-1, 0});
}

namespace {

// The ids still to expand, each with the package and names to ask first.
struct PendingExpansion {
  const ContentPackage* package;
  const DynamicArray<SharedString>* names;
  DynamicArray<GlobalObjectId> ids;
};

// The sort key of a record as one unsigned 128-bit number whose order is ObjectLoadRecordLess's:
// the signed fields biased so that they order as unsigned. The records are sorted once by their
// keys, byte by byte, instead of comparing records field by field: a long load list sorts in a
// few linear passes (only over the key bytes that differ between records), and records of equal
// keys keep the order they were gathered in.
struct KeyedLoadRecord {
  uint64_t low;   // localId
  uint64_t high;  // kindKey, then fileIndex
  int32_t objectId;
};

KeyedLoadRecord MakeKeyedLoadRecord(const ObjectLoadRecord& record) {
  constexpr uint64_t kSign64 = uint64_t{1} << 63;
  constexpr uint32_t kSign32 = uint32_t{1} << 31;
  const uint64_t kind = static_cast<uint32_t>(record.kindKey) ^ kSign32;
  const uint64_t file = static_cast<uint32_t>(record.fileIndex) ^ kSign32;
  return {static_cast<uint64_t>(record.localId) ^ kSign64, (kind << 32) | file, record.objectId};
}

uint8_t KeyByte(const KeyedLoadRecord& record, int byte) {
  const uint64_t word = byte < 8 ? record.low : record.high;
  return static_cast<uint8_t>(word >> ((byte & 7) * 8));
}

// Least significant byte first, each pass stable; a byte that is the same in every record moves
// nothing and is skipped.
void SortKeyedLoadRecords(std::vector<KeyedLoadRecord>& records) {
  const size_t count = records.size();
  if (count < 2) return;
  if (count < 64) {
    std::stable_sort(records.begin(), records.end(), [](const KeyedLoadRecord& a, const KeyedLoadRecord& b) {
      return a.high != b.high ? a.high < b.high : a.low < b.low;
    });
    return;
  }
  constexpr int kKeyBytes = 16;
  std::vector<uint32_t> counts(size_t{kKeyBytes} * 256, 0);
  for (const KeyedLoadRecord& record : records) {
    for (int byte = 0; byte < kKeyBytes; ++byte) ++counts[size_t(byte) * 256 + KeyByte(record, byte)];
  }
  std::vector<KeyedLoadRecord> scratch(count);
  std::vector<KeyedLoadRecord>* from = &records;
  std::vector<KeyedLoadRecord>* to = &scratch;
  for (int byte = 0; byte < kKeyBytes; ++byte) {
    uint32_t* histogram = &counts[size_t(byte) * 256];
    if (histogram[KeyByte((*from)[0], byte)] == count) continue;
    uint32_t next = 0;
    for (int value = 0; value < 256; ++value) {
      const uint32_t n = histogram[value];
      histogram[value] = next;
      next += n;
    }
    for (const KeyedLoadRecord& record : *from) (*to)[histogram[KeyByte(record, byte)]++] = record;
    std::swap(from, to);
  }
  if (from != &records) records.swap(*from);
}

void AppendUnvisited(const DynamicArray<GlobalObjectId>& ids, ObjectIdSet& visited, DynamicArray<GlobalObjectId>& out) {
  for (GlobalObjectId id : ids) {
    if (id == 0 || id == -1) continue;  // the set's reserved keys name no object
    if (!visited.Insert(id, 1).second) continue;
    out.PushBack(id);
  }
}

// The references of an entry, which mostly name the entry's own object first: that one is in the
// visited set already (it is being expanded), so it needs no probe.
void AppendUnvisitedReferences(GlobalObjectId expanded, const DynamicArray<GlobalObjectId>& references,
                               ObjectIdSet& visited, DynamicArray<GlobalObjectId>& out) {
  for (GlobalObjectId id : references) {
    if (id == expanded || id == 0 || id == -1) continue;
    if (!visited.Insert(id, 1).second) continue;
    out.PushBack(id);
  }
}

// The packages a step asks, in order: its own package, then those its dependency names name. The
// names are resolved once per holder and expansion instead of once per id: a list of many ids
// would otherwise search the registry's names for every id and every name it passes. The registry's
// read lock is taken for each name resolved; the packages found are read without it, as a holder
// always was once found.
using HolderKey = std::pair<const ContentPackage*, const DynamicArray<SharedString>*>;
using HolderCandidates = std::map<HolderKey, std::vector<const ContentPackage*>>;  // entries never move

const std::vector<const ContentPackage*>& CandidatesFor(ContentPackageRegistry* registry, const ContentPackage* package,
                                                        const DynamicArray<SharedString>* names,
                                                        HolderCandidates& known) {
  auto [found, added] = known.try_emplace(HolderKey{package, names});
  if (!added) return found->second;
  std::vector<const ContentPackage*>& asked = found->second;
  if (package != nullptr) asked.push_back(package);
  for (const SharedString& name : *names) {
    const ContentPackage* named = registry->FindPackageByName(name.CStr() != nullptr ? name.CStr() : "");
    if (named != nullptr) asked.push_back(named);
  }
  return asked;
}

// The holders of a few ids at once: each package is asked about every id of the block still
// without a holder before the next package is asked. The look-ups of one package do not wait for
// each other, so their cache misses overlap; the first package in order that holds an id is its
// holder, as when the ids are asked about one by one.
constexpr size_t kHolderBlock = 32;
struct HolderBlock {
  size_t count = 0;
  GlobalObjectId ids[kHolderBlock];
  const ContentPackage* holders[kHolderBlock];
  const ContentEntry* entries[kHolderBlock];
};

void FindHolders(const GlobalObjectId* ids, size_t count, const std::vector<const ContentPackage*>& asked,
                 HolderBlock& block) {
  {
    // The objects in memory are not expanded. One hold of the table lock serves the block.
    MutexLock lock(GetObjectTableLock());
    const ObjectTable* table = GetObjectTable();
    for (size_t i = 0; i < count; ++i) {
      if (table != nullptr) {
        auto found = table->Find(ids[i]);
        if (found != table->end() && found->value != nullptr) continue;
      }
      block.ids[block.count] = ids[i];
      block.holders[block.count] = nullptr;
      ++block.count;
    }
  }
  size_t open = block.count;
  for (const ContentPackage* candidate : asked) {
    if (open == 0) return;
    for (size_t i = 0; i < block.count; ++i) {
      if (block.holders[i] != nullptr) continue;
      auto found = candidate->idIndex.Find(block.ids[i]);
      if (found == candidate->idIndex.end()) continue;
      block.holders[i] = candidate;
      block.entries[i] = &found->value;
      --open;
    }
  }
}

}  // namespace

void ExpandObjectDependencies(ContentPackageRegistry* registry, const ContentPackage* package,
                              const DynamicArray<SharedString>& dependencyNames, const DynamicArray<GlobalObjectId>& ids,
                              ObjectIdSet& visited) {
  // A work list instead of recursion: each step asks the holder found for an id about the ids its
  // entry references, with the holder's own dependency names.
  std::vector<PendingExpansion> work;
  work.push_back({package, &dependencyNames, {}});
  work.back().ids.tag = kMemoryTagThreadTemp;
  AppendUnvisited(ids, visited, work.back().ids);
  DynamicArray<GlobalObjectId> references;
  references.tag = kMemoryTagThreadTemp;
  HolderCandidates known;
  while (!work.empty()) {
    PendingExpansion step = work.back();
    work.pop_back();
    const std::vector<const ContentPackage*>* asked =
        registry != nullptr ? &CandidatesFor(registry, step.package, step.names, known) : nullptr;
    if (asked != nullptr) {
      for (size_t at = 0; at < step.ids.size; at += kHolderBlock) {
        HolderBlock block;
        FindHolders(step.ids.data + at, std::min(kHolderBlock, step.ids.size - at), *asked, block);
        for (size_t i = 0; i < block.count; ++i) {
          if (block.holders[i] == nullptr) continue;
          references.Clear();
          block.holders[i]->AppendReferenceRange(block.entries[i]->firstReference, references,
                                                 block.entries[i]->referenceCount);
          PendingExpansion next{block.holders[i], &block.holders[i]->dependencyNames, {}};
          next.ids.tag = kMemoryTagThreadTemp;
          AppendUnvisitedReferences(block.ids[i], references, visited, next.ids);
          if (next.ids.size > 0) {
            work.push_back(next);
          } else {
            next.ids.FreeStorage();
          }
        }
      }
    }
    step.ids.FreeStorage();
  }
  references.FreeStorage();
}

void SortObjectIdsForLoading(ContentPackageRegistry* registry, const ContentPackage* package,
                             const DynamicArray<SharedString>& dependencyNames, bool scriptsOnly,
                             DynamicArray<GlobalObjectId>& ids) {
  if (ids.size == 0) return;
  std::vector<GlobalObjectId> source;
  if (dependencyNames.size == 0) {
    source.assign(ids.begin(), ids.end());
  } else {
    // Room for the given ids at once: most lists reach few ids beyond them.
    ObjectIdSet visited(static_cast<uint32_t>(ids.size), kMemoryTagPackageIdIndex);
    MakeObjectIdSet(visited);
    ExpandObjectDependencies(registry, package, dependencyNames, ids, visited);
    source.reserve(visited.GetSize());
    for (const auto& bucket : visited) source.push_back(bucket.key);
  }
  ContentPackageFileServices& files = GetContentPackageFileServices();
  std::vector<KeyedLoadRecord> records;
  records.reserve(source.size());
  for (GlobalObjectId id : source) {
    TypeInfo* type = files.GetStoredObjectType(id);
    const bool script = type != nullptr && type->classId == kScriptAssetClassId;
    if (scriptsOnly && !script) continue;
    ObjectLoadRecord record{id, -1, 0, script ? -1 : 0};
    if (!files.GetObjectLocation(id, &record.fileIndex, &record.localId)) {
      record.fileIndex = -1;
      record.localId = 0;
    }
    records.push_back(MakeKeyedLoadRecord(record));
  }
  SortKeyedLoadRecords(records);
  ids.Clear();
  if (!ids.ReserveElements(records.size())) return;
  for (const KeyedLoadRecord& record : records) ids.PushBack(record.objectId);
}

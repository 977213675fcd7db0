/*
 * Keeps one baked probe set in memory, answers which probes belong to a source key, and says
 * whether its cells may be walked. Data read from storage passes through AfterRead, which filters
 * the range index and sets the usable flag. FindRange searches the stored index and then reads the
 * ranges themselves, while FindFirstProbe searches a separate sorted copy that RebuildRangeLookup
 * makes. SetCoefficients and AttachRealtimeCoefficients finish their change before they fire the
 * lighting-data-changed list, so a listener finds the new state.
 */
#include "render/lighting/probes/probe_set_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/engine_event_lists.h"

TypeInfo ProbeSetData::typeInfo;

namespace {

constexpr MemoryTag kMemoryTagProbeCells = 68;
constexpr MemoryTag kMemoryTagProbeRanges = 79;

// Lower bound by Hash128::Less, then equality (neither key orders before the other).
template <class Entry>
const Entry* FindKey(const DynamicArray<Entry>& entries, const Hash128& key) {
  const Entry* begin = entries.data;
  const Entry* end = begin + entries.size;
  // The entries must already be sorted by Hash128::Less, or a present key can be missed. Among
  // duplicates the first is found. With keys 2, 5 and 9, a search for 6 stops at 9, and 6 ordering
  // before 9 makes the answer null.
  const Entry* found = std::lower_bound(begin, end, key,
                                        [](const Entry& entry, const Hash128& k) { return Hash128::Less(entry.key, k); });
  if (found == end || Hash128::Less(key, found->key)) return nullptr;
  return found;
}

void FireProbesChanged() { GetEngineEventList(kEventListLightingDataChanged).InvokeAll(); }

}  // namespace

ProbeSetData::ProbeSetData(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  record_.tetrahedralization.tetrahedra.tag = kMemoryTagProbeCells;
  record_.tetrahedralization.hullRays.tag = kMemoryTagProbeCells;
  record_.ranges.tag = kMemoryTagProbeRanges;
  record_.positions.tag = kMemoryTagProbeRanges;
  record_.rangeIndex.tag = kMemoryTagProbeRanges;
  rangeLookup_.tag = kMemoryTagOperatorNew;
  coefficients_.tag = kMemoryTagProbeCells;
  occlusion_.tag = kMemoryTagProbeCells;
}

// Frees the arrays this object owns. The array behind realtime_ is left alone because it belongs
// to whoever attached it.
ProbeSetData::~ProbeSetData() {
  occlusion_.FreeStorage();
  coefficients_.FreeStorage();
  rangeLookup_.FreeStorage();
  record_.rangeIndex.FreeStorage();
  record_.positions.FreeStorage();
  record_.ranges.FreeStorage();
  record_.tetrahedralization.hullRays.FreeStorage();
  record_.tetrahedralization.tetrahedra.FreeStorage();
}

Object* ProbeSetData::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ProbeSetData), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) ProbeSetData(memoryTag, creationMode);
}

bool DefineProbeSetDataClass() {
  return DefineCoreClass(kClassIdProbeSetData, {&ProbeSetData::typeInfo, &ProbeSetData::Create,
                                                static_cast<int32_t>(sizeof(ProbeSetData)), nullptr, nullptr, nullptr});
}

void UndefineProbeSetDataClass() { UndefineCoreClass(kClassIdProbeSetData); }

// Goes through the index into the ranges: an entry with index 2, where range 2 has first 40 and
// count 8, gives {40, 8}. The {-1, 0} of a miss can go straight into MapRangeProbe, which answers
// -1 for it.
ProbeRangeResult ProbeSetData::FindRange(const Hash128& key) const {
  const ProbeRangeIndexEntry* entry = FindKey(record_.rangeIndex, key);
  // Entries naming no range were dropped on reading; the check keeps in-memory edits safe too.
  if (entry == nullptr || entry->index < 0 || static_cast<size_t>(entry->index) >= record_.ranges.size) {
    return {-1, 0};
  }
  const ProbeRange& range = record_.ranges.data[entry->index];
  return {range.first, range.count};
}

int32_t ProbeSetData::FindFirstProbe(const Hash128& key) const {
  const ProbeRangeLookupEntry* entry = FindKey(rangeLookup_, key);
  return entry != nullptr ? entry->range.first : -1;
}

// The look-up holds copies, so it has to be rebuilt after the ranges change. AfterRead does not
// touch it, so FindFirstProbe sees newly read ranges only after a call to this.
bool ProbeSetData::RebuildRangeLookup() {
  if (!rangeLookup_.ReserveElements(record_.ranges.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the look-up of %zu probe ranges", record_.ranges.size);
    return false;
  }
  // The old entries are given up only once the reservation has succeeded. The loop below then
  // writes without checking for room.
  rangeLookup_.size = 0;
  for (const ProbeRange& range : record_.ranges) rangeLookup_.data[rangeLookup_.size++] = {range.key, range};
  // FindKey depends on this order. The sort is not stable, so among ranges with equal keys any one
  // may come first.
  std::sort(rangeLookup_.data, rangeLookup_.data + rangeLookup_.size,
            [](const ProbeRangeLookupEntry& a, const ProbeRangeLookupEntry& b) { return Hash128::Less(a.key, b.key); });
  return true;
}

// A count of zero or less empties the array, and records may then be null. Otherwise records must
// not point into this set's own coefficients, since growing may move them and memcpy needs
// separate blocks.
bool ProbeSetData::SetCoefficients(const SphericalHarmonicsL2* records, int32_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  if (!coefficients_.ReserveElements(n)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu probe coefficients", n);
    return false;
  }
  if (n != 0) std::memcpy(static_cast<void*>(coefficients_.data), records, n * sizeof(SphericalHarmonicsL2));
  coefficients_.size = n;
  FireProbesChanged();
  return true;
}

// Only the pointer is kept, and the length is compared only here. The owner must keep the array
// alive and at that length until it attaches another or detaches with null.
void ProbeSetData::AttachRealtimeCoefficients(const DynamicArray<SphericalHarmonicsL2>* coefficients) {
  // Null always detaches, so the owner can free its array; any other array must match the probes.
  if (coefficients != nullptr && coefficients->size != record_.positions.size) return;
  FlushCurrentRenderDevice();
  realtime_ = coefficients;
  FireProbesChanged();
}

// For a range {40, 8}, local index 3 gives 43, while 8 is already outside and gives -1.
int32_t MapRangeProbe(const ProbeRangeResult& range, int32_t local) {
  if (range.first < 0 || local < 0 || local >= range.count) return -1;
  return range.first + local;
}

// An empty record passes, as there is no cell to fail. Extra hull rays are accepted too.
bool ProbeSetRecord::IsUsable() const {
  const size_t probes = positions.size;
  const size_t cells = tetrahedralization.tetrahedra.size;
  if (tetrahedralization.hullRays.size < probes) return false;
  for (const ProbeTetrahedron& cell : tetrahedralization.tetrahedra) {
    for (int i = 0; i < 4; ++i) {
      const int32_t vertex = cell.probes[i];
      // Only the fourth vertex may be negative, as the mark of a hull cell. Hull cells still need
      // four valid neighbours.
      const bool hullFourth = i == 3 && vertex < 0;
      if (!hullFourth && (vertex < 0 || static_cast<size_t>(vertex) >= probes)) return false;
      const int32_t neighbour = cell.neighbours[i];
      if (neighbour < 0 || static_cast<size_t>(neighbour) >= cells) return false;
    }
  }
  return true;
}

void ProbeSetData::AfterRead() {
  // Index entries that name no range are dropped, keeping the stored order of the others.
  size_t kept = 0;
  // Compacts in place: kept never runs ahead of i, so no unread entry is overwritten. With three
  // ranges, indices 0, 7, 2 become 0, 2. Keeping the order preserves the sorting that FindKey
  // needs.
  for (size_t i = 0; i < record_.rangeIndex.size; ++i) {
    const ProbeRangeIndexEntry& entry = record_.rangeIndex.data[i];
    if (entry.index < 0 || static_cast<size_t>(entry.index) >= record_.ranges.size) continue;
    record_.rangeIndex.data[kept++] = entry;
  }
  if (kept != record_.rangeIndex.size) {
    ENGINE_REPORT(kReportError, "The probe set '%s' has %zu range index entries naming no range; they are dropped",
                  GetName(), record_.rangeIndex.size - kept);
    // The size shrinks only after the report, which works out the dropped count from the old size.
    record_.rangeIndex.size = kept;
  }
  usable_ = record_.IsUsable();
  if (!usable_) {
    ENGINE_REPORT(kReportError,
                  "The probe set '%s' has cells naming missing probes or cells, or too few hull rays; it is not used",
                  GetName());
  }
}

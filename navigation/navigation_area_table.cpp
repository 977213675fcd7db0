/*
 * Holds a name and a cost for each area index and finds areas by name or by index. SetCost writes
 * the table first and then passes the cost to the navigation manager, while RestoreDefaults and
 * loading write the entries alone. Loading and saving share one path through a temporary array,
 * which ends by replacing the old name of area 0. RegisterClass adds the type to the registry, and
 * GetNavigationAreaTable reaches the instance through its global slot.
 */
#include "navigation/navigation_area_table.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "navigation/navigation_manager.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/record_array.h"

TypeInfo NavigationAreaTable::typeInfo;
const char* const kNavigationAreaTableTypeName = "NavigationAreaTable";
const char* const NavigationAreaEntry::kTransferTypeName = "NavigationAreaEntry";
const char* const kNavigationAreaPassableName = "Passable";
const char* const kNavigationAreaNotPassableName = "Not Passable";
const char* const kNavigationAreaLeapName = "Leap";
const char* const kNavigationAreaLegacyName = "Regular";
const char* const kNavigationAreaIndexError = "Navigation area index out of range: areas are numbered 0 to 31";
const char* const kNavigationAreaLegacyWarning =
    "The navigation area name 'Regular' is an old name; the area is now called 'Passable'";

namespace {

// Sizes are compared first, so memcmp never reads past the shorter text and a prefix such as
// "Pass" does not equal "Passable".
bool NameEquals(const CoreString& name, const char* text) {
  const size_t length = std::strlen(text);
  return name.Size() == length && std::memcmp(name.CStr(), text, length) == 0;
}

}  // namespace

template <class Archive>
void NavigationAreaEntry::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  // The name before it can have any length, so the archive is aligned again before the four-byte
  // cost.
  archive.Align();
  archive.Transfer(cost, "cost");
}

NavigationAreaTable::NavigationAreaTable(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {}

// Names are written for areas 0 to 2 only; areas 3 to 31 keep the names they have.
void NavigationAreaTable::RestoreDefaults() {
  areas[0].name = kNavigationAreaPassableName;
  areas[1].name = kNavigationAreaNotPassableName;
  areas[2].name = kNavigationAreaLeapName;
  for (uint32_t i = 0; i < kNavigationAreaCount; ++i) areas[i].cost = 1.0f;
  // Must follow the loop, which has just set this cost to 1 as well.
  areas[2].cost = kAreaTwoDefaultCost;
}

// With duplicate names the lowest index wins. An empty name matches the first area whose name is
// empty instead of giving -1.
int32_t NavigationAreaTable::FindAreaByName(const CoreString& name) const {
  for (uint32_t i = 0; i < kNavigationAreaCount; ++i) {
    const CoreString& entry = areas[i].name;
    if (entry.Size() == name.Size() && std::memcmp(entry.CStr(), name.CStr(), name.Size()) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  // Tested only after the scan, so an area that really bears the old name wins: if area 5 is
  // called "Regular", the result is 5 and no warning appears.
  if (NameEquals(name, kNavigationAreaLegacyName)) {
    ReportMessage(kNavigationAreaLegacyWarning, 0, __FILE__, __LINE__, kReportWarning, GetObjectId(), 0, 0);
    return 0;
  }
  return -1;
}

void NavigationAreaTable::SetCost(uint32_t index, float cost) {
  // The index is unsigned, so this one test also catches negative arguments: -1 arrives as
  // 4294967295.
  if (index >= kNavigationAreaCount) {
    ReportMessage(kNavigationAreaIndexError, 0, __FILE__, __LINE__, kReportError, GetObjectId(), 0, 0);
    return;
  }
  areas[index].cost = cost;
  if (NavigationManager* manager = GetNavigationManager()) manager->SetAreaCost(static_cast<int32_t>(index), cost);
}

float NavigationAreaTable::GetCost(uint32_t index) const {
  if (index >= kNavigationAreaCount) {
    ReportMessage(kNavigationAreaIndexError, 0, __FILE__, __LINE__, kReportError, GetObjectId(), 0, 0);
    return 0.0f;
  }
  return areas[index].cost;
}

void NavigationAreaTable::RenameLegacyArea() {
  // Only area 0 is renamed; another area may carry the old name and keeps it.
  if (NameEquals(areas[0].name, kNavigationAreaLegacyName)) areas[0].name = kNavigationAreaPassableName;
}

// The stored form is a list: the entries go through a temporary array, of which a reader takes the
// first 32 back. A shorter stored list leaves the entries beyond it as they were (the temporary
// starts as a copy, and only what was stored is copied back).
template <class Archive>
void NavigationAreaTable::Transfer(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kReferenceRemapper) {
    return;  // no references
  } else {
    RecordArray<NavigationAreaEntry> entries(kMemoryTagThreadTemp);
    // A failed reservation returns before the table is read or written, so its entries stay
    // unchanged.
    if (!entries.ReserveElements(kNavigationAreaCount)) {
      ENGINE_REPORT(kReportMemoryError, "No memory to transfer the navigation area table");
      return;
    }
    // The reserved storage holds no objects yet, so each entry is built in place, and size grows
    // with it to count the constructed ones.
    for (const NavigationAreaEntry& entry : areas) new (entries.data + entries.size++) NavigationAreaEntry(entry);
    TransferArrayField(entries, "areas", archive);
    if constexpr (IsReadingArchiveKind(Archive::kKind)) {
      // A stored list of 40 entries gives a count of 32 and the last 8 are dropped; a list of 10
      // overwrites areas 0 to 9.
      const size_t count = entries.size < kNavigationAreaCount ? entries.size : kNavigationAreaCount;
      for (size_t i = 0; i < count; ++i) {
        areas[i].name = entries.data[i].name;
        areas[i].cost = entries.data[i].cost;
      }
    }
    // Also after a write: a table still holding the old name is stored with it and then holds the new.
    RenameLegacyArea();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(NavigationAreaTable, kNavigationAreaTableTypeName)
ENGINE_INSTANTIATE_TRANSFERS(NavigationAreaTable);
ENGINE_INSTANTIATE_TRANSFERS(NavigationAreaEntry);

// Calling this again, or after the registry is finalized, has no effect.
void NavigationAreaTable::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdNavigationAreaTable) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<NavigationAreaTable>(kClassIdNavigationAreaTable, kNavigationAreaTableTypeName,
                                                         &GlobalManager::typeInfo, &typeInfo));
}

NavigationAreaTable* GetNavigationAreaTable() {
  Object* object = GetGlobalSlot(kSlotNavigationAreaTable);
  // The slot yields a plain Object, so the type is checked before the cast; an object of another
  // class gives null.
  return object != nullptr && IsA(object, &NavigationAreaTable::typeInfo) ? static_cast<NavigationAreaTable*>(object)
                                                                           : nullptr;
}

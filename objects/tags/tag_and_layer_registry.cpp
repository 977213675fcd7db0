/*
 * Keeps the tables that turn tag, layer and sort layer names into numbers and back.
 * ResetToDefaults fills them with the built-in names; the ApplyStored methods then add stored tags
 * and layers on top and replace the sort layers. Tags sit in two arrays, one sorted by name for
 * binary search and one by value, which AddTag fills together. Layers pair a name-sorted array
 * with a table indexed by layer. A sort layer's value is its distance from the default one, whose
 * index is basePosition_, so that field has to follow any change of order.
 */
#include "objects/tags/tag_and_layer_registry.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"

const char* const kDefaultSortLayerName = "Default";
const char* const kUnknownSortLayerName = "<unknown layer>";
static_assert(sizeof("<unknown layer>") == 16);

TypeInfo TagAndLayerRegistry::typeInfo;

namespace {

struct BuiltinName {
  int32_t value;
  const char* name;
};
// In the order they are entered.
constexpr BuiltinName kBuiltinTags[] = {{0, "Untagged"}, {1, "Spawn"},     {2, "Goal"},      {3, "DevelopmentOnly"},
                                        {5, "PrimaryCamera"}, {7, "Controller"}, {6, "Hero"}};
constexpr BuiltinName kBuiltinLayers[] = {{0, "Default"}, {1, "SeeThrough"}, {2, "NoRaycast"}, {4, "Fluid"},
                                          {5, "Interface"}};

const FlexString& SharedEmptyName() {
  static const FlexString empty;
  return empty;
}

bool NamesEqual(const FlexString& a, const char* b) {
  const size_t length = std::strlen(b);
  return a.Size() == length && std::memcmp(a.CStr(), b, length) == 0;
}

}  // namespace

TagAndLayerRegistry::TagAndLayerRegistry(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  tagValuesByName_.tag = kMemoryTagTagRegistryMaps;
  tagNamesByValue_.tag = kMemoryTagTagRegistryMaps;
  layerIndicesByName_.tag = kMemoryTagTagRegistryMaps;
  sortLayers_.tag = kMemoryTagString;
  // The memory tags are set above first because this call already fills the arrays.
  ResetToDefaults();
}

TagAndLayerRegistry::~TagAndLayerRegistry() {
  ClearAll();
  tagValuesByName_.FreeStorage();
  tagNamesByValue_.FreeStorage();
  layerIndicesByName_.FreeStorage();
  sortLayers_.FreeStorage();
}

Object* TagAndLayerRegistry::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<TagAndLayerRegistry>(memoryTag, creationMode);
}

// Destroys the elements but keeps the arrays' storage for refilling. Setting size to 0 keeps the
// dead elements from being read or destroyed again. The default sort layer goes too, so a registry
// that stays in use needs ResetSortLayers next.
void TagAndLayerRegistry::ClearAll() {
  for (DynamicArray<NameValue>* map : {&tagValuesByName_, &tagNamesByValue_, &layerIndicesByName_}) {
    for (NameValue& entry : *map) entry.~NameValue();
    map->size = 0;
  }
  for (FlexString& name : layerNames_) name.Destroy();
  for (SortLayer& layer : sortLayers_) layer.~SortLayer();
  sortLayers_.size = 0;
}

void TagAndLayerRegistry::ResetSortLayers() {
  for (SortLayer& layer : sortLayers_) layer.~SortLayer();
  sortLayers_.size = 0;
  SortLayer record;
  record.name.Assign(kDefaultSortLayerName);
  record.uniqueId = 0;
  sortLayers_.PushBack(record);
  basePosition_ = 0;
}

// Clearing first matters: AddTag and SetLayerName keep the earlier name on a clash, so leftovers
// would win over the built-in names.
void TagAndLayerRegistry::ResetToDefaults() {
  ClearAll();
  ResetSortLayers();
  for (const BuiltinName& tag : kBuiltinTags) AddTag(tag.value, tag.name);
  for (const BuiltinName& layer : kBuiltinLayers) SetLayerName(layer.value, layer.name);
}

TagAndLayerRegistry::NameValue* TagAndLayerRegistry::FindByName(DynamicArray<NameValue>& map, const char* name) {
  return const_cast<NameValue*>(FindByName(static_cast<const DynamicArray<NameValue>&>(map), name));
}

// Finds the first entry not less than name, so the map must stay in the order InsertByName gives
// it. With 7 entries the search tests index 3, then 5 if that name was less or 1 if not. A name
// beyond the last entry leaves low equal to size, which is checked before map[low] is read.
const TagAndLayerRegistry::NameValue* TagAndLayerRegistry::FindByName(const DynamicArray<NameValue>& map,
                                                                      const char* name) {
  const FlexString key = FlexString::Reference(name, std::strlen(name));
  size_t low = 0;
  size_t high = map.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (map[middle].name.Less(key)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < map.size && map[low].name.Equals(key) ? &map[low] : nullptr;
}

// False means only that the name was already present. A failed insert is reported here and still
// returns true.
bool TagAndLayerRegistry::InsertByName(DynamicArray<NameValue>& map, const char* name, int32_t value) {
  const FlexString key = FlexString::Reference(name, std::strlen(name));
  size_t position = 0;
  while (position < map.size && map[position].name.Less(key)) ++position;
  if (position < map.size && map[position].name.Equals(key)) return false;
  NameValue entry{FlexString(name), value};
  if (map.Insert(position, entry) == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not enter the name '%s'", name);
  return true;
}

// The two arrays are checked for clashes separately. A user tag named "Hero" leaves the name
// resolving to 6, while its own value still gives back "Hero". Repeated empty names are not
// reported as used twice.
void TagAndLayerRegistry::AddTag(int32_t value, const char* name) {
  if (!InsertByName(tagValuesByName_, name, value) && name[0] != '\0') {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "The tag name '%s' is used twice; the first stays",
                    name);
  }
  // Keeps ascending value order: among the built-in tags 7 is entered before 6, and 6 is placed in
  // front of it. CollectUserTagNames relies on this to list tags by value.
  size_t position = 0;
  while (position < tagNamesByValue_.size && tagNamesByValue_[position].value < value) ++position;
  if (position < tagNamesByValue_.size && tagNamesByValue_[position].value == value) {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(),
                    "The tag value %d is named twice ('%s'); the first name stays", value, name);
    return;
  }
  NameValue entry{FlexString(name), value};
  if (tagNamesByValue_.Insert(position, entry) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not enter the tag '%s'", name);
  }
}

// index must lie in 0 to kLayerCount - 1, as it is used unchecked; ApplyStoredLayers limits its
// loop accordingly.
void TagAndLayerRegistry::SetLayerName(int32_t index, const char* name) {
  if (!InsertByName(layerIndicesByName_, name, index) && name[0] != '\0') {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(),
                    "The layer name '%s' is used twice; the first layer keeps it", name);
  }
  if (layerNames_[index].Size() == 0) {
    layerNames_[index].Assign(name);
  } else {
    ReportFormatted(kReportLog, __FILE__, __LINE__, GetObjectId(), "Layer %d is already named '%s'; '%s' is ignored",
                    index, layerNames_[index].CStr(), name);
  }
}

const FlexString& TagAndLayerRegistry::GetLayerName(int32_t index) const {
  if (index < 0 || index >= kLayerCount) {
    ENGINE_ERROR("Layer index %d is out of range: there are %d layers", index, kLayerCount);
    return SharedEmptyName();
  }
  return layerNames_[index];
}

// An unknown name gives -1, since 0 is a real layer.
int32_t TagAndLayerRegistry::LayerNameToIndex(const char* name) const {
  const NameValue* entry = FindByName(layerIndicesByName_, name);
  return entry != nullptr ? entry->value : -1;
}

int32_t TagAndLayerRegistry::TagNameToValue(const char* name) const {
  const NameValue* entry = FindByName(tagValuesByName_, name);
  return entry != nullptr ? entry->value : -1;
}

// The result refers into the tag array, so it is good only until the tags change.
const FlexString& TagAndLayerRegistry::TagValueToName(int32_t value) const {
  for (const NameValue& entry : tagNamesByValue_) {
    if (entry.value == value) return entry.name;
  }
  return SharedEmptyName();
}

// Counts positions from the default layer. With ids 7, 0 and 9 in that order, basePosition_ is 1
// and the values are -1, 0 and 1. An unknown id also gives 0, the default's value;
// IsValidSortLayerId tells the two apart.
int32_t TagAndLayerRegistry::SortLayerValueFromId(int32_t id) const {
  if (id == 0) return 0;
  for (size_t i = 0; i < sortLayers_.size; ++i) {
    if (sortLayers_[i].uniqueId == id) return static_cast<int32_t>(i) - basePosition_;
  }
  return 0;
}

int32_t TagAndLayerRegistry::SortLayerValueFromName(const char* name) const {
  if (name[0] == '\0') return 0;
  for (size_t i = 0; i < sortLayers_.size; ++i) {
    if (NamesEqual(sortLayers_[i].name, name)) return static_cast<int32_t>(i) - basePosition_;
  }
  return 0;
}

bool TagAndLayerRegistry::IsValidSortLayerId(int32_t id) const {
  if (id == 0) return true;
  for (const SortLayer& layer : sortLayers_) {
    if (layer.uniqueId == id) return true;
  }
  return false;
}

int32_t TagAndLayerRegistry::SortLayerIdFromName(const char* name) const {
  if (name[0] == '\0') return 0;
  for (const SortLayer& layer : sortLayers_) {
    if (NamesEqual(layer.name, name)) return layer.uniqueId;
  }
  return 0;
}

FlexString TagAndLayerRegistry::SortLayerNameFromId(int32_t id) const {
  if (id == 0) return FlexString(kDefaultSortLayerName);
  for (const SortLayer& layer : sortLayers_) {
    if (layer.uniqueId == id) return layer.name;  // copies keep the stored tag; a reference stays one
  }
  return FlexString(kUnknownSortLayerName);
}

// A missing default layer goes in front, at index 0, so the layers already present come after it
// with values from 1 up.
void TagAndLayerRegistry::EnsureDefaultSortLayer() {
  for (const SortLayer& layer : sortLayers_) {
    if (layer.uniqueId == 0) return;
  }
  SortLayer record;
  record.name.Assign(kDefaultSortLayerName);
  if (sortLayers_.Insert(0, record) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not add the default sort layer");
    return;
  }
  basePosition_ = 0;
}

// Values come from position: the first stored tag gets kFirstUserTag, the third kFirstUserTag + 2,
// and empty names still take their place. Earlier tags are not cleared, and a value already named
// keeps its name.
void TagAndLayerRegistry::ApplyStoredTags(const DynamicArray<FlexString>& tags) {
  for (size_t i = 0; i < tags.size; ++i) AddTag(kFirstUserTag + static_cast<int32_t>(i), tags[i].CStr());
}

// Stored entries below kFirstUserLayer are skipped, leaving those indexes to the built-in names,
// and entries from kLayerCount on are dropped.
void TagAndLayerRegistry::ApplyStoredLayers(const DynamicArray<FlexString>& layers) {
  const size_t end = layers.size < static_cast<size_t>(kLayerCount) ? layers.size : kLayerCount;
  for (size_t j = kFirstUserLayer; j < end; ++j) SetLayerName(static_cast<int32_t>(j), layers[j].CStr());
}

// Takes over the caller's array and leaves it empty, so the two do not own the same storage. The
// old elements are destroyed before their storage is freed.
void TagAndLayerRegistry::ApplyStoredSortLayers(DynamicArray<SortLayer>& sortLayers) {
  for (SortLayer& layer : sortLayers_) layer.~SortLayer();
  sortLayers_.FreeStorage();
  sortLayers_ = sortLayers;
  sortLayers.data = nullptr;
  sortLayers.size = 0;
  sortLayers.capacity = 0;
  EnsureDefaultSortLayer();
  // Worked out after EnsureDefaultSortLayer, which may have shifted the layers by one.
  basePosition_ = 0;
  for (size_t i = 0; i < sortLayers_.size; ++i) {
    if (sortLayers_[i].uniqueId == 0) {
      basePosition_ = static_cast<int32_t>(i);
      break;
    }
  }
}

// Appends to out without clearing it. Leaving out empty names loses the link between position and
// value that ApplyStoredTags builds on.
void TagAndLayerRegistry::CollectUserTagNames(DynamicArray<FlexString>& out, bool leaveOutEmpty) const {
  for (const NameValue& entry : tagNamesByValue_) {
    if (entry.value < kFirstUserTag || entry.value > kLastUserTag) continue;
    if (leaveOutEmpty && entry.name.Empty()) continue;
    out.PushBack(entry.name);
  }
}

TagAndLayerRegistry* GetTagAndLayerRegistry() {
  return static_cast<TagAndLayerRegistry*>(GetGlobalSlot(kSlotTagAndLayerRegistry));
}

void RegisterTagAndLayerRegistryClass() {
  DefineCoreClass(kClassIdTagAndLayerRegistry,
                  {&TagAndLayerRegistry::typeInfo, &TagAndLayerRegistry::Create,
                   static_cast<int32_t>(sizeof(TagAndLayerRegistry)), nullptr, nullptr, nullptr});
}

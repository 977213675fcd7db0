// The project-wide registry of three small vocabularies: tags (a name for each tag value an Entity
// may carry), the 32 layers (a name for each layer index) and the sort layers (an ordered list of
// named layers with stable unique ids; a renderer stores a sort-layer id and is ordered by the
// layer's position relative to the default layer). Loaded into global slot 2 from the
// global-managers file; main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/flex_string.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdTagAndLayerRegistry = 78;
constexpr int32_t kLayerCount = 32;
// Tags read from data are numbered from here; values up to kLastUserTag are written back.
constexpr int32_t kFirstUserTag = 20000;
constexpr int32_t kLastUserTag = 30000;
// Layers below this are built in; data names only the others.
constexpr int32_t kFirstUserLayer = 8;
constexpr MemoryTag kMemoryTagTagRegistryMaps = 51;

// Built-in tag values the engine looks for.
constexpr int32_t kTagUntagged = 0;
constexpr int32_t kTagPrimaryCamera = 5;

extern const char* const kDefaultSortLayerName;
extern const char* const kUnknownSortLayerName;  // 15 characters

struct SortLayer {
  FlexString name;
  int32_t uniqueId = 0;
};

class TagAndLayerRegistry : public GlobalManager {
 public:
  TagAndLayerRegistry(MemoryTag memoryTag, int32_t creationMode);
  ~TagAndLayerRegistry() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The built-in tags, layers and the default sort layer, nothing else.
  void ResetToDefaults() override;

  // Layers. An index of 32 or more is reported and gives the shared empty name.
  const FlexString& GetLayerName(int32_t index) const;
  int32_t LayerNameToIndex(const char* name) const;  // -1 when no layer has it
  // Names slot index (0..31) when it is still unnamed; a clash is logged and the first wins.
  void SetLayerName(int32_t index, const char* name);

  // Tags.
  int32_t TagNameToValue(const char* name) const;  // -1 when absent
  const FlexString& TagValueToName(int32_t value) const;  // the shared empty name when absent
  void AddTag(int32_t value, const char* name);

  // Sort layers.
  int32_t GetSortLayerCount() const { return static_cast<int32_t>(sortLayers_.size); }
  int32_t GetSortLayerIdAt(int32_t position) const { return sortLayers_[position].uniqueId; }
  int32_t GetBasePosition() const { return basePosition_; }
  int32_t SortLayerValueFromId(int32_t id) const;
  // entry point for scripts' sorting layer value by name (no binding row in game's tables): nothing in game calls it.
  int32_t SortLayerValueFromName(const char* name) const;
  bool IsValidSortLayerId(int32_t id) const;
  int32_t SortLayerIdFromName(const char* name) const;
  FlexString SortLayerNameFromId(int32_t id) const;
  // Puts the default sort layer (id 0) in front when no record has id 0.
  void EnsureDefaultSortLayer();

  // The serialised form and what the readers apply from it (defined with the transfers).
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // After reading: the stored tags numbered from kFirstUserTag, stored layers 8..31, the stored sort
  // layers with the default one ensured and the base position recomputed.
  void ApplyStoredTags(const DynamicArray<FlexString>& tags);
  void ApplyStoredLayers(const DynamicArray<FlexString>& layers);
  // Takes the records over (the array is left empty).
  void ApplyStoredSortLayers(DynamicArray<SortLayer>& sortLayers);
  // The tag names written back: user tag values in ascending order, empty ones left out when asked.
  void CollectUserTagNames(DynamicArray<FlexString>& out, bool leaveOutEmpty) const;
  const DynamicArray<SortLayer>& GetSortLayers() const { return sortLayers_; }

  static TypeInfo typeInfo;

 private:
  struct NameValue {
    FlexString name;
    int32_t value;
  };
  // Sorted by name (FlexString::Less), each name once.
  static NameValue* FindByName(DynamicArray<NameValue>& map, const char* name);
  static const NameValue* FindByName(const DynamicArray<NameValue>& map, const char* name);
  // False when the name is present (the map is unchanged).
  static bool InsertByName(DynamicArray<NameValue>& map, const char* name, int32_t value);
  void ClearAll();
  void ResetSortLayers();

  DynamicArray<NameValue> tagValuesByName_;
  DynamicArray<NameValue> tagNamesByValue_;  // sorted by value
  DynamicArray<NameValue> layerIndicesByName_;
  FlexString layerNames_[kLayerCount];
  DynamicArray<SortLayer> sortLayers_;
  int32_t basePosition_ = 0;
};

// The object in global slot 2, or null.
TagAndLayerRegistry* GetTagAndLayerRegistry();
// Gives the core class table the registry's definition; call before the object system starts.
void RegisterTagAndLayerRegistryClass();

// NavigationAreaTable (class 126, global slot 15): the project-wide table of the 32 navigation areas.
// Every polygon and point link carries an area index; the table gives each index a name and a
// traversal cost. A changed cost is forwarded to the manager, which hands it to the crowd. Stored as a
// variable-length array (version 2) although it always holds 32 entries in memory. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdNavigationAreaTable = 126;
constexpr int32_t kSlotNavigationAreaTable = 15;
constexpr uint32_t kNavigationAreaCount = 32;
extern const char* const kNavigationAreaTableTypeName;

// The built-in names of areas 0 (walkable), 1 (never entered by link components) and 2, and the
// former name of area 0 that reads as it.
extern const char* const kNavigationAreaPassableName;
extern const char* const kNavigationAreaNotPassableName;
extern const char* const kNavigationAreaLeapName;
extern const char* const kNavigationAreaLegacyName;
// The reports' texts.
extern const char* const kNavigationAreaIndexError;
extern const char* const kNavigationAreaLegacyWarning;

// Area 2's built-in cost, the same value as an agent's default height.
inline constexpr float kAreaTwoDefaultCost = 2.0f;

struct NavigationAreaEntry {
  CoreString name;
  float cost = 1.0f;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

class NavigationAreaTable : public GlobalManager {
 public:
  NavigationAreaTable(MemoryTag memoryTag, int32_t creationMode);
  ~NavigationAreaTable() override = default;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override { RestoreDefaults(); }
  // Areas 0, 1 and 2 get their built-in names; every cost is 1 but area 2's.
  void RestoreDefaults();

  // The first index whose name equals name byte for byte; the legacy name gives 0 with a warning;
  // otherwise -1.
  int32_t FindAreaByName(const CoreString& name) const;
  // Index 32 or above (negative values count as large) is reported and changes nothing.
  void SetCost(uint32_t index, float cost);
  // The same index error, and 0.
  float GetCost(uint32_t index) const;
  // An area's name (index 32 or above gives area 0's); not the object's own name (GetName).
  const CoreString& GetAreaName(uint32_t index) const { return areas[index < kNavigationAreaCount ? index : 0].name; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  NavigationAreaEntry areas[kNavigationAreaCount];

 private:
  void RenameLegacyArea();
};

// The table in global slot 15, or null.
NavigationAreaTable* GetNavigationAreaTable();

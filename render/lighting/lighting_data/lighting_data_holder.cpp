/*
 * Keeps pointers to the registered holder's table and settings, so that scene code can append or
 * remove lighting data without knowing the holder. It also lists the live renderers, for code that
 * has to adjust them.
 */
#include "render/lighting/lighting_data/lighting_data_holder.h"

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/creation/primitive_entities.h"

namespace {
// Points at records owned by whoever registered them, so they must be unregistered before they go
// away.
LightingDataHolderRecords gHolder = {nullptr, nullptr};
}  // namespace

void LightingDataSettings::Init() {
  // The upper bound of a unit value.
  for (float& value : values) value = 1.0f;
  mode = 0;
  flagA = 1;
  flagB = 1;
}

void SetLightingDataHolderRecords(const LightingDataHolderRecords* records) {
  gHolder = records != nullptr ? *records : LightingDataHolderRecords{nullptr, nullptr};
}

LightingDataTable* GetLightingDataTable() { return gHolder.table; }
LightingDataSettings* GetLightingDataSettings() { return gHolder.settings; }

bool AppendSceneLightingData(const void* owner, const LightingDataTable& sceneTable) {
  LightingDataTable* table = GetLightingDataTable();
  return table != nullptr && table->AppendTable(owner, sceneTable);
}

bool RemoveSceneLightingData(const void* owner, LightingBlockShift* shift) {
  LightingDataTable* table = GetLightingDataTable();
  if (table == nullptr) return false;
  const int32_t group = table->FindGroupByOwner(owner);
  if (group < 0) return false;
  const LightingBlockShift moved = table->RemoveGroup(group);
  // shift is written only when a group was removed; on a false return the caller's value is
  // unchanged.
  if (shift != nullptr) *shift = moved;
  return true;
}

bool CollectSceneRenderers(DynamicArray<Object*>& out) {
  const TypeInfo* rendererType = GetCoreClassTypeInfo(kClassIdRenderer);
  if (rendererType == nullptr) return true;
  DynamicArray<Object*> all;
  all.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(rendererType, all, 0);
  // Reserves for every renderer found, although those from files are dropped below, so PushBack
  // never has to grow out.
  bool ok = out.ReserveElements(out.size + all.size);
  if (!ok) {
    ENGINE_ERROR("Out of memory collecting %zu renderers", all.size);
  } else {
    for (Object* object : all) {
      if (!object->HasFileIdentity()) out.PushBack(object);
    }
  }
  all.FreeStorage();
  return ok;
}

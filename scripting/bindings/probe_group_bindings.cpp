// GameEngine.ProbeGroup and GameEngine.DetailLevelGroup: the hand bodies of the block, and the
// managed level records read and written field by field.
#include "scripting/bindings/probe_group_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/reporting/report.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/nodes/renderer.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager_base.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

namespace {

// Also the size of the local array in SetLevels, so the count has to be cut to this before that
// array is filled.
constexpr int32_t kMaximumDetailLevels = 8;

// The managed level record's fields.
struct LevelFields {
  ManagedClass* klass = nullptr;
  ManagedField* threshold = nullptr;
  ManagedField* secondValue = nullptr;
  ManagedField* renderers = nullptr;

  // Looks up all three fields even when an earlier one is missing, so one call reports each that
  // is absent. True means that every pointer is set, and callers use them without further checks.
  bool Find() {
    klass = FindEngineManagedClass("DetailLevel");
    threshold = klass != nullptr ? FindManagedFieldOrReport(klass, "threshold") : nullptr;
    secondValue = klass != nullptr ? FindManagedFieldOrReport(klass, "secondValue") : nullptr;
    renderers = klass != nullptr ? FindManagedFieldOrReport(klass, "renderers") : nullptr;
    return threshold != nullptr && secondValue != nullptr && renderers != nullptr;
  }
};

float ReadFloatField(ManagedObject* object, ManagedField* field) {
  float value;
  std::memcpy(&value, ManagedFieldAddress(object, field), sizeof value);
  return value;
}

// Within [0, 1]; NaN gives 0.
float ClampUnit(float value) { return std::isnan(value) ? 0.0f : ClampBindingValue(value, 0.0f, 1.0f); }

void WriteFloatField(ManagedObject* object, ManagedField* field, float value) {
  std::memcpy(ManagedFieldAddress(object, field), &value, sizeof value);
}

}  // namespace

void StoreProbeGroupValue(ProbeGroup& group, Float3& field, const Float3& value) {
  // An equal value leaves the dirty mark alone, so setting the same value again causes no update.
  // The comparison is exact: a NaN component is unequal even to itself, so such a value marks the
  // group on every call.
  if (field.x == value.x && field.y == value.y && field.z == value.z) return;
  field = value;
  group.dirty = 1;
}

float DetailFadeDuration() {
  const DetailLevelManager* manager = GetDetailLevelManager();
  return manager != nullptr ? manager->fadeDuration : 0.0f;
}

void SetDetailFadeDuration(float seconds) {
  // Without a manager the value is dropped, and DetailFadeDuration goes on answering 0.
  if (DetailLevelManager* manager = GetDetailLevelManager()) manager->fadeDuration = seconds;
}

bool SetDetailGroupFlag(DetailLevelGroup& group, bool value) {
  group.SetAnimateCrossFading(value);
  // Answers the value that was asked for, not one read back from the group.
  return value;
}

int32_t DetailGroupForcedMask(const DetailLevelGroup& group) {
  const DetailLevelManager* manager = GetDetailLevelManager();
  const int32_t index = group.GetManagerIndex();
  // The index is checked against the manager's list before use; a group without a valid entry
  // there answers -1, as does a missing manager.
  if (manager == nullptr || index < 0 || static_cast<size_t>(index) >= manager->entries.size) return -1;
  return static_cast<int32_t>(manager->entries[static_cast<size_t>(index)].forcedMask);
}

ManagedObject* Body_DetailLevelGroup_GetLevels(DetailLevelGroup& native) {
  LevelFields fields;
  if (!fields.Find()) return nullptr;
  ManagedClass* rendererClass = GetRegisteredScriptClass(&Renderer::typeInfo);
  const int32_t count = native.GetLevelCount();
  ManagedObject* array = NewManagedArray(fields.klass, sizeof(void*), static_cast<uintptr_t>(count));
  // Without a renderer class the array still has the right length, but all its slots are null.
  if (array == nullptr || rendererClass == nullptr) return array;
  for (int32_t i = 0; i < count; ++i) {
    const DetailLevel& level = native.GetLevel(i);
    ManagedObject* record = NewManagedObject(fields.klass);
    if (record == nullptr) return array;
    // The record goes into the array before the allocations that follow, so it is already
    // reachable from there while they run. If a later allocation fails, the array is returned as
    // far as it got: the remaining slots are null, and the last record may lack its renderers.
    ManagedArraySetReference(array, static_cast<uintptr_t>(i), record);
    WriteFloatField(record, fields.threshold, level.relativeHeight);
    WriteFloatField(record, fields.secondValue, level.fadeBandWidth);
    ManagedObject* renderers = NewManagedArray(rendererClass, sizeof(void*), level.renderers.size);
    if (renderers == nullptr) return array;
    StoreManagedFieldReference(record, fields.renderers, renderers);
    FillManagedArrayFromObjectIds(renderers, level.renderers.data, level.renderers.size);
  }
  return array;
}

// Reads every record into a local array first and touches the group only at the end, so a null
// record, a wrong order or a lack of memory leaves the existing levels as they were.
void Body_DetailLevelGroup_SetLevels(DetailLevelGroup& native, ManagedObject* levels) {
  LevelFields fields;
  if (!fields.Find()) return;
  // The length is capped before the cast, since a larger one would not fit the signed count.
  int32_t count = static_cast<int32_t>(std::min<uintptr_t>(GetManagedArrayLength(levels), INT32_MAX));
  if (count > kMaximumDetailLevels) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, native.GetObjectId(),
                    "A detail-level group holds at most %d levels; the first %d of %d are kept", kMaximumDetailLevels,
                    kMaximumDetailLevels, count);
    // With 10 records the first 8 are kept, and the last two are not read, so a null among them
    // raises nothing.
    count = kMaximumDetailLevels;
  }
  DetailLevel made[kMaximumDetailLevels];
  for (int32_t i = 0; i < count; ++i) {
    auto* record = static_cast<ManagedObject*>(ManagedArrayGetPointer(levels, static_cast<uintptr_t>(i)));
    if (record == nullptr) {
      // The exception is only marked as pending and the body returns normally, so the renderer
      // lists gathered so far are destroyed as usual.
      SetPendingBindingException(kBindingRaiseNullObject, "The level record %d is null", i);
      return;
    }
    made[i].relativeHeight = ClampUnit(ReadFloatField(record, fields.threshold));
    // Thresholds must fall strictly, and they are compared after clamping. 0.6, 0.3, 0.1 passes;
    // 0.6, 0.3, 0.3 fails at level 2; 1.5, 1.2 fails at level 1, because both have become 1. A NaN
    // counts as 0, so it can pass only as the last level.
    if (i > 0 && !(made[i].relativeHeight < made[i - 1].relativeHeight)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                      "Detail level %d's threshold %g is not below level %d's %g; the levels are unchanged", i,
                      static_cast<double>(made[i].relativeHeight), i - 1, static_cast<double>(made[i - 1].relativeHeight));
      return;
    }
    made[i].fadeBandWidth = ClampUnit(ReadFloatField(record, fields.secondValue));
    ManagedObject* renderers;
    std::memcpy(&renderers, ManagedFieldAddress(record, fields.renderers), sizeof renderers);
    // A null renderer array counts as an empty one, so a level without renderers is accepted.
    const uintptr_t rendererCount = renderers != nullptr ? GetManagedArrayLength(renderers) : 0;
    for (uintptr_t k = 0; k < rendererCount; ++k) {
      auto* wrapper = static_cast<ManagedObject*>(ManagedArrayGetPointer(renderers, k));
      // A null renderer is kept as id 0 rather than skipped, so the later ones keep their
      // positions in the list.
      const GlobalObjectId id = wrapper != nullptr ? GetGlobalObjectIdOfManagedObject(wrapper) : 0;
      if (made[i].renderers.PushBack(id) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No room for the renderers of detail level %d", i);
        return;
      }
    }
  }
  // The bounds are worked out again only when SetLevels answers true.
  if (native.SetLevels(made, count)) native.RecalculateBounds();
}

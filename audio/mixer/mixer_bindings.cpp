// The bodies of the mixer and snapshot bindings that take or give arrays, and the snapshot move.
#include <vector>

#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "audio_bindings.gen.h"
#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

void Body_MixerAsset_BlendSnapshots(MixerAsset& native, ManagedObject* snapshots, ManagedObject* weights, float seconds) {
  const uintptr_t count = GetManagedArrayLength(snapshots);
  // The loop below takes its bound from the snapshots and reads the weights at the same index, so
  // unequal lengths must leave here, before an element past the end of the weights could be read.
  // Two empty arrays pass and hand on a count of 0.
  if (count != GetManagedArrayLength(weights)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "The mixer '%s' blends %zu snapshots with %zu weights: each snapshot needs one weight",
                    native.GetName(), static_cast<size_t>(count), static_cast<size_t>(GetManagedArrayLength(weights)));
    return;
  }
  std::vector<GlobalObjectId> ids(count, 0);
  std::vector<float> shares(count, 0.0f);
  for (uintptr_t i = 0; i < count; ++i) {
    auto* element = static_cast<ManagedObject*>(ManagedArrayGetPointer(snapshots, i));
    // A null element keeps its slot with id 0 instead of being skipped, so that ids[i] and
    // shares[i] still belong together.
    ids[i] = element != nullptr ? GetGlobalObjectIdOfManagedObject(element) : 0;
    shares[i] = *reinterpret_cast<const float*>(ManagedArrayElementAddress(weights, i, sizeof(float)));
  }
  native.TransitionToSnapshots(ids.data(), shares.data(), static_cast<int32_t>(count), seconds);
}

ManagedObject* Body_MixerAsset_FindGroups(MixerAsset& native, const CoreString& path) {
  // The list starts without storage and is released by hand, so each path after the search has to
  // reach FreeStorage. That is why a failed array allocation skips only the fill and then returns
  // null.
  DynamicArray<GlobalObjectId> found{nullptr, kMemoryTagThreadTemp, 0, 0};
  native.FindMatchingGroups(path.CStr(), found);
  ManagedClass* groupClass = GetRegisteredScriptClass(&MixGroupAsset::typeInfo);
  ManagedObject* array = NewManagedArray(groupClass, sizeof(void*), found.size);
  if (array != nullptr) FillManagedArrayFromObjectIds(array, found.data, found.size);
  found.FreeStorage();
  return array;
}

void Body_MixerSnapshotAsset_TransitionTo(MixSnapshotAsset& native, float seconds) {
  // The mixer is resolved again on each call, so a snapshot whose mixer is not loaded ends in the
  // report.
  MixerAsset* mixer = AsMixerAsset(ResolveObjectReference(&native.mixer));
  if (mixer == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, native.GetObjectId(),
                    "The snapshot '%s' cannot be moved to: its mixer is not loaded", native.GetName());
    return;
  }
  mixer->TransitionToSnapshot(native.GetObjectId(), seconds);
}

/*
 * Implements the script calls that build skeleton assets and that read or apply humanoid poses.
 * The build calls turn script arguments into a native rig description, build an asset from it and
 * answer its script object. The pose calls work on a native record whose address the script side
 * holds as an integer: Create makes it, ReadPose and ApplyPose use it, and Destroy frees it.
 * Before each pose call the record is checked against the object table, since the asset and
 * transforms it points to can be destroyed by scripts in the meantime.
 */
#include "animation/module/animation_script_bindings.h"

#include <cstdio>
#include <new>

#include "animation/bindings/rig_value_bindings.h"
#include "animation/rig/humanoid_pose_transfer.h"
#include "animation/rig/rig_build_description.h"
#include "animation/rig/script_rig_description.h"
#include "animation/rig/skeleton_asset.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_string_ref.h"
#include "objects/transforms/transform.h"
#include "animation_bindings.gen.h"
#include "scripting/bindings/native_object_arguments.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// ---------------------------------------------------------------------------------------------
// SkeletonAsset.BuildHumanoid(Entity root, ref RigDescription description) and
// SkeletonAsset.BuildGeneric(Entity root, string rootName)

// The new asset over the transforms below root, of the rig kind. A description that does not fit
// the hierarchy, or no root, is no refusal: the build reports its error and the asset, without a
// description, is still the answer. Null (reported) only when no asset can be made.
SkeletonAsset* BuildAssetFromScript(Entity* root, const RigBuildDescription& description, int32_t rigKind) {
  Object* object = CreateObjectOfType(&SkeletonAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A skeleton asset could not be made");
    return nullptr;
  }
  auto* asset = static_cast<SkeletonAsset*>(object);
  // Defaults and setup are completed before the build, so the asset is a fully set up object even
  // when the build fails and leaves it without a description.
  asset->ResetToDefaults();
  asset->CompleteSetup(kSetupCreatedAtRunTime);
  // A reference skeleton, when given, chooses the transforms. A build error is reported by the build.
  static_cast<void>(BuildSkeletonAsset(*asset, root, description, rigKind, description.skeletonBones.size != 0));
  return asset;
}

}  // namespace

// A null root is let through as a null entity, and the build then reports it; a null description
// raises at once. The answer is null when the description can't be converted or no asset can be
// made.
ManagedObject* Body_SkeletonAsset_BuildHumanoid(ManagedObject* root, const void* description) {
  Entity* entity = root != nullptr ? &GetNativeArgumentOrRaise<Entity>(root) : nullptr;
  if (description == nullptr) RaiseArgumentNullException("description");
  SkeletonAsset* asset = nullptr;
  {
    // The inner scope ends the life of the native description before the script object is
    // requested below.
    RigBuildDescription native;
    // A description that cannot be read was reported; there is nothing to build from.
    if (ConvertScriptRigDescription(description, GetScriptRigLayouts(), native)) {
      asset = BuildAssetFromScript(entity, native, kRigKindHumanoid);
    }
  }
  return asset != nullptr ? GetOrCreateScriptObject(asset) : nullptr;
}

// Unlike the humanoid build, a null root raises here. Only the root name is filled into the
// description, and a null name leaves the default in place.
ManagedObject* Body_SkeletonAsset_BuildGeneric(ManagedObject* root, ManagedStringRef rootName) {
  if (root == nullptr) RaiseNullObjectExceptionFormatted("%s", "The root of a generic skeleton is null");
  Entity& entity = GetNativeArgumentOrRaise<Entity>(root);
  SkeletonAsset* asset = nullptr;
  {
    RigBuildDescription native;
    if (!rootName.IsNull()) rootName.ToStdString(native.rootName);
    asset = BuildAssetFromScript(&entity, native, kRigKindGeneric);
  }
  return asset != nullptr ? GetOrCreateScriptObject(asset) : nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------------
// HumanoidPoseAccess: a native record behind the managed object's IntPtr.

constexpr size_t kRecordAlignment = 16;

// The transfer holds plain pointers to the asset and transforms, which scripts may destroy at any
// time: their ids are kept, and every call first checks that each id still names the same object.
struct ScriptPoseTransfer {
  HumanoidPoseTransfer* transfer;
  GlobalObjectId assetId;
  // Kept for comparison with what assetId finds; CheckRecord doesn't read through it.
  const SkeletonAsset* asset;
  DynamicArray<GlobalObjectId> transformIds;  // the root first, then every bound transform
  // Parallel to transformIds: entry i here is the object that id i named when the record was made.
  DynamicArray<const TransformComponent*> transforms;
};

// Compares addresses without reading the object, so a dangling pointer may be passed. An
// unregistered id finds nothing and fails the comparison, even if another object now occupies the
// old address.
bool StillNamesSame(GlobalObjectId id, const void* object) { return FindRegisteredObjectById(id) == object; }

// Also cleans up records that MakeRecord gave up on halfway, where transfer can still be null and
// the arrays hold only part of the transforms.
void FreeRecord(ScriptPoseTransfer* record) {
  if (record == nullptr) return;
  HumanoidPoseTransfer::Destroy(record->transfer);
  record->transformIds.FreeStorage();
  record->transforms.FreeStorage();
  record->~ScriptPoseTransfer();
  FreeTagged(record, kMemoryTagPoseTransfer);
}

// If the second push fails, the arrays differ in length by one. The caller must then discard the
// record, as MakeRecord does, because CheckRecord indexes both arrays by the size of the first.
bool Remember(ScriptPoseTransfer& record, const TransformComponent* transform) {
  return record.transformIds.PushBack(transform->GetObjectId()) != nullptr &&
         record.transforms.PushBack(transform) != nullptr;
}

// Tells Create which exception to raise, as a null record alone would not separate an unsuitable
// asset from a failed allocation.
enum PoseTransferRefusal : int32_t {
  kPoseTransferMade,
  kPoseTransferNoHumanDescription,
  kPoseTransferNoMemory,
};

// The record, or null with the reason.
ScriptPoseTransfer* MakeRecord(SkeletonAsset& asset, TransformComponent& root, PoseTransferRefusal* refusal) {
  *refusal = kPoseTransferNoHumanDescription;
  if (!asset.HasDescription() || !asset.IsHuman()) return nullptr;
  *refusal = kPoseTransferNoMemory;
  void* memory = AllocateAligned(sizeof(ScriptPoseTransfer), kMemoryTagPoseTransfer, kRecordAlignment, __FILE__,
                                 __LINE__);
  if (memory == nullptr) return nullptr;
  // Value initialisation sets transfer to null, so the failure path can hand the record to
  // FreeRecord at whatever point the making stopped.
  auto* record = new (memory) ScriptPoseTransfer{};
  // The tags are set before the first push, so that the arrays' storage is accounted to the pose
  // transfer like the record itself.
  record->transformIds.tag = kMemoryTagPoseTransfer;
  record->transforms.tag = kMemoryTagPoseTransfer;
  record->assetId = asset.GetObjectId();
  record->asset = &asset;
  record->transfer = HumanoidPoseTransfer::Create(asset, root);
  // From here on made carries the first failure forward: the later steps test it and are skipped,
  // and one cleanup below serves them all.
  bool made = record->transfer != nullptr && Remember(*record, &root);
  const SkeletonTransformBindings* binding = made ? record->transfer->GetBinding() : nullptr;
  // Nodes without a transform are skipped, so positions in the record are not node indices. With
  // three nodes of which the second is unbound, the record holds the root, node 0 and node 2. A
  // root that is also bound to a node is listed twice, which merely checks it twice.
  for (uint32_t i = 0; made && binding != nullptr && i < binding->nodeCount; ++i) {
    if (binding->nodeTransforms[i] != nullptr) made = Remember(*record, binding->nodeTransforms[i]);
  }
  if (!made) {
    ENGINE_REPORT(kReportMemoryError, "A humanoid pose transfer for scripts could not be made");
    FreeRecord(record);
    return nullptr;
  }
  *refusal = kPoseTransferMade;
  return record;
}

}  // namespace

// On success the script side owns the record and has to give the returned value back to Destroy;
// nothing else here frees it.
intptr_t Body_HumanoidPoseAccess_Create(ManagedObject* asset, ManagedObject* root) {
  SkeletonAsset& skeleton = GetNativeArgumentOrRaise<SkeletonAsset>(asset);
  TransformComponent& top = GetNativeArgumentOrRaise<TransformComponent>(root);
  PoseTransferRefusal refusal = kPoseTransferMade;
  ScriptPoseTransfer* record = MakeRecord(skeleton, top, &refusal);
  // The refusal is tested before the record, because the record is null in this case too and would
  // otherwise raise the more general exception.
  if (refusal == kPoseTransferNoHumanDescription) {
    RaiseExceptionClassB("A humanoid pose transfer needs a skeleton asset with a human description");
  }
  if (record == nullptr) RaiseExceptionFromScriptImage("A humanoid pose transfer could not be made");
  return reinterpret_cast<intptr_t>(record);
}

// Zero is accepted and does nothing. Any other value must come from Create and is spent
// afterwards, as CheckRecord can recognise a disposed transfer by zero but not by a freed address.
void Body_HumanoidPoseAccess_Destroy(intptr_t record) { FreeRecord(reinterpret_cast<ScriptPoseTransfer*>(record)); }

namespace {

enum PoseTransferState : int32_t { kPoseTransferUsable, kPoseTransferGone, kPoseTransferStale, kPoseTransferDisposed };

// Sorts a record into one state, testing in an order that matters: the record itself, then the
// asset and each transform by id, and only when all of them still exist whether the transfer is
// current. Each call costs one table lookup per remembered object.
PoseTransferState CheckRecord(const ScriptPoseTransfer* record) {
  if (record == nullptr || record->transfer == nullptr) return kPoseTransferDisposed;
  if (!StillNamesSame(record->assetId, record->asset)) return kPoseTransferGone;
  for (size_t i = 0; i < record->transformIds.size; ++i) {
    if (!StillNamesSame(record->transformIds[i], record->transforms[i])) return kPoseTransferGone;
  }
  return record->transfer->IsCurrent() ? kPoseTransferUsable : kPoseTransferStale;
}

// Null for a disposed transfer (the pose bindings then answer false); raises for every other state
// but usable.
HumanoidPoseTransfer* UsableTransferOrRaise(intptr_t handle, ManagedObject* channels) {
  const auto* record = reinterpret_cast<const ScriptPoseTransfer*>(handle);
  // The two raising cases have no break because the raise functions don't return; control leaves
  // the switch only for a usable transfer.
  switch (CheckRecord(record)) {
    case kPoseTransferDisposed: return nullptr;
    case kPoseTransferGone:
      RaiseExceptionClassD("The skeleton asset or a transform of the humanoid pose transfer was destroyed");
    case kPoseTransferStale:
      RaiseExceptionClassD("The skeleton asset's description was replaced after the humanoid pose transfer was "
                           "made: make a new transfer");
    case kPoseTransferUsable: break;
  }
  // The array is checked only after the state, so a disposed transfer answers false even when the
  // channel array is null or too short.
  if (channels == nullptr) RaiseArgumentNullException("channelValues");
  // Guards the raw pointer from ChannelsOf, which carries no length. A longer array passes; a
  // shorter one raises before the transfer touches it.
  if (GetManagedArrayLength(channels) < static_cast<uintptr_t>(kPoseTransferChannelCount)) {
    RaiseExceptionClassB("The channel values must hold %d values", static_cast<int>(kPoseTransferChannelCount));
  }
  return record->transfer;
}

// Gives the address of element 0 inside the managed array, not a copy, so ReadPose writes its
// values straight into the script's array. The length must have been checked before.
float* ChannelsOf(ManagedObject* channels) {
  return reinterpret_cast<float*>(ManagedArrayElementAddress(channels, 0, sizeof(float)));
}

}  // namespace

// False means only that the transfer was disposed; the other failures raise, so a script that gets
// true has a complete pose.
bool Body_HumanoidPoseAccess_ReadPose(intptr_t handle, Float3* rootPosition, Quat* rootRotation, ManagedObject* channels) {
  HumanoidPoseTransfer* transfer = UsableTransferOrRaise(handle, channels);
  if (transfer == nullptr) return false;
  if (rootPosition == nullptr || rootRotation == nullptr) RaiseArgumentNullException("rootPosition");
  if (!transfer->ReadPose(rootPosition, rootRotation, ChannelsOf(channels))) {
    RaiseExceptionFromScriptImage("The humanoid pose could not be read");
  }
  return true;
}

// Follows the same checks as ReadPose in the same order, but the root position, rotation and
// channels are inputs here and the transfer applies them to the skeleton's transforms.
bool Body_HumanoidPoseAccess_ApplyPose(intptr_t handle, const Float3* rootPosition, const Quat* rootRotation,
                                       ManagedObject* channels) {
  HumanoidPoseTransfer* transfer = UsableTransferOrRaise(handle, channels);
  if (transfer == nullptr) return false;
  if (rootPosition == nullptr || rootRotation == nullptr) RaiseArgumentNullException("rootPosition");
  if (!transfer->ApplyPose(*rootPosition, *rootRotation, ChannelsOf(channels))) {
    RaiseExceptionFromScriptImage("The humanoid pose could not be applied");
  }
  return true;
}

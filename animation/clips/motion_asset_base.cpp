/*
 * Keeps the list of users linked to a motion, from construction until the destructor cuts every
 * link, and registers the abstract class along with the lookup that finds the user list of a
 * motion or controller asset.
 */
#include "animation/clips/motion_asset_base.h"

#include "foundation/reporting/report.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo MotionAssetBase::typeInfo;

MotionAssetBase::MotionAssetBase(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {
  users_.owner = this;
  users_.entries.tag = kMemoryTagControllerLinks;
}

// Links are mutual, so they are cut here; otherwise the users' lists would still refer to a list
// that no longer exists.
MotionAssetBase::~MotionAssetBase() { users_.DisconnectAll(); }

bool MotionAssetBase::AddUser(MessageLinkList& list) {
  if (users_.Connect(list)) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not link a user to motion '%s'", GetName());
  return false;
}

// The base part stores the asset name only.
template <class Archive>
void MotionAssetBase::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(MotionAssetBase)
ENGINE_INSTANTIATE_TRANSFERS(MotionAssetBase);

MessageLinkList* AnimationAssetUsers(Object* object) {
  // Motions are tried first; whatever fails the cast, a null object included, goes on to the
  // controller lookup.
  if (auto* motion = dynamic_cast<MotionAssetBase*>(object)) return &motion->GetUsers();
  return ControllerAssetUsers(object);
}

void RegisterMotionAssetBaseClass() {
  // Installed before the early return, so the lookup is set even when the class is already
  // registered.
  SetDependencyUserList(&AnimationAssetUsers);
  if (FindTypeById(kClassIdMotionAssetBase) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<MotionAssetBase>(
      kClassIdMotionAssetBase, "MotionAssetBase", &AssetObject::typeInfo, &MotionAssetBase::typeInfo);
  RegisterType(registration);
}

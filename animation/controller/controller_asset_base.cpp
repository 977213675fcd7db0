/*
 * Links a controller asset both ways: to the objects that listen to it and to the assets it
 * depends on. RelinkDependencies takes the references its subclass copies out, finds or loads each
 * object, and connects to the user list that the installed lookup returns.
 * NotifyUsersAndClearLinks works the other way, telling the users before dropping both sets of
 * links. The lookup and the clip-binding builder are globals shared by all assets.
 */
#include "animation/controller/controller_asset_base.h"

#include "objects/core/object_table.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ControllerAssetBase::typeInfo;
MessageDescriptor kMessageControllerChanged{"ControllerChanged", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor kMessageMotionChanged{"MotionChanged", 0, kMessageIdNone, nullptr, 0};
MessageDescriptor kMessageMotionReleased{"MotionReleased", 0, kMessageIdNone, nullptr, 0};

namespace {
ClipBindingSetBuilder gClipBindingSetBuilder = nullptr;
// Never null, since SetDependencyUserList turns null back into this default; RelinkDependencies
// therefore calls it unchecked.
DependencyUserList gDependencyUserList = &ControllerAssetUsers;
}  // namespace

void AppendControllerMessages() {
  AppendMessageDescriptorsOnce({&kMessageControllerChanged, &kMessageMotionChanged, &kMessageMotionReleased});
}

void SetClipBindingSetBuilder(ClipBindingSetBuilder builder) { gClipBindingSetBuilder = builder; }
ClipBindingSetBuilder GetClipBindingSetBuilder() { return gClipBindingSetBuilder; }
void SetDependencyUserList(DependencyUserList lookup) {
  gDependencyUserList = lookup != nullptr ? lookup : &ControllerAssetUsers;
}

MessageLinkList* ControllerAssetUsers(Object* object) {
  auto* asset = dynamic_cast<ControllerAssetBase*>(object);
  return asset != nullptr ? &asset->GetUsers() : nullptr;
}

ControllerAssetBase::ControllerAssetBase(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode) {
  users_.owner = this;
  users_.entries.tag = kMemoryTagControllerLinks;
  dependencies_.owner = this;
  dependencies_.entries.tag = kMemoryTagControllerLinks;
}

ControllerAssetBase::~ControllerAssetBase() {
  // The destructor sends no message of its own, unlike NotifyUsersAndClearLinks.
  dependencies_.DisconnectAll();
  users_.DisconnectAll();
}

void ControllerAssetBase::NotifyUsersAndClearLinks() {
  // The broadcast has to come first: once users_ is disconnected there is nobody left to reach.
  users_.BroadcastNoData(kMessageControllerChanged);
  dependencies_.DisconnectAll();
  users_.DisconnectAll();
}

void ControllerAssetBase::RelinkDependencies() {
  TemporaryArray<GlobalObjectId> references(kMemoryTagControllerLinks);
  // The references are copied before the old links go, so a failed copy leaves those links as they
  // were.
  if (!CopyDependencies(references.array)) return;  // reported
  dependencies_.DisconnectAll();
  if (!dependencies_.Reserve(references.array.size)) return;  // reported by the allocator
  for (GlobalObjectId& reference : references.array) {
    Object* dependency = ResolveObjectReference(&reference);
    // Reference 0 names no object, so only a nonzero reference that did not resolve is loaded from
    // file. One that still gives no object or no user list is skipped, and the others are linked
    // all the same.
    if (dependency == nullptr && reference != 0) dependency = LoadObjectFromFile(reference);
    MessageLinkList* users = dependency != nullptr ? gDependencyUserList(dependency) : nullptr;
    if (users != nullptr) dependencies_.Connect(*users);
  }
}

// The base part stores the asset name only.
template <class Archive>
void ControllerAssetBase::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ControllerAssetBase)
ENGINE_INSTANTIATE_TRANSFERS(ControllerAssetBase);

void RegisterControllerAssetBaseClass() {
  if (FindTypeById(kClassIdControllerAssetBase) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<ControllerAssetBase>(
      kClassIdControllerAssetBase, "ControllerAssetBase", &AssetObject::typeInfo, &ControllerAssetBase::typeInfo);
  RegisterType(registration);
}

/*
 * Keeps a snapshot's identity as an asset: the base fields, a reference to the owning mixer and an
 * identifier, all moved by one Transfer template. CompleteSetup draws the identifier for assets
 * created at run time and leaves loaded ones alone. The class is registered from the mix group
 * class's registration, once that one has gone through.
 */
#include "audio/mixer/mix_snapshot_asset.h"

#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mixer_identifier_transfer.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"

TypeInfo MixSnapshotAsset::typeInfo;

namespace {
constexpr char kTypeName[] = "MixSnapshotAsset";
constexpr char kMixerReferenceType[] = "Ref<MixerAsset>";
}  // namespace

template <class Archive>
void MixSnapshotAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.TransferReference(mixer, kMixerReferenceFieldName, 0, kMixerReferenceType);
  TransferMixerIdentifier(snapshotId, "snapshotId", archive);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(MixSnapshotAsset, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(MixSnapshotAsset);

void MixSnapshotAsset::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  // mode is a set of bits, so the run-time bit is tested by itself whatever else is set.
  if ((mode & kSetupCreatedAtRunTime) != 0) snapshotId = CreateMixerIdentifier();
}

MixSnapshotAsset* AsMixSnapshotAsset(Object* object) {
  return object != nullptr && IsA(object, &MixSnapshotAsset::typeInfo) ? static_cast<MixSnapshotAsset*>(object)
                                                                        : nullptr;
}

void RegisterMixSnapshotAssetClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdMixSnapshotAsset) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<MixSnapshotAsset>(kClassIdMixSnapshotAsset, kTypeName, &AssetObject::typeInfo,
                                                      &MixSnapshotAsset::typeInfo));
}

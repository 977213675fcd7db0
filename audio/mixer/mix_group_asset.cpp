/*
 * Ties the groups of a mixer's tree to assets that can be stored, walked and looked up by
 * identifier. A load fills the fields through Transfer, while CompleteSetup draws a new identifier
 * for an asset created at run time. The walk starts in CollectGroupsByIds and follows the child
 * ids, resolving each one as it gets there, so no pointers between groups are kept.
 */
#include "audio/mixer/mix_group_asset.h"

#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_identifier_transfer.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo MixGroupAsset::typeInfo;

namespace {

constexpr char kTypeName[] = "MixGroupAsset";
constexpr char kMixerReferenceType[] = "Ref<MixerAsset>";

// Deeper than this, a stored tree leads back into itself.
constexpr int32_t kMaxGroupTreeDepth = 256;

}  // namespace

MixerIdentifier CreateMixerIdentifier() {
  uint8_t bytes[16];
  MixerIdentifier id{0, 0, 0, 0};
  // A random identifier is all zero with a chance of 2^-128; a second draw settles it.
  for (int attempt = 0; attempt < 2 && SameMixerIdentifier(id, MixerIdentifier{0, 0, 0, 0}); ++attempt) {
    CreateGuid(bytes);
    __builtin_memcpy(&id, bytes, sizeof id);
  }
  return id;
}

template <class Archive>
void MixGroupAsset::Transfer(Archive& archive) {
  // Binary reading and writing run this same sequence, so the order of the calls fixes the stored
  // layout.
  AssetObject::Transfer(archive);
  archive.TransferReference(mixer, kMixerReferenceFieldName, 0, kMixerReferenceType);
  TransferMixerIdentifier(groupId, "groupId", archive);
  TransferReferenceArrayField(children, "children", archive);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(MixGroupAsset, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(MixGroupAsset);

void MixGroupAsset::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  if ((mode & kSetupCreatedAtRunTime) != 0) groupId = CreateMixerIdentifier();
}

void MixGroupAsset::CollectGroupsByIds(const DynamicArray<MixerIdentifier>& ids, DynamicArray<GlobalObjectId>& out) {
  CollectAtDepth(ids, out, 0);
}

void MixGroupAsset::CollectAtDepth(const DynamicArray<MixerIdentifier>& ids, DynamicArray<GlobalObjectId>& out,
                                   int32_t depth) {
  // The starting group has depth 0, so depth 256 is still visited and depth 257 ends that branch;
  // what was collected before stays in out.
  if (depth > kMaxGroupTreeDepth) {
    ENGINE_REPORT(kReportDataError, "The mix group tree below '%s' is deeper than %d groups (it leads back into itself)",
                  GetName(), kMaxGroupTreeDepth);
    return;
  }
  for (size_t i = 0; i < ids.size; ++i) {
    // A group goes in before its children. The walk only appends, so a caller that wants a fresh
    // result clears out first.
    if (SameMixerIdentifier(groupId, ids.data[i])) out.PushBack(GetObjectId());
  }
  for (size_t c = 0; c < children.size; ++c) {
    const GlobalObjectId child = children.data[c];
    MixGroupAsset* group = AsMixGroupAsset(ResolveObjectReference(&child));
    if (group != nullptr) group->CollectAtDepth(ids, out, depth + 1);
  }
}

MixGroupAsset* AsMixGroupAsset(Object* object) {
  return object != nullptr && IsA(object, &MixGroupAsset::typeInfo) ? static_cast<MixGroupAsset*>(object) : nullptr;
}

void RegisterMixGroupAssetClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdMixGroupAsset) != nullptr) return;
  RegisterType(MakeTypeRegistration<MixGroupAsset>(kClassIdMixGroupAsset, kTypeName, &AssetObject::typeInfo,
                                                   &MixGroupAsset::typeInfo));
  // Reached only when the group class was registered just now; the snapshot function makes the
  // same checks for its own class.
  RegisterMixSnapshotAssetClass();
}

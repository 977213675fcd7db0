/*
 * Builds a live mixer on demand from a stored definition, then steers and routes it. Loading fills
 * the definition and CompleteSetup hands the mixer to the audio system manager; the first
 * operation that needs sound goes through EnsureInstance, which creates the instance and applies
 * the start snapshot, mute and solo, and routing. The instance works on the definition's memory,
 * so it has to be destroyed before that memory is freed or read over. Mixers refer to each other
 * by group asset ids, resolved again at each use, and walks along these links are bounded because
 * stored data may form a loop.
 */
#include "audio/mixer/mixer_asset.h"

#include <cstring>

#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mix_snapshot_asset.h"
#include "audio/mixer/mixer_conversions.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo MixerAsset::typeInfo;

namespace {

constexpr char kTypeName[] = "MixerAsset";
constexpr char kGroupReferenceType[] = "Ref<MixGroupAsset>";
constexpr char kSnapshotReferenceType[] = "Ref<MixSnapshotAsset>";

int32_t ContextOf(const Object* object) { return static_cast<int32_t>(GetGlobalObjectIdOf(object)); }
// Reports with the mixer as the message's context object.
#define MIXER_REPORT(flags, object, ...) ReportFormatted((flags), __FILE__, __LINE__, ContextOf(object), __VA_ARGS__)

// Disabled audio looks the same as a missing manager, so callers need one null test for both.
AudioEngine* EngineOrNull() {
  AudioSystemManager* manager = GetAudioSystemManager();
  return manager != nullptr && !manager->disableAudio ? manager->GetEngine() : nullptr;
}

// An id of 0 gives null without a lookup, and so does an object of another class; the two
// resolvers below follow the same rule.
MixGroupAsset* ResolveGroup(GlobalObjectId id) { return id != 0 ? AsMixGroupAsset(ResolveObjectReference(&id)) : nullptr; }
MixerAsset* ResolveMixer(GlobalObjectId id) { return id != 0 ? AsMixerAsset(ResolveObjectReference(&id)) : nullptr; }
MixSnapshotAsset* ResolveSnapshot(GlobalObjectId id) {
  return id != 0 ? AsMixSnapshotAsset(ResolveObjectReference(&id)) : nullptr;
}
// The mixer that owns a group asset.
MixerAsset* OwnerOf(GlobalObjectId group) {
  MixGroupAsset* asset = ResolveGroup(group);
  return asset != nullptr ? ResolveMixer(asset->mixer) : nullptr;
}

// The archive's view of the owned definition: nested under one field, read into the asset's empty
// root with the asset's allocator.
struct DefinitionField {
  MixerDefinition* definition;
  BlobAllocator* allocator;
  bool ok = true;
  static constexpr const char* kTransferTypeName = "MixerDefinition";
  template <class Archive>
  void Transfer(Archive& archive) {
    // Each archive kind needs its own entry point of the definition. A kind without a branch does
    // nothing, and ok can turn false only in the three reading branches.
    constexpr ArchiveKind kKind = Archive::kKind;
    if constexpr (kKind == ArchiveKind::kBinaryWriter) {
      definition->WriteBinary(archive);
    } else if constexpr (kKind == ArchiveKind::kBinaryReader) {
      ok = definition->ReadBinary(archive, *allocator);
    } else if constexpr (kKind == ArchiveKind::kSwappedBinaryReader) {
      ok = definition->ReadBinarySwapped(archive, *allocator);
    } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
      ok = definition->ReadNamed(archive, *allocator);
    } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
      definition->Describe(archive);
    } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
      definition->Remap(archive);
    }
  }
};

}  // namespace

bool MixerAudioEnabled() { return EngineOrNull() != nullptr; }

MixerAsset::MixerAsset(MemoryTag memoryTag, int32_t creationMode)
    : AssetObject(memoryTag, creationMode), allocator(memoryTag) {
  // The field initializer leaves the threshold at 0; this sets the real default before any stored
  // data arrives.
  ResetSuspendSettings();
}

MixerAsset::~MixerAsset() {
  DestroyInstance();
  if (definition != nullptr) {
    definition->Free(allocator);
    definition = nullptr;
  }
  snapshots.FreeStorage();
}

void MixerAsset::ResetSuspendSettings() {
  suspendThreshold = kDefaultSuspendThreshold;
  enableSuspend = true;
}

template <class Archive>
void MixerAsset::TransferDefinition(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  // The JSON kinds leave the definition out, so a mixer's other fields pass through them without
  // it.
  if constexpr (kKind == ArchiveKind::kJsonWriter || kKind == ArchiveKind::kJsonReader) {
    return;
  } else {
    if constexpr (IsReadingArchiveKind(kKind)) {
      // A live mixer works on the block that is about to be read over.
      DestroyInstanceOnly();
    }
    // BuildDefinition gives null in this class, so writing a mixer without a definition is
    // reported. The step below then allocates an empty one, and the field still takes its place in
    // the stream.
    if (definition == nullptr && kKind == ArchiveKind::kBinaryWriter) {
      definition = BuildDefinition();
      if (definition == nullptr) ENGINE_REPORT(kReportError, "The mixer '%s' has no definition to write", GetName());
    }
    if (definition == nullptr) definition = MixerDefinition::AllocateEmpty(allocator);
    if (definition == nullptr) return;  // reported by the allocation
    DefinitionField field{definition, &allocator};
    archive.Transfer(field, "definition");
    if (!field.ok) ENGINE_REPORT(kReportError, "The stored definition of the mixer '%s' is damaged", GetName());
  }
}

template <class Archive>
void MixerAsset::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  archive.TransferReference(outputGroup, "outputGroup", 0, kGroupReferenceType);
  archive.TransferReference(masterGroup, "masterGroup", 0, kGroupReferenceType);
  TransferReferenceArrayField(snapshots, "snapshots", archive);
  archive.TransferReference(startSnapshot, "startSnapshot", 0, kSnapshotReferenceType);
  archive.Transfer(suspendThreshold, "suspendThreshold");
  archive.Transfer(enableSuspend, "enableSuspend", kFieldBool);
  // The bool before this is smaller than the integer after it, so the stream is padded in between.
  // Reader and writer both run this function, which keeps their positions equal.
  archive.Align();
  archive.Transfer(updateMode, "updateMode");
  archive.Align();
  TransferDefinition(archive);
  archive.Align();
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(MixerAsset, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(MixerAsset);

void MixerAsset::CompleteSetup(int32_t mode) {
  AssetObject::CompleteSetup(mode);
  // Comes after the base setup, because from here on the manager can call into this mixer.
  Register();
}

void MixerAsset::Register() {
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->AddMixer(this);
}

void MixerAsset::Unregister() {
  DestroyInstance();
  AudioSystemManager* manager = GetAudioSystemManager();
  // The check lets Unregister run on a mixer that was never added, or was already removed.
  if (manager != nullptr && manager->HasMixer(this)) manager->RemoveMixer(this);
}

// False means audio is off or there is nothing to build from. The engine is tested first, so an
// existing instance does not count as usable while audio is disabled.
bool MixerAsset::EnsureInstance() {
  AudioEngine* engine = EngineOrNull();
  if (engine == nullptr) return false;
  if (instance != nullptr) return true;
  if (definition == nullptr) definition = BuildDefinition();
  if (definition == nullptr) return false;
  // The start snapshot's index is looked up in the definition, so this has to follow the two steps
  // above.
  instance = MixerInstance::Create(definition, engine, allocator, GetStartSnapshotIndex(), enableSuspend);
  if (instance == nullptr) return false;
  // instance is already set here, and must be: the calls below come back into EnsureInstance
  // through ResetToSnapshot and ConnectOutput, and would build without end if it did not return
  // early. The same holds when two mixers output into each other.
  ApplyStartSnapshot();
  ApplyGroupMuteSolo();
  SyncEffectBypass();
  return true;
}

MixGroup* MixerAsset::GetGroupUnit(const MixerIdentifier& group) {
  // Asking for a group builds its mixer, which is how connecting one mixer can bring the mixer it
  // outputs into to life.
  if (!MixerAudioEnabled() || !EnsureInstance()) return nullptr;
  return instance->GetOutputGroup(group);
}

void MixerAsset::EnsureActiveChain() {
  if (!MixerAudioEnabled()) return;
  MixerAsset* mixer = this;
  // A chain longer than the live mixers loops; stored data may hold such a loop.
  for (size_t step = 0; mixer != nullptr; ++step) {
    if (!mixer->EnsureInstance()) {
      MIXER_REPORT(kReportError, mixer, "The mixer '%s' could not be built", mixer->GetName());
      return;
    }
    mixer->instance->SetSuspended(false);
    AudioSystemManager* manager = GetAudioSystemManager();
    // With 2 registered mixers in a loop, the walk ends at step 3, since 3 > 2; by then each of
    // them has been woken.
    if (manager != nullptr && step > manager->mixers.Size()) return;
    mixer = OwnerOf(mixer->outputGroup);
  }
}

// Keeps the definition, so the next EnsureInstance can build the mixer again. DestroyInstance
// frees it as well, and as BuildDefinition returns null here, the mixer then stays unbuildable
// until a definition is read again.
void MixerAsset::DestroyInstanceOnly() {
  if (instance == nullptr) return;
  instance->Destroy(EngineOrNull(), allocator);
  instance = nullptr;
}

void MixerAsset::DestroyInstance() {
  DestroyInstanceOnly();
  if (definition != nullptr) {
    definition->Free(allocator);
    definition = nullptr;
  }
  // Mixers that feed this one were attached under its groups, which are gone by now.
  if (AudioSystemManager* manager = GetAudioSystemManager()) manager->DestroyMixersOutputtingTo(this);
}

bool MixerAsset::OutputsInto(const ManagedMixer* mixer) const {
  // The null test matters: a mixer without an output group has a null owner, which would otherwise
  // equal a null argument. The cast also has to shift the pointer, as ManagedMixer is the second
  // base, and it holds only for managed mixers that are MixerAssets.
  return mixer != nullptr && OwnerOf(outputGroup) == static_cast<const MixerAsset*>(mixer);
}

float MixerAsset::SilenceThreshold() const {
  if (!enableSuspend) return 0.0f;
  // The stored threshold is used as an exponent, scaled and applied to a fixed base. It is worked
  // out anew for each update, so a changed field takes effect on the next one.
  return mixer_detail::FastPower(kSuspendBase, suspendThreshold * kSuspendScale);
}

void MixerAsset::Update(float elapsedSeconds) {
  AudioEngine* engine = EngineOrNull();
  // No engine is a normal state and passes silently. Testing it first keeps EnsureInstance's false
  // from being reported as a failed build on every frame.
  if (engine == nullptr) return;
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return;
  }
  instance->Update(elapsedSeconds, engine, SilenceThreshold());
}

int32_t MixerAsset::ExposedParameterIndex(const char* name, bool ready) {
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return -1;
  }
  // In this class a built mixer is always ready, so this can refuse only where a derived class
  // overrides IsReady.
  if (ready && !IsReady()) return -1;
  const int32_t index = FindExposedParameter(*definition, name);
  if (index < 0) {
    MIXER_REPORT(kReportWarning, this, "The mixer '%s' exposes no parameter '%s'", GetName(),
                          name != nullptr ? name : "");
  }
  return index;
}

bool MixerAsset::SetFloat(const char* name, float value) {
  if (!MixerAudioEnabled()) return false;
  const int32_t index = ExposedParameterIndex(name, true);
  if (index < 0) return false;
  // The override lives in the instance: it lasts until it is cleared and is lost when the instance
  // is destroyed.
  instance->SetExposedOverride(index, value);
  return true;
}

bool MixerAsset::ClearFloat(const char* name) {
  if (!MixerAudioEnabled()) return false;
  const int32_t index = ExposedParameterIndex(name, false);
  if (index < 0) return false;
  instance->ClearExposedOverride(index);
  return true;
}

bool MixerAsset::GetFloat(const char* name, float* value) {
  if (!MixerAudioEnabled() || value == nullptr) return false;
  const int32_t index = ExposedParameterIndex(name, false);
  if (index < 0) return false;
  const float found = instance->GetExposedParameterValue(index);
  // This value marks a parameter that has none, so it is compared exactly, and the caller's
  // variable stays untouched.
  if (found == kMixerUnsetValue) return false;
  *value = found;
  return true;
}

// The link between asset and definition is the name, not snapshotId, so the two names have to
// match. A result of 0 can mean the first snapshot or a failed lookup; TransitionToSnapshots does
// its own lookup because it must tell these apart. EnsureInstance calls this before there is an
// instance, so only the definition is needed.
int32_t MixerAsset::GetSnapshotIndex(GlobalObjectId snapshot) {
  if (definition == nullptr) definition = BuildDefinition();
  if (definition == nullptr) return 0;
  MixSnapshotAsset* asset = ResolveSnapshot(snapshot);
  const char* name = asset != nullptr ? asset->GetName() : "";
  const int32_t index = FindSnapshotByName(*definition, name);
  if (index < 0) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' has no snapshot '%s'", GetName(), name);
    return 0;
  }
  return index;
}

int32_t MixerAsset::GetStartSnapshotIndex() { return GetSnapshotIndex(startSnapshot); }

void MixerAsset::TransitionToSnapshot(GlobalObjectId snapshot, float seconds) {
  if (!MixerAudioEnabled()) return;
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return;
  }
  if (!IsReady()) return;
  // For an unknown snapshot the lookup reports and gives 0, so the move goes to the first one.
  instance->StartSnapshotTransition(GetSnapshotIndex(snapshot), seconds);
  OnSnapshotChanged(snapshot);
}

void MixerAsset::ResetToSnapshot(GlobalObjectId snapshot) {
  if (!MixerAudioEnabled()) return;
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return;
  }
  // A reset is a transition of zero length. Unlike TransitionToSnapshot it does not ask IsReady,
  // and it also runs while EnsureInstance is still finishing the build.
  instance->StartSnapshotTransition(GetSnapshotIndex(snapshot), 0.0f);
  OnSnapshotChanged(snapshot);
}

void MixerAsset::ClearParameterOverrides() {
  if (instance != nullptr) instance->ClearAllExposedOverrides();
}

void MixerAsset::ApplyStartSnapshot() {
  if (instance == nullptr) return;
  // Drops values set by name, so that the parameters follow the start snapshot again.
  ClearParameterOverrides();
  ResetToSnapshot(startSnapshot);
}

bool MixerAsset::TransitionToSnapshots(const GlobalObjectId* references, const float* weights, int32_t count,
                                       float seconds) {
  if (!MixerAudioEnabled()) return false;
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return false;
  }
  // A count of 0 is accepted, even with null arrays, and is passed on as an empty transition.
  if (!IsReady() || count < 0 || (count > 0 && (references == nullptr || weights == nullptr))) return false;
  DynamicArray<int32_t> indices{nullptr, kMemoryTagMixerAssets, 0, 0};
  if (count > 0 && !indices.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the %d snapshots of a mixer transition", count);
    return false;
  }
  for (int32_t j = 0; j < count; ++j) {
    MixSnapshotAsset* asset = ResolveSnapshot(references[j]);
    // Every snapshot is resolved before anything starts, so one bad entry leaves the mixer as it
    // was. Entry j of indices belongs to weights[j], which is why a bad entry cannot just be
    // skipped.
    const int32_t index = asset != nullptr ? FindSnapshotByName(*definition, asset->GetName()) : -1;
    if (index < 0) {
      MIXER_REPORT(kReportError, this, "The snapshot '%s' is not one of the mixer '%s'",
                            asset != nullptr ? asset->GetName() : "(missing)", GetName());
      indices.FreeStorage();
      return false;
    }
    indices.PushBack(index);
  }
  // indices is freed right after this call, so it is good only for the length of the call.
  instance->StartWeightedTransition(indices.data, weights, count, seconds);
  indices.FreeStorage();
  return true;
}

// Searches the listed assets rather than the definition, so it needs no live mixer. With equal
// names the first in the list wins, and 0 means not found.
GlobalObjectId MixerAsset::FindSnapshot(const char* name) const {
  if (name == nullptr) return 0;
  for (size_t i = 0; i < snapshots.size; ++i) {
    MixSnapshotAsset* asset = ResolveSnapshot(snapshots.data[i]);
    if (asset != nullptr && std::strcmp(asset->GetName(), name) == 0) return snapshots.data[i];
  }
  return 0;
}

void MixerAsset::FixStartSnapshot() {
  // A start snapshot that still resolves is kept; otherwise the first listed one takes over, or 0
  // if the list is empty.
  if (ResolveSnapshot(startSnapshot) == nullptr) startSnapshot = snapshots.size != 0 ? snapshots.data[0] : 0;
}

void MixerAsset::FindMatchingGroups(const char* text, DynamicArray<GlobalObjectId>& found) {
  // Cleared before the first exit, so a mixer that cannot be built gives an empty result and not
  // an old one.
  found.Clear();
  if (!EnsureInstance()) return;
  DynamicArray<MixerIdentifier> ids{nullptr, kMemoryTagMixerAssets, 0, 0};
  // The text is matched against the definition and gives identifiers; the walk from the master
  // group then turns these into asset ids. A group whose asset cannot be reached from the master
  // group is not found.
  MixerInstance::FindGroupsByPath(*definition, text, ids);
  if (MixGroupAsset* master = ResolveGroup(masterGroup)) master->CollectGroupsByIds(ids, found);
  ids.FreeStorage();
}

bool MixerAsset::IsOutputAncestorOf(const MixerAsset* mixer, GlobalObjectId group) {
  if (mixer == nullptr) return false;
  AudioSystemManager* manager = GetAudioSystemManager();
  // With 3 mixers the limit is 5, so steps 0 to 5 look at up to six owners, enough to pass through
  // each mixer.
  const size_t limit = (manager != nullptr ? manager->mixers.Size() : 0) + 2;
  // Each step leaves one mixer; more steps than mixers means a loop that does not contain mixer.
  for (size_t step = 0; step <= limit; ++step) {
    const MixerAsset* owner = OwnerOf(group);
    if (owner == nullptr) return false;
    if (owner == mixer) return true;
    group = owner->outputGroup;
  }
  return false;
}

void MixerAsset::SetOutputGroup(GlobalObjectId group) {
  if (!MixerAudioEnabled() || group == outputGroup) return;
  // Tested before the field changes. If A outputs into B and B is to output into a group of A, the
  // walk goes from A to B, finds this mixer and refuses. A group of this mixer itself is refused
  // at the first step. Group 0 has no owner, so it passes and leads back to the default group.
  if (IsOutputAncestorOf(this, group)) {
    MIXER_REPORT(kReportError, this,
                          "The mixer '%s' cannot output into that group: its mixer already feeds this one", GetName());
    return;
  }
  outputGroup = group;
  ConnectOutput();
}

void MixerAsset::ConnectOutput() {
  AudioSystemManager* manager = GetAudioSystemManager();
  if (!MixerAudioEnabled() || manager == nullptr) return;
  if (!EnsureInstance()) {
    MIXER_REPORT(kReportError, this, "The mixer '%s' could not be built", GetName());
    return;
  }
  // The default stays in force when the output group is unset or does not resolve, and that is not
  // reported; only a group asset without a live group in another mixer is.
  MixGroup* target = manager->filteredVolumeGroup;
  if (MixGroupAsset* group = ResolveGroup(outputGroup)) {
    MixerAsset* owner = ResolveMixer(group->mixer);
    MixGroup* unit = owner != nullptr && owner != this ? owner->GetGroupUnit(group->groupId) : nullptr;
    if (unit == nullptr) {
      MIXER_REPORT(kReportError, this,
                            "The output group of the mixer '%s' is not found in its mixer; it plays into the default "
                            "group",
                            GetName());
    } else {
      target = unit;
    }
  }
  instance->AttachToParentGroup(target);
  // Follows the attach, so the emitters are routed with the mixer already in its new place.
  manager->RerouteEmitters(this);
}

void MixerAsset::ApplyGroupMuteSolo() {
  if (!MixerAudioEnabled() || instance == nullptr) return;
  // An instance is only ever built from a definition and is destroyed before it, so the definition
  // exists here.
  const MixerDefinition& d = *definition;
  const MixerGroupRecord* groups = d.Groups();
  bool anySolo = false;
  for (uint32_t i = 0; i < d.groupCount; ++i) anySolo = anySolo || groups[i].solo;
  for (uint32_t i = 0; i < d.groupCount; ++i) {
    // Up the parents to the first group with the deciding flag; never more steps than groups.
    bool flagged = false;
    int32_t g = static_cast<int32_t>(i);
    for (uint32_t step = 0; g >= 0 && step < d.groupCount; ++step) {
      // One soloed group anywhere switches the whole mixer to solo flags, and mute flags are then
      // ignored.
      if (anySolo ? groups[g].solo : groups[g].mute) {
        flagged = true;
        break;
      }
      g = groups[g].parentIndex;
    }
    // Take group 0 on top, 1 below it and 2 below 1. With 1 soloed, 1 and 2 find the flag and stay
    // audible while 0 is marked silenced. With 1 muted and no solo, 1 and 2 are silenced and 0 is
    // not.
    instance->SetGroupSilenced(i, anySolo ? !flagged : flagged);
  }
  if (outputGroup == 0) {
    // Without an output group the mixer plays into the default group: its top group must leave the
    // muted root group it was built under.
    ConnectOutput();
    return;
  }
  MixerAsset* owner = OwnerOf(outputGroup);
  // Without a usable other mixer to play into, only this mixer's own connection is made, and
  // ConnectOutput picks the target.
  if (!IsObjectAvailable(outputGroup) || owner == nullptr || owner == this) {
    ConnectOutput();
    return;
  }
  // The owner goes first: the call builds it if needed and connects its own output before this
  // mixer attaches below it.
  owner->ConnectOutput();
  ConnectOutput();
}

void MixerAsset::SyncEffectBypass() {
  if (MixerAudioEnabled() && instance != nullptr) instance->RefreshEffectBypass();
}

MixerAsset* AsMixerAsset(Object* object) {
  return object != nullptr && IsA(object, &MixerAsset::typeInfo) ? static_cast<MixerAsset*>(object) : nullptr;
}

void RegisterMixerAssetClasses() {
  // Called ahead of the check below, because the part assets have their own checks; repeated calls
  // register nothing twice.
  RegisterMixGroupAssetClass();
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdMixerAsset) != nullptr) return;
  RegisterType(MakeTypeRegistration<MixerAsset>(kClassIdMixerAsset, kTypeName, &AssetObject::typeInfo,
                                                &MixerAsset::typeInfo));
}

MixGroup* MixGroupAssetTarget(GlobalObjectId groupAsset) {
  const MixGroupAsset* group = ResolveGroup(groupAsset);
  MixerAsset* mixer = group != nullptr ? ResolveMixer(group->mixer) : nullptr;
  // Builds the mixer if needed but does not lift its suspension; WakeMixerOfGroupAsset does that.
  return mixer != nullptr ? mixer->GetGroupUnit(group->groupId) : nullptr;
}

const ManagedMixer* MixGroupAssetMixer(GlobalObjectId groupAsset) {
  const MixGroupAsset* group = ResolveGroup(groupAsset);
  // Only resolves the references, so this works with audio off and never builds a mixer.
  return group != nullptr ? ResolveMixer(group->mixer) : nullptr;
}

void WakeMixerOfGroupAsset(GlobalObjectId groupAsset) {
  const MixGroupAsset* group = ResolveGroup(groupAsset);
  if (MixerAsset* mixer = group != nullptr ? ResolveMixer(group->mixer) : nullptr) mixer->EnsureActiveChain();
}

/*
 * Moves a mixer definition between its stored forms and its relocatable block, and builds, frees
 * and checks that block. One field-by-field routine serves writing, layout description and the
 * three readers; the readers hand it an allocator, the other two pass null. A read first frees
 * what the definition held, then carries on past a failed array and notes the failure in a shared
 * outcome that becomes the result. Parallel arrays share one count, so the array that sets the
 * count has to be transferred before its partner. A successful read says nothing about the indices
 * inside the arrays: Validate checks those, and has to pass before they are followed.
 */
#include "audio/mixer/mixer_definition.h"

#include <cstring>

#include "audio/system/effect_plugin_registry.h"
#include "foundation/reporting/report.h"
#include "serialization/transfers/blob_array_transfers.h"
#include "serialization/transfers/int4_transfers.h"

const char* const MixerGroupRecord::kTransferTypeName = "MixerGroup";

// The call order is the stored order. The three flags take one byte each, and Align then fills up
// to the next boundary, so that the following record starts aligned.
template <class Archive>
void MixerGroupRecord::Transfer(Archive& archive) {
  archive.Transfer(parentIndex, "parentIndex");
  archive.Transfer(volumeParameter, "volumeParameter");
  archive.Transfer(pitchParameter, "pitchParameter");
  archive.Transfer(mute, "mute");
  archive.Transfer(solo, "solo");
  archive.Transfer(bypassEffects, "bypassEffects");
  archive.Align();
}

MixerEffectRecord DefaultMixerEffectRecord() {
  MixerEffectRecord record;
  // Clears the padding bytes and the parameter array's count and offset together, so a fresh
  // record owns nothing. The fields set below are those for which 0 would be a real index or kind.
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.kind = -1;
  // Validate allows no missing group, so a record left at this default is refused until a group is
  // set.
  record.groupIndex = kMixerNoIndex;
  record.sendTarget = kMixerNoIndex;
  record.wetLevelParameter = kMixerNoIndex;
  record.dryReference = kMixerNoIndex;
  return record;
}

namespace {

const MixerIdentifier kZeroIdentifier = {0, 0, 0, 0};

// What a read reports back through the element policies: an array that could not be allocated, or
// parallel arrays stored with different counts.
struct ReadOutcome {
  // Only ever lowered during a transfer, so one failure anywhere, also inside a nested record,
  // decides the result.
  bool ok = true;
};

template <class Archive>
constexpr bool IsReading() {
  return IsReadingArchiveKind(Archive::kKind);
}

// A second array stored with the count of an earlier one. When the two counts disagree the second
// array is dropped and the count stays the first array's, so that the count never describes more
// elements than an array holds; the block then lacks an array and fails its checks.
template <class T, class Element, class Archive>
void TransferParallelBlob(RelativeOffset& offset, uint32_t& count, BlobAllocator* allocator, const char* name,
                      Archive& archive, const T& fill, ReadOutcome& outcome, const Element& element = Element()) {
  // The transfer overwrites count through the pointer it is given, so the first array's count has
  // to be kept here for the comparison.
  const uint32_t shared = count;
  if (!TransferBlobArrayField<T, Element>({&offset, &count, allocator}, name, archive, fill, element)) {
    outcome.ok = false;
  }
  // Example: 5 group records followed by 4 identifiers. The identifiers are freed, their offset
  // becomes null and the count returns to 5, which Validate refuses as elements without data. With
  // 0 records and 3 identifiers the count returns to 0 and Validate would find nothing missing, so
  // there only the lowered outcome tells of the mismatch.
  if constexpr (IsReading<Archive>()) {
    if (count != shared) {
      ENGINE_REPORT(kReportDataError, "The mixer definition's '%s' holds %u elements where %u were stored before",
                    name, count, shared);
      // The free comes before Clear because the block's address can only be had from the offset.
      if (allocator != nullptr) BlobAllocator::FreeIfPresent(offset.Get<void>(), *allocator);
      offset.Clear();
      count = shared;
      outcome.ok = false;
    }
  }
}

template <class T, class Element, class Archive>
void TransferBlob(RelativeOffset& offset, uint32_t& count, BlobAllocator* allocator, const char* name,
                   Archive& archive, const T& fill, ReadOutcome& outcome, const Element& element = Element()) {
  // A failure is noted but does not end the transfer: the fields after this one are still visited.
  if (!TransferBlobArrayField<T, Element>({&offset, &count, allocator}, name, archive, fill, element)) {
    outcome.ok = false;
  }
}

// Records whose own arrays come from the allocator: policy objects that carry it.
struct EffectRecordElement {
  // The allocator of the enclosing transfer, which also serves the arrays nested in each record;
  // null when writing or describing.
  BlobAllocator* allocator;
  // Points at a local of TransferDefinition, so this policy object must not outlive that call.
  ReadOutcome* outcome;
  static const char* TypeName() { return "MixerEffect"; }
  // Five 4-byte fields make 20, the bypass flag with its alignment 24, and the count of an empty
  // parameter array 28. A field added to Fields has to be added here as well.
  static constexpr uint32_t kMinimumStoredSize = 28;
  // The record in memory holds an offset where the stored form holds the elements themselves, so
  // its bytes cannot be copied as a block.
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;

  template <class Archive>
  void Fields(MixerEffectRecord& record, Archive& archive) const {
    archive.Transfer(record.kind, "kind");
    archive.Transfer(record.groupIndex, "groupIndex");
    archive.Transfer(record.sendTarget, "sendTarget");
    archive.Transfer(record.wetLevelParameter, "wetLevelParameter");
    archive.Transfer(record.dryReference, "dryReference");
    archive.Transfer(record.bypass, "bypass");
    archive.Align();
    TransferBlob<uint32_t, ScalarElement<uint32_t>>(record.parameterIndices, record.parameterCount, allocator,
                                                     "parameterIndices", archive, 0u, *outcome);
  }
  template <class Archive>
  void Binary(MixerEffectRecord& record, Archive& archive) const {
    Fields(record, archive);
  }
  void DescribeContents(MixerEffectRecord& record, LayoutTreeBuilder& builder) const { Fields(record, builder); }
  void ReadNamedContents(MixerEffectRecord& record, NamedFieldReader& reader) const { Fields(record, reader); }
  // Nothing to do: the record holds numbers and an offset within the block, no object references.
  void Remap(MixerEffectRecord&, ReferenceRemapper&) const {}
};

struct SnapshotRecordElement {
  BlobAllocator* allocator;
  ReadOutcome* outcome;
  static const char* TypeName() { return "MixerSnapshot"; }
  // The name hash and the counts of three empty arrays, 4 bytes each. The override count is stored
  // twice, once with each of its two arrays.
  static constexpr uint32_t kMinimumStoredSize = 16;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;

  template <class Archive>
  void Fields(MixerSnapshotRecord& record, Archive& archive) const {
    // The transition kind is left out here, so after a read it keeps the 0 of the fill record.
    archive.Transfer(record.nameHash, "nameHash");
    TransferBlob<float, ScalarElement<float>>(record.values, record.valueCount, allocator, "values", archive, 0.0f,
                                               *outcome);
    // This array sets overrideCount and the indices after it are held to that count, so the two
    // calls cannot change places.
    TransferBlob<uint32_t, ScalarElement<uint32_t>>(record.overrideKinds, record.overrideCount, allocator,
                                                     "overrideKinds", archive, 0u, *outcome);
    TransferParallelBlob<uint32_t, ScalarElement<uint32_t>>(record.overrideIndices, record.overrideCount, allocator,
                                                        "overrideIndices", archive, 0u, *outcome);
  }
  template <class Archive>
  void Binary(MixerSnapshotRecord& record, Archive& archive) const {
    Fields(record, archive);
  }
  void DescribeContents(MixerSnapshotRecord& record, LayoutTreeBuilder& builder) const { Fields(record, builder); }
  void ReadNamedContents(MixerSnapshotRecord& record, NamedFieldReader& reader) const { Fields(record, reader); }
  void Remap(MixerSnapshotRecord&, ReferenceRemapper&) const {}
};

// The order of the calls is the stored layout, and each identifier array follows the records whose
// count it shares. Changing the order, or adding a field in between, changes the binary form. The
// runtime word is not transferred.
template <class Archive>
bool TransferDefinition(MixerDefinition& d, Archive& archive, BlobAllocator* allocator) {
  ReadOutcome outcome;
  const EffectRecordElement effects{allocator, &outcome};
  const SnapshotRecordElement snapshots{allocator, &outcome};
  MixerSnapshotRecord zeroSnapshot;
  // The records have no initializers, so the fill is cleared by hand; a zero offset is a null one,
  // and new snapshots thus start without arrays.
  std::memset(static_cast<void*>(&zeroSnapshot), 0, sizeof zeroSnapshot);
  TransferBlob<MixerGroupRecord, RecordElement<MixerGroupRecord>>(d.groupRecords, d.groupCount, allocator,
                                                                   "groupRecords", archive, kDefaultMixerGroupRecord,
                                                                   outcome);
  TransferParallelBlob<MixerIdentifier, Int4Element>(d.groupIds, d.groupCount, allocator, "groupIds", archive,
                                                 kZeroIdentifier, outcome);
  TransferBlob<MixerEffectRecord>(d.effectRecords, d.effectCount, allocator, "effectRecords", archive,
                                   DefaultMixerEffectRecord(), outcome, effects);
  TransferParallelBlob<MixerIdentifier, Int4Element>(d.effectIds, d.effectCount, allocator, "effectIds", archive,
                                                 kZeroIdentifier, outcome);
  archive.Transfer(d.busBufferCount, "busBufferCount");
  TransferBlob<MixerSnapshotRecord>(d.snapshots, d.snapshotCount, allocator, "snapshots", archive, zeroSnapshot,
                                     outcome, snapshots);
  TransferParallelBlob<MixerIdentifier, Int4Element>(d.snapshotIds, d.snapshotCount, allocator, "snapshotIds", archive,
                                                 kZeroIdentifier, outcome);
  // The name tables travel as plain bytes, and their sizes count bytes, not names. A name's index
  // is looked up by walking the table later.
  TransferBlob<uint8_t, ScalarElement<uint8_t>>(d.groupNames, d.groupNamesSize, allocator, "groupNames", archive,
                                                 uint8_t{0}, outcome);
  TransferBlob<uint8_t, ScalarElement<uint8_t>>(d.secondNames, d.secondNamesSize, allocator, "secondNames", archive,
                                                 uint8_t{0}, outcome);
  TransferBlob<uint8_t, ScalarElement<uint8_t>>(d.pluginNames, d.pluginNamesSize, allocator, "pluginNames", archive,
                                                 uint8_t{0}, outcome);
  TransferBlob<uint32_t, ScalarElement<uint32_t>>(d.exposedParameterNameHashes, d.exposedParameterCount, allocator,
                                                   "exposedParameterNameHashes", archive, 0u, outcome);
  TransferParallelBlob<uint32_t, ScalarElement<uint32_t>>(d.exposedParameterIndices, d.exposedParameterCount, allocator,
                                                      "exposedParameterIndices", archive, 0u, outcome);
  return outcome.ok;
}

// The definition must have been constructed, or read before, since the first step follows its
// offsets. On false, the arrays that did arrive stay in it, and a later read, FreeArrays or Free
// releases them.
template <class Archive>
bool ReadDefinition(MixerDefinition& d, Archive& archive, BlobAllocator& allocator) {
  // Has to come first: the transfer overwrites the offsets, and the old arrays could then no
  // longer be reached.
  d.FreeArrays(allocator);
  const bool ok = TransferDefinition(d, archive, &allocator);
  d.runtimeWord = 0;
  return ok;
}

void FreeArray(RelativeOffset& offset, uint32_t& count, BlobAllocator& allocator) {
  BlobAllocator::FreeIfPresent(offset.Get<void>(), allocator);
  offset.Clear();
  count = 0;
}
// For arrays whose count is shared with another array or is cleared afterwards by Construct.
void FreeArray(RelativeOffset& offset, BlobAllocator& allocator) {
  BlobAllocator::FreeIfPresent(offset.Get<void>(), allocator);
  offset.Clear();
}

}  // namespace

namespace BlobBuilder {
// Sets the count as well as the offset. Records and their identifiers share one count, so both
// have to be allocated with the same n.
bool AllocateIdentifierArray(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator) {
  return blob_array_detail::AllocateBlobElements({&offset, &count, &allocator}, n, kZeroIdentifier, 4);
}
bool AllocateGroupRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator) {
  return blob_array_detail::AllocateBlobElements({&offset, &count, &allocator}, n, kDefaultMixerGroupRecord, 4);
}
// The new effects belong to no group yet; each needs a group index below the group count before
// Validate accepts the definition.
bool AllocateEffectRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator) {
  return blob_array_detail::AllocateBlobElements({&offset, &count, &allocator}, n, DefaultMixerEffectRecord(), 4);
}
// The new snapshots have no values, so the parameter count read from the first of them is 0 until
// its values are allocated.
bool AllocateSnapshotRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator) {
  MixerSnapshotRecord zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  return blob_array_detail::AllocateBlobElements({&offset, &count, &allocator}, n, zero, 4);
}
}  // namespace BlobBuilder

// Forgets the offsets without freeing anything, so on a definition that still owns arrays
// FreeArrays has to be used instead.
void MixerDefinition::Construct() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

MixerDefinition* MixerDefinition::AllocateEmpty(BlobAllocator& allocator) {
  void* memory = allocator.Allocate(sizeof(MixerDefinition), 4);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a mixer definition");
    return nullptr;
  }
  auto* definition = static_cast<MixerDefinition*>(memory);
  // Needed before anything else touches the block: reading and freeing both follow the offsets,
  // and those must be null, not leftover memory.
  definition->Construct();
  return definition;
}

// In the order the blocks were handed out to a reader, records before the arrays they reach.
void MixerDefinition::FreeArrays(BlobAllocator& allocator) {
  FreeArray(groupRecords, allocator);
  if (auto* effects = effectRecords.Get<MixerEffectRecord>()) {
    // The parameter arrays go before the effect list, because their offsets lie inside the effect
    // records and are lost once that block is freed.
    for (uint32_t i = 0; i < effectCount; ++i) FreeArray(effects[i].parameterIndices, effects[i].parameterCount, allocator);
  }
  FreeArray(effectRecords, allocator);
  FreeArray(effectIds, allocator);
  FreeArray(groupIds, allocator);
  if (auto* records = snapshots.Get<MixerSnapshotRecord>()) {
    for (uint32_t i = 0; i < snapshotCount; ++i) {
      FreeArray(records[i].values, records[i].valueCount, allocator);
      // The count stays for the moment; the next call frees the partner array and clears the count
      // they share.
      FreeArray(records[i].overrideKinds, allocator);
      FreeArray(records[i].overrideIndices, records[i].overrideCount, allocator);
    }
  }
  FreeArray(snapshots, allocator);
  FreeArray(groupNames, allocator);
  FreeArray(pluginNames, allocator);
  FreeArray(exposedParameterNameHashes, allocator);
  FreeArray(exposedParameterIndices, allocator);
  FreeArray(secondNames, allocator);
  FreeArray(snapshotIds, allocator);
  // Resets what the calls above left standing, such as the group, effect and snapshot counts, so
  // that no count remains beside a null offset and a second call finds nothing to free.
  Construct();
}

// The root itself came from the same allocator, so the pointer this was called on is dead
// afterwards.
void MixerDefinition::Free(BlobAllocator& allocator) {
  FreeArrays(allocator);
  allocator.Free(this);
}

// Writing allocates nothing, hence the null allocator, and the result is dropped.
void MixerDefinition::WriteBinary(BinaryWriter& archive) { TransferDefinition(*this, archive, nullptr); }
bool MixerDefinition::ReadBinary(BinaryReader& archive, BlobAllocator& allocator) {
  return ReadDefinition(*this, archive, allocator);
}
bool MixerDefinition::ReadBinarySwapped(SwappedBinaryReader& archive, BlobAllocator& allocator) {
  return ReadDefinition(*this, archive, allocator);
}
void MixerDefinition::Describe(LayoutTreeBuilder& archive) { TransferDefinition(*this, archive, nullptr); }
bool MixerDefinition::ReadNamed(NamedFieldReader& archive, BlobAllocator& allocator) {
  return ReadDefinition(*this, archive, allocator);
}

void MixerDefinition::Remap(ReferenceRemapper& archive) {
  // A null offset counts as no snapshots, whatever the count says. Each push is matched by a pop,
  // so the archive's flags end as they began.
  for (uint32_t i = 0; i < (snapshots.IsNull() ? 0 : snapshotCount); ++i) {
    archive.PushFlags(0);
    archive.PopFlags();
  }
}

// Validate holds the other snapshots to this same count, so an index below it fits each of them.
// Without snapshots it is 0.
uint32_t MixerDefinition::ParameterCount() const {
  const MixerSnapshotRecord* records = Snapshots();
  return snapshotCount != 0 && records != nullptr ? records[0].valueCount : 0;
}

const char* MixerDefinition::GroupName(uint32_t index) const {
  const char* name = FindNameTableEntry(GroupNames(), groupNamesSize, index);
  return name != nullptr ? name : "";
}

namespace {

// Returns false in each case, so that a check can report and leave in one statement.
bool Refuse(const char* what, uint32_t index, uint32_t value, uint32_t limit) {
  ENGINE_REPORT(kReportError, "The mixer definition is damaged: %s of entry %u is %u, not below %u", what, index, value,
                limit);
  return false;
}

bool Present(const RelativeOffset& offset, uint32_t count, const char* what) {
  // An empty array passes with or without data; only a count above 0 needs an offset.
  if (count == 0 || !offset.IsNull()) return true;
  ENGINE_REPORT(kReportError, "The mixer definition is damaged: %s holds %u elements but has no data", what, count);
  return false;
}

bool InRange(uint32_t value, uint32_t limit, bool noneAllowed) {
  // With a limit of 10, 9 passes and 10 does not; kMixerNoIndex passes only where the caller
  // allows an unset index.
  return value < limit || (noneAllowed && value == kMixerNoIndex);
}

}  // namespace

bool MixerDefinition::Validate() const {
  // Presence is settled for all the root's arrays first, because the loops below index into them
  // without testing for null.
  if (!Present(groupRecords, groupCount, "the group list") || !Present(groupIds, groupCount, "the group identifiers") ||
      !Present(effectRecords, effectCount, "the effect list") || !Present(effectIds, effectCount, "the effect identifiers") ||
      !Present(snapshots, snapshotCount, "the snapshot list") || !Present(snapshotIds, snapshotCount, "the snapshot identifiers") ||
      !Present(groupNames, groupNamesSize, "the group names") || !Present(secondNames, secondNamesSize, "the second names") ||
      !Present(pluginNames, pluginNamesSize, "the plug-in names") ||
      !Present(exposedParameterNameHashes, exposedParameterCount, "the exposed parameter names") ||
      !Present(exposedParameterIndices, exposedParameterCount, "the exposed parameters")) {
    return false;
  }
  // With no snapshots this is 0, and then any group is refused, since its volume parameter cannot
  // be below 0.
  const uint32_t parameters = ParameterCount();
  const MixerSnapshotRecord* snapshotList = Snapshots();
  for (uint32_t i = 0; i < snapshotCount; ++i) {
    const MixerSnapshotRecord& snapshot = snapshotList[i];
    // The nested arrays are tested before use in the same way: the override indices are read just
    // below.
    if (!Present(snapshot.values, snapshot.valueCount, "a snapshot's values") ||
        !Present(snapshot.overrideKinds, snapshot.overrideCount, "a snapshot's override kinds") ||
        !Present(snapshot.overrideIndices, snapshot.overrideCount, "a snapshot's overrides")) {
      return false;
    }
    // Groups, effects and exposed parameters index into the values of whichever snapshot applies,
    // so one with fewer values than the first would be read past its end.
    if (snapshot.valueCount != parameters) return Refuse("the value count of a snapshot", i, snapshot.valueCount, parameters + 1);
    const uint32_t* overrides = snapshot.overrideIndices.Get<uint32_t>();
    for (uint32_t k = 0; k < snapshot.overrideCount; ++k) {
      if (!InRange(overrides[k], parameters, false)) return Refuse("an override parameter of a snapshot", i, overrides[k], parameters);
    }
  }
  const MixerGroupRecord* groups = Groups();
  for (uint32_t g = 0; g < groupCount; ++g) {
    const MixerGroupRecord& group = groups[g];
    // A parent comes before its children, so following parents always ends at a top group.
    if (group.parentIndex != -1 && (group.parentIndex < 0 || static_cast<uint32_t>(group.parentIndex) >= g)) {
      ENGINE_REPORT(kReportError, "The mixer definition is damaged: group %u has parent %d, which is not an earlier group",
                    g, static_cast<int>(group.parentIndex));
      return false;
    }
    if (!InRange(group.volumeParameter, parameters, false)) return Refuse("the volume parameter of group", g, group.volumeParameter, parameters);
    if (!InRange(group.pitchParameter, parameters, false)) return Refuse("the pitch parameter of group", g, group.pitchParameter, parameters);
    // Each group needs an entry in the table, though GroupName would answer a missing one with an
    // empty string.
    if (FindNameTableEntry(GroupNames(), groupNamesSize, g) == nullptr) {
      ENGINE_REPORT(kReportError, "The mixer definition is damaged: the group name table has no name for group %u", g);
      return false;
    }
  }
  const MixerEffectRecord* effects = Effects();
  for (uint32_t e = 0; e < effectCount; ++e) {
    const MixerEffectRecord& effect = effects[e];
    if (!InRange(effect.groupIndex, groupCount, false)) return Refuse("the group of effect", e, effect.groupIndex, groupCount);
    // A send target is the index of an effect, not of a group, and may be unset; so may the wet
    // level parameter and the dry reference.
    if (!InRange(effect.sendTarget, effectCount, true)) return Refuse("the send target of effect", e, effect.sendTarget, effectCount);
    if (!InRange(effect.wetLevelParameter, parameters, true)) {
      return Refuse("the wet level parameter of effect", e, effect.wetLevelParameter, parameters);
    }
    if (!InRange(effect.dryReference, effectCount, true)) return Refuse("the dry reference of effect", e, effect.dryReference, effectCount);
    if (!Present(effect.parameterIndices, effect.parameterCount, "an effect's parameters")) return false;
    // Null for an effect without parameters, which is fine because the loop then does not run.
    const uint32_t* indices = effect.parameterIndices.Get<uint32_t>();
    for (uint32_t k = 0; k < effect.parameterCount; ++k) {
      if (!InRange(indices[k], parameters, false)) return Refuse("a parameter of effect", e, indices[k], parameters);
    }
    // Kinds from 1000 up name a plug-in by its place in the name table: 1002 is entry 2. Lower
    // kinds, the default -1 among them, are not looked up.
    if (effect.kind >= 1000 &&
        FindNameTableEntry(PluginNames(), pluginNamesSize, static_cast<uint32_t>(effect.kind - 1000)) == nullptr) {
      ENGINE_REPORT(kReportError, "The mixer definition is damaged: effect %u names plug-in %d, which the name table of "
                    "%u bytes does not hold", e, static_cast<int>(effect.kind - 1000), pluginNamesSize);
      return false;
    }
  }
  // Null when nothing is exposed; the presence check above has made sure of data for any other
  // count.
  const uint32_t* exposed = ExposedIndices();
  for (uint32_t i = 0; i < exposedParameterCount; ++i) {
    if (!InRange(exposed[i], parameters, false)) return Refuse("the exposed parameter", i, exposed[i], parameters);
  }
  return true;
}

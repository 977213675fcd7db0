// The constant data of a mixer asset: one relocatable block, an 80-byte root whose arrays it reaches
// through 32-bit self-relative offsets, built while it is read from the asset's blob allocator (whose
// blocks all lie in the one reserved region, so the offsets hold), and its stored form in the six
// archive kinds. Counts and indices read from storage are checked by Validate before any mixer is
// built from the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"

// An index field that names nothing.
constexpr uint32_t kMixerNoIndex = 0xFFFFFFFFu;
// A mixer identifier: four 32-bit words.
using MixerIdentifier = Int4;

struct MixerGroupRecord {
  int32_t parentIndex;
  uint32_t volumeParameter;
  uint32_t pitchParameter;
  bool mute;
  bool solo;
  bool bypassEffects;
  uint8_t padding;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(MixerGroupRecord) == 16);

struct MixerEffectRecord {
  int32_t kind;
  uint32_t groupIndex;
  uint32_t sendTarget;
  uint32_t wetLevelParameter;
  uint32_t dryReference;
  bool bypass;
  uint8_t padding[3];
  uint32_t parameterCount;
  RelativeOffset parameterIndices;
};
static_assert(sizeof(MixerEffectRecord) == 32);
static_assert(offsetof(MixerEffectRecord, parameterCount) == 24);
static_assert(offsetof(MixerEffectRecord, parameterIndices) == 28);

struct MixerSnapshotRecord {
  uint32_t nameHash;
  uint32_t valueCount;
  RelativeOffset values;
  // The curve kind of the snapshot's transition: never stored, 0 after reading.
  int32_t transitionKind;
  uint32_t overrideCount;
  RelativeOffset overrideKinds;
  RelativeOffset overrideIndices;
};
static_assert(sizeof(MixerSnapshotRecord) == 28);
static_assert(offsetof(MixerSnapshotRecord, transitionKind) == 12);
static_assert(offsetof(MixerSnapshotRecord, overrideKinds) == 20);

// The record defaults a reader fills new elements with.
constexpr MixerGroupRecord kDefaultMixerGroupRecord = {-1, 0, 0, false, false, false, 0};
MixerEffectRecord DefaultMixerEffectRecord();

struct MixerDefinition;

// Arrays of a definition's records and identifiers, as a builder makes them: the count set, the
// elements from the allocator filled with the record defaults, the offset stored (null for 0).
namespace BlobBuilder {
bool AllocateIdentifierArray(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator);
bool AllocateGroupRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator);
// entry point for tests' setup of a mixer definition's effect records; game reads them from the mixer asset.
bool AllocateEffectRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator);
bool AllocateSnapshotRecords(RelativeOffset& offset, uint32_t& count, uint32_t n, BlobAllocator& allocator);
}  // namespace BlobBuilder

struct MixerDefinition {
  uint32_t groupCount;
  RelativeOffset groupRecords;
  RelativeOffset groupIds;
  uint32_t effectCount;
  RelativeOffset effectRecords;
  RelativeOffset effectIds;
  uint32_t busBufferCount;
  uint32_t runtimeWord;  // not stored; 0 after construction
  uint32_t snapshotCount;
  RelativeOffset snapshots;
  RelativeOffset snapshotIds;
  uint32_t groupNamesSize;
  RelativeOffset groupNames;
  uint32_t secondNamesSize;
  RelativeOffset secondNames;
  uint32_t pluginNamesSize;
  RelativeOffset pluginNames;
  uint32_t exposedParameterCount;
  RelativeOffset exposedParameterNameHashes;
  RelativeOffset exposedParameterIndices;

  // Every word zero.
  void Construct();
  // An empty definition (80 bytes, alignment 4) from the allocator; null (reported) without memory.
  static MixerDefinition* AllocateEmpty(BlobAllocator& allocator);
  // Frees every array (those of the records too) and then the root.
  void Free(BlobAllocator& allocator);
  // Frees the arrays and leaves the root empty.
  void FreeArrays(BlobAllocator& allocator);

  // The stored forms. Reading first empties the definition; every array comes from the allocator.
  // False when an array could not be allocated or parallel arrays were stored with different counts.
  void WriteBinary(BinaryWriter& archive);
  bool ReadBinary(BinaryReader& archive, BlobAllocator& allocator);
  bool ReadBinarySwapped(SwappedBinaryReader& archive, BlobAllocator& allocator);
  void Describe(LayoutTreeBuilder& archive);
  bool ReadNamed(NamedFieldReader& archive, BlobAllocator& allocator);
  // The block holds no object references: the records are visited with the flags pushed and popped.
  void Remap(ReferenceRemapper& archive);

  // Whether the block can drive a mixer: every array present for its count, every index inside its
  // array, parents before children, names inside their tables. The first fault is reported.
  bool Validate() const;

  const MixerGroupRecord* Groups() const { return groupRecords.Get<MixerGroupRecord>(); }
  const MixerIdentifier* GroupIds() const { return groupIds.Get<MixerIdentifier>(); }
  const MixerEffectRecord* Effects() const { return effectRecords.Get<MixerEffectRecord>(); }
  const MixerSnapshotRecord* Snapshots() const { return snapshots.Get<MixerSnapshotRecord>(); }
  const char* GroupNames() const { return groupNames.Get<char>(); }
  const char* PluginNames() const { return pluginNames.Get<char>(); }
  const uint32_t* ExposedIndices() const { return exposedParameterIndices.Get<uint32_t>(); }
  // The value count of the first snapshot: the number of mixer parameters.
  uint32_t ParameterCount() const;
  // The name of group i, or "" when the table has none for it.
  const char* GroupName(uint32_t index) const;
};
static_assert(sizeof(MixerDefinition) == 80);
static_assert(offsetof(MixerDefinition, busBufferCount) == 24);
static_assert(offsetof(MixerDefinition, snapshotCount) == 32);
static_assert(offsetof(MixerDefinition, groupNamesSize) == 44);
static_assert(offsetof(MixerDefinition, pluginNamesSize) == 60);
static_assert(offsetof(MixerDefinition, exposedParameterCount) == 68);
static_assert(offsetof(MixerDefinition, exposedParameterIndices) == 76);

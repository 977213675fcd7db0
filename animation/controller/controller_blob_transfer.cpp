#include "animation/controller/controller_blob_transfer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_validation.h"
#include "animation/controller/plain_state_rows.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"

const char* const ControllerDefinitionTransfer::kTransferTypeName = "ControllerDefinition";
const char* const kStateDefinitionTypeName = "StateDefinition";
const char* const kStoredIdFieldName = "id";
const char* const kStoredMatchIdBFieldName = "matchIdB";

namespace {

// A referenced record is stored as a reference node whose one child holds the record.
constexpr const char* kReferenceTypeName = "recordReference";
constexpr const char* kReferenceDataFieldName = "data";
// Stored names that several record types share.
constexpr const char* kPhaseOffsetName = "phaseOffset";
constexpr const char* kMirrorName = "mirror";
constexpr const char* kMatchIdAName = "matchIdA";
constexpr const char* kExitPointName = "exitPoint";
constexpr const char* kTransitionsName = "transitions";
constexpr const char* kConditionsName = "conditions";
constexpr const char* kThresholdsName = "thresholds";
constexpr const char* kLegacyClipTableName = "clipTable";
constexpr int16_t kStateVersion = 3;
constexpr int16_t kBlendNodeVersion = 2;

template <class T>
constexpr const char* RecordName() {
  if constexpr (std::is_same_v<T, ControllerDefinition>) return "ControllerDefinition";
  if constexpr (std::is_same_v<T, LayerDefinition>) return "LayerDefinition";
  if constexpr (std::is_same_v<T, SkeletonMask>) return "SkeletonMask";
  if constexpr (std::is_same_v<T, SkeletonMaskEntry>) return "SkeletonMaskEntry";
  if constexpr (std::is_same_v<T, StateMachineDefinition>) return "StateMachineDefinition";
  if constexpr (std::is_same_v<T, StateDefinition>) return kStateDefinitionTypeName;
  if constexpr (std::is_same_v<T, TransitionDefinition>) return "TransitionDefinition";
  if constexpr (std::is_same_v<T, ConditionDefinition>) return "ConditionDefinition";
  if constexpr (std::is_same_v<T, SelectorDefinition>) return "SelectorDefinition";
  if constexpr (std::is_same_v<T, SelectorTransitionDefinition>) return "SelectorTransitionDefinition";
  if constexpr (std::is_same_v<T, BlendTreeDefinition>) return "BlendTreeDefinition";
  if constexpr (std::is_same_v<T, BlendNodeDefinition>) return "BlendNodeDefinition";
  if constexpr (std::is_same_v<T, BlendNode1dData>) return "BlendNode1dData";
  if constexpr (std::is_same_v<T, BlendNode2dData>) return "BlendNode2dData";
  if constexpr (std::is_same_v<T, BlendNodeDirectData>) return "BlendNodeDirectData";
  if constexpr (std::is_same_v<T, IndexList>) return "IndexList";
  if constexpr (std::is_same_v<T, LegacyClipTableEntry>) return "LegacyClipTableEntry";
  if constexpr (std::is_same_v<T, ValueBindingSet>) return "ValueBindingSet";
  if constexpr (std::is_same_v<T, ValueBinding>) return "ValueBinding";
  if constexpr (std::is_same_v<T, AnimatedValueArray>) return "AnimatedValueArray";
  if constexpr (std::is_same_v<T, uint32_t>) return kTypeNameUInt32;
  if constexpr (std::is_same_v<T, int32_t>) return kTypeNameInt32;
  if constexpr (std::is_same_v<T, float>) return kTypeNameFloat;
  return "";
}

// The fewest stream bytes a record takes: what a stored count of records is bounded by.
template <class T>
constexpr uint32_t StreamBytes() {
  if constexpr (std::is_same_v<T, LayerDefinition>) return 40;
  if constexpr (std::is_same_v<T, StateMachineDefinition>) return 20;
  if constexpr (std::is_same_v<T, StateDefinition>) return 52;
  if constexpr (std::is_same_v<T, TransitionDefinition>) return 44;
  if constexpr (std::is_same_v<T, ConditionDefinition>) return 16;
  if constexpr (std::is_same_v<T, SelectorDefinition>) return 12;
  if constexpr (std::is_same_v<T, SelectorTransitionDefinition>) return 12;
  if constexpr (std::is_same_v<T, BlendNodeDefinition>) return 68;
  if constexpr (std::is_same_v<T, LegacyClipTableEntry>) return 8;
  return 4;
}

// The bytes at the given offsets of a record (below 64) as bits.
constexpr uint64_t ByteMask(std::initializer_list<int> offsets) {
  uint64_t mask = 0;
  for (int offset : offsets) mask |= uint64_t{1} << offset;
  return mask;
}

// Calls f(k) for each offset k whose bit mask holds, unrolled at compile time.
template <uint64_t kMask, class F>
[[gnu::always_inline]] inline void ForEachMaskedByte(F&& f) {
  [&]<size_t... k>(std::index_sequence<k...>) {
    ((((kMask >> k) & 1) != 0 ? f(k) : void()), ...);
  }(std::make_index_sequence<64>{});
}

// How one element of an array is held and stored.
enum class ElementForm { kWord, kByte, kFloat2, kFloat3, kFloat4, kMaskEntry, kBinding, kIndexList, kLegacyEntry, kSlot };

template <class Archive>
class ControllerTransfer {
 public:
  static constexpr ArchiveKind kKind = Archive::kKind;
  static constexpr bool kWrite = kKind == ArchiveKind::kBinaryWriter;
  static constexpr bool kBinaryRead = kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader;
  static constexpr bool kNamedRead = kKind == ArchiveKind::kNamedFieldReader;
  static constexpr bool kDescribe = kKind == ArchiveKind::kLayoutTreeBuilder;
  static constexpr bool kRemap = kKind == ArchiveKind::kReferenceRemapper;
  // The kinds that run on the blob's own records (the others on default substitutes).
  static constexpr bool kOnBlob = kWrite || kBinaryRead || kNamedRead;

  ControllerTransfer(Archive& archive, BlobAllocator* allocator)
      : archive_(archive), allocator_(allocator), pages_(dynamic_cast<PageAllocator*>(allocator)) {}
  bool Failed() const { return failed_; }

  // What the native reader found while it read the records (see ControllerDefinitionTransfer). The
  // destinations a machine's state count does not hold are checked once its selectors are read.
  struct ReadChecks {
    bool sound = true;
    int32_t largestClipIndex = -1;
    const StateMachineDefinition* machine = nullptr;
    bool machineHasStates = false;
    uint32_t stateTrackCount = 0;
    uint32_t lowestOtherDestination = UINT32_MAX;
    uint32_t highestOtherDestination = 0;
  };
  const ReadChecks& Checks() const { return checks_; }
  // The checks of the whole controller once it is read.
  void CheckReadController(const ControllerDefinition& root) {
    if (FindControllerLayerFault(root) != nullptr ||
        FindControllerBindingFault(root.valueBindings.Get<ValueBindingSet>(), root.defaultValues.Get<AnimatedValueArray>()) !=
            nullptr) {
      checks_.sound = false;
    }
  }

  void Record(ControllerDefinition& root) {
    RecordArray<LayerDefinition>(root.layerCount, root.layers, "layers");
    RecordArray<StateMachineDefinition>(root.stateMachineCount, root.stateMachines, "stateMachines");
    Reference<ValueBindingSet>(root.valueBindings, "valueBindings");
    Reference<AnimatedValueArray>(root.defaultValues, "defaultValues");
  }
  void Record(LayerDefinition& layer) {
    Scalar(layer.stateMachineIndex, "stateMachineIndex");
    Scalar(layer.motionTrackIndex, "motionTrackIndex");
    Field("humanoidMask", "HumanoidPoseMask", [&] {
      Scalar(layer.humanoidMask.words[0], "word0");
      Scalar(layer.humanoidMask.words[1], "word1");
      Scalar(layer.humanoidMask.words[2], "word2");
    });
    Reference<SkeletonMask>(layer.skeletonMask, "skeletonMask");
    if (ReadTailInPlace<offsetof(LayerDefinition, nameHash), sizeof layer, ByteMask({36, 37}), ByteMask({38, 39})>(&layer)) return;
    Scalar(layer.nameHash, "nameHash");
    Scalar(layer.blendMode, "blendMode");
    Scalar(layer.defaultWeight, "defaultWeight");
    Flag(layer.ikMessageEnabled, "ikMessageEnabled");
    Flag(layer.timingFollowsWeight, "timingFollowsWeight");
    Align();
  }
  void Record(SkeletonMask& mask) {
    Array(ElementForm::kMaskEntry, mask.entryCount, mask.entries, "entries", sizeof(SkeletonMaskEntry), 4);
  }
  void Record(StateMachineDefinition& machine) {
    RecordArray<StateDefinition>(machine.stateCount, machine.states, "states");
    RecordArray<TransitionDefinition>(machine.anyStateTransitionCount, machine.anyStateTransitions,
                                      "anyStateTransitions");
    RecordArray<SelectorDefinition>(machine.selectorCount, machine.selectors, "selectors");
    Scalar(machine.defaultStateIndex, "defaultStateIndex");
    Scalar(machine.motionTrackCount, "motionTrackCount");
  }
  void Record(StateDefinition& state) {
    // The native reader takes the common shapes of a state in place.
    bool plainTrees = false;
    if constexpr (kKind == ArchiveKind::kBinaryReader) {
      if (!failed_ && ReadPlainState(state)) return;
    }
    RecordArray<TransitionDefinition>(state.transitionCount, state.transitions, kTransitionsName);
    if constexpr (kKind == ArchiveKind::kBinaryReader) plainTrees = !failed_ && ReadPlainStateTrees(state);
    if (!plainTrees) {
      Words<int32_t>(state.motionTrackCount, state.blendTreeIndices, "blendTreeIndices");
      RecordArray<BlendTreeDefinition>(state.blendTreeCount, state.blendTrees, "blendTrees");
    }
    if (ReadStateTail(state)) return;
    Scalar(state.matchIdC, "matchIdC");
    Scalar(state.matchIdB, kStoredMatchIdBFieldName);
    Scalar(state.matchIdA, kMatchIdAName);
    Scalar(state.nodeTag, "nodeTag");
    Scalar(state.speedParameterId, "speedParameterId");
    Scalar(state.mirrorParameterId, "mirrorParameterId");
    Scalar(state.phaseOffsetParameterId, "phaseOffsetParameterId");
    Scalar(state.speed, "speed");
    Scalar(state.phaseOffset, kPhaseOffsetName);
    Flag(state.outputFlag, "outputFlag");
    Flag(state.completeWithDefaults, "completeWithDefaults");
    Flag(state.nodeFlag, "nodeFlag");
    Flag(state.mirror, kMirrorName);
    Align();
  }
  void Record(TransitionDefinition& transition) {
    RecordArray<ConditionDefinition>(transition.conditionCount, transition.conditions, kConditionsName);
    if (ReadTailInPlace<offsetof(TransitionDefinition, destination), sizeof transition, ByteMask({36, 37, 44, 45}),
                        ByteMask({38, 39, 46, 47})>(&transition)) {
      return;
    }
    Scalar(transition.destination, "destination");
    Scalar(transition.matchIdA, kMatchIdAName);
    Scalar(transition.id, kStoredIdFieldName);
    Scalar(transition.extraId, "extraId");
    Scalar(transition.duration, "duration");
    Scalar(transition.offset, "offset");
    Scalar(transition.exitPoint, kExitPointName);
    Flag(transition.hasExitPoint, "hasExitPoint");
    Flag(transition.fixedDuration, "fixedDuration");
    Align();
    Scalar(transition.interruptLists, "interruptLists");
    Flag(transition.interruptInListOrder, "interruptInListOrder");
    Flag(transition.mayTargetCurrentState, "mayTargetCurrentState");
    Align();
  }
  void Record(ConditionDefinition& condition) {
    if (ReadTailInPlace<0, sizeof condition, 0, 0>(&condition)) return;
    Scalar(condition.mode, "mode");
    Scalar(condition.parameterId, "parameterId");
    Scalar(condition.threshold, "threshold");
    Scalar(condition.exitPoint, kExitPointName);
  }
  void Record(SelectorDefinition& selector) {
    RecordArray<SelectorTransitionDefinition>(selector.transitionCount, selector.transitions, kTransitionsName);
    Scalar(selector.matchIdA, kMatchIdAName);
    Flag(selector.isEntry, "isEntry");
    Align();
  }
  void Record(SelectorTransitionDefinition& transition) {
    Scalar(transition.destination, "destination");
    RecordArray<ConditionDefinition>(transition.conditionCount, transition.conditions, kConditionsName);
  }
  void Record(BlendTreeDefinition& tree) { RecordArray<BlendNodeDefinition>(tree.nodeCount, tree.nodes, "nodes"); }
  void Record(BlendNodeDefinition& node) {
    Scalar(node.blendType, "blendType");
    Scalar(node.parameterId, "parameterId");
    Scalar(node.secondParameterId, "secondParameterId");
    Words<uint32_t>(node.childCount, node.childIndices, "childIndices");
    Reference<BlendNode1dData>(node.data1d, "data1d");
    Reference<BlendNode2dData>(node.data2d, "data2d");
    Reference<BlendNodeDirectData>(node.directData, "directData");
    if (ReadTailInPlace<offsetof(BlendNodeDefinition, clipIndex), sizeof node, ByteMask({44}), ByteMask({45, 46, 47})>(&node)) return;
    Scalar(node.clipIndex, "clipIndex");
    Scalar(node.durationFactor, "durationFactor");
    Scalar(node.phaseOffset, kPhaseOffsetName);
    Flag(node.mirror, kMirrorName);
    Align();
  }
  void Record(BlendNode1dData& data) { Words<float>(data.thresholdCount, data.thresholds, kThresholdsName); }
  void Record(BlendNode2dData& data) {
    Array(ElementForm::kFloat2, data.childPositionCount, data.childPositions, "childPositions", 8, 4);
    Words<float>(data.childMagnitudeCount, data.childMagnitudes, "childMagnitudes");
    Array(ElementForm::kFloat2, data.pairVectorCount, data.pairVectors, "pairVectors", 8, 4);
    Words<float>(data.pairScaleCount, data.pairScales, "pairScales");
    Array(ElementForm::kIndexList, data.neighbourListCount, data.neighbourLists, "neighbourLists", sizeof(IndexList), 4);
  }
  void Record(BlendNodeDirectData& data) {
    Words<uint32_t>(data.parameterCount, data.parameterIds, "parameterIds");
    Flag(data.normalize, "normalize");
    Align();
  }
  void Record(ValueBindingSet& set) {
    Array(ElementForm::kBinding, set.count, set.bindings, "bindings", sizeof(ValueBinding), 4);
  }
  void Record(AnimatedValueArray& values) {
    Array(ElementForm::kFloat3, values.positions.count, values.positions.data, "positions", 16, 16);
    Array(ElementForm::kFloat4, values.rotations.count, values.rotations.data, "rotations", 16, 16);
    Array(ElementForm::kFloat3, values.scales.count, values.scales.data, "scales", 16, 16);
    Words<float>(values.floats.count, values.floats.data, "floats");
    Words<int32_t>(values.ints.count, values.ints.data, "ints");
    Array(ElementForm::kByte, values.bools.count, values.bools.data, "bools", 1, 1);
    Align();
  }
  void Record(LegacyClipTableEntry& entry) {
    Words<uint32_t>(entry.clipIdCount, entry.clipIds, "clipIds");
    Scalar(entry.baseIndex, "baseIndex");
  }
  void Record(IndexList& list) { Words<uint32_t>(list.count, list.indices, "indices"); }
  void Record(SkeletonMaskEntry& entry) {
    Scalar(entry.pathHash, "pathHash");
    Scalar(entry.weight, "weight");
  }
  void Record(ValueBinding& binding) {
    Scalar(binding.id, kStoredIdFieldName);
    Scalar(binding.kind, "kind");
    Scalar(binding.index, "index");
  }

  // A record as a field of its own type, with its version in the named kinds and the upgrades of
  // old stored versions after its fields.
  template <class T>
  void RecordField(T& record, const char* name) {
    if (failed_) return;
    constexpr int16_t kVersion = std::is_same_v<T, StateDefinition>       ? kStateVersion
                                 : std::is_same_v<T, BlendNodeDefinition> ? kBlendNodeVersion
                                                                          : 1;
    if constexpr (kDescribe) {
      archive_.BeginField(name, RecordName<T>(), nullptr, 0);
      if (kVersion != 1) archive_.SetVersion(kVersion);
      Record(record);
      archive_.EndField();
    } else if constexpr (kNamedRead) {
      NamedFieldConverter converter = nullptr;
      const int found = archive_.BeginField(name, RecordName<T>(), &converter, false);
      if (found == kFieldAbsent) return;
      if (found > 0) {
        if (kVersion != 1) archive_.SetExpectedVersion(kVersion);
        Record(record);
        if constexpr (std::is_same_v<T, StateDefinition>) UpgradeState(record);
        if constexpr (std::is_same_v<T, BlendNodeDefinition>) UpgradeBlendNode(record);
      }
      archive_.EndField();
    } else {
      Record(record);
    }
  }

 private:
  // The named kinds open a node around body; the binary kinds and the remapper run body alone. An
  // absent named field runs nothing (the record keeps its value).
  template <class Body>
  void Field(const char* name, const char* typeName, Body body, FieldMetaFlags metaFlags = 0) {
    if (!failed_) TransferFieldNode(archive_, name, typeName, body, metaFlags);
  }

  template <class T>
  void Scalar(T& value, const char* name) {
    if (failed_) return;
    if constexpr (kRemap) return;
    archive_.Transfer(value, name);
  }
  // A flag byte stored as a bool.
  void Flag(uint8_t& value, const char* name) {
    if (failed_) return;
    if constexpr (!kRemap) {
      bool flag = value != 0;
      archive_.Transfer(flag, name);
      value = flag ? 1 : 0;
    }
  }
  void Align() {
    if (failed_) return;
    if constexpr (!kRemap) archive_.Align();
  }

  // The native reader takes a record's trailing fields, whose stream form is their memory form
  // (4-byte words, flag bytes and the zero bytes of the alignment point), in one block read; the
  // flags (bytes of kFlags) are then made 0 or 1 and the padding (bytes of kPadding) zero, as the
  // field-by-field read leaves them.
  template <size_t kFrom, size_t kSize, uint64_t kFlags, uint64_t kPadding>
  bool ReadTailInPlace(void* record) {
    static_assert(kSize > kFrom && kSize - kFrom <= 64);
    if constexpr (kKind == ArchiveKind::kBinaryReader) {
      if (failed_) return true;
      auto* bytes = static_cast<uint8_t*>(record);
      BufferedBlockReader& reader = archive_.reader;
      constexpr uint32_t kBytes = static_cast<uint32_t>(kSize - kFrom);
      const uint8_t* at = reader.cursor;
      if (reinterpret_cast<uintptr_t>(at) + kBytes <= reinterpret_cast<uintptr_t>(reader.end)) {
        // The flags are made from the stored bytes, not read back from the record just written.
        std::memcpy(bytes + kFrom, at, kBytes);
        ForEachMaskedByte<kFlags>([&](size_t k) { bytes[k] = at[k - kFrom] != 0 ? 1 : 0; });
        reader.cursor += kBytes;
      } else {
        reader.Read(bytes + kFrom, kBytes);
        ForEachMaskedByte<kFlags>([&](size_t k) { bytes[k] = bytes[k] != 0 ? 1 : 0; });
      }
      ForEachMaskedByte<kPadding>([&](size_t k) { bytes[k] = 0; });
      return true;
    } else {
      (void)record;
      return false;
    }
  }

  void Fail(const char* what) {
    if (!failed_) ENGINE_REPORT(kReportMemoryError, "Could not allocate %s while reading a controller", what);
    failed_ = true;
  }
  // Blob memory: through the page allocator's inline bump when the blob lives in one.
  [[gnu::always_inline]] void* AllocateBlob(size_t size, size_t alignment) {
    return pages_ != nullptr ? pages_->AllocateInline(size, alignment) : allocator_->Allocate(size, alignment);
  }
  template <class T>
  T* NewRecord() {
    auto* record = static_cast<T*>(AllocateBlob(sizeof(T), 4));
    if (record == nullptr) {
      Fail("a controller record");
      return nullptr;
    }
    *record = DefaultControllerRecord<T>();
    return record;
  }
  // The record field points at, given a default record first when null (readers and writer).
  template <class T>
  T* Target(RelativeOffset& field) {
    T* target = field.Get<T>();
    if (target != nullptr) return target;
    target = NewRecord<T>();
    if (target != nullptr && !Link(field, target)) {
      Fail("a reachable controller record");
      return nullptr;
    }
    return target;
  }
  // A reference to one record: the record itself inside a reference node.
  template <class T>
  void Reference(RelativeOffset& field, const char* name) {
    if (failed_) return;
    Field(name, kReferenceTypeName, [&] { Referenced<T>(field); });
  }
  // The data child of an open reference node.
  template <class T>
  void Referenced(RelativeOffset& field) {
    if constexpr (kOnBlob) {
      if (T* target = Target<T>(field)) RecordField(*target, kReferenceDataFieldName);
    } else if constexpr (kDescribe) {
      T substitute = DefaultControllerRecord<T>();
      RecordField(substitute, kReferenceDataFieldName);
    }
  }
  template <class T>
  void RecordArray(uint32_t& count, RelativeOffset& slots, const char* name) {
    if constexpr (kKind == ArchiveKind::kBinaryReader) {
      (void)name;
      NativeRecordArray<T>(count, slots);
      return;
    }
    Array(ElementForm::kSlot, count, slots, name, 4, 4, StreamBytes<T>(),
          [this](RelativeOffset& slot) { Field(kArrayElementFieldName, kReferenceTypeName, [&] { Referenced<T>(slot); }); },
          kTypeNameUInt32, &FillSlots<T>);
  }
  // Points field at target: inline when the distance is plainly in reach, else through Set (which
  // reports the unreachable).
  [[gnu::always_inline]] static bool Link(RelativeOffset& field, const void* target) {
    const intptr_t distance = reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(&field);
    if (distance > 0 && distance < INT32_MAX) {
      field.offset = static_cast<int32_t>(distance);
      return true;
    }
    return field.Set(target);
  }
  // Points field at a target after it in the same small piece of blob memory.
  static void LinkNear(RelativeOffset& field, const void* target) {
    field.offset = static_cast<int32_t>(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(&field));
  }
  // A stored count checked as the reader's CheckCount does, inline when the elements plainly fit in
  // what is left of the range and the source.
  [[gnu::always_inline]] uint32_t CheckedCount(uint32_t stored, uint32_t elementBytes) {
    if constexpr (IsReadingArchiveKind(kKind)) {
      if (uint64_t{stored} * std::max<uint32_t>(elementBytes, 1) <= RangeLeft()) return stored;
      return archive_.reader.CheckCount(stored, elementBytes);
    } else {
      (void)elementBytes;
      return stored;
    }
  }
  // The bytes of the range and the source after the cursor, as CheckCount counts them (0 when the
  // cursor stands outside the locked block).
  [[gnu::always_inline]] uint64_t RangeLeft() {
    const BufferedBlockReader& reader = archive_.reader;
    if (reader.blockIndex < 0 || reinterpret_cast<uintptr_t>(reader.cursor) < reinterpret_cast<uintptr_t>(reader.start)) {
      return 0;
    }
    // The limit as a distance from the locked block's start, worked out again when the block changes.
    if (reader.start != limitBlockStart_ || reader.blockIndex != limitBlockIndex_) {
      const uint64_t blockStart = uint64_t{static_cast<uint32_t>(reader.blockIndex)} * reader.blockSize;
      const uint64_t limit = std::min<uint64_t>(reader.rangeEnd, reader.totalSize);
      limitInBlock_ = limit >= blockStart ? limit - blockStart : 0;
      limitBlockStart_ = reader.start;
      limitBlockIndex_ = reader.blockIndex;
    }
    const uint64_t offset = static_cast<uint64_t>(reader.cursor - reader.start);
    return offset <= limitInBlock_ ? limitInBlock_ - offset : 0;
  }

  // A record's defaults, copied from one made once (not built on the stack for every copy).
  template <class T>
  static const T& DefaultRecord() {
    static const T record = DefaultControllerRecord<T>();
    return record;
  }
  // The stored count of a native array whose count and data are cleared first: 0 when empty, or
  // when the stream cannot hold that many elements (reported).
  [[gnu::always_inline]] uint32_t NativeCount(uint32_t& count, RelativeOffset& data, uint32_t elementBytes) {
    uint32_t stored = 0;
    archive_.ReadWord(&stored);
    count = 0;
    data.Clear();
    return stored == 0 ? 0 : CheckedCount(stored, elementBytes);
  }
  // The native reader's word array: the words straight from the locked block when they lie in it.
  void NativeWords(uint32_t& count, RelativeOffset& data) {
    if (failed_) return;
    const uint32_t stored = NativeCount(count, data, 4);
    if (stored == 0) return;
    const uint32_t bytes = stored * 4;
    auto* words = static_cast<uint8_t*>(AllocateBlob(bytes, 4));
    if (words == nullptr) {
      Fail("the elements of a controller array");
      return;
    }
    if (!Link(data, words)) {
      Fail("a reachable controller array");
      return;
    }
    count = stored;
    BufferedBlockReader& reader = archive_.reader;
    if (reinterpret_cast<uintptr_t>(reader.cursor) + bytes <= reinterpret_cast<uintptr_t>(reader.end)) {
      std::memcpy(words, reader.cursor, bytes);
      reader.cursor += bytes;
    } else {
      archive_.ReadBytes(words, bytes);
    }
  }

  // The native reader's record array: its slots and then its records in one piece (where separate
  // pieces of a bump allocator would lie too), each slot set by its known distance, the records read
  // by NativeRecords.
  template <class T>
  [[gnu::always_inline]] void NativeRecordArray(uint32_t& count, RelativeOffset& slots) {
    if (failed_) return;
    const uint32_t stored = NativeCount(count, slots, StreamBytes<T>());
    if (stored == 0) return;
    const size_t bytes = size_t{stored} * (sizeof(RelativeOffset) + sizeof(T));
    if (bytes > size_t{INT32_MAX}) {
      Fail("a reachable controller array");
      return;
    }
    auto* first = static_cast<RelativeOffset*>(AllocateBlob(bytes, 4));
    if (first == nullptr) {
      Fail("the records of a controller array");
      return;
    }
    T* records = reinterpret_cast<T*>(first + stored);
    // Record i lies 4 * stored + i * (sizeof(T) - 4) bytes past slot i: below 2 GiB, never 0.
    const int32_t distance = static_cast<int32_t>(sizeof(RelativeOffset) * stored);
    constexpr int32_t kStep = static_cast<int32_t>(sizeof(T) - sizeof(RelativeOffset));
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four slots at a time: the distances grow by 4 * kStep.
    __m128i distances = _mm_add_epi32(_mm_set1_epi32(distance), _mm_setr_epi32(0, kStep, 2 * kStep, 3 * kStep));
    const __m128i step = _mm_set1_epi32(4 * kStep);
    for (; i + 4 <= stored; i += 4, distances = _mm_add_epi32(distances, step)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first + i), distances);
    }
    if (i + 2 <= stored) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(first + i), distances);
      i += 2;
      distances = _mm_srli_si128(distances, 8);
    }
    if (i < stored) first[i++].offset = _mm_cvtsi128_si32(distances);
#endif
    for (; i < stored; ++i) first[i].offset = distance + static_cast<int32_t>(i) * kStep;
    if (!Link(slots, first)) {
      Fail("a reachable controller array");
      return;
    }
    count = stored;
    NativeRecords(records, stored);
  }
  // From transition i on, the transitions without conditions that lie whole in the locked block:
  // each is its zero count and its trailing fields, taken in place (the cursor held here, not in the
  // reader, between them). Returns the first transition not taken.
  static constexpr uint32_t kPlainTransitionBytes =
      4 + sizeof(TransitionDefinition) - offsetof(TransitionDefinition, destination);
  uint32_t ReadPlainTransitions(TransitionDefinition* records, uint32_t i, uint32_t count) {
    constexpr uint32_t kStored = kPlainTransitionBytes;
    BufferedBlockReader& reader = archive_.reader;
    const uint8_t* at = reader.cursor;
    const uintptr_t end = reinterpret_cast<uintptr_t>(reader.end);
    const uint32_t stateCount = checks_.machine->stateCount;
    uint32_t lowest = checks_.lowestOtherDestination;
    uint32_t highest = checks_.highestOtherDestination;
    // The transitions that lie whole in the block.
    const uintptr_t room = end > reinterpret_cast<uintptr_t>(at) ? end - reinterpret_cast<uintptr_t>(at) : 0;
    const uint32_t last = static_cast<uint32_t>(std::min<uintptr_t>(count, i + room / kStored));
    for (; i < last; ++i) {
      uint32_t conditions;
      std::memcpy(&conditions, at, 4);
      if (conditions != 0) break;
      const uint32_t destination = WritePlainTransition(at, records[i]);
      if (destination >= stateCount) {
        lowest = std::min(lowest, destination);
        highest = std::max(highest, destination);
      }
      at += kStored;
    }
    reader.cursor = const_cast<uint8_t*>(at);
    checks_.lowestOtherDestination = lowest;
    checks_.highestOtherDestination = highest;
    return i;
  }
  // The transition without conditions stored at at (its 44 bytes), written whole; its destination.
  static uint32_t WritePlainTransition(const uint8_t* at, TransitionDefinition& record) {
    using T = TransitionDefinition;
    // The words of two flag bytes and two padding bytes are made from the stored ones (each flag
    // byte 0 or 1), so that the record's fresh memory is only written.
    constexpr size_t kFlagsA = offsetof(T, hasExitPoint);
    constexpr size_t kFlagsB = offsetof(T, interruptInListOrder);
    constexpr size_t kStoredAt = offsetof(T, destination) - 4;  // a record byte's stream offset
    static_assert(kFlagsB == kFlagsA + 8 && sizeof(T) == kFlagsB + 4);
    uint32_t destination;
    std::memcpy(&destination, at + 4, 4);
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
#if defined(__SSE2__)
    // The record as three 16-byte stores: the empty condition array and the first stored words,
    // the next stored words, and the last 16 bytes with the flag bytes made 0 or 1, the padding 0.
    static_assert(sizeof(T) == 48 && kFlagsA == 36 && offsetof(T, destination) == 8);
    const __m128i kept = _mm_setr_epi8(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    const __m128i flagBytes = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0);
    const __m128i head = _mm_slli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 4)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), head);
    std::memcpy(bytes + 16, at + 12, 16);
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32 - kStoredAt));
    const __m128i zero = _mm_cmpeq_epi8(tail, _mm_setzero_si128());
    const __m128i made = _mm_or_si128(_mm_and_si128(tail, kept), _mm_andnot_si128(zero, flagBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 32), made);
#else
    std::memset(bytes, 0, offsetof(T, destination));
    const uint32_t flagsA = FlagPair(at + kFlagsA - kStoredAt);
    const uint32_t flagsB = FlagPair(at + kFlagsB - kStoredAt);
    std::memcpy(bytes + offsetof(T, destination), at + 4, kFlagsA + 8 - offsetof(T, destination));
    std::memcpy(bytes + kFlagsA, &flagsA, 4);
    std::memcpy(bytes + kFlagsB, &flagsB, 4);
#endif
    return destination;
  }

  // The stored word of two flag bytes and two padding bytes as the records hold it: each flag 0 or 1,
  // the padding 0.
  static uint32_t FlagPair(const uint8_t* stored) {
    uint16_t pair;
    std::memcpy(&pair, stored, 2);
    const uint32_t bits = pair;
    return ((((bits & 0x7F7Fu) + 0x7F7Fu) | bits) & 0x8080u) >> 7;
  }

  // A blend node with no children and empty tables (every leaf) is stored as 64 bytes: its three
  // parameter words, the eight zero counts, the direct data's flag at its alignment point and its
  // trailing fields. Its three data records lie in one piece, where the field-by-field read puts
  // them too.
  static constexpr uint32_t kPlainNodeBytes = 64;
  static constexpr size_t kNodeDataBytes = sizeof(BlendNode1dData) + sizeof(BlendNode2dData) + sizeof(BlendNodeDirectData);
  static bool IsPlainNode(const uint8_t* at) {
#if defined(__SSE2__)
    // The counts lie in bytes 12 to 43 (the children, the thresholds, the five tables of the plane
    // and the direct data's parameters): two 16-byte loads.
    const __m128i counts = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 28)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(counts, _mm_setzero_si128())) == 0xFFFF;
#else
    uint32_t counts = 0;
    for (int k = 0; k < 8; ++k) {
      uint32_t word;
      std::memcpy(&word, at + 12 + 4 * k, 4);
      counts |= word;
    }
    return counts == 0;
#endif
  }
  // The plain node stored at at, its data records at data (after it in the same small piece when
  // kNear); false (reported) when they are out of reach.
  template <bool kNear>
  bool ReadPlainNodeAt(BlendNodeDefinition& node, const uint8_t* at, uint8_t* data) {
    std::memset(data, 0, kNodeDataBytes);
    auto* direct = reinterpret_cast<BlendNodeDirectData*>(data + sizeof(BlendNode1dData) + sizeof(BlendNode2dData));
    direct->normalize = at[44] != 0 ? 1 : 0;
    std::memcpy(&node, at, 12);
    node.childCount = 0;
    node.childIndices.Clear();
    if constexpr (kNear) {
      LinkNear(node.data1d, data);
      LinkNear(node.data2d, data + sizeof(BlendNode1dData));
      LinkNear(node.directData, direct);
    } else if (!Link(node.data1d, data) || !Link(node.data2d, data + sizeof(BlendNode1dData)) ||
               !Link(node.directData, direct)) {
      Fail("a reachable controller record");
      return false;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + offsetof(BlendNodeDefinition, clipIndex), at + 48, 16);
    node.mirror = at[60] != 0 ? 1 : 0;
    std::memset(node.padding, 0, sizeof node.padding);
    checks_.largestClipIndex = std::max(checks_.largestClipIndex, node.clipIndex);
    return true;
  }
  // Whether the reader stands at a word position inside the locked block with bytes more after it.
  const uint8_t* PlainReadAt(uint32_t bytes) const {
    const BufferedBlockReader& reader = archive_.reader;
    const uint8_t* at = reader.cursor;
    if (reinterpret_cast<uintptr_t>(at) + bytes > reinterpret_cast<uintptr_t>(reader.end) ||
        reinterpret_cast<uintptr_t>(at) < reinterpret_cast<uintptr_t>(reader.start) || ((at - reader.start) & 3) != 0) {
      return nullptr;
    }
    return at;
  }
  // A plain node read in place while it lies in the locked block.
  bool ReadPlainNode(BlendNodeDefinition& node) {
    const uint8_t* at = PlainReadAt(kPlainNodeBytes);
    if (at == nullptr || !IsPlainNode(at)) return false;
    auto* data = static_cast<uint8_t*>(AllocateBlob(kNodeDataBytes, 4));
    if (data == nullptr) return false;  // the field-by-field read reports it
    if (ReadPlainNodeAt<false>(node, at, data)) archive_.reader.cursor += kPlainNodeBytes;
    return true;
  }
  // A state's trailing fields in place (the four flags at its end).
  bool ReadStateTail(StateDefinition& state) {
    return ReadTailInPlace<offsetof(StateDefinition, matchIdC), sizeof state, ByteMask({60, 61, 62, 63}), 0>(&state);
  }
  // The common state, one track of one tree of one leaf: its 80 stored bytes (after its
  // transitions) make 128 in memory, laid out as the field-by-field read lays them.
  static constexpr uint32_t kLeafStateBytes = 16 + kPlainNodeBytes;
  static constexpr size_t kLeafStateMemory =
      4 + 4 + sizeof(BlendTreeDefinition) + 4 + sizeof(BlendNodeDefinition) + kNodeDataBytes;
  static constexpr uint32_t kStateTailBytes = sizeof(StateDefinition) - offsetof(StateDefinition, matchIdC);
  // Whether the stored bytes at at, left of them readable, hold a leaf state's trees and its tail.
  static bool IsLeafState(const uint8_t* at, uint64_t left) {
    auto word = [at](size_t offset) {
      uint32_t value;
      std::memcpy(&value, at + offset, 4);
      return value;
    };
    return kLeafStateBytes + kStateTailBytes <= left && word(0) == 1 && word(8) == 1 && word(12) == 1 &&
           IsPlainNode(at + 16);
  }
  // The leaf state's trees stored at at laid into piece (kLeafStateMemory bytes): the track's tree
  // index, the tree's slot, the tree, the node's slot, the node and its data records. Returns the
  // tree's slot.
  RelativeOffset* LayLeafTrees(const uint8_t* at, uint8_t* piece) {
    std::memcpy(piece, at + 4, 4);
    auto* treeSlot = reinterpret_cast<RelativeOffset*>(piece + 4);
    auto* tree = reinterpret_cast<BlendTreeDefinition*>(piece + 8);
    auto* nodeSlot = reinterpret_cast<RelativeOffset*>(tree + 1);
    auto* node = reinterpret_cast<BlendNodeDefinition*>(nodeSlot + 1);
    LinkNear(*treeSlot, tree);
    tree->nodeCount = 1;
    LinkNear(tree->nodes, nodeSlot);
    LinkNear(*nodeSlot, node);
    ReadPlainNodeAt<true>(*node, at + 16, reinterpret_cast<uint8_t*>(node + 1));
    return treeSlot;
  }
  // The leaf state's trees stored at at into piece; false (reported) when the piece is out of the
  // state's reach.
  bool BuildLeafState(StateDefinition& state, const uint8_t* at, uint8_t* piece) {
    RelativeOffset* treeSlot = LayLeafTrees(at, piece);
    state.motionTrackCount = 0;
    state.blendTreeCount = 0;
    if (!Link(state.blendTreeIndices, piece) || !Link(state.blendTrees, treeSlot)) {
      Fail("a reachable controller array");
      return false;
    }
    state.motionTrackCount = 1;
    state.blendTreeCount = 1;
    return true;
  }
  // A state of a few plain transitions and one leaf: its stored bytes, and whether the bytes at at
  // (that many of them) hold one.
  static constexpr uint32_t kMostPlainTransitions = 16;
  static constexpr uint32_t PlainStateBytes(uint32_t count) {
    return 4 + count * kPlainTransitionBytes + kLeafStateBytes + kStateTailBytes;
  }
  static bool IsPlainState(const uint8_t* at, uint32_t count) {
    uint32_t conditions = 0;
    for (uint32_t t = 0; t < count; ++t) {
      uint32_t word;
      std::memcpy(&word, at + 4 + size_t{t} * kPlainTransitionBytes, 4);
      conditions |= word;
    }
    const size_t trees = 4 + size_t{count} * kPlainTransitionBytes;
    return conditions == 0 && IsLeafState(at + trees, kLeafStateBytes + kStateTailBytes);
  }
  // The state's trailing fields stored at at, with its four flags made 0 or 1.
  static void WriteStateTail(StateDefinition& state, const uint8_t* at) {
    static_assert(kStateTailBytes == 40 && offsetof(StateDefinition, outputFlag) == 60);
    auto* bytes = reinterpret_cast<uint8_t*>(&state) + offsetof(StateDefinition, matchIdC);
#if defined(__SSE2__)
    // The first 24 bytes as they are, the last 16 (which overlap them) with the flag bytes made.
    const __m128i kept = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0);
    const __m128i flagBytes = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    std::memcpy(bytes, at, 24);
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 24));
    const __m128i zero = _mm_cmpeq_epi8(tail, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 24),
                     _mm_or_si128(_mm_and_si128(tail, kept), _mm_andnot_si128(zero, flagBytes)));
#else
    std::memcpy(bytes, at, kStateTailBytes);
    for (size_t k = kStateTailBytes - 4; k < kStateTailBytes; ++k) bytes[k] = at[k] != 0 ? 1 : 0;
#endif
  }
  // The blob memory of a plain state of count transitions: its transitions and trees in one piece,
  // where the field-by-field read lays them.
  static constexpr size_t PlainStateMemory(uint32_t count) {
    return size_t{count} * (4 + sizeof(TransitionDefinition)) + kLeafStateMemory;
  }
  // Whether bytes of blob memory at piece (apart from state) lie within reach of every field of state.
  static bool InReach(const StateDefinition& state, const uint8_t* piece, size_t bytes) {
    const auto from = reinterpret_cast<intptr_t>(&state);
    const auto at = reinterpret_cast<intptr_t>(piece);
    const intptr_t nearest = at - (from + static_cast<intptr_t>(sizeof state));
    const intptr_t farthest = at + static_cast<intptr_t>(bytes) - from;
    return nearest > -intptr_t{INT32_MAX} && farthest < intptr_t{INT32_MAX};
  }
  // The state of count transitions stored at at (PlainStateBytes of them), into state and piece
  // (PlainStateMemory bytes in its reach), in a machine of stateCount states; false, with state and
  // piece written over, when it is not plain.
  bool WritePlainState(StateDefinition& state, const uint8_t* at, uint32_t count, uint8_t* piece, uint32_t stateCount) {
    bool outside = false;
    bool plain = false;
    if (WritePlainStateRows(at, count, stateCount, reinterpret_cast<uint8_t*>(&state), piece, &outside, &plain)) {
      if (!plain) return false;
      int32_t clipIndex;
      std::memcpy(&clipIndex, at + 4 + size_t{count} * kPlainTransitionBytes + 16 + 48, 4);
      checks_.largestClipIndex = std::max(checks_.largestClipIndex, clipIndex);
    } else {
      if (!IsPlainState(at, count)) return false;
      outside = WritePlainStateFields(state, at, count, piece, stateCount);
    }
    // Destinations other than states (selectors, or faults) are rare: they are looked at again.
    if (outside) {
      const auto* records = reinterpret_cast<const TransitionDefinition*>(piece + 4 * size_t{count});
      for (uint32_t t = 0; t < count; ++t) CheckDestination(records[t].destination);
    }
    return true;
  }
  // WritePlainState field by field, where the wide registers are missing; whether a destination is
  // stateCount or more.
  bool WritePlainStateFields(StateDefinition& state, const uint8_t* at, uint32_t count, uint8_t* piece,
                             uint32_t stateCount) {
    bool outside = false;
    auto* slots = reinterpret_cast<RelativeOffset*>(piece);
    auto* records = reinterpret_cast<TransitionDefinition*>(slots + count);
    state.transitionCount = count;
    if (count != 0) {
      LinkNear(state.transitions, slots);
    } else {
      state.transitions.Clear();
    }
    for (uint32_t t = 0; t < count; ++t) {
      LinkNear(slots[t], &records[t]);
      outside |= WritePlainTransition(at + 4 + size_t{t} * kPlainTransitionBytes, records[t]) >= stateCount;
    }
    const uint8_t* trees = at + 4 + size_t{count} * kPlainTransitionBytes;
    uint8_t* leaf = piece + size_t{count} * (4 + sizeof(TransitionDefinition));
    RelativeOffset* treeSlot = LayLeafTrees(trees, leaf);
    state.motionTrackCount = 1;
    LinkNear(state.blendTreeIndices, leaf);
    state.blendTreeCount = 1;
    LinkNear(state.blendTrees, treeSlot);
    WriteStateTail(state, trees + kLeafStateBytes);
    return outside;
  }
  // The plain state of count transitions stored at at, in fresh blob memory; false when that failed
  // (reported).
  bool BuildPlainState(StateDefinition& state, const uint8_t* at, uint32_t count) {
    const size_t memory = PlainStateMemory(count);
    auto* piece = static_cast<uint8_t*>(AllocateBlob(memory, 4));
    if (piece == nullptr) {
      Fail("the records of a controller state");
      return false;
    }
    // Out of reach by the quick bound: linked as the field-by-field read would (which reports a
    // target out of reach).
    if (!InReach(state, piece, memory) &&
        !(Link(state.transitions, piece) && Link(state.blendTrees, piece + memory - 4))) {
      Fail("a reachable controller array");
      return false;
    }
    WritePlainState(state, at, count, piece, checks_.machine->stateCount);
    return true;
  }
  // From state i on, the plain states that lie whole in the locked block and the range and whose
  // memory fits the blob's current block in their reach: each read in place and checked as CheckRead
  // checks it, the reader's cursor and the blob's bump held here between them. Returns the first
  // state not taken.
  uint32_t ReadPlainStateRun(StateDefinition* records, uint32_t i, uint32_t count) {
    const uint8_t* at = PlainReadAt(4);
    if (at == nullptr || pages_ == nullptr || pages_->currentBlock == nullptr ||
        (reinterpret_cast<uintptr_t>(pages_->cursor) & 3) != 0) {
      return i;
    }
    BufferedBlockReader& reader = archive_.reader;
    uint64_t left = std::min<uint64_t>(reinterpret_cast<uintptr_t>(reader.end) - reinterpret_cast<uintptr_t>(at), RangeLeft());
    uint8_t* cursor = pages_->cursor;
    const uintptr_t blockEnd = reinterpret_cast<uintptr_t>(pages_->currentBlock->dataStart) + pages_->currentBlock->capacity;
    const uint32_t stateCount = checks_.machine->stateCount;
    bool sound = checks_.sound;
    bool hasStates = checks_.machineHasStates;
    uint32_t tracks = checks_.stateTrackCount;
    // Every piece up to the block's end in the reach of every state left: the wide run takes what it
    // can, the loop below the state it stops at.
    const bool wide = InReach(records[count - 1], cursor, blockEnd - reinterpret_cast<uintptr_t>(cursor)) &&
                      InReach(records[i], cursor, blockEnd - reinterpret_cast<uintptr_t>(cursor));
    for (; i < count && left >= 4; ++i) {
      if (wide) {
        PlainStateRun run{at, left, cursor, reinterpret_cast<const uint8_t*>(blockEnd),
                          reinterpret_cast<uint8_t*>(&records[i]), count - i, stateCount, checks_.largestClipIndex, -1};
        const uint32_t done = WritePlainStateRun(run);
        if (done != 0) {
          if ((hasStates && tracks != 1) || run.largestTreeIndex >= 1) sound = false;
          hasStates = true;
          tracks = 1;
          checks_.largestClipIndex = run.largestClipIndex;
          at = run.stored;
          left = run.left;
          cursor = run.cursor;
          i += done;
          if (i == count || left < 4) break;
        }
      }
      uint32_t transitions;
      std::memcpy(&transitions, at, 4);
      if (transitions > kMostPlainTransitions) break;
      const uint32_t bytes = PlainStateBytes(transitions);
      const size_t memory = PlainStateMemory(transitions);
      // A state found not plain is read again, field by field (which writes every byte of it); the
      // memory past the bump holds nothing.
      if (bytes > left || memory > blockEnd - reinterpret_cast<uintptr_t>(cursor) ||
          !InReach(records[i], cursor, memory) || !WritePlainState(records[i], at, transitions, cursor, stateCount)) {
        break;
      }
      // A state of one track naming tree 0 or none.
      int32_t index;
      std::memcpy(&index, at + 4 + size_t{transitions} * kPlainTransitionBytes + 4, 4);
      if ((hasStates && tracks != 1) || index >= 1) sound = false;
      hasStates = true;
      tracks = 1;
      cursor += memory;
      at += bytes;
      left -= bytes;
    }
    reader.cursor = const_cast<uint8_t*>(at);
    pages_->cursor = cursor;
    checks_.sound = sound;
    checks_.machineHasStates = hasStates;
    checks_.stateTrackCount = tracks;
    return i;
  }
  // A whole plain state in the locked block and the range, read in place; one that runs past the
  // block's end through ReadStraddlingPlainState. False, with nothing read, for any other state.
  bool ReadPlainState(StateDefinition& state) {
    const uint8_t* at = PlainReadAt(4);
    if (at == nullptr) return ReadStraddlingPlainState(state);
    const BufferedBlockReader& reader = archive_.reader;
    uint32_t count;
    std::memcpy(&count, at, 4);
    if (count > kMostPlainTransitions) return false;
    const uint32_t bytes = PlainStateBytes(count);
    if (reinterpret_cast<uintptr_t>(at) + bytes > reinterpret_cast<uintptr_t>(reader.end)) {
      return ReadStraddlingPlainState(state);
    }
    if (bytes > RangeLeft() || !IsPlainState(at, count)) return false;
    if (BuildPlainState(state, at, count)) archive_.reader.cursor += bytes;
    return true;
  }
  // A plain state that runs past the locked block's end (within the range): its bytes copied out
  // through the reader, which locks the next block as the field-by-field read would. A state that
  // turns out not to be plain sends the reader back to its start; false then, as when the reader
  // fails (whose reads then give zeros to the field-by-field read).
  [[gnu::noinline]] bool ReadStraddlingPlainState(StateDefinition& state) {
    constexpr uint32_t kMostBytes = PlainStateBytes(kMostPlainTransitions);
    BufferedBlockReader& reader = archive_.reader;
    if (reader.HasFailed() || reader.blockSize < kMostBytes || (reader.blockSize & 3) != 0) return false;
    const uint32_t position = reader.GetPosition();
    const uint64_t limit = std::min<uint64_t>(reader.rangeEnd, reader.totalSize);
    if ((position & 3) != 0 || uint64_t{position} + 4 > limit) return false;
    alignas(16) uint8_t stored[kMostBytes];
    reader.Read(stored, 4);
    uint32_t count;
    std::memcpy(&count, stored, 4);
    const uint32_t bytes = PlainStateBytes(count);
    const bool fits = !reader.HasFailed() && count <= kMostPlainTransitions && uint64_t{position} + bytes <= limit;
    if (fits) reader.Read(stored + 4, bytes - 4);
    if (reader.HasFailed()) return false;
    if (!fits || !IsPlainState(stored, count)) {
      reader.Seek(position);
      return false;
    }
    BuildPlainState(state, stored, count);
    return true;
  }

  // A state's blend-tree indices and trees when there are a few of each, every node plain, all in
  // the locked block: one piece of blob memory laid out as the field-by-field read lays it (the
  // indices, the trees, then each tree's nodes with their data records). False, with nothing read,
  // for anything else.
  bool ReadPlainStateTrees(StateDefinition& state) {
    constexpr uint32_t kMost = 8;
    const BufferedBlockReader& reader = archive_.reader;
    const uint8_t* at = PlainReadAt(8);
    if (at == nullptr) return false;
    // Within the block and, as the counts' checks would have it, within the range.
    const uint64_t left = std::min<uint64_t>(reinterpret_cast<uintptr_t>(reader.end) - reinterpret_cast<uintptr_t>(at), RangeLeft());
    auto word = [at](size_t offset) {
      uint32_t value;
      std::memcpy(&value, at + offset, 4);
      return value;
    };
    const uint32_t indexCount = word(0);
    if (IsLeafState(at, left)) {
      auto* piece = static_cast<uint8_t*>(AllocateBlob(kLeafStateMemory, 4));
      if (piece == nullptr) {
        Fail("the blend trees of a controller state");
        return true;
      }
      if (BuildLeafState(state, at, piece)) archive_.reader.cursor += kLeafStateBytes;
      return true;
    }
    if (indexCount > kMost) return false;

    size_t position = 4 + 4 * size_t{indexCount};
    if (position + 4 > left) return false;
    const uint32_t treeCount = word(position);
    position += 4;
    if (treeCount > kMost) return false;
    size_t memory = 4 * size_t{indexCount} + treeCount * (4 + sizeof(BlendTreeDefinition));
    for (uint32_t t = 0; t < treeCount; ++t) {
      if (position + 4 > left) return false;
      const uint32_t nodeCount = word(position);
      position += 4;
      if (nodeCount > kMost || position + size_t{nodeCount} * kPlainNodeBytes > left) return false;
      for (uint32_t n = 0; n < nodeCount; ++n, position += kPlainNodeBytes) {
        if (!IsPlainNode(at + position)) return false;
      }
      memory += nodeCount * (4 + sizeof(BlendNodeDefinition) + kNodeDataBytes);
    }
    if (position + kStateTailBytes > left) return false;
    state.motionTrackCount = 0;
    state.blendTreeIndices.Clear();
    state.blendTreeCount = 0;
    state.blendTrees.Clear();
    if (memory == 0) {
      archive_.reader.cursor += position;
      return true;
    }
    // A failure is reported and the read stops (the state is then not used).
    auto failed = [this](const char* what) {
      Fail(what);
      return true;
    };
    auto* piece = static_cast<uint8_t*>(AllocateBlob(memory, 4));
    if (piece == nullptr) return failed("the blend trees of a controller state");
    if (indexCount != 0) {
      for (uint32_t k = 0; k < indexCount; ++k) std::memcpy(piece + 4 * k, at + 4 + 4 * k, 4);
      if (!Link(state.blendTreeIndices, piece)) return failed("a reachable controller array");
      state.motionTrackCount = indexCount;
      piece += 4 * size_t{indexCount};
    }
    const uint8_t* stored = at + 4 + 4 * size_t{indexCount} + 4;
    auto* treeSlots = reinterpret_cast<RelativeOffset*>(piece);
    auto* trees = reinterpret_cast<BlendTreeDefinition*>(treeSlots + treeCount);
    piece = reinterpret_cast<uint8_t*>(trees + treeCount);
    if (treeCount != 0) {
      if (!Link(state.blendTrees, treeSlots)) return failed("a reachable controller array");
      state.blendTreeCount = treeCount;
    }
    for (uint32_t t = 0; t < treeCount; ++t) {
      BlendTreeDefinition& tree = trees[t];
      tree.nodeCount = 0;
      tree.nodes.Clear();
      LinkNear(treeSlots[t], &tree);
      const uint32_t nodeCount = word(static_cast<size_t>(stored - at));
      stored += 4;
      if (nodeCount == 0) continue;
      auto* nodeSlots = reinterpret_cast<RelativeOffset*>(piece);
      auto* nodes = reinterpret_cast<BlendNodeDefinition*>(nodeSlots + nodeCount);
      piece = reinterpret_cast<uint8_t*>(nodes + nodeCount);
      LinkNear(tree.nodes, nodeSlots);
      tree.nodeCount = nodeCount;
      for (uint32_t n = 0; n < nodeCount; ++n, stored += kPlainNodeBytes, piece += kNodeDataBytes) {
        LinkNear(nodeSlots[n], &nodes[n]);
        if (!ReadPlainNodeAt<true>(nodes[n], stored, piece)) return failed("a reachable controller record");
      }
    }
    archive_.reader.cursor += position;
    return true;
  }

  void CheckDestination(uint32_t destination) {
    if (destination < checks_.machine->stateCount) return;
    checks_.lowestOtherDestination = std::min(checks_.lowestOtherDestination, destination);
    checks_.highestOtherDestination = std::max(checks_.highestOtherDestination, destination);
  }
  // The checks of one record once the native reader has read it, element i of count.
  template <class T>
  void CheckRead(const T& record, uint32_t i, uint32_t count) {
    if constexpr (std::is_same_v<T, TransitionDefinition> || std::is_same_v<T, SelectorTransitionDefinition>) {
      CheckDestination(record.destination);
    } else if constexpr (std::is_same_v<T, StateDefinition>) {
      if (checks_.machineHasStates && record.motionTrackCount != checks_.stateTrackCount) checks_.sound = false;
      checks_.machineHasStates = true;
      checks_.stateTrackCount = record.motionTrackCount;
      const int32_t* indices = record.blendTreeIndices.template Get<int32_t>();
      for (uint32_t t = 0; t < record.motionTrackCount; ++t) {
        if (indices[t] >= 0 && static_cast<uint32_t>(indices[t]) >= record.blendTreeCount) checks_.sound = false;
      }
    } else if constexpr (std::is_same_v<T, BlendNodeDefinition>) {
      checks_.largestClipIndex = std::max(checks_.largestClipIndex, record.clipIndex);
      const uint32_t* children = record.childIndices.template Get<uint32_t>();
      for (uint32_t c = 0; c < record.childCount; ++c) {
        if (children[c] <= i || children[c] >= count) checks_.sound = false;
      }
      if (FindBlendNodeDataFault(record) != nullptr) checks_.sound = false;
    } else if constexpr (std::is_same_v<T, StateMachineDefinition>) {
      if (record.stateCount != 0 && record.defaultStateIndex >= record.stateCount) checks_.sound = false;
      if (checks_.machineHasStates && checks_.stateTrackCount != record.motionTrackCount) checks_.sound = false;
      if (checks_.lowestOtherDestination <= checks_.highestOtherDestination &&
          (FindTransitionDestinationFault(checks_.lowestOtherDestination, record) != nullptr ||
           FindTransitionDestinationFault(checks_.highestOtherDestination, record) != nullptr)) {
        checks_.sound = false;
      }
    }
  }
  // Before a machine's records: its context.
  void StartMachineChecks(const StateMachineDefinition& machine) {
    checks_.machine = &machine;
    checks_.machineHasStates = false;
    checks_.lowestOtherDestination = UINT32_MAX;
    checks_.highestOtherDestination = 0;
  }

  // The records of a native record array, each from its default and its stored fields. Conditions
  // are stored as they lie in memory, all of them in one read; a transition without conditions is
  // its count and its trailing fields, read in place while it lies in the locked block. Records a
  // failed read leaves are defaults.
  template <class T>
  void NativeRecords(T* records, uint32_t count) {
    uint32_t i = 0;
    if constexpr (std::is_same_v<T, ConditionDefinition>) {
      archive_.ReadBytes(records, count * static_cast<uint32_t>(sizeof(T)));
      i = count;
    } else {
      // Records read field by field start from their defaults, all written first in one sweep
      // (their memory is then at hand when each is read).
      // States, trees and machines have every byte read (a failed read leaves them defaults).
      constexpr bool kInPlace = std::is_same_v<T, TransitionDefinition> || std::is_same_v<T, BlendNodeDefinition>;
      constexpr bool kWhollyRead = std::is_same_v<T, StateDefinition> || std::is_same_v<T, BlendTreeDefinition> ||
                                   std::is_same_v<T, StateMachineDefinition>;
      if constexpr (!kInPlace && !kWhollyRead) {
        for (uint32_t k = 0; k < count; ++k) records[k] = DefaultRecord<T>();
      }
      for (; i < count && !failed_; ++i) {
        if constexpr (std::is_same_v<T, TransitionDefinition>) {
          i = ReadPlainTransitions(records, i, count);
          if (i == count) break;
        }
        if constexpr (std::is_same_v<T, StateDefinition>) {
          i = ReadPlainStateRun(records, i, count);
          if (i == count) break;
        }
        T& record = records[i];
        if constexpr (std::is_same_v<T, BlendNodeDefinition>) {
          if (ReadPlainNode(record)) {
            CheckRead(record, i, count);
            continue;
          }
        }
        if constexpr (kInPlace) record = DefaultRecord<T>();
        if constexpr (std::is_same_v<T, StateMachineDefinition>) StartMachineChecks(record);
        Record(record);
        if constexpr (kWhollyRead) {
          if (failed_) record = DefaultRecord<T>();
        }
        CheckRead(record, i, count);
      }
    }
    for (; i < count; ++i) records[i] = DefaultRecord<T>();
  }
  // The other readers give the records of a new record array one block: every slot then already
  // points at its default record.
  template <class T>
  static bool FillSlots(RelativeOffset* slots, uint32_t count, BlobAllocator& allocator) {
    auto* records = static_cast<T*>(allocator.Allocate(size_t{count} * sizeof(T), 4));
    if (records == nullptr) return false;
    const T record = DefaultControllerRecord<T>();
    for (uint32_t i = 0; i < count; ++i) {
      records[i] = record;
      if (!slots[i].Set(&records[i])) return false;
    }
    return true;
  }
  template <class T>
  void Words(uint32_t& count, RelativeOffset& data, const char* name) {
    if constexpr (kKind == ArchiveKind::kBinaryReader) {
      (void)name;
      NativeWords(count, data);
      return;
    }
    Array(ElementForm::kWord, count, data, name, 4, 4, 4, [](RelativeOffset&) {}, RecordName<T>());
  }
  void Array(ElementForm form, uint32_t& count, RelativeOffset& data, const char* name, size_t elementSize,
             size_t alignment) {
    Array(form, count, data, name, elementSize, alignment, 0, [](RelativeOffset&) {});
  }

  static uint32_t StoredElementBytes(ElementForm form) {
    switch (form) {
      case ElementForm::kByte: return 1;
      case ElementForm::kFloat2: return 8;
      case ElementForm::kFloat3: return 12;
      case ElementForm::kFloat4: return 16;
      case ElementForm::kMaskEntry: return 8;
      case ElementForm::kBinding: return 12;
      case ElementForm::kLegacyEntry: return 8;
      default: return 4;
    }
  }
  static const char* ElementTypeName(ElementForm form, const char* wordType) {
    switch (form) {
      case ElementForm::kWord: return wordType;
      case ElementForm::kByte: return kTypeNameBool;
      case ElementForm::kFloat2: return kTypeNameFloat2;
      case ElementForm::kFloat3: return kTypeNameFloat3;
      case ElementForm::kFloat4: return kTypeNameFloat4;
      case ElementForm::kMaskEntry: return RecordName<SkeletonMaskEntry>();
      case ElementForm::kBinding: return RecordName<ValueBinding>();
      case ElementForm::kIndexList: return RecordName<IndexList>();
      case ElementForm::kLegacyEntry: return RecordName<LegacyClipTableEntry>();
      default: return kReferenceTypeName;
    }
  }

  void Floats(float* values, int n) {
    static constexpr const char* kNames[4] = {"x", "y", "z", "w"};
    for (int i = 0; i < n; ++i) Scalar(values[i], kNames[i]);
  }

  // The contents of one element in the current context (its node already open in the named kinds).
  template <class SlotBody>
  void Element(ElementForm form, uint8_t* element, SlotBody& slotBody) {
    switch (form) {
      case ElementForm::kWord:
        if constexpr (kWrite) {
          uint32_t word;
          std::memcpy(&word, element, 4);
          archive_.WriteScalar(word);
        } else if constexpr (kBinaryRead) {
          uint32_t word = 0;
          archive_.ReadScalar(word);
          std::memcpy(element, &word, 4);
        } else if constexpr (kNamedRead) {
          archive_.ReadFieldValue(element, 4);
        } else if constexpr (kDescribe) {
          archive_.SetByteSize(4);
        }
        break;
      case ElementForm::kByte:
        if constexpr (kWrite) {
          archive_.WriteScalar(*element);
        } else if constexpr (kBinaryRead) {
          archive_.ReadScalar(*element);
        } else if constexpr (kNamedRead) {
          archive_.ReadFieldValue(element, 1);
        } else if constexpr (kDescribe) {
          archive_.SetByteSize(1);
        }
        break;
      case ElementForm::kFloat2: Floats(reinterpret_cast<float*>(element), 2); break;
      case ElementForm::kFloat3: Floats(reinterpret_cast<float*>(element), 3); break;
      case ElementForm::kFloat4: Floats(reinterpret_cast<float*>(element), 4); break;
      case ElementForm::kMaskEntry: Record(*reinterpret_cast<SkeletonMaskEntry*>(element)); break;
      case ElementForm::kBinding: Record(*reinterpret_cast<ValueBinding*>(element)); break;
      case ElementForm::kIndexList: Record(*reinterpret_cast<IndexList*>(element)); break;
      case ElementForm::kLegacyEntry: Record(*reinterpret_cast<LegacyClipTableEntry*>(element)); break;
      case ElementForm::kSlot: slotBody(*reinterpret_cast<RelativeOffset*>(element)); break;
    }
  }

  // New storage for count default elements; false (reported) when memory runs out.
  bool Allocate(uint32_t& countField, RelativeOffset& data, uint32_t count, size_t elementSize, size_t alignment,
                uint8_t** elementsOut = nullptr) {
    countField = 0;
    data.Clear();
    if (count == 0) return true;
    auto* elements = static_cast<uint8_t*>(AllocateBlob(size_t{count} * elementSize, alignment));
    if (elements == nullptr) {
      Fail("the elements of a controller array");
      return false;
    }
    // Every default element is zero: null slots, {0, 0} mask entries, empty lists.
    std::memset(elements, 0, size_t{count} * elementSize);
    if (elementsOut != nullptr) *elementsOut = elements;
    if (!Link(data, elements)) {
      Fail("a reachable controller array");
      return false;
    }
    countField = count;
    return true;
  }

  // The stored count of an open named array, bounded by the bytes of the stored data.
  bool NamedCount(int32_t stored, uint32_t elementBytes, uint32_t* count) {
    const uint64_t bytes = uint64_t(stored < 0 ? 0 : stored) * elementBytes;
    if (stored < 0 || bytes > archive_.dataSize) {
      ENGINE_REPORT(kReportDataError, "A stored controller array claims %d elements, more than its data holds", stored);
      archive_.reader.failed = 1;
      return false;
    }
    *count = static_cast<uint32_t>(stored);
    return true;
  }

  // The elements of an open named array, by position when the stored element has a fixed size, else
  // each by name (absent elements keep their defaults).
  template <class SlotBody>
  void ReadNamedElements(ElementForm form, uint8_t* elements, uint32_t count, size_t elementSize,
                         const char* elementType, FieldMetaFlags, SlotBody& slotBody) {
    if (count == 0) return;
    NamedFieldConverter converter = nullptr;
    // A slot's element is a reference node that the slot body opens itself.
    const int found =
        form == ElementForm::kSlot ? kFieldAbsent : archive_.BeginField(kArrayElementFieldName, elementType, &converter, true);
    archive_.SetArrayElementIndex(0);
    if (found == kFieldPresentFixedSize) {
      const uint64_t step = static_cast<uint64_t>(archive_.currentFrame->node.Node().byteSize);
      const uint64_t first = archive_.currentFrame->dataPosition;
      for (uint32_t i = 0; i < count && !failed_; ++i) {
        const uint64_t position = first + i * step;
        archive_.MoveCurrentFrame(position > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(position));
        archive_.SetArrayElementIndex(static_cast<int32_t>(i + 1));
        Element(form, elements + i * elementSize, slotBody);
      }
      archive_.EndField();
      return;
    }
    if (found != kFieldAbsent) archive_.EndField();
    for (uint32_t i = 0; i < count && !failed_; ++i) {
      if (form == ElementForm::kSlot) {
        Element(form, elements + i * elementSize, slotBody);
        continue;
      }
      const int element = archive_.BeginField(kArrayElementFieldName, elementType, &converter, true);
      if (element == kFieldAbsent) continue;
      if (element > 0) Element(form, elements + i * elementSize, slotBody);
      archive_.EndField();
    }
  }

  // The elements of a binary array whose stored count (not 0) was read.
  template <class SlotBody>
  void ReadBinaryArray(ElementForm form, uint32_t& count, RelativeOffset& data, uint32_t stored, size_t elementSize,
                       size_t alignment, uint32_t streamBytes, SlotBody& slotBody,
                       bool (*fillSlots)(RelativeOffset*, uint32_t, BlobAllocator&)) {
    stored = CheckedCount(stored, streamBytes != 0 ? streamBytes : StoredElementBytes(form));
    // The elements as the allocator gave them (not through the offset, whose field lies in a record).
    uint8_t* elements = nullptr;
    if (!Allocate(count, data, stored, elementSize, alignment, &elements)) return;
    if (fillSlots != nullptr && count != 0 &&
        !fillSlots(reinterpret_cast<RelativeOffset*>(elements), count, *allocator_)) {
      Fail("the records of a controller array");
      return;
    }
    if (kKind == ArchiveKind::kBinaryReader && (form == ElementForm::kWord || form == ElementForm::kByte)) {
      // Plain words and bytes in one block read; a few inline.
      const uint32_t bytes = static_cast<uint32_t>(count * elementSize);
      if (bytes == 0) {
        // nothing stored
      } else if (bytes <= 16) {
        archive_.reader.Read(elements, bytes);
      } else {
        archive_.ReadBytes(elements, bytes);
      }
    } else if (kKind == ArchiveKind::kBinaryReader && (form == ElementForm::kFloat4 || form == ElementForm::kFloat2)) {
      if (count != 0) archive_.ReadBytes(elements, static_cast<uint32_t>(count * elementSize));
    } else {
      for (uint32_t i = 0; i < count && !failed_; ++i) Element(form, elements + i * elementSize, slotBody);
    }
  }

  // An array field: a count and its elements in every kind.
  template <class SlotBody>
  void Array(ElementForm form, uint32_t& count, RelativeOffset& data, const char* name, size_t elementSize,
             size_t alignment, uint32_t streamBytes, SlotBody slotBody, const char* wordType = kTypeNameUInt32,
             bool (*fillSlots)(RelativeOffset*, uint32_t, BlobAllocator&) = nullptr) {
    if (failed_) return;
    if constexpr (kBinaryRead) {
      // Most arrays of a controller are empty: they take the count alone.
      uint32_t stored = 0;
      archive_.ReadWord(&stored);
      if (stored == 0) {
        count = 0;
        data.Clear();
        if (form == ElementForm::kByte) Align();
        return;
      }
      ReadBinaryArray(form, count, data, stored, elementSize, alignment, streamBytes, slotBody, fillSlots);
      if (form == ElementForm::kByte) Align();
      return;
    }
    const uint32_t elementBytes = streamBytes != 0 ? streamBytes : StoredElementBytes(form);
    const char* elementType = ElementTypeName(form, wordType);
    const bool vector = form == ElementForm::kFloat2 || form == ElementForm::kFloat3 || form == ElementForm::kFloat4;
    const FieldMetaFlags elementFlags = vector ? kFieldCompactValue : 0;
    Field(name, kTypeNameVector, [&] {
      if constexpr (kWrite) {
        archive_.WriteScalar(count);
        auto* elements = data.Get<uint8_t>();
        for (uint32_t i = 0; i < count && !failed_; ++i) Element(form, elements + i * elementSize, slotBody);
      } else if constexpr (kNamedRead) {
        int32_t stored = 0;
        if (!archive_.BeginArray(kArrayFieldName, kArrayFieldName, &stored)) return;
        uint32_t storedCount = 0;
        // Older stored records can hold fewer fields: a record takes at least one byte there.
        if (NamedCount(stored, form == ElementForm::kSlot ? 1 : elementBytes, &storedCount) &&
            Allocate(count, data, storedCount, elementSize, alignment)) {
          ReadNamedElements(form, data.Get<uint8_t>(), count, elementSize, elementType, elementFlags, slotBody);
        }
        archive_.EndArray();
      } else if constexpr (kDescribe) {
        uint32_t substituteCount = 0;
        archive_.BeginArray(kArrayFieldName, kArrayFieldName, &substituteCount, 0);
        alignas(16) uint8_t substitute[16] = {};
        if (form == ElementForm::kSlot) {
          // The reference node of the element type, around a default record.
          RelativeOffset unused{0};
          slotBody(unused);
        } else {
          archive_.BeginField(kArrayElementFieldName, elementType, nullptr, elementFlags);
          Element(form, substitute, slotBody);
          archive_.EndField();
        }
        archive_.EndVariableSizeField();
      }
    });
    if (form == ElementForm::kByte) Align();
  }

  // Old states: no phase offset before version 2; before version 3 the clip indices of their leaves
  // were clip ids of a per-track clip table, stored after the state's fields.
  void UpgradeState(StateDefinition& state) {
    if constexpr (kNamedRead) {
      if (failed_) return;
      if (archive_.IsStoredVersionAtMost(1)) state.phaseOffset = 0;
      if (!archive_.IsStoredVersionAtMost(2)) return;
      uint32_t entryCount = 0;
      // The table lives in blob memory next to the state.
      auto* holder = static_cast<RelativeOffset*>(allocator_->Allocate(4, 4));
      if (holder == nullptr) {
        Fail("an old clip table");
        return;
      }
      holder->Clear();
      Array(ElementForm::kLegacyEntry, entryCount, *holder, kLegacyClipTableName, sizeof(LegacyClipTableEntry), 4);
      if (failed_) return;
      const auto* table = holder->Get<LegacyClipTableEntry>();
      ResizeTrackIndices(state, entryCount);
      for (uint32_t t = 0; t < state.blendTreeCount; ++t) {
        BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(state.blendTrees, t);
        for (uint32_t n = 0; tree != nullptr && n < tree->nodeCount; ++n) {
          BlendNodeDefinition* node = RecordArrayElement<BlendNodeDefinition>(tree->nodes, n);
          if (node == nullptr) continue;
          const int32_t read = node->clipIndex;
          for (uint32_t k = 0; k < entryCount; ++k) {
            const uint32_t* ids = table[k].clipIds.Get<uint32_t>();
            for (uint32_t l = 0; l < table[k].clipIdCount; ++l) {
              if (ids[l] == static_cast<uint32_t>(read)) node->clipIndex = static_cast<int32_t>(table[k].baseIndex + l);
            }
          }
        }
      }
    }
  }
  // The state's one blend-tree index per motion track follows the table's count: indices kept where
  // stored, else the track's own tree when there is one.
  void ResizeTrackIndices(StateDefinition& state, uint32_t count) {
    if (state.motionTrackCount == count) return;
    const uint32_t kept = std::min(state.motionTrackCount, count);
    const int32_t* old = state.blendTreeIndices.Get<int32_t>();
    int32_t* indices = nullptr;
    if (count != 0) {
      indices = static_cast<int32_t*>(allocator_->Allocate(size_t{count} * 4, 4));
      if (indices == nullptr) {
        Fail("the blend-tree indices of an old state");
        return;
      }
      for (uint32_t i = 0; i < count; ++i) {
        indices[i] = i < kept ? old[i] : (i < state.blendTreeCount ? static_cast<int32_t>(i) : -1);
      }
    }
    state.motionTrackCount = 0;
    if (!state.blendTreeIndices.Set(indices)) {
      Fail("the blend-tree indices of an old state");
      return;
    }
    state.motionTrackCount = count;
  }
  // Version-1 nodes stored their thresholds in the node itself.
  void UpgradeBlendNode(BlendNodeDefinition& node) {
    if constexpr (kNamedRead) {
      if (failed_ || !archive_.IsStoredVersion(1)) return;
      BlendNode1dData* data = Target<BlendNode1dData>(node.data1d);
      if (data != nullptr) Words<float>(data->thresholdCount, data->thresholds, kThresholdsName);
    }
  }

  Archive& archive_;
  BlobAllocator* allocator_;
  // The same allocator when it is a page allocator (null otherwise).
  PageAllocator* pages_;
  bool failed_ = false;
  ReadChecks checks_;
  // RangeLeft's limit in the coordinates of the block it was worked out for.
  const uint8_t* limitBlockStart_ = nullptr;
  int32_t limitBlockIndex_ = -1;
  uint64_t limitInBlock_ = 0;
};

}  // namespace

template <class Archive>
void ControllerDefinitionTransfer::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  ControllerTransfer<Archive> transfer(archive, allocator);
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder || kKind == ArchiveKind::kReferenceRemapper) {
    ControllerDefinition substitute = DefaultControllerRecord<ControllerDefinition>();
    transfer.Record(substitute);
  } else {
    if (definition == nullptr || allocator == nullptr) {
      ENGINE_REPORT(kReportError, "A controller transfer has no definition");
      failed = true;
      return;
    }
    transfer.Record(*definition);
    failed = transfer.Failed();
    if constexpr (IsReadingArchiveKind(kKind)) failed = failed || archive.reader.HasFailed();
    checkedWhileReading = false;
    largestClipIndex = -1;
    if constexpr (kKind == ArchiveKind::kBinaryReader) {
      if (!failed) {
        transfer.CheckReadController(*definition);
        checkedWhileReading = transfer.Checks().sound;
        largestClipIndex = transfer.Checks().largestClipIndex;
      }
    }
  }
}

template void ControllerDefinitionTransfer::Transfer(NamedFieldReader&);
template void ControllerDefinitionTransfer::Transfer(SwappedBinaryReader&);
template void ControllerDefinitionTransfer::Transfer(LayoutTreeBuilder&);
template void ControllerDefinitionTransfer::Transfer(ReferenceRemapper&);
template void ControllerDefinitionTransfer::Transfer(BinaryReader&);
template void ControllerDefinitionTransfer::Transfer(BinaryWriter&);

void RegisterControllerFieldRename() {
  RegisterFieldRename(kStateDefinitionTypeName, kStoredIdFieldName, kStoredMatchIdBFieldName);
}

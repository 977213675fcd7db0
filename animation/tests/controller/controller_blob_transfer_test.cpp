// The controller blob's stored forms: the binary layout of a transition, the other byte order, the
// named form read back, the upgrades of old states and blend nodes, and the state rename.
#include "animation/controller/controller_blob_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/controller_validation.h"
#include "animation/tests/swapped_stored_object.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// A definition as one field of an object, in its own pages.
struct BlobHolder {
  PageAllocator pages;
  ControllerDefinition* root = nullptr;
  bool failed = false;
  bool checkedWhileReading = false;
  int32_t largestClipIndex = -1;

  template <class Archive>
  void Transfer(Archive& archive) {
    if (root == nullptr) root = NewControllerRecord<ControllerDefinition>(pages);
    ControllerDefinitionTransfer transfer{root, &pages, false};
    archive.Transfer(transfer, "definition");
    failed = transfer.failed;
    checkedWhileReading = transfer.checkedWhileReading;
    largestClipIndex = transfer.largestClipIndex;
  }
};

std::vector<uint8_t> WriteBlob(BlobHolder& holder, StoredObject& stored) {
  stored.Store(holder, "Holder");
  return stored.Bytes();
}

// A controller of every record type: two machines, selectors, conditions, 1D, 2D and direct nodes,
// a skeleton mask and bindings with default values.
void FillEveryRecord(BlobHolder& holder) {
  StateRingShape shape;
  shape.machineCount = 2;
  shape.statesPerMachine = 3;
  shape.transitionsPerState = 2;
  holder.root = BuildStateRingController(shape, holder.pages);
  ASSERT_NE(holder.root, nullptr);
  PageAllocator& pages = holder.pages;
  StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(holder.root->stateMachines, 1);
  ASSERT_TRUE(NewRecordArray<SelectorDefinition>(machine->selectorCount, machine->selectors, 1, pages));
  SelectorDefinition* selector = RecordArrayElement<SelectorDefinition>(machine->selectors, 0);
  selector->matchIdA = 41;
  selector->isEntry = 1;
  ASSERT_TRUE(NewRecordArray<SelectorTransitionDefinition>(selector->transitionCount, selector->transitions, 1, pages));
  SelectorTransitionDefinition* passing = RecordArrayElement<SelectorTransitionDefinition>(selector->transitions, 0);
  passing->destination = 2;
  ASSERT_TRUE(NewRecordArray<ConditionDefinition>(passing->conditionCount, passing->conditions, 1, pages));
  RecordArrayElement<ConditionDefinition>(passing->conditions, 0)->threshold = 0.5f;
  ASSERT_TRUE(
      NewRecordArray<TransitionDefinition>(machine->anyStateTransitionCount, machine->anyStateTransitions, 1, pages));
  TransitionDefinition* any = RecordArrayElement<TransitionDefinition>(machine->anyStateTransitions, 0);
  any->destination = kSelectorIndexBase;
  any->interruptLists = -3;
  any->id = 0x12345678u;
  ASSERT_TRUE(NewRecordArray<ConditionDefinition>(any->conditionCount, any->conditions, 2, pages));
  RecordArrayElement<ConditionDefinition>(any->conditions, 1)->mode = 4;

  // State 0 of machine 0: a tree of a 1D root over a 2D node over two leaves, and a direct node.
  StateMachineDefinition* first = RecordArrayElement<StateMachineDefinition>(holder.root->stateMachines, 0);
  StateDefinition* state = RecordArrayElement<StateDefinition>(first->states, 0);
  state->phaseOffset = 0.25f;
  state->mirror = 1;
  BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(state->blendTrees, 0);
  ASSERT_TRUE(NewRecordArray<BlendNodeDefinition>(tree->nodeCount, tree->nodes, 5, pages));
  auto node = [&](uint32_t i) { return RecordArrayElement<BlendNodeDefinition>(tree->nodes, i); };
  node(0)->clipIndex = -1;
  node(0)->blendType = 0;
  uint32_t* rootChildren = NewWordArray<uint32_t>(node(0)->childCount, node(0)->childIndices, 2, pages);
  rootChildren[0] = 1;
  rootChildren[1] = 4;
  auto* oneD = NewControllerRecord<BlendNode1dData>(pages);
  ASSERT_TRUE(node(0)->data1d.Set(oneD));
  float* thresholds = NewWordArray<float>(oneD->thresholdCount, oneD->thresholds, 2, pages);
  thresholds[1] = 2.5f;
  node(1)->blendType = 1;
  uint32_t* planeChildren = NewWordArray<uint32_t>(node(1)->childCount, node(1)->childIndices, 2, pages);
  planeChildren[0] = 2;
  planeChildren[1] = 3;
  auto* twoD = NewControllerRecord<BlendNode2dData>(pages);
  ASSERT_TRUE(node(1)->data2d.Set(twoD));
  float* positions = NewWordArray<float>(twoD->childPositionCount, twoD->childPositions, 4, pages);
  twoD->childPositionCount = 2;
  positions[2] = -1.0f;
  NewWordArray<float>(twoD->childMagnitudeCount, twoD->childMagnitudes, 2, pages)[1] = 1.0f;
  NewWordArray<float>(twoD->pairVectorCount, twoD->pairVectors, 8, pages);
  twoD->pairVectorCount = 4;
  NewWordArray<float>(twoD->pairScaleCount, twoD->pairScales, 4, pages)[3] = 0.75f;
  auto* lists = static_cast<IndexList*>(pages.Allocate(2 * sizeof(IndexList), 4));
  std::memset(lists, 0, 2 * sizeof(IndexList));
  ASSERT_TRUE(twoD->neighbourLists.Set(lists));
  twoD->neighbourListCount = 2;
  NewWordArray<uint32_t>(lists[1].count, lists[1].indices, 1, pages)[0] = 0;
  node(2)->clipIndex = 0;
  node(3)->clipIndex = 1;
  node(4)->blendType = 4;
  node(4)->clipIndex = 1;
  auto* direct = NewControllerRecord<BlendNodeDirectData>(pages);
  ASSERT_TRUE(node(4)->directData.Set(direct));
  direct->normalize = 1;

  LayerDefinition* layer = RecordArrayElement<LayerDefinition>(holder.root->layers, 1);
  layer->humanoidMask.words[2] = 0x80000001u;
  auto* mask = NewControllerRecord<SkeletonMask>(pages);
  ASSERT_TRUE(layer->skeletonMask.Set(mask));
  auto* entries = static_cast<SkeletonMaskEntry*>(pages.Allocate(sizeof(SkeletonMaskEntry), 4));
  *entries = SkeletonMaskEntry{99, 0.5f};
  ASSERT_TRUE(mask->entries.Set(entries));
  mask->entryCount = 1;

  // Bindings: a float, a rotation and a bool, with their default values.
  auto* bindings = holder.root->valueBindings.Get<ValueBindingSet>();
  auto* records = static_cast<ValueBinding*>(pages.Allocate(3 * sizeof(ValueBinding), 4));
  records[0] = ValueBinding{11, kValueKindFloat, 0};
  records[1] = ValueBinding{12, kValueKindRotation, 0};
  records[2] = ValueBinding{13, kValueKindBool, 0};
  ASSERT_TRUE(bindings->bindings.Set(records));
  bindings->count = 3;
  auto* values = holder.root->defaultValues.Get<AnimatedValueArray>();
  NewWordArray<float>(values->floats.count, values->floats.data, 1, pages)[0] = 3.5f;
  auto* rotation = static_cast<Vector4f*>(pages.Allocate(16, 16));
  *rotation = Vector4f{0, 0, 0, 1};
  ASSERT_TRUE(values->rotations.data.Set(rotation));
  values->rotations.count = 1;
  auto* flag = static_cast<uint8_t*>(pages.Allocate(1, 1));
  *flag = 1;
  ASSERT_TRUE(values->bools.data.Set(flag));
  values->bools.count = 1;
}

TEST(ControllerBlobTransfer, ATransitionWithoutConditionsTakes44Bytes) {
  BlobHolder holder;
  StateRingShape shape;
  holder.root = BuildStateRingController(shape, holder.pages);
  ASSERT_NE(holder.root, nullptr);
  StoredObject both;
  const std::vector<uint8_t> withTransition = WriteBlob(holder, both);
  StateDefinition* state =
      RecordArrayElement<StateDefinition>(RecordArrayElement<StateMachineDefinition>(holder.root->stateMachines, 0)->states, 0);
  TransitionDefinition* transition = RecordArrayElement<TransitionDefinition>(state->transitions, 0);
  transition->hasExitPoint = 1;
  transition->fixedDuration = 1;
  transition->interruptLists = 3;
  transition->interruptInListOrder = 1;
  transition->mayTargetCurrentState = 1;
  StoredObject flagged;
  const std::vector<uint8_t> flaggedBytes = WriteBlob(holder, flagged);
  state->transitionCount = 0;
  StoredObject without;
  const std::vector<uint8_t> withoutTransition = WriteBlob(holder, without);
  ASSERT_EQ(withTransition.size(), withoutTransition.size() + 44);
  // The state's transitions follow the layer (4 + 40), the machine's state count and the state's
  // transition count: 4 + 4 + 40 + 4 + 4 + 4.
  const size_t at = 4 + 40 + 4 + 4 + 4;
  uint32_t word;
  std::memcpy(&word, flaggedBytes.data() + at, 4);
  EXPECT_EQ(word, 0u);  // no conditions
  std::memcpy(&word, flaggedBytes.data() + at + 4, 4);
  EXPECT_EQ(word, 1u);  // destination
  EXPECT_EQ(flaggedBytes[at + 32], 1);
  EXPECT_EQ(flaggedBytes[at + 33], 1);
  EXPECT_EQ(flaggedBytes[at + 34] | flaggedBytes[at + 35], 0);
  std::memcpy(&word, flaggedBytes.data() + at + 36, 4);
  EXPECT_EQ(word, 3u);
  EXPECT_EQ(flaggedBytes[at + 40], 1);
  EXPECT_EQ(flaggedBytes[at + 41], 1);
  EXPECT_EQ(flaggedBytes[at + 42] | flaggedBytes[at + 43], 0);
}

TEST(ControllerBlobTransfer, EveryReaderGivesTheRecordsWritten) {
  BlobHolder written;
  FillEveryRecord(written);
  StoredObject stored;
  const std::vector<uint8_t> bytes = WriteBlob(written, stored);
  // The same stream in the other byte order, every scalar reversed along the layout.
  StoredObject swapped;
  swapped.Store(written, "Holder");
  ASSERT_NO_FATAL_FAILURE(SwapStoredBytes(swapped));
  ASSERT_NE(swapped.Bytes(), bytes);
  // Vector elements (and their members, which take it from them) carry the compact-value flag in the
  // layout; nothing else does.
  int vectorNodes = 0;
  for (size_t i = 0; i < stored.tree.nodes.size; ++i) {
    const char* type = LayoutTreeIterator{&stored.tree, static_cast<int32_t>(i)}.TypeName();
    const bool vector = type == kTypeNameFloat2 || type == kTypeNameFloat3 || type == kTypeNameFloat4;
    vectorNodes += vector ? 1 : 0;
    const bool flagged = (stored.tree.nodes[i].metaFlags & kFieldCompactValue) != 0;
    if (vector) {
      EXPECT_TRUE(flagged);
    } else if (type != kTypeNameFloat) {
      EXPECT_FALSE(flagged) << type;
    }
  }
  EXPECT_EQ(vectorNodes, 5);  // positions and scales, rotations, two float2 arrays
  for (int kind = 0; kind < 4; ++kind) {
    BlobHolder read;
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) swapped.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes);
    if (kind == 2) stored.ReadNamed(read, "Holder");
    if (kind == 3) swapped.ReadNamed(read, "Holder", kArchiveSwapBytes);
    EXPECT_FALSE(read.failed) << kind;
    EXPECT_FALSE((kind % 2 == 0 ? stored : swapped).failed) << kind;
    // Written again natively, the records give the same bytes.
    StoredObject again;
    EXPECT_EQ(WriteBlob(read, again), bytes) << kind;
    const auto* any = RecordArrayElement<TransitionDefinition>(
        RecordArrayElement<StateMachineDefinition>(read.root->stateMachines, 1)->anyStateTransitions, 0);
    EXPECT_EQ(any->interruptLists, -3) << kind;
    EXPECT_EQ(any->id, 0x12345678u) << kind;
  }
}

TEST(ControllerBlobTransfer, WritingFillsNullReferencesWithDefaultRecords) {
  BlobHolder holder;
  holder.root = NewControllerRecord<ControllerDefinition>(holder.pages);
  StoredObject stored;
  const std::vector<uint8_t> bytes = WriteBlob(holder, stored);
  // 0 layers, 0 machines, a binding set of 0, six empty value arrays.
  EXPECT_EQ(bytes, std::vector<uint8_t>(36, 0));
  ASSERT_NE(holder.root->valueBindings.Get<ValueBindingSet>(), nullptr);
  ASSERT_NE(holder.root->defaultValues.Get<AnimatedValueArray>(), nullptr);
}

// An old stored form, written by records of its own: a state of version 2 with its clip table after
// its fields and its second identifier under the binding id's name, whose leaves are version-1 nodes
// with their thresholds in the node.
struct OldNode {
  static const char* const kTransferTypeName;
  int32_t clipIndex = 0;
  DynamicArray<float> thresholds;
  ~OldNode() { DestroyArrayElements(thresholds); }
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(clipIndex, "clipIndex");
    TransferArrayField(thresholds, "thresholds", archive);
  }
};
const char* const OldNode::kTransferTypeName = "BlendNodeDefinition";

template <class T>
struct OldReference {
  static const char* const kTransferTypeName;
  T data;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(data, "data");
  }
};
template <class T>
const char* const OldReference<T>::kTransferTypeName = "recordReference";

struct OldTree {
  static const char* const kTransferTypeName;
  DynamicArray<OldReference<OldNode>> nodes;
  ~OldTree() { DestroyArrayElements(nodes); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(nodes, "nodes", archive);
  }
};
const char* const OldTree::kTransferTypeName = "BlendTreeDefinition";

struct OldClipTableEntry {
  static const char* const kTransferTypeName;
  DynamicArray<uint32_t> clipIds;
  uint32_t baseIndex = 0;
  ~OldClipTableEntry() { DestroyArrayElements(clipIds); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(clipIds, "clipIds", archive);
    archive.Transfer(baseIndex, "baseIndex");
  }
};
const char* const OldClipTableEntry::kTransferTypeName = "LegacyClipTableEntry";

struct OldState {
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;
  DynamicArray<OldReference<OldTree>> blendTrees;
  uint32_t id = 77;
  float phaseOffset = 0.5f;
  DynamicArray<OldClipTableEntry> clipTable;
  ~OldState() {
    DestroyArrayElements(blendTrees);
    DestroyArrayElements(clipTable);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(blendTrees, "blendTrees", archive);
    archive.Transfer(id, "id");
    archive.Transfer(phaseOffset, "phaseOffset");
    TransferArrayField(clipTable, "clipTable", archive);
  }
};
const char* const OldState::kTransferTypeName = "StateDefinition";

struct OldMachine {
  static const char* const kTransferTypeName;
  DynamicArray<OldReference<OldState>> states;
  ~OldMachine() { DestroyArrayElements(states); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(states, "states", archive);
  }
};
const char* const OldMachine::kTransferTypeName = "StateMachineDefinition";

struct OldController {
  static const char* const kTransferTypeName;
  DynamicArray<OldReference<OldMachine>> stateMachines;
  ~OldController() { DestroyArrayElements(stateMachines); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(stateMachines, "stateMachines", archive);
  }
};
const char* const OldController::kTransferTypeName = "ControllerDefinition";

struct OldHolder {
  OldController controller;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(controller, "definition");
  }
};

template <class T>
T& Append(DynamicArray<T>& array) {
  if (array.data == nullptr) array.tag = kMemoryTagDefault;
  EXPECT_TRUE(ResizeArrayElements(array, array.size + 1, kMemoryTagDefault));
  return array[array.size - 1];
}

TEST(ControllerBlobTransfer, OldStatesMapTheirClipIdsAndOldNodesKeepTheirThresholds) {
  OldHolder old;
  OldState& state = Append(Append(old.controller.stateMachines).data.states).data;
  OldTree& tree = Append(state.blendTrees).data;
  for (int32_t clip : {9, 7, 4}) {
    OldNode& node = Append(tree.nodes).data;
    node.clipIndex = clip;
  }
  Append(tree.nodes[0].data.thresholds) = 0.5f;
  OldClipTableEntry& first = Append(state.clipTable);
  Append(first.clipIds) = 7;
  Append(first.clipIds) = 9;
  OldClipTableEntry& second = Append(state.clipTable);
  Append(second.clipIds) = 9;
  second.baseIndex = 5;
  StoredObject stored;
  stored.Store(old, "Holder");

  RegisterControllerFieldRename();
  BlobHolder read;
  stored.ReadNamed(read, "Holder", 0, &GetFieldRenameRegistry());
  ASSERT_FALSE(read.failed);
  ASSERT_EQ(read.root->stateMachineCount, 1u);
  const StateDefinition* upgraded =
      RecordArrayElement<StateDefinition>(RecordArrayElement<StateMachineDefinition>(read.root->stateMachines, 0)->states, 0);
  EXPECT_EQ(upgraded->matchIdB, 77u);  // stored under the binding id's name
  EXPECT_FLOAT_EQ(upgraded->phaseOffset, 0.5f);  // version 2 had phase offsets
  // One blend-tree index per entry of the table: the state's tree, then none.
  ASSERT_EQ(upgraded->motionTrackCount, 2u);
  EXPECT_EQ(upgraded->blendTreeIndices.Get<int32_t>()[0], 0);
  EXPECT_EQ(upgraded->blendTreeIndices.Get<int32_t>()[1], -1);
  const BlendTreeDefinition* readTree = RecordArrayElement<BlendTreeDefinition>(upgraded->blendTrees, 0);
  ASSERT_EQ(readTree->nodeCount, 3u);
  EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(readTree->nodes, 0)->clipIndex, 5);
  EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(readTree->nodes, 1)->clipIndex, 0);
  EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(readTree->nodes, 2)->clipIndex, 4);
  const auto* oneD = RecordArrayElement<BlendNodeDefinition>(readTree->nodes, 0)->data1d.Get<BlendNode1dData>();
  ASSERT_NE(oneD, nullptr);
  ASSERT_EQ(oneD->thresholdCount, 1u);
  EXPECT_FLOAT_EQ(oneD->thresholds.Get<float>()[0], 0.5f);
  // Absent fields keep the defaults of new records.
  EXPECT_FLOAT_EQ(upgraded->speed, 1.0f);
  EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(readTree->nodes, 1)->parameterId, kNoParameterId);

  // A state of version 1 had no phase offset.
  for (LayoutTreeNode& node : stored.tree.nodes) {
    if (node.version == 2) node.version = 1;
  }
  stored.tree.MarkChanged();
  BlobHolder older;
  stored.ReadNamed(older, "Holder", 0, &GetFieldRenameRegistry());
  const StateDefinition* oldest =
      RecordArrayElement<StateDefinition>(RecordArrayElement<StateMachineDefinition>(older.root->stateMachines, 0)->states, 0);
  EXPECT_FLOAT_EQ(oldest->phaseOffset, 0.0f);
  EXPECT_EQ(RecordArrayElement<BlendNodeDefinition>(
                RecordArrayElement<BlendTreeDefinition>(oldest->blendTrees, 0)->nodes, 0)->clipIndex, 5);
}

}  // namespace

namespace {

// The native read of bytes through blocks of blockSize bytes (a multiple of 4), so that records
// cross block ends at many offsets; false when the reader failed or stopped short.
bool ReadInBlocks(BlobHolder& read, const std::vector<uint8_t>& bytes, uint32_t blockSize) {
  VectorBlockSource source(bytes, blockSize);
  BinaryReader reader;
  reader.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size()));
  read.Transfer(reader);
  const bool failed = reader.reader.HasFailed();
  return reader.reader.Detach() == bytes.size() && !failed;
}

StateMachineDefinition* MachineOf(BlobHolder& holder, uint32_t m) {
  return RecordArrayElement<StateMachineDefinition>(holder.root->stateMachines, m);
}
StateDefinition* StateOf(BlobHolder& holder, uint32_t m, uint32_t s) {
  return RecordArrayElement<StateDefinition>(MachineOf(holder, m)->states, s);
}
// Node n of the one tree of the first state, the tree FillEveryRecord builds.
BlendNodeDefinition* NodeOf(BlobHolder& holder, uint32_t n) {
  BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(StateOf(holder, 0, 0)->blendTrees, 0);
  return RecordArrayElement<BlendNodeDefinition>(tree->nodes, n);
}

}  // namespace

// Records read in place (plain transitions, leaf nodes, states of a few leaf trees) and records read
// field by field (conditions, selectors, inner nodes) give what was written, wherever the block
// ends fall, and stored flags other than 1 and padding other than 0 read as the field-by-field read
// makes them.
TEST(ControllerBlobTransfer, TheNativeReaderGivesTheRecordsWrittenAcrossEveryBlockEnd) {
  BlobHolder every;
  FillEveryRecord(every);
  StoredObject everyStored;
  const std::vector<uint8_t> everyBytes = WriteBlob(every, everyStored);

  BlobHolder ring;
  StateRingShape shape;
  shape.statesPerMachine = 4;
  shape.transitionsPerState = 3;
  ring.root = BuildStateRingController(shape, ring.pages);
  ASSERT_NE(ring.root, nullptr);
  StoredObject ringStored;
  const std::vector<uint8_t> ringBytes = WriteBlob(ring, ringStored);
  // States of the most transitions the in-place read takes, and of none, over many block ends.
  BlobHolder wide;
  StateRingShape wideShape = shape;
  wideShape.machineCount = 3;
  wideShape.statesPerMachine = 17;
  wideShape.transitionsPerState = 16;
  wide.root = BuildStateRingController(wideShape, wide.pages);
  ASSERT_NE(wide.root, nullptr);
  StateDefinition* bare = StateOf(wide, 1, 5);
  bare->transitionCount = 0;
  bare->transitions.Clear();
  // A state not read in place, shorter than the plain states its counts begin like.
  StateOf(wide, 2, 3)->motionTrackCount = 0;
  // A leaf whose direct data names a parameter, its one table that is not empty.
  BlendNodeDefinition* leaf = RecordArrayElement<BlendNodeDefinition>(
      RecordArrayElement<BlendTreeDefinition>(StateOf(wide, 0, 2)->blendTrees, 0)->nodes, 0);
  auto* direct = NewControllerRecord<BlendNodeDirectData>(wide.pages);
  ASSERT_TRUE(leaf->directData.Set(direct));
  NewWordArray<uint32_t>(direct->parameterCount, direct->parameterIds, 1, wide.pages)[0] = 7;
  StoredObject wideStored;
  const std::vector<uint8_t> wideBytes = WriteBlob(wide, wideStored);
  // The first transition's flag words (see ATransitionWithoutConditionsTakes44Bytes): its exit
  // flag and its interrupt-order flag are 1, the other flag and the padding 0.
  const size_t at = 4 + 40 + 4 + 4 + 4;
  ASSERT_EQ(ringBytes[at + 32], 1);
  ASSERT_EQ(ringBytes[at + 40], 1);
  std::vector<uint8_t> odd = ringBytes;
  odd[at + 32] = 0x80;
  odd[at + 34] = 0xFF;
  odd[at + 35] = 0x01;
  odd[at + 40] = 0x7E;
  odd[at + 43] = 0x10;

  struct Case {
    const char* what;
    const std::vector<uint8_t>& stored;
    const std::vector<uint8_t>& expected;
  };
  const Case cases[] = {
      {"every record type", everyBytes, everyBytes},
      {"a ring of plain states", ringBytes, ringBytes},
      {"a ring of states of many transitions", wideBytes, wideBytes},
      {"flags of other values and padding that is not 0", odd, ringBytes},
  };
  for (const Case& test : cases) {
    // Blocks hold at least a record's trailing fields (40 bytes), which are read in one piece; from
    // 828 bytes on they hold any state the in-place read takes, which then crosses block ends whole.
    for (uint32_t blockSize : {44u, 48u, 64u, 68u, 100u, 132u, 256u, 828u, 832u, 1000u, 4096u}) {
      BlobHolder read;
      ASSERT_TRUE(ReadInBlocks(read, test.stored, blockSize)) << test.what << " " << blockSize;
      EXPECT_FALSE(read.failed) << test.what << " " << blockSize;
      if (&test.stored == &odd) {
        // The writer makes any flag 1 and any padding 0 itself (in the record too): the record
        // must hold them so before it is written.
        const TransitionDefinition* first = RecordArrayElement<TransitionDefinition>(StateOf(read, 0, 0)->transitions, 0);
        TransitionDefinition expected = *RecordArrayElement<TransitionDefinition>(StateOf(ring, 0, 0)->transitions, 0);
        expected.conditions = first->conditions;
        EXPECT_EQ(std::memcmp(first, &expected, sizeof expected), 0) << blockSize;
      }
      StoredObject again;
      EXPECT_EQ(WriteBlob(read, again), test.expected) << test.what << " " << blockSize;
    }
  }
}

// The native reader checks each record as it reads it; it must find a fault exactly where the full
// check does (else the asset would skip a needed check, or run it for nothing).
TEST(ControllerBlobTransfer, TheChecksMadeWhileReadingAgreeWithTheFullCheck) {
  struct Case {
    const char* what;
    bool fault;
    void (*change)(BlobHolder&);
  };
  const Case cases[] = {
      {"every record type, a transition to a selector", false, [](BlobHolder&) {}},
      {"a selector transition to the last state", false,
       [](BlobHolder& h) {
         RecordArrayElement<SelectorTransitionDefinition>(
             RecordArrayElement<SelectorDefinition>(MachineOf(h, 1)->selectors, 0)->transitions, 0)
             ->destination = 2;
       }},
      {"a transition past the states", true,
       [](BlobHolder& h) {
         RecordArrayElement<TransitionDefinition>(StateOf(h, 0, 1)->transitions, 1)->destination = 3;
       }},
      {"a transition past the selectors", true,
       [](BlobHolder& h) {
         RecordArrayElement<TransitionDefinition>(MachineOf(h, 1)->anyStateTransitions, 0)->destination =
             kSelectorIndexBase + 1;
       }},
      {"a transition to a selector of another machine", true,
       [](BlobHolder& h) {
         RecordArrayElement<TransitionDefinition>(StateOf(h, 0, 2)->transitions, 0)->destination = kSelectorIndexBase;
       }},
      {"a selector transition past the states", true,
       [](BlobHolder& h) {
         RecordArrayElement<SelectorTransitionDefinition>(
             RecordArrayElement<SelectorDefinition>(MachineOf(h, 1)->selectors, 0)->transitions, 0)
             ->destination = 3;
       }},
      {"a default state past the states", true, [](BlobHolder& h) { MachineOf(h, 1)->defaultStateIndex = 3; }},
      {"a machine of two tracks over states of one", true, [](BlobHolder& h) { MachineOf(h, 0)->motionTrackCount = 2; }},
      {"a state naming a tree it does not have", true,
       [](BlobHolder& h) { StateOf(h, 1, 2)->blendTreeIndices.Get<int32_t>()[0] = 1; }},
      {"a child before its parent", true, [](BlobHolder& h) { NodeOf(h, 1)->childIndices.Get<uint32_t>()[0] = 1; }},
      {"a child past the nodes", true, [](BlobHolder& h) { NodeOf(h, 0)->childIndices.Get<uint32_t>()[1] = 5; }},
      {"a one-dimensional node short of thresholds", true,
       [](BlobHolder& h) { NodeOf(h, 0)->data1d.Get<BlendNode1dData>()->thresholdCount = 1; }},
      {"a neighbour list naming a child the node lacks", true,
       [](BlobHolder& h) {
         IndexList* lists = NodeOf(h, 1)->data2d.Get<BlendNode2dData>()->neighbourLists.Get<IndexList>();
         lists[1].indices.Get<uint32_t>()[0] = 2;
       }},
      {"a layer playing a machine past the machines", true,
       [](BlobHolder& h) { RecordArrayElement<LayerDefinition>(h.root->layers, 1)->stateMachineIndex = 2; }},
      {"a layer on a motion track its machine lacks", true,
       [](BlobHolder& h) { RecordArrayElement<LayerDefinition>(h.root->layers, 0)->motionTrackIndex = 1; }},
      {"two bindings on one slot", true,
       [](BlobHolder& h) {
         h.root->valueBindings.Get<ValueBindingSet>()->bindings.Get<ValueBinding>()[2].kind = kValueKindFloat;
       }},
  };
  for (const Case& test : cases) {
    BlobHolder written;
    FillEveryRecord(written);
    test.change(written);
    StoredObject stored;
    const std::vector<uint8_t> bytes = WriteBlob(written, stored);
    for (uint32_t blockSize : {64u, 4096u}) {
      BlobHolder read;
      ASSERT_TRUE(ReadInBlocks(read, bytes, blockSize)) << test.what;
      ASSERT_FALSE(read.failed) << test.what;
      // FillEveryRecord's leaves play clips 0 and 1.
      const char* fault = FindControllerDefinitionFault(read.root, 2);
      EXPECT_EQ(fault != nullptr, test.fault) << test.what << ": " << (fault != nullptr ? fault : "no fault");
      EXPECT_EQ(read.checkedWhileReading, !test.fault) << test.what;
      if (read.checkedWhileReading) {
        EXPECT_EQ(read.largestClipIndex, 1) << test.what;
      }
    }
  }
}

// A stream cut short anywhere, in the plain records or the others, ends the native read as failed,
// within the bytes it has.
TEST(ControllerBlobTransfer, ATruncatedStreamFailsTheNativeRead) {
  BlobHolder written;
  FillEveryRecord(written);
  StoredObject stored;
  const std::vector<uint8_t> bytes = WriteBlob(written, stored);
  for (size_t size = 0; size < bytes.size(); size += 3) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    BlobHolder read;
    EXPECT_FALSE(ReadInBlocks(read, cut, 64) && !read.failed) << size;
  }
}

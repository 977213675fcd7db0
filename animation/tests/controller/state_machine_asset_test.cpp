// The state-machine asset: its stored form, the one block a read reserves, the names, the clip
// bindings built once, its users told of changes, and damaged or refused input leaving it empty.
#include "animation/controller/state_machine_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/controller/controller_blob_builder.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/swapped_stored_object.h"
#include "foundation/tests/report_capture.h"
#include "objects/geometry/geometry_types.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// Fills state-machine assets, stores them and reads them back through the plain, byte-swapped and
// named readers, then checks the blob, names, clips and callback table. One filled asset is the
// base for most tests: some use it directly, others change one record or some stored bytes and
// expect an error report and an empty asset. Further tests install a global hook, a clip binding
// builder or a message sender, and remove it again before they check the results. The last test
// refuses single memory blocks during a read.
std::vector<uint8_t> StoreAsset(StateMachineAsset& asset, StoredObject& stored) {
  stored.Store(asset, "StateMachineAsset");
  return stored.Bytes();
}

// An asset with a machine of the two sample states, two clips and one callback entry.
void FillAsset(StateMachineAsset& asset, uint32_t selectors = 0) {
  static const char* const kStates[2] = {"Bob", "Turn"};
  StateRingShape shape;
  shape.stateNames = kStates;
  // The ring's state names go into the asset's own table, which is what lets FindName turn the
  // hash of "Bob" back into text after a read.
  shape.names = &asset.GetNameTable();
  // The records come from the asset's allocator, so they live and are released with the asset.
  ControllerDefinition* root = BuildStateRingController(shape, asset.GetAllocator());
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_NE(root, nullptr);
  StateMachineDefinition* machine = RecordArrayElement<StateMachineDefinition>(root->stateMachines, 0);
  // Gives the machine the requested number of selectors. The default of 0 makes every destination
  // at or above the selector base invalid.
  ASSERT_TRUE(NewRecordArray<SelectorDefinition>(machine->selectorCount, machine->selectors, selectors,
                                                 asset.GetAllocator()));
  // The size is stored with the blob, and a reader reserves one block of it before it reads any
  // record, so 1024 has to cover all records built here.
  asset.SetDefinition(root, 1024);
  // Null references resolve to no clip, but they still count: with two of them, clip indices 0 and
  // 1 are in range.
  for (GlobalObjectId clip : {GlobalObjectId{0}, GlobalObjectId{0}}) ASSERT_NE(asset.Clips().PushBack(clip), nullptr);
  ASSERT_NE(asset.StateListeners().PushBack(GlobalObjectId{0}), nullptr);
  // The entry covers one slot from position 0, and that slot holds 0, the one listener. Entry,
  // slot and listener have to agree in this way.
  ASSERT_NE(asset.ReferenceTable().Entries().PushBack(StateCallbackIndexEntry{ComputeCrc32String("Bob"), 0, 0, 1}),
            nullptr);
  ASSERT_NE(asset.ReferenceTable().Slots().PushBack(0u), nullptr);
}

const StateDefinition* StateOf(StateMachineAsset& asset, uint32_t index) {
  const ControllerDefinition* root = asset.GetDefinition(false);
  return RecordArrayElement<StateDefinition>(RecordArrayElement<StateMachineDefinition>(root->stateMachines, 0)->states,
                                             index);
}

TEST(StateMachineAssetStoredForm, AFreshAssetWritesAnEmptyControllerAndItsFlag) {
  StateMachineAsset fresh(kMemoryTagDefault, 0);
  StoredObject stored;
  const std::vector<uint8_t> bytes = StoreAsset(fresh, stored);
  // After the empty name: size 0, 0 layers, 0 machines, 0 bindings, six empty value arrays, no
  // names, clips, entries, slots or listeners, the flag byte 1 and three zero bytes.
  ASSERT_EQ(bytes.size(), 4u + 64u);
  std::vector<uint8_t> expected(64, 0);
  // The fifteen four-byte values listed above fill offsets 0 to 59, so the flag is at 60 and its
  // padding ends the 64 bytes.
  expected[60] = 1;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), expected);
  StateMachineAsset read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "StateMachineAsset");
  // An asset without a definition is stored as zero counts and reads back as a real but empty
  // controller, not as null.
  ASSERT_NE(read.GetDefinition(false), nullptr);
  EXPECT_EQ(read.GetDefinition(false)->layerCount, 0u);
  EXPECT_EQ(read.GetStoredFlag(), 1);
}

TEST(StateMachineAssetStoredForm, EveryReaderReadsTheBlobIntoOneReservedBlock) {
  StateMachineAsset written(kMemoryTagDefault, 0);
  written.SetName("Walker");
  FillAsset(written);
  StoredObject stored;
  stored.Store(written, "StateMachineAsset");
  // Stored a second time because the swap changes the bytes in place, and the other two readers
  // need them in native order.
  StoredObject swapped;
  swapped.Store(written, "StateMachineAsset");
  // The swap helper reports by fatal failures, which would otherwise end only the helper and let
  // the test go on with half-swapped bytes.
  ASSERT_NO_FATAL_FAILURE(SwapStoredBytes(swapped));
  for (int kind = 0; kind < 3; ++kind) {
    StateMachineAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) swapped.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes);
    if (kind == 2) stored.ReadNamed(read, "StateMachineAsset");
    EXPECT_EQ(reports.Count(), 0u) << kind;
    const ControllerDefinition* root = read.GetDefinition(false);
    ASSERT_NE(root, nullptr) << kind;
    EXPECT_STREQ(read.GetName(), "Walker");
    EXPECT_EQ(read.GetDefinitionSize(), 1024u);
    const PageBlock* first = read.GetAllocator().firstBlock;
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->capacity, 1024u);
    // The root record is the first thing placed in the reserved block. With a block count of 1,
    // this shows that no record needed a second block.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(root), first->dataStart);
    EXPECT_EQ(read.GetAllocator().BlockCount(), 1u);
    ASSERT_EQ(root->layerCount, 1u);
    ASSERT_EQ(root->stateMachineCount, 1u);
    EXPECT_EQ(StateOf(read, 1)->matchIdA, ComputeCrc32String("Turn"));
    // The states form a ring, so state 1 of 2 leads back to state 0.
    EXPECT_EQ(RecordArrayElement<TransitionDefinition>(StateOf(read, 1)->transitions, 0)->destination, 0u);
    EXPECT_EQ(read.GetClips().size, 2u);
    EXPECT_EQ(read.GetReferenceIndexTable().Entries().size, 1u);
    EXPECT_EQ(read.GetReferenceIndexTable().LowerBound(ComputeCrc32String("Bob"), 0), 0u);
    EXPECT_STREQ(read.FindName(ComputeCrc32String("Bob")).CStr(), "Bob");
  }
}

TEST(StateMachineAsset, FindNameOfAnAbsentHashIsEmpty) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  // The greater hash goes in first, so the table cannot rely on being filled in ascending order.
  // Its top bit is set, so a signed comparison would also sort it below 5.
  ASSERT_TRUE(asset.GetNameTable().Insert(0xF0000000u, "Late", 4));
  ASSERT_TRUE(asset.GetNameTable().Insert(5, "Early", 5));
  // Hash 7 lies between the two stored ones; a search that returned its nearest neighbour would
  // give a name here.
  EXPECT_STREQ(asset.FindName(7).CStr(), "");
  EXPECT_STREQ(asset.FindName(0xF0000000u).CStr(), "Late");
}

// The builder hook is a plain function pointer, so the calls are counted in static members.
struct CountingBuilder {
  static ClipBindingSet* Build(const ControllerDefinition* definition, const DynamicArray<GlobalObjectId>& clips,
                               PageAllocator& allocator) {
    ++calls;
    clipCount = clips.size;
    (void)definition;
    // The memory comes from the allocator that was passed in, which the Owns check below depends
    // on. The 16 bytes are only compared as a pointer and are not read as a set.
    return static_cast<ClipBindingSet*>(allocator.Allocate(16, 16));
  }
  static inline int calls = 0;
  static inline size_t clipCount = 0;
};

TEST(StateMachineAsset, ClipBindingsAreBuiltOnceAndOnlyWithABuilderAndADefinition) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  asset.BuildClipBindings();
  EXPECT_EQ(asset.GetClipBindings(), nullptr);
  FillAsset(asset);
  asset.BuildClipBindings();  // no builder installed: stays null
  EXPECT_EQ(asset.GetClipBindings(), nullptr);
  SetClipBindingSetBuilder(&CountingBuilder::Build);
  asset.BuildClipBindings();
  // The second call finds bindings already present and does not reach the builder, so the count
  // stays 1.
  asset.BuildClipBindings();
  // The hook is shared by all assets, so it is removed before any check can fail.
  SetClipBindingSetBuilder(nullptr);
  EXPECT_EQ(CountingBuilder::calls, 1);
  EXPECT_EQ(CountingBuilder::clipCount, 2u);
  EXPECT_TRUE(asset.GetAllocator().Owns(asset.GetClipBindings()));
  EXPECT_EQ(asset.GetClipOverrides(), nullptr);
}

struct MessageProbe {
  static void Send(Object* receiver, const MessageDescriptor& message, const MessagePayload&) {
    // Messages are told apart by the address of their descriptor, so only controller changes are
    // recorded.
    if (&message == &kMessageControllerChanged) order.push_back(receiver);
  }
  static inline std::vector<Object*> order;
};

TEST(StateMachineAsset, ResetAndNotifyTellsEveryUserOnceLastFirstAndDropsTheLinks) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  FillAsset(asset);
  // These assets merely serve as distinct receivers; their contents play no part.
  StateMachineAsset users[3] = {{kMemoryTagDefault, 0}, {kMemoryTagDefault, 0}, {kMemoryTagDefault, 0}};
  MessageLinkList links[3];
  for (int i = 0; i < 3; ++i) {
    links[i].owner = &users[i];
    ASSERT_TRUE(asset.GetUsers().Connect(links[i]));
  }
  StateMachineAsset clip(kMemoryTagDefault, 0);
  // Links the asset to the user list of another object, so that the reset below has a dependency
  // to drop.
  ASSERT_TRUE(asset.GetDependencies().Connect(clip.GetUsers()));
  MessageProbe::order.clear();
  SetMessageLinkSender(&MessageProbe::Send);
  // A clip change reaches the users as a controller change.
  StateMachineAsset::OnClipChanged(&asset, kMessageMotionChanged.messageId, kEmptyMessagePayload);
  // The users are told in the reverse of the order they connected in: 2, 1, 0.
  EXPECT_EQ(MessageProbe::order, (std::vector<Object*>{&users[2], &users[1], &users[0]}));
  MessageProbe::order.clear();
  asset.ResetAndNotify();
  // The sender is removed before the checks, so assets destroyed at the end of the test no longer
  // reach the probe.
  SetMessageLinkSender(nullptr);
  EXPECT_EQ(MessageProbe::order, (std::vector<Object*>{&users[2], &users[1], &users[0]}));
  EXPECT_EQ(asset.GetUsers().entries.size, 0u);
  EXPECT_EQ(asset.GetDependencies().entries.size, 0u);
  // Both ends of each link are dropped. An entry left on the clip's side would still point at an
  // asset that no longer expects its messages.
  EXPECT_EQ(clip.GetUsers().entries.size, 0u);
  EXPECT_EQ(links[0].entries.size, 0u);
  EXPECT_EQ(asset.GetDefinition(true), nullptr);
  EXPECT_EQ(asset.GetAllocator().firstBlock, nullptr);
  EXPECT_EQ(asset.GetClips().size, 0u);
  EXPECT_EQ(asset.GetNameTable().Size(), 0u);
}

TEST(StateMachineAsset, RelinkDependenciesLinksToEveryResolvedClip) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  FillAsset(asset);  // two clip references that resolve to nothing
  asset.RelinkDependencies();
  EXPECT_EQ(asset.GetDependencies().entries.size, 0u);
  DynamicArray<GlobalObjectId> copy;
  copy.tag = kMemoryTagDefault;
  // The copy holds the stored references whether or not they resolve, so it has 2 entries while no
  // link was made.
  ASSERT_TRUE(asset.CopyDependencies(copy));
  EXPECT_EQ(copy.size, 2u);
  copy.FreeStorage();
}

// Stored bytes of an asset changed by change before it is written.
template <class Change>
std::vector<uint8_t> StoreChanged(StoredObject& stored, Change change) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  // The length of this name matters: 4 length bytes, 6 letters and 2 bytes of padding put the blob
  // size at offset 12, where one case below overwrites it.
  asset.SetName("Broken");
  FillAsset(asset, 2);
  change(asset);
  return StoreAsset(asset, stored);
}

TEST(StateMachineAsset, DamagedInputIsReportedAndLeavesTheAssetEmpty) {
  struct Case {
    const char* what;
    const char* fault;  // a part of the report's text
    StoredObject stored;
    std::vector<uint8_t> bytes;
  };
  Case cases[5];
  cases[0].what = "destination 30005 in a machine of 2 selectors";
  cases[0].fault = "leads to a state or selector";
  cases[0].bytes = StoreChanged(cases[0].stored, [](StateMachineAsset& asset) {
    // The two selectors answer to 30000 and 30001, so 30005 leads to neither a state nor a
    // selector.
    RecordArrayElement<TransitionDefinition>(StateOf(asset, 0)->transitions, 0)->destination = kSelectorIndexBase + 5;
  });
  cases[1].what = "a child index not above its parent";
  cases[1].fault = "does not come after it";
  cases[1].bytes = StoreChanged(cases[1].stored, [](StateMachineAsset& asset) {
    BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(StateOf(asset, 0)->blendTrees, 0);
    BlendNodeDefinition* leaf = RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0);
    // Makes node 0 its own child. Requiring each child to come after its parent rules out such
    // cycles, which a walk down the tree would not leave.
    NewWordArray<uint32_t>(leaf->childCount, leaf->childIndices, 1, asset.GetAllocator())[0] = 0;
  });
  cases[2].what = "a reference table out of order";
  cases[2].fault = "not in ascending order";
  cases[2].bytes = StoreChanged(cases[2].stored, [](StateMachineAsset& asset) {
    asset.ReferenceTable().Entries().PushBack(StateCallbackIndexEntry{5, 0, 0, 1});
    // With equal first keys, -1 after 0 is descending, so the order is broken whatever the hash of
    // "Bob" in the first entry is.
    asset.ReferenceTable().Entries().PushBack(StateCallbackIndexEntry{5, -1, 0, 1});
  });
  cases[3].what = "a stored size of 0xFFFFFFF0 in a 500-byte file";
  cases[3].fault = "claims a blob of 4294967280 bytes";
  // Nothing is changed in the asset itself, because the damage is done to the stored bytes
  // afterwards.
  cases[3].bytes = StoreChanged(cases[3].stored, [](StateMachineAsset&) {});
  const uint32_t claim = 0xFFFFFFF0u;
  std::memcpy(cases[3].bytes.data() + 12, &claim, 4);  // after the name "Broken" and its padding
  // The length is set to 500 so that the claimed 4294967280 bytes stand against a known, far
  // smaller input.
  cases[3].bytes.resize(500, 0);
  cases[4].what = "a clip index beyond the clips";
  cases[4].fault = "plays a clip";
  cases[4].bytes = StoreChanged(cases[4].stored, [](StateMachineAsset& asset) {
    BlendTreeDefinition* tree = RecordArrayElement<BlendTreeDefinition>(StateOf(asset, 1)->blendTrees, 0);
    // Two clips allow the indices 0 and 1, so 2 is the first one out of range.
    RecordArrayElement<BlendNodeDefinition>(tree->nodes, 0)->clipIndex = 2;
  });
  for (Case& test : cases) {
    test.stored.SetBytes(test.bytes);
    for (int kind = 0; kind < 2; ++kind) {
      ReportCapture reports;
      StateMachineAsset read(kMemoryTagDefault, 0);
      read.SetName("Broken");
      if (kind == 0) test.stored.ReadBinary<BinaryReader>(read);
      if (kind == 1) test.stored.ReadNamed(read, "StateMachineAsset");
      EXPECT_EQ(read.GetDefinition(true), nullptr) << test.what << " " << kind;
      EXPECT_EQ(read.GetAllocator().firstBlock, nullptr) << test.what;
      EXPECT_EQ(read.GetClips().size, 0u) << test.what;
      ASSERT_GE(reports.Count(), 1u) << test.what;
      bool named = false;
      for (const CapturedReport& report : ReportCapture::Reports()) {
        // One single report has to be an error, name the asset and describe the fault. Other
        // reports may come with it.
        if ((report.flags & kReportError) != 0 && report.text.find("'Broken'") != std::string::npos &&
            report.text.find(test.fault) != std::string::npos) {
          named = true;
        }
      }
      EXPECT_TRUE(named) << test.what << " " << kind;
    }
  }
}

TEST(StateMachineAsset, ARefusedBlockLeavesTheAssetEmptyWithAReport) {
  StateMachineAsset written(kMemoryTagDefault, 0);
  FillAsset(written);
  // With a stored size of 0 the reader reserves nothing up front and takes blocks as it goes,
  // which gives the loop below many separate allocations to refuse.
  written.SetDefinition(written.GetDefinition(false), 0);  // no reserved block: many small ones
  StoredObject stored;
  StoreAsset(written, stored);
  for (int64_t failAt = 0; failAt < 12; ++failAt) {
    // Declared before the asset, so it is destroyed after it and is still there when the asset
    // gives back its blocks.
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    StateMachineAsset read(kMemoryTagDefault, 0);
    // The block source has to be set before the read, while the asset holds no block from
    // elsewhere.
    read.GetAllocator().blockSource = &refusing;
    read.GetAllocator().blockSize = 64;  // every few records need a new block
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(read);
    // Later values of failAt may lie beyond the last block the read needs. Nothing is refused
    // then, and the asset has to be complete.
    if (refusing.refused != 0) {
      EXPECT_EQ(read.GetDefinition(true), nullptr) << failAt;
      EXPECT_GE(reports.Count(), 1u);
    } else {
      EXPECT_NE(read.GetDefinition(true), nullptr) << failAt;
    }
    // Each granted block is either still in the asset's list or was given back, so a block lost on
    // a failed read would make these counts differ.
    EXPECT_EQ(refusing.live, read.GetAllocator().BlockCount()) << failAt;
  }
}

}  // namespace

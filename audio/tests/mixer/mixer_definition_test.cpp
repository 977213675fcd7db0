/*
 * Tests the stored form of a mixer definition through round trips and damaged input. A recipe
 * becomes a byte stream, a reader turns the stream into a block, and the block is judged by
 * writing it out again, by single fields or by Validate. Named reads take another path:
 * ReadNamedFrom describes a stored object's layout, writes its bytes and reads them back by field
 * name into an empty definition. Blocks entered in the fixture's list live until TearDown frees
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/mixer/mixer_definition.h"
#include "audio/mixer/mixer_instance.h"
#include "audio/tests/mixer/mixer_test_support.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "foundation/tests/report_capture.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/transfers/blob_array_transfers.h"

namespace {

// A recipe with something in every array.
MixerRecipe FullRecipe() {
  // The sizes chosen here matter to the damage cases: three groups, two effects and six
  // parameters, so the last valid indices are 2, 1 and 5.
  MixerRecipe recipe = MixerRecipe::Chain(3);
  recipe.groups[1].mute = true;
  recipe.groups[2].solo = true;
  recipe.groups[2].bypass = true;
  // Group 2 is moved from the chain to sit directly under group 0, so groups 1 and 2 are siblings.
  recipe.groups[2].parent = 0;
  // The two effects refer to each other by index: this one, effect 0, sends to effect 1, and the
  // receive names effect 0 as its dry reference. Their order in the list below must therefore stay
  // as it is.
  const MixerRecipe::Effect send{.kind = -3, .group = 1, .send = 1, .parameters = {4, 5}, .id = {9, 8, 7, 6}};
  const MixerRecipe::Effect receive{.kind = -4, .group = 2, .wet = 3, .dry = 0, .bypass = true};
  recipe.effects = {send, receive};
  recipe.busBuffers = 1;
  recipe.snapshots[0].hash = 0xCAFEF00D;
  recipe.snapshots[0].kinds = {1, 2};
  recipe.snapshots[0].indices = {0, 5};
  recipe.snapshots[0].id = {-5, 5, 0x7FFFFFFF, 1};
  // Copied after the first snapshot is filled in, so both have the same number of values and
  // overrides. The checks refuse snapshots of different sizes, and a copy taken earlier would miss
  // the overrides.
  MixerRecipe::Snapshot second = recipe.snapshots[0];
  second.hash = 17;
  recipe.snapshots.push_back(second);
  // The explicit length keeps the zeros inside the text. Without it the string would end after the
  // x.
  recipe.secondNames = std::string("x\0yz\0", 5);
  recipe.plugins = {"Echo Plug"};
  recipe.exposedHashes = {0x11111111, 0x22222222};
  recipe.exposedIndices = {1, 4};
  return recipe;
}

class MixerDefinitionTest : public ::testing::Test {
 protected:
  // A block that comes back is put on the list even when the read was incomplete, so tests on
  // damaged streams need no cleanup of their own. Pass `complete` to learn whether the whole
  // stream was accepted.
  template <class Reader = BinaryReader>
  MixerDefinition* Read(const std::vector<uint8_t>& bytes, bool* complete = nullptr) {
    MixerDefinition* d = ReadMixerDefinition<Reader>(bytes.data(), bytes.size(), allocator, complete);
    if (d != nullptr) read.push_back(d);
    return d;
  }
  // Runs before the fixture's members are destroyed, so the allocator is still there to take the
  // blocks back. A block that a test frees itself must not be on the list, or it would be freed
  // twice.
  void TearDown() override {
    for (MixerDefinition* d : read) d->Free(allocator);
  }
  RegionBlobAllocator allocator{kMemoryTagDefault};
  std::vector<MixerDefinition*> read;
};

TEST_F(MixerDefinitionTest, EmptyDefinitionIsTwelveZeroWordsAndReadsBackEmpty) {
  MixerDefinition* empty = MixerDefinition::AllocateEmpty(allocator);
  ASSERT_NE(empty, nullptr);
  read.push_back(empty);
  const std::vector<uint8_t> bytes = WriteMixerDefinition(*empty);
  // Twelve words of four bytes make the 48 bytes.
  EXPECT_EQ(bytes, std::vector<uint8_t>(48, 0));
  bool complete = false;
  MixerDefinition* back = Read(bytes, &complete);
  EXPECT_TRUE(complete);
  const uint8_t zero[sizeof(MixerDefinition)] = {};
  // The raw compare covers the array offsets as well as the counts, so an empty array must come
  // back with a zero offset.
  EXPECT_EQ(std::memcmp(back, zero, sizeof zero), 0);
  EXPECT_TRUE(back->Validate());
}

TEST_F(MixerDefinitionTest, WritesTheStreamItWasReadFromWithNamesPaddedToFour) {
  MixerRecipe recipe = FullRecipe();
  recipe.groups = {recipe.groups[0]};
  recipe.groups[0].name = "ABCD";  // five bytes with the terminator
  // The effects sit in groups 1 and 2, which no longer exist once the recipe is cut to one group.
  recipe.effects.clear();
  recipe.busBuffers = 0;
  const std::vector<uint8_t> stream = recipe.Stream();
  bool complete = false;
  MixerDefinition* d = Read(stream, &complete);
  ASSERT_TRUE(complete);
  EXPECT_EQ(d->groupNamesSize, 5u);
  const std::vector<uint8_t> written = WriteMixerDefinition(*d);
  EXPECT_EQ(written, stream);
  // Both counts are five by coincidence: "ABCD" with its terminator, and the second table's "x",
  // "yz" and their two terminators. The first table takes 4 + 5 bytes, and three bytes of padding
  // bring the next count to offset 12, a multiple of four.
  const uint8_t table[] = {5, 0, 0, 0, 'A', 'B', 'C', 'D', 0, 0, 0, 0, 5, 0, 0, 0};
  // The name table, its three padding bytes, then the second table's count.
  auto at = std::search(written.begin(), written.end(), std::begin(table), std::end(table));
  EXPECT_NE(at, written.end());
}

TEST_F(MixerDefinitionTest, SwappedReaderOfTheOtherOrderGivesTheSameBlock) {
  const MixerRecipe recipe = FullRecipe();
  bool plainComplete = false;
  bool swappedComplete = false;
  MixerDefinition* plain = Read(recipe.Stream(false), &plainComplete);
  MixerDefinition* swapped = Read<SwappedBinaryReader>(recipe.Stream(true), &swappedComplete);
  ASSERT_TRUE(plainComplete);
  ASSERT_TRUE(swappedComplete);
  EXPECT_EQ(WriteMixerDefinition(*plain), recipe.Stream(false));
  // Both blocks are compared with the unswapped stream, because the writer puts out the plain
  // order whichever reader filled the block.
  EXPECT_EQ(WriteMixerDefinition(*swapped), recipe.Stream(false));
  // Identifiers come back word by word.
  const MixerIdentifier& id = swapped->Snapshots() != nullptr ? swapped->snapshotIds.Get<MixerIdentifier>()[0]
                                                              : MixerIdentifier{};
  EXPECT_EQ(id.first, -5);
  EXPECT_EQ(id.second, 5);
  EXPECT_EQ(id.third, 0x7FFFFFFF);
  EXPECT_EQ(id.fourth, 1);
  // The four bytes of this word differ, so a missed swap would show as 0x04030201.
  EXPECT_EQ(swapped->GroupIds()[0].second, 0x01020304);
  // Bytes are taken as they are.
  EXPECT_STREQ(swapped->GroupName(2), "G2");
  EXPECT_TRUE(swapped->Groups()[2].solo);
  EXPECT_TRUE(swapped->Effects()[1].bypass);
  EXPECT_EQ(swapped->Effects()[0].parameterIndices.Get<uint32_t>()[1], 5u);
  EXPECT_EQ(swapped->Snapshots()[1].nameHash, 17u);
  EXPECT_EQ(swapped->Snapshots()[0].transitionKind, 0);
  EXPECT_TRUE(plain->Validate());
  EXPECT_TRUE(swapped->Validate());
}

// The object-level wrapping of a definition, for the named kinds.
struct DefinitionObject {
  MixerDefinition* definition;
  BlobAllocator* allocator;
  template <class Archive>
  void Transfer(Archive& archive) {
    // ReadNamedFrom goes through all three branches for a full definition: the layout is described
    // first, then the bytes are written, and last the target is read by name.
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      ok = definition->ReadNamed(archive, *allocator);
    } else if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
      definition->Describe(archive);
    } else if constexpr (Archive::kKind == ArchiveKind::kBinaryWriter) {
      definition->WriteBinary(archive);
    }
  }
  // Transfer returns nothing, so the result of the named read leaves through this field. It stays
  // false if the read never reaches the definition.
  bool ok = false;
};

constexpr char kStoredClass[] = "MixerDefinition";

// Reads the stored bytes of `stored` by name, over the layout `stored` describes.
template <class Stored>
bool ReadNamedFrom(Stored& stored, MixerDefinition* target, BlobAllocator& allocator) {
  LayoutTree tree;
  {
    // The inner scope ends the builder before the reader starts on the finished tree.
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &stored, sizeof stored);
    DescribeObjectLayout(stored, builder, kStoredClass);
  }
  std::vector<uint8_t> data = WriteStoredBytes(stored);
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(data.data(), data.size());
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(data.size()), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(data.size()));
  DefinitionObject object{target, &allocator};
  ReadObjectNamed(object, reader, kStoredClass);
  // Detached while the source, and the bytes beneath it, are still in scope.
  reader.reader.Detach();
  return object.ok;
}

TEST_F(MixerDefinitionTest, NamedReadOfItsOwnLayoutGivesTheSameBlock) {
  const MixerRecipe recipe = FullRecipe();
  MixerDefinition* source = Read(recipe.Stream());
  // The stored side is only described and written, so its allocator goes unused. The target's
  // allocator is the one that supplies the arrays.
  DefinitionObject stored{source, &allocator};
  MixerDefinition* target = MixerDefinition::AllocateEmpty(allocator);
  read.push_back(target);
  EXPECT_TRUE(ReadNamedFrom(stored, target, allocator));
  EXPECT_EQ(WriteMixerDefinition(*target), recipe.Stream());
  EXPECT_TRUE(target->Validate());
}

// A stored group record of an older form: no solo field.
struct GroupWithoutSolo {
  int32_t parentIndex;
  uint32_t volumeParameter;
  uint32_t pitchParameter;
  bool mute;
  bool bypassEffects;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(parentIndex, "parentIndex");
    archive.Transfer(volumeParameter, "volumeParameter");
    archive.Transfer(pitchParameter, "pitchParameter");
    archive.Transfer(mute, "mute");
    archive.Transfer(bypassEffects, "bypassEffects");
    // Three words and two flags end at byte 14, so the record has to be closed up before the next
    // one in the array begins.
    archive.Align();
  }
};
const char* const GroupWithoutSolo::kTransferTypeName = "MixerGroup";

// The arrays live in the blob region, so the record holding their offsets does too.
struct StoredGroups {
  uint32_t count;
  RelativeOffset groups;
  BlobAllocator* allocator;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The field name ties this array to the definition's own group records. It is the one field in
    // the stored layout, so the named read must succeed with all the others absent.
    TransferBlobArrayField<GroupWithoutSolo, RecordElement<GroupWithoutSolo>>({&groups, &count, allocator},
                                                                              "groupRecords", archive,
                                                                              GroupWithoutSolo{});
  }
};

TEST_F(MixerDefinitionTest, NamedGroupWithoutSoloKeepsItFalseAndKeepsTheStoredParent) {
  auto* stored = static_cast<StoredGroups*>(allocator.Allocate(sizeof(StoredGroups), 8));
  auto* groups = static_cast<GroupWithoutSolo*>(allocator.Allocate(2 * sizeof(GroupWithoutSolo), 4));
  // In field order these are parent, volume, pitch, mute and bypass. The two records differ in
  // each of them, so a value read from the wrong record or column shows up.
  groups[0] = {-1, 0, 1, true, false};
  groups[1] = {0, 2, 3, false, true};
  stored->count = 2;
  ASSERT_TRUE(stored->groups.Set(groups));
  stored->allocator = &allocator;
  MixerDefinition* target = MixerDefinition::AllocateEmpty(allocator);
  read.push_back(target);
  EXPECT_TRUE(ReadNamedFrom(*stored, target, allocator));
  ASSERT_EQ(target->groupCount, 2u);
  const MixerGroupRecord* records = target->Groups();
  EXPECT_EQ(records[0].parentIndex, -1);
  EXPECT_EQ(records[1].parentIndex, 0);
  EXPECT_EQ(records[1].volumeParameter, 2u);
  EXPECT_EQ(records[1].pitchParameter, 3u);
  EXPECT_TRUE(records[0].mute);
  EXPECT_TRUE(records[1].bypassEffects);
  // The stored layout has no such field, so the value checked here is the default the target's
  // records start with.
  EXPECT_FALSE(records[0].solo);
  EXPECT_FALSE(records[1].solo);
  // Neither of these is on the fixture's list, so TearDown would not free them.
  allocator.Free(groups);
  allocator.Free(stored);
}

TEST_F(MixerDefinitionTest, BuilderArraysStartAsTheRecordDefaults) {
  MixerDefinition* d = MixerDefinition::AllocateEmpty(allocator);
  read.push_back(d);
  // The records and the identifiers of the groups share one count, as do those of the effects, so
  // both calls of a pair must ask for the same size.
  ASSERT_TRUE(BlobBuilder::AllocateGroupRecords(d->groupRecords, d->groupCount, 2, allocator));
  ASSERT_TRUE(BlobBuilder::AllocateIdentifierArray(d->groupIds, d->groupCount, 2, allocator));
  ASSERT_TRUE(BlobBuilder::AllocateEffectRecords(d->effectRecords, d->effectCount, 1, allocator));
  ASSERT_TRUE(BlobBuilder::AllocateIdentifierArray(d->effectIds, d->effectCount, 1, allocator));
  // A request for no records succeeds, leaving a zero count and a null offset, as checked further
  // down.
  ASSERT_TRUE(BlobBuilder::AllocateSnapshotRecords(d->snapshots, d->snapshotCount, 0, allocator));
  // The names A and BC take five bytes with their terminators, and the closing zero that the
  // compiler adds to the literal fills the sixth.
  ASSERT_TRUE(BlobBuilder::AllocateByteArray({&d->groupNames, &d->groupNamesSize, &allocator}, 6));
  EXPECT_EQ(d->groupCount, 2u);
  EXPECT_EQ(d->Groups()[1].parentIndex, -1);
  EXPECT_EQ(d->Groups()[1].volumeParameter, 0u);
  EXPECT_FALSE(d->Groups()[0].solo);
  const MixerEffectRecord& effect = d->Effects()[0];
  EXPECT_EQ(effect.kind, -1);
  EXPECT_EQ(effect.groupIndex, kMixerNoIndex);
  EXPECT_EQ(effect.sendTarget, kMixerNoIndex);
  EXPECT_EQ(effect.wetLevelParameter, kMixerNoIndex);
  EXPECT_EQ(effect.dryReference, kMixerNoIndex);
  EXPECT_FALSE(effect.bypass);
  EXPECT_EQ(effect.parameterCount, 0u);
  EXPECT_TRUE(effect.parameterIndices.IsNull());
  EXPECT_EQ(d->snapshotCount, 0u);
  EXPECT_TRUE(d->snapshots.IsNull());
  // Filled in: two top groups named in the table, the effect a fader of the second.
  std::memcpy(d->groupNames.Get<char>(), "A\0BC\0", 6);
  d->effectRecords.Get<MixerEffectRecord>()[0].kind = -2;
  d->effectRecords.Get<MixerEffectRecord>()[0].groupIndex = 1;
  EXPECT_FALSE(d->Validate());  // no parameters for the groups' volume and pitch
  MixerSnapshotRecord* snapshot = nullptr;
  ASSERT_TRUE(BlobBuilder::AllocateSnapshotRecords(d->snapshots, d->snapshotCount, 1, allocator));
  ASSERT_TRUE(BlobBuilder::AllocateIdentifierArray(d->snapshotIds, d->snapshotCount, 1, allocator));
  snapshot = d->snapshots.Get<MixerSnapshotRecord>();
  // With one value, parameter 0 exists. The groups' volume and pitch still hold their default
  // index 0, so they now point at something and the checks pass.
  ASSERT_TRUE(BlobBuilder::AllocateWordArrayB({&snapshot->values, &snapshot->valueCount, &allocator}, 1));
  EXPECT_TRUE(d->Validate());
  // Names are found by counting terminators: the second begins right after the zero that ends "A".
  EXPECT_STREQ(d->GroupName(1), "BC");
}

// Damaged definitions: each is refused by the checks, and no mixer (no engine call) is made of it.
struct DamageCase {
  const char* name;
  std::function<void(MixerRecipe&)> damage;
};

TEST_F(MixerDefinitionTest, DamagedDefinitionsAreRefusedAndBuildNoMixer) {
  // Each case breaks one rule of a recipe that is otherwise accepted. Several use the first index
  // past the end, which is 3 for groups, 2 for effects and 6 for parameters, to catch a comparison
  // that is off by one. Putting group 1 under group 2 makes no loop, since group 2 sits under
  // group 0; it is refused because a parent must come before its child.
  const DamageCase cases[] = {
      {"group is its own parent", [](MixerRecipe& r) { r.groups[1].parent = 1; }},
      {"parent is a later group", [](MixerRecipe& r) { r.groups[1].parent = 2; }},
      {"parent below -1", [](MixerRecipe& r) { r.groups[2].parent = -7; }},
      {"volume parameter equal to the count", [](MixerRecipe& r) { r.groups[0].volume = 6; }},
      {"pitch parameter past the count", [](MixerRecipe& r) { r.groups[2].pitch = 1000; }},
      {"effect parameter equal to the count", [](MixerRecipe& r) { r.effects[0].parameters = {6}; }},
      {"effect in a missing group", [](MixerRecipe& r) { r.effects[0].group = 3; }},
      {"send target past the effects", [](MixerRecipe& r) { r.effects[0].send = 2; }},
      {"dry reference past the effects", [](MixerRecipe& r) { r.effects[1].dry = 5; }},
      {"wet level parameter equal to the count", [](MixerRecipe& r) { r.effects[1].wet = 6; }},
      {"kind 1005 with two plug-in names",
       [](MixerRecipe& r) {
         r.plugins = {"One", "Two"};
         r.effects[1].kind = 1005;
       }},
      {"exposed index equal to the count", [](MixerRecipe& r) { r.exposedIndices = {1, 6}; }},
      {"override index past the count", [](MixerRecipe& r) { r.snapshots[0].indices = {0, 9}; }},
      {"second snapshot of another size", [](MixerRecipe& r) { r.snapshots[1].values.pop_back(); }},
      {"group names without a terminator",
       [](MixerRecipe& r) {
         r.rawGroupNames = true;
         // Three bytes each for G0 and G1 and two for G2 make eight, which leaves out the last
         // terminator.
         r.groupNames = std::string("G0\0G1\0G2", 8);
       }},
      {"fewer group names than groups",
       [](MixerRecipe& r) {
         r.rawGroupNames = true;
         // One name of three bytes, while the recipe still has three groups.
         r.groupNames = std::string("G0\0", 3);
       }},
  };
  RecordingAudioEngine engine;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    MixerRecipe recipe = FullRecipe();
    c.damage(recipe);
    // Made anew for each case, so a report from an earlier case can't satisfy the check below.
    ReportCapture reports;
    MixerDefinition* d = Read(recipe.Stream());
    // Structural damage does not stop the reader: the block arrives, and refusing it is left to
    // the checks.
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->Validate());
    // Cleared just before Create, so whatever the log holds afterwards comes from that call.
    engine.ClearLog();
    EXPECT_EQ(MixerInstance::Create(d, nullptr, allocator, 0, false), nullptr);
    EXPECT_TRUE(engine.log.empty());
    EXPECT_FALSE(reports.reports.empty());
    // The path search works on the definition without an instance, so it has to turn down a
    // damaged block by itself.
    DynamicArray<MixerIdentifier> found;
    MixerInstance::FindGroupsByPath(*d, "", found);
    EXPECT_EQ(found.size, 0u);
    found.FreeStorage();
  }
}

TEST_F(MixerDefinitionTest, ParallelArraysStoredWithDifferentCountsAreRefused) {
  MixerRecipe recipe = FullRecipe();
  std::vector<uint8_t> stream = recipe.Stream();
  // The group identifiers' count follows the three 16-byte group records and their count.
  const size_t idsCount = 4 + 3 * 16;
  // Guards the computed offset, 4 + 48 = 52. If the record size changed, the test would stop here
  // instead of damaging some other byte.
  ASSERT_EQ(stream[idsCount], 3);
  // With a count of two, the third identifier's sixteen bytes stand where the next field should
  // begin, and the identifiers no longer match the three group records.
  stream[idsCount] = 2;
  ReportCapture reports;
  // Starts as true, so the false expected below must have been set by the reader.
  bool complete = true;
  MixerDefinition* d = Read(stream, &complete);
  EXPECT_FALSE(complete);
  // Whatever the reader kept, the checks refuse the block.
  EXPECT_FALSE(d->Validate());
}

TEST_F(MixerDefinitionTest, TruncatedStreamsNeverPassTheChecksWithMissingArrays) {
  const std::vector<uint8_t> stream = FullRecipe().Stream();
  ReportCapture reports;
  // Steps of three drift against the four-byte words, so the cuts fall inside words as well as
  // between them. The first cut is empty and the whole stream is never used.
  for (size_t size = 0; size < stream.size(); size += 3) {
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    MixerDefinition* d = Read(cut);
    ASSERT_NE(d, nullptr);
    // A short prefix may still give a consistent block, so passing is allowed. What must not
    // happen is a pass with a count whose array is missing.
    if (d->Validate()) {
      // A block that passes can be walked: every counted array is there.
      EXPECT_TRUE(d->groupCount == 0 || d->Groups() != nullptr);
      EXPECT_TRUE(d->effectCount == 0 || d->Effects() != nullptr);
    }
  }
}

}  // namespace

// The clip asset: its track records' stored forms, the rotation tracks plain and compressed, the
// named upgrades, the runtime blob, the time range, the event list and damaged input.
#include "animation/clips/clip_asset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/clips/clip_blob_transfer.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/clips/clip_test_support.h"
#include "animation/tests/swapped_stored_object.h"
#include "animation/values/clip_root_motion.h"
#include "foundation/containers/circular_list.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

// Offsets in the stored form of a clip with an empty name and no tracks.
constexpr size_t kRotationTracksAt = 8;
// The size word takes 4 bytes, so the blob starts right behind it at 68 + 4 = 72. Both offsets
// hold only while the name and the lists stored before them are empty; a test that fills one of
// these has to work out its own offsets.
constexpr size_t kBlobSizeAt = 68;
constexpr size_t kBlobAt = 72;
// The 12 flag bytes close the stored blob: 1772 + 12 = 1784. The index table is a count and 155
// entries of 4 bytes, so it ends at 1140 + 4 + 620 = 1764, 8 bytes before the flags. A stored
// field added to the blob shifts the offsets of whatever lies behind it.
constexpr size_t kDefaultBlobBytes = 1784;
constexpr size_t kIndexTableAt = 1140;  // in the blob
constexpr size_t kFlagsAt = 1772;       // in the blob

// A 2-key rotation track, a float track of a script, a 1-key object track and two events.
void FillClip(ClipAsset& clip) {
  // The values set in this function are repeated as literals in ExpectSameContent and in the
  // remapper test, so a change here has to be made there as well. The function returns void
  // because the ASSERT macros leave it with a plain return.
  QuaternionCurveRecord rotation;
  rotation.path = "hips/spine";
  QuaternionCurveKey keys[2] = {RotationKey(0.0f, 0.0f), RotationKey(1.0f, 0.6f)};
  keys[1].inSlope = Float4{0, 0.25f, 0, -0.5f};
  keys[1].outSlope = keys[1].inSlope;
  ASSERT_TRUE(rotation.curve.AssignKeys(keys, keys + 2));
  ASSERT_NE(clip.rotationCurves.PushBack(rotation), nullptr);
  FloatCurveRecord weight;
  weight.attribute = "weight";
  weight.path = "hips";
  weight.classId = 114;
  weight.script = 77;
  ASSERT_GE(weight.curve.AddKey(CurveKey{0.0f, 1.0f, 0, 0}), 0);
  ASSERT_GE(weight.curve.AddKey(CurveKey{2.0f, 3.0f, 0, 0}), 0);
  ASSERT_NE(clip.floatCurves.PushBack(weight), nullptr);
  ObjectCurveRecord sprite;
  sprite.attribute = "sprite";
  sprite.classId = 212;
  ASSERT_NE(sprite.keys.PushBack(ObjectKey{0.5f, 41}), nullptr);
  ASSERT_NE(clip.objectCurves.PushBack(sprite), nullptr);
  ClipEvent first = MakeEvent(0.25f, "Step");
  first.stringParameter = "left";
  first.floatParameter = 2.5f;
  first.intParameter = -3;
  first.messageOptions = 1;
  first.objectReferenceParameter = 12;
  // Given in time order, so that the event with the parameters is still events[0] once SetEvents
  // has sorted the list.
  const ClipEvent both[2] = {first, MakeEvent(0.75f, "Land")};
  clip.SetEvents(both, 2);
}

// Points array at count copies of value in the clip's blob allocator.
template <class T>
bool FillBlobArray(BlobArray<T>& array, uint32_t count, T value, BlobAllocator& allocator) {
  // The block comes from the allocator passed in, which has to be the one of the clip that owns
  // the array, because the array keeps a relative offset to it. Elements are written into raw
  // memory by plain assignment, so T must be a simple record that needs no constructor.
  auto* elements = static_cast<T*>(allocator.Allocate(count * sizeof(T), 4));
  if (elements == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i) elements[i] = value;
  array.count = count;
  // The result of Set is passed on, so one ASSERT_TRUE in the caller covers both a refused
  // allocation and an offset that could not be stored.
  return array.data.Set(elements);
}

// Expects a clip filled by FillClip. List sizes are checked with ASSERT before elements are
// indexed, so a short list ends the check instead of being read past its end. A tolerance of 0
// demands exact rotation values, for plain tracks; compressed tracks lose precision and need a
// small one.
void ExpectSameContent(ClipAsset& read, ClipAsset& written, float rotationTolerance) {
  ASSERT_EQ(read.rotationCurves.size, 1u);
  EXPECT_STREQ(read.rotationCurves[0].path.CStr(), "hips/spine");
  ASSERT_EQ(read.rotationCurves[0].curve.keys.size, 2u);
  for (int k = 0; k < 2; ++k) {
    const QuaternionCurveKey& a = read.rotationCurves[0].curve.keys[k];
    const QuaternionCurveKey& b = written.rotationCurves[0].curve.keys[k];
    EXPECT_NEAR(a.time, b.time, 1e-5);
    EXPECT_NEAR(a.value.y, b.value.y, rotationTolerance);
    EXPECT_NEAR(a.value.w, b.value.w, rotationTolerance);
  }
  ASSERT_EQ(read.floatCurves.size, 1u);
  EXPECT_STREQ(read.floatCurves[0].attribute.CStr(), "weight");
  EXPECT_EQ(read.floatCurves[0].script, 77);
  EXPECT_EQ(read.floatCurves[0].curve.keys.size, 2u);
  ASSERT_EQ(read.objectCurves.size, 1u);
  ASSERT_EQ(read.objectCurves[0].keys.size, 1u);
  EXPECT_EQ(read.objectCurves[0].keys[0].value, 41);
  ASSERT_EQ(read.events.size, 2u);
  EXPECT_STREQ(read.events[0].stringParameter.CStr(), "left");
  EXPECT_EQ(read.events[0].intParameter, -3);
  EXPECT_EQ(read.events[0].objectReferenceParameter, 12);
  EXPECT_STREQ(read.events[1].functionName.CStr(), "Land");
}

TEST(ClipCurveRecords, ACurveBindingIsTwentyFourBytesInFieldOrder) {
  ClipCurveBindingTable table;
  AnimationBindingKey key{0xAABBCCDDu, 4, 0, 4, 12, 0};
  ASSERT_NE(table.curveBindings.PushBack(key), nullptr);
  ASSERT_NE(table.curveBindings.PushBack(key), nullptr);
  const std::vector<uint8_t> bytes = WriteClipBytes(table);
  ASSERT_EQ(bytes.size(), 4u + 48u + 4u);
  // The first 8 bytes are the two leading 32-bit fields, low byte first: 0xAABBCCDD, then 4. The
  // null script reference fills the next 12 with zeros, up to byte 20. The last 4 hold the class
  // id 4 in two bytes, the handler kind 12 in one and a final zero: 8 + 12 + 4 = 24.
  std::vector<uint8_t> expected = {0xDD, 0xCC, 0xBB, 0xAA, 4, 0, 0, 0};
  expected.resize(20, 0);
  for (uint8_t b : {0x04, 0x00, 0x0C, 0x00}) expected.push_back(b);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 28), expected);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 52), expected);  // no padding between
  ClipCurveBindingTable read;
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes));
  ASSERT_EQ(read.curveBindings.size, 2u);
  EXPECT_EQ(read.curveBindings[1].handlerKind, 12);
  // The reader sizes the list to the stored count exactly, leaving no spare capacity.
  EXPECT_EQ(read.curveBindings.Capacity(), 2u);
}

TEST(ClipCurveRecords, AOneKeyFloatRecordIsSixtyBytes) {
  FloatCurveRecord record;
  record.attribute = "a";
  record.classId = 95;
  ASSERT_GE(record.curve.AddKey(CurveKey{0.5f, 2.0f, 0, 0}), 0);
  const std::vector<uint8_t> bytes = WriteClipBytes(record);
  // 32 bytes of curve, 8 for the attribute (a length word, one letter, 3 bytes of padding), 4 for
  // the empty path, 4 for the class id and 12 for the script reference make 60.
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(WordAt(bytes, 32), 1u);  // the attribute's length, after the 32-byte curve
  EXPECT_EQ(bytes[36], 'a');
  EXPECT_EQ(WordAt(bytes, 40), 0u);   // the empty path
  EXPECT_EQ(WordAt(bytes, 44), 95u);  // the class id
  FloatCurveRecord same;
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(same, bytes));
  EXPECT_STREQ(same.attribute.CStr(), "a");
  EXPECT_EQ(same.classId, 95);
}

struct RotationFormCase {
  uint8_t compressed;
  ArchiveFlags flags;
};

TEST(ClipStoredForm, RotationTracksArePlainOrCompressedAndOneListIsEmpty) {
  for (const RotationFormCase form : {RotationFormCase{0, 0}, RotationFormCase{1, 0},
                                      RotationFormCase{1, kArchiveOmitCompressedTracks}}) {
    ClipAsset clip(kMemoryTagDefault, 0);
    FillClip(clip);
    clip.compressed = form.compressed;
    // The same flags go to the writer here and to the reader below, so that both agree on whether
    // field 5 is in the data at all.
    const std::vector<uint8_t> bytes = WriteClipBytes(clip, form.flags);
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes, form.flags));
    EXPECT_EQ(reports.Count(), 0u);
    if (form.compressed == 0) {
      // Field 4: one track of 120 curve bytes and its path; field 5 an empty list.
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt), 1u);
      // The track behind the count word is 120 bytes of curve and 16 of path: a length word, the
      // 10 letters of "hips/spine" and 2 bytes of padding. The count of field 5 is therefore at 8
      // + 4 + 120 + 16 = 148.
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt + 4 + 120 + 16), 0u);
      ExpectSameContent(read, clip, 0.0f);
    } else if (form.flags == 0) {
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt), 0u);
      // The plain list is now the empty one and takes only its count word, so the count of
      // compressed tracks follows 4 bytes later. Reading unpacks that track into rotationCurves
      // again, which is why the same content check applies with a tolerance of 0.002.
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt + 4), 1u);
      ExpectSameContent(read, clip, 0.002f);
    } else {
      // No field 5: field 6 (no Euler tracks) follows field 4 at once.
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt), 0u);
      EXPECT_EQ(WordAt(bytes, kRotationTracksAt + 4), 0u);
      EXPECT_EQ(read.rotationCurves.size, 0u);
      EXPECT_EQ(read.floatCurves.size, 1u);
      EXPECT_EQ(read.events.size, 2u);
    }
  }
}

TEST(ClipStoredForm, EveryReaderReadsEveryField) {
  ClipAsset clip(kMemoryTagDefault, 0);
  clip.SetName("Walk");
  FillClip(clip);
  clip.sampleRate = 24;
  clip.wrapMode = 2;
  clip.bounds = AABB{Float3{1, 2, 3}, Float3{4, 5, 6}};
  StoredObject stored;
  stored.Store(clip, "ClipAsset");
  StoredObject swapped;
  swapped.Store(clip, "ClipAsset");
  // The second copy is turned into the other byte order in place. The helper uses ASSERT itself,
  // and without this wrapper a failure inside it would not stop the test, which would go on to
  // read half-swapped data.
  ASSERT_NO_FATAL_FAILURE(SwapStoredBytes(swapped));
  for (int kind = 0; kind < 3; ++kind) {
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) swapped.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes);
    if (kind == 2) stored.ReadNamed(read, "ClipAsset");
    EXPECT_EQ(reports.Count(), 0u) << kind;
    EXPECT_STREQ(read.GetName(), "Walk");
    ExpectSameContent(read, clip, 0.0f);
    EXPECT_EQ(read.sampleRate, 24.0f);
    EXPECT_EQ(read.wrapMode, 2);
    EXPECT_EQ(read.bounds.extent.z, 6.0f);
    // No blob was set on the written clip, so what is read here is the default one the writer
    // made: entry 154, the last of the 155, is unbound and the stop time is the default.
    ASSERT_NE(read.GetBlob(), nullptr);
    EXPECT_EQ(read.GetBlob()->indexTable[154], -1);
    EXPECT_EQ(read.GetBlob()->stopTime, kDefaultClipBlobStopTime);
  }
}

// The clip as version 5 stored it: the current fields, then the old clip-kind field.
struct OldClip {
  ClipAsset* clip;
  int32_t kind;
  bool withKind;
  static constexpr int16_t kTransferVersion = 5;
  template <class Archive>
  void Transfer(Archive& archive) {
    clip->Transfer(archive);
    // Written after the current fields, so the named reader finds it by its name. With withKind
    // false the field is absent from the layout, which is a case of its own in the test below.
    if (withKind) archive.Transfer(kind, "clipKind");
  }
};

TEST(ClipStoredForm, VersionFiveTakesLegacyFromTheOldKindField) {
  struct Case {
    bool withKind;
    int32_t kind;
    bool legacy;
  };
  // Of the kinds tried, only 1 makes the clip legacy; 0 and 2 do not. A version 5 clip without the
  // field counts as legacy too.
  for (const Case c : {Case{false, 0, true}, Case{true, 0, false}, Case{true, 2, false}, Case{true, 1, true}}) {
    ClipAsset clip(kMemoryTagDefault, 0);
    OldClip old{&clip, c.kind, c.withKind};
    StoredObject stored;
    stored.Store(old, "ClipAsset");
    // Node 0 is the clip itself. Its version decides which upgrades the named reader runs, so the
    // same stored bytes can be read as older data by changing this number.
    stored.tree.nodes[0].version = 5;
    stored.tree.MarkChanged();
    ClipAsset read(kMemoryTagDefault, 0);
    stored.ReadNamed(read, "ClipAsset");
    EXPECT_EQ(read.IsLegacy(), c.legacy) << c.withKind << " " << c.kind;
  }
  // Version 6 keeps the stored byte.
  ClipAsset current(kMemoryTagDefault, 0);
  current.SetLegacy(true);
  StoredObject stored;
  stored.Store(current, "ClipAsset");
  ClipAsset read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "ClipAsset");
  EXPECT_TRUE(read.IsLegacy());
}

TEST(ClipStoredForm, VersionFourRenamesOldControllerNames) {
  ClipAsset clip(kMemoryTagDefault, 0);
  FloatCurveRecord records[3];
  records[0].attribute = "Root.Tx";
  records[0].classId = 95;
  records[1].attribute = "Lean";
  records[1].classId = 95;
  records[2].attribute = "Root.Tx";
  records[2].classId = 114;
  for (const FloatCurveRecord& record : records) ASSERT_NE(clip.floatCurves.PushBack(record), nullptr);
  StoredObject stored;
  stored.Store(clip, "ClipAsset");
  stored.tree.nodes[0].version = 4;
  stored.tree.MarkChanged();
  ClipAsset read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "ClipAsset");
  ASSERT_EQ(read.floatCurves.size, 3u);
  // For class 95 "Root.Tx" is replaced by its new name, while "Lean", which has no such
  // replacement, gets "Weight" appended. The third record shows that the class id is looked at and
  // not just the text.
  EXPECT_STREQ(read.floatCurves[0].attribute.CStr(), "RootPositionx");
  EXPECT_STREQ(read.floatCurves[1].attribute.CStr(), "LeanWeight");
  EXPECT_STREQ(read.floatCurves[2].attribute.CStr(), "Root.Tx");  // another class
}

TEST(ClipBlobStoredForm, AClipWithoutABlobWritesADefaultOneAndKeepsIt) {
  ClipAsset clip(kMemoryTagDefault, 0);
  const std::vector<uint8_t> bytes = WriteClipBytes(clip);
  // 72 bytes before the blob, 1784 of blob and 12 behind it: the two empty lists of the binding
  // table and the empty event list, one count word each.
  ASSERT_EQ(bytes.size(), kBlobAt + kDefaultBlobBytes + 12);
  // The size word is the measured size of the blob in memory, not the 1784 bytes that follow it.
  // The reader uses it to reserve one block for the blob and its records. Writing gave the clip
  // this blob, which is why GetBlob has something to measure.
  EXPECT_EQ(WordAt(bytes, kBlobSizeAt), MeasureClipBlob(clip.GetBlob()));
  EXPECT_GE(WordAt(bytes, kBlobSizeAt), sizeof(ClipBlob));
  const size_t table = kBlobAt + kIndexTableAt;
  EXPECT_EQ(WordAt(bytes, table), 0x9Bu);
  for (size_t i = 0; i < 155; ++i) ASSERT_EQ(WordAt(bytes, table + 4 + 4 * i), 0xFFFFFFFFu) << i;
  const std::vector<uint8_t> flags(bytes.begin() + kBlobAt + kFlagsAt, bytes.begin() + kBlobAt + kFlagsAt + 12);
  // Flag bytes 6 and 8 are the ones set in a default blob; the tests that read flags[6] and
  // flags[8] back rely on this.
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
  ASSERT_NE(clip.GetBlob(), nullptr);
  EXPECT_TRUE(clip.GetBlobAllocator().Owns(clip.GetBlob()));
  EXPECT_EQ(clip.GetBlob()->stopTime, kDefaultClipBlobStopTime);

  // Read back: one block, of the stored size, holds the blob and its records; empty arrays are null.
  ClipAsset read(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes));
  ASSERT_NE(read.GetBlob(), nullptr);
  EXPECT_EQ(read.GetBlobAllocator().BlockCount(), 1u);
  EXPECT_TRUE(read.GetBlob()->floatPairs.data.IsNull());
  EXPECT_TRUE(read.GetBlob()->floatValues.data.IsNull());
  ASSERT_NE(read.GetBlob()->Curves(), nullptr);
  EXPECT_NE(read.GetBlob()->Curves()->Bindings(), nullptr);
  EXPECT_EQ(read.GetBlob()->flags[8], 1);
}

TEST(ClipBlobStoredForm, ArraysRoundTripInEveryReader) {
  ClipAsset clip(kMemoryTagDefault, 0);
  // GetRuntimeData gives a new clip its default blob, so there is something to edit. The pointer
  // is const for ordinary callers; the cast is for this test, which changes the blob in place
  // before the clip is stored.
  ClipBlob* blob = const_cast<ClipBlob*>(clip.GetRuntimeData());
  ASSERT_NE(blob, nullptr);
  ASSERT_TRUE(FillBlobArray(blob->floatPairs, 2, FloatPair{1.5f, 2.5f}, clip.GetBlobAllocator()));
  ASSERT_TRUE(FillBlobArray(blob->floatValues, 3, 7.0f, clip.GetBlobAllocator()));
  // A value deep inside each fixed array shows up a reader that stops short or slips by a field,
  // which zeros throughout would hide.
  blob->pose.bodyChannels[51] = 0.5f;
  blob->pose.translationOffsets[6].z = 3.0f;
  blob->pose.goals[3].hintWeight = 0.25f;
  blob->parameters[3] = 9.0f;
  StoredObject stored;
  stored.Store(clip, "ClipAsset");
  for (int kind = 0; kind < 2; ++kind) {
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) stored.ReadNamed(read, "ClipAsset");
    EXPECT_EQ(reports.Count(), 0u) << kind;
    const ClipBlob* got = read.GetBlob();
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->floatPairs.count, 2u);
    EXPECT_EQ(got->floatPairs.Elements()[1].stop, 2.5f);
    ASSERT_EQ(got->floatValues.count, 3u);
    EXPECT_EQ(got->floatValues.Elements()[2], 7.0f);
    EXPECT_EQ(got->pose.bodyChannels[51], 0.5f);
    EXPECT_EQ(got->pose.translationOffsets[6].z, 3.0f);
    EXPECT_EQ(got->pose.goals[3].hintWeight, 0.25f);
    EXPECT_EQ(read.GetBlobParameter3(), 9.0f);
    // In the written clip the two arrays were allocated in blocks of their own. The stored size
    // covers them all, so the reader places the record and its arrays in a single block.
    EXPECT_EQ(read.GetBlobAllocator().BlockCount(), 1u) << kind;
  }
}

TEST(ClipBlobStoredForm, NamedVersionOneCopiesTheThirdFlagIntoTheSecond) {
  ClipAsset clip(kMemoryTagDefault, 0);
  ClipBlob* blob = const_cast<ClipBlob*>(clip.GetRuntimeData());
  blob->flags[2] = 1;
  StoredObject stored;
  stored.Store(clip, "ClipAsset");
  for (LayoutTreeNode& node : stored.tree.nodes) {
    // The type name is reached through an iterator, which takes the tree and a node index; the
    // index is the node's distance from the start of the node array.
    LayoutTreeIterator it{&stored.tree, static_cast<int32_t>(&node - stored.tree.nodes.data)};
    if (std::strcmp(it.TypeName(), "ClipBlob") == 0) node.version = 1;
  }
  stored.tree.MarkChanged();
  ClipAsset read(kMemoryTagDefault, 0);
  stored.ReadNamed(read, "ClipAsset");
  EXPECT_TRUE(read.GetBlobFlag1());
  // The control case: with the version left as stored, flag 2 is set but flag 1 stays clear, so
  // the copy comes from the upgrade and not from the ordinary read.
  ClipAsset current(kMemoryTagDefault, 0);
  StoredObject unchanged;
  unchanged.Store(clip, "ClipAsset");
  unchanged.ReadNamed(current, "ClipAsset");
  EXPECT_FALSE(current.GetBlobFlag1());
}

TEST(ClipBlobStoredForm, AnOversizedIndexTableKeepsItsCapacityAndTheNextFieldsReadRight) {
  ClipAsset clip(kMemoryTagDefault, 0);
  ClipBlob* blob = const_cast<ClipBlob*>(clip.GetRuntimeData());
  ASSERT_TRUE(FillBlobArray(blob->floatValues, 1, 4.5f, clip.GetBlobAllocator()));
  std::vector<uint8_t> bytes = WriteClipBytes(clip);
  // 45 more stored entries (of 7) after the 155.
  const size_t table = kBlobAt + kIndexTableAt;
  // The count is raised to 200 without touching the blob size word, as the extra entries are not
  // kept and need no room in memory.
  SetWordAt(bytes, table, 200);
  // The insertion point is the end of the table: 4 bytes of count and 155 * 4 = 620 of entries.
  // Each of the 180 new bytes is a 7, so if the reader did not step over them, the following
  // counts and flags would be read from these bytes and the checks below would fail.
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(table + 4 + 620), 45 * 4, 7);
  ClipAsset read(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes));
  ASSERT_NE(read.GetBlob(), nullptr);
  EXPECT_EQ(read.GetBlob()->indexTable[154], -1);
  ASSERT_EQ(read.GetBlob()->floatValues.count, 1u);
  EXPECT_EQ(read.GetBlob()->floatValues.Elements()[0], 4.5f);
  EXPECT_EQ(read.GetBlob()->flags[6], 1);
}

TEST(ClipBlobStoredForm, AnIndexEntryNamingNoCurveIsReportedAndLeavesNoBlob) {
  ClipAsset written(kMemoryTagDefault, 0);
  const std::vector<uint8_t> bytes = WriteClipBytes(written);
  const size_t table = kBlobAt + kIndexTableAt;
  // -4194305 is the damaged entry of a broken install; the clip has no curves, so 0 names none either.
  for (const uint32_t entry : {0xFFBFFFFFu, 0u, 0xFFFFFFFEu}) {
    std::vector<uint8_t> damaged = bytes;
    // 0xFFFFFFFE is -2 when read as signed: among negative entries only -1 means an unbound
    // channel. One bad entry is enough to drop the whole blob.
    SetWordAt(damaged, table + 4 + 4 * kClipChannelExplicitMotion, entry);
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    ReadClipBytes<BinaryReader>(read, damaged);
    EXPECT_EQ(read.GetBlob(), nullptr) << entry;
    ASSERT_GE(reports.Count(), 1u) << entry;
    EXPECT_NE(reports.reports[0].text.find("index table"), std::string::npos) << reports.reports[0].text;
  }
  // The undamaged bytes still give a blob and no report, so the failures above come from the
  // changed entry alone.
  ClipAsset read(kMemoryTagDefault, 0);
  ReportCapture reports;
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes));
  EXPECT_NE(read.GetBlob(), nullptr);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST(ClipRange, ComesFromEverythingThatHasATime) {
  ClipAsset empty(kMemoryTagDefault, 0);
  EXPECT_EQ(empty.GetRange(), std::make_pair(0.0f, kDefaultClipLength));

  ClipAsset objectKey(kMemoryTagDefault, 0);
  objectKey.sampleRate = 30;
  ObjectCurveRecord track;
  ASSERT_NE(track.keys.PushBack(ObjectKey{2.0f, 5}), nullptr);
  ASSERT_NE(objectKey.objectCurves.PushBack(track), nullptr);
  // An object key holds its value for one sample, so a single key at 2 s and 30 samples a second
  // gives a range from 2 to 2 + 1/30. The sum is made in double and rounded once, because the
  // comparison is exact.
  EXPECT_EQ(objectKey.GetRange(), std::make_pair(2.0f, static_cast<float>(2.0 + 1.0 / 30)));

  ClipAsset infinite(kMemoryTagDefault, 0);
  const float inf = std::numeric_limits<float>::infinity();
  const ClipEvent events[3] = {MakeEvent(-inf), MakeEvent(0.5f), MakeEvent(inf)};
  infinite.SetEvents(events, 3);
  ASSERT_NE(infinite.objectCurves.PushBack(track), nullptr);
  infinite.sampleRate = 30;
  // SetEvents compares stop times and so may have left a range in the cache before the object
  // track was added. Without the reset GetRange could answer with that older range.
  infinite.ResetCachedRange();
  // Only the first and last events count, and neither is finite.
  EXPECT_EQ(infinite.GetRange(), std::make_pair(2.0f, static_cast<float>(2.0 + 1.0 / 30)));

  // A read clip has a blob of (0, 1) widened by its float keys.
  ClipAsset written(kMemoryTagDefault, 0);
  FloatCurveRecord weight;
  ASSERT_GE(weight.curve.AddKey(CurveKey{0.0f, 1.0f, 0, 0}), 0);
  ASSERT_GE(weight.curve.AddKey(CurveKey{2.0f, 1.0f, 0, 0}), 0);
  ASSERT_NE(written.floatCurves.PushBack(weight), nullptr);
  const std::vector<uint8_t> bytes = WriteClipBytes(written);
  ClipAsset read(kMemoryTagDefault, 0);
  ASSERT_TRUE(ReadClipBytes<BinaryReader>(read, bytes));
  // The marker as the first value means that no range is cached; the GetRange call below is the
  // first to work it out for this clip.
  EXPECT_EQ(read.GetCachedRange().first, kCurveStepMarker);
  EXPECT_EQ(read.GetRange(), std::make_pair(0.0f, 2.0f));
  EXPECT_EQ(read.GetLength(), 2.0f);
}

TEST(ClipRange, IsCachedUntilTheCurvesChange) {
  ClipAsset clip(kMemoryTagDefault, 0);
  FloatCurveRecord weight;
  ASSERT_GE(weight.curve.AddKey(CurveKey{1.0f, 1.0f, 0, 0}), 0);
  ASSERT_GE(weight.curve.AddKey(CurveKey{3.0f, 1.0f, 0, 0}), 0);
  ASSERT_NE(clip.floatCurves.PushBack(weight), nullptr);
  EXPECT_EQ(clip.GetRange(), std::make_pair(1.0f, 3.0f));
  // Changing a key directly does not reach the cache. Code that edits curves in place has to call
  // NotifyCurvesChanged afterwards, or the old range keeps being returned.
  clip.floatCurves[0].curve.keys[1].time = 5.0f;
  EXPECT_EQ(clip.GetRange(), std::make_pair(1.0f, 3.0f));  // cached
  clip.NotifyCurvesChanged();
  EXPECT_EQ(clip.GetRange(), std::make_pair(1.0f, 5.0f));
  const ClipEvent kept[1] = {MakeEvent(0.5f)};
  clip.SetEvents(kept, 1);
  clip.ClearCurves();
  EXPECT_EQ(clip.GetCachedRange().first, kCurveStepMarker);
  EXPECT_EQ(clip.events.size, 1u);
  EXPECT_EQ(clip.floatCurves.size, 0u);
}

// Counts the motion messages the clip sends to one linked list.
struct MessageCounter {
  // Messages are told apart by the address of their descriptor, so other messages sent to the list
  // are not counted. The function is static because the sender is a plain function hook shared by
  // the whole process; a test that sets it puts null back at the end.
  static void Send(Object*, const MessageDescriptor& message, const MessagePayload&) {
    if (&message == &kMessageMotionChanged) ++changed;
  }
  static inline int changed = 0;
};

TEST(ClipEvents, StaySortedAndNotifyOnlyWhenTheStopTimeMoves) {
  ClipAsset clip(kMemoryTagDefault, 0);
  MessageLinkList user;
  ASSERT_TRUE(clip.AddUser(user));
  SetMessageLinkSender(&MessageCounter::Send);
  MessageCounter::changed = 0;
  const ClipEvent unordered[3] = {MakeEvent(3.0f, "c"), MakeEvent(1.0f, "a"), MakeEvent(2.0f, "b")};
  clip.SetEvents(unordered, 3);
  ASSERT_EQ(clip.events.size, 3u);
  EXPECT_STREQ(clip.events[0].functionName.CStr(), "a");
  EXPECT_STREQ(clip.events[2].functionName.CStr(), "c");
  EXPECT_EQ(MessageCounter::changed, 1);  // the stop moved from 1 to 3
  // The earliest event moves from 1 to 0.5, but the latest stays at 3, and only the stop time
  // decides whether users are told.
  const ClipEvent same[2] = {MakeEvent(3.0f, "d"), MakeEvent(0.5f, "e")};
  clip.SetEvents(same, 2);
  EXPECT_EQ(MessageCounter::changed, 1);  // stop still 3: nobody told

  ClipAsset pair(kMemoryTagDefault, 0);
  const ClipEvent two[2] = {MakeEvent(1.0f, "old"), MakeEvent(2.0f, "later")};
  pair.SetEvents(two, 2);
  // An event added at a time already in the list goes in front of the one that was there, so "new"
  // comes before "old".
  pair.AddEvent(MakeEvent(1.0f, "new"));
  ASSERT_EQ(pair.events.size, 3u);
  EXPECT_STREQ(pair.events[0].functionName.CStr(), "new");
  EXPECT_STREQ(pair.events[1].functionName.CStr(), "old");
  // The argument refers to an element of the list that is about to grow. AddEvent has to copy it
  // before the storage may move, or the new entry would be made from freed memory.
  pair.AddEvent(pair.events[2]);  // an event of the list itself
  ASSERT_EQ(pair.events.size, 4u);
  EXPECT_STREQ(pair.events[2].functionName.CStr(), "later");
  EXPECT_STREQ(pair.events[3].functionName.CStr(), "later");
  SetMessageLinkSender(nullptr);
}

TEST(ClipEvents, ALoopingSpanUnrollsTheLoops) {
  ClipAsset clip(kMemoryTagDefault, 0);
  ASSERT_NO_FATAL_FAILURE(MakeOneSecondLoop(clip));
  const ClipEvent events[2] = {MakeEvent(0.5f), MakeEvent(0.95f)};
  clip.SetEvents(events, 2);
  ASSERT_EQ(clip.GetLength(), 1.0f);
  std::vector<float> times;
  // The times passed on are unrolled: event time plus whole rounds of 1 s. From 0.9 to 2.1 that
  // gives 0.95 in the first round, then 1.5 and 1.95 in the second; 2.5 is past the end.
  clip.WalkEventsInRange(0.9f, 2.1f, false, [&](ClipEvent&, float t) { times.push_back(t); });
  ASSERT_EQ(times.size(), 3u);
  EXPECT_FLOAT_EQ(times[0], 0.95f);
  EXPECT_FLOAT_EQ(times[1], 1.5f);
  EXPECT_FLOAT_EQ(times[2], 1.95f);
  times.clear();
  // The flag asks for a backward walk, which needs a start later than its end. The same rising
  // span therefore gives nothing, while 0.97 down to 0.4 gives the two events in falling order.
  clip.WalkEventsInRange(0.9f, 2.1f, true, [&](ClipEvent&, float t) { times.push_back(t); });
  EXPECT_TRUE(times.empty());
  clip.WalkEventsInRange(0.97f, 0.4f, true, [&](ClipEvent&, float t) { times.push_back(t); });
  EXPECT_EQ(times, (std::vector<float>{0.95f, 0.5f}));
  times.clear();
  clip.WalkEventsInRange(0.5f, 0.5f, false, [&](ClipEvent&, float t) { times.push_back(t); });
  EXPECT_TRUE(times.empty());
}

TEST(ClipBadInput, OversizedCountsAreReportedBeforeAnythingBigIsAllocated) {
  ClipAsset clip(kMemoryTagDefault, 0);
  std::vector<uint8_t> bytes = WriteClipBytes(clip);

  // A blob size far beyond the 300 bytes that follow.
  std::vector<uint8_t> blobSize(bytes.begin(), bytes.begin() + kBlobAt + 300);
  // The size must be checked against the data that is left before it is used: no block may have
  // been allocated, not even one that is freed again.
  SetWordAt(blobSize, kBlobSizeAt, 0xFFFFFFF0u);
  {
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    EXPECT_FALSE(ReadClipBytes<BinaryReader>(read, blobSize));
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(read.GetBlob(), nullptr);
    EXPECT_EQ(read.GetBlobAllocator().BlockCount(), 0u);
  }
  // A float-track count of 2^28 in a kilobyte.
  std::vector<uint8_t> tracks = bytes;
  tracks.resize(1024);
  // Five empty lists, at 8, 12, 16, 20 and 24, take one count word each, which puts the
  // float-track count at 8 + 20 = 28.
  SetWordAt(tracks, kRotationTracksAt + 20, 0x10000000u);
  {
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    ReadClipBytes<BinaryReader>(read, tracks);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(read.floatCurves.size, 0u);
  }
  // A truncated event.
  ClipAsset withEvent(kMemoryTagDefault, 0);
  const ClipEvent one[1] = {MakeEvent(0.5f, "OnLongFunctionName")};
  withEvent.SetEvents(one, 1);
  std::vector<uint8_t> event = WriteClipBytes(withEvent);
  // The function name alone is stored in 24 bytes (a length word, 18 letters and 2 of padding), so
  // taking 20 bytes off the end cuts into the event and not into the fields before it.
  event.resize(event.size() - 20);
  {
    ClipAsset read(kMemoryTagDefault, 0);
    ReportCapture reports;
    EXPECT_FALSE(ReadClipBytes<BinaryReader>(read, event));
    EXPECT_GE(reports.Count(), 1u);
  }
}

TEST(ClipAsset, ARenameToTheSameNameSendsNothing) {
  ClipAsset clip(kMemoryTagDefault, 0);
  MessageLinkList user;
  ASSERT_TRUE(clip.AddUser(user));
  SetMessageLinkSender(&MessageCounter::Send);
  MessageCounter::changed = 0;
  clip.SetName("Run");
  clip.SetName("Run");
  EXPECT_EQ(MessageCounter::changed, 1);
  SetMessageLinkSender(nullptr);
  DynamicArray<GlobalObjectId> own;
  ASSERT_TRUE(clip.CollectClips(own));
  EXPECT_EQ(own.size, 1u);
  own.FreeStorage();
}

}  // namespace

namespace {

struct HookCalls {
  // The hook gets the clip when it has changed and null when the record is being released, so the
  // null test is what sorts the calls into the two counters.
  static void Record(ClipAsset* clip, ClipPlaybackLink&) { (clip != nullptr ? changed : released) += 1; }
  static inline int changed = 0;
  static inline int released = 0;
};

TEST(ClipAsset, ChangesReachTheHookAndReleasingLinksDetachesThePlaybackRecords) {
  ClipAsset clip(kMemoryTagDefault, 0);
  ClipPlaybackLink record;
  AppendToCircularList(&clip.GetPlaybackStates(), &record);
  SetClipChangedHook(&HookCalls::Record);
  clip.GetRuntimeData();
  clip.NotifyCurvesChanged();
  EXPECT_EQ(clip.GetBlob(), nullptr);  // the compiled data no longer matches
  EXPECT_EQ(clip.GetBlobAllocator().BlockCount(), 0u);
  clip.EnsureQuaternionContinuity();
  EXPECT_EQ(HookCalls::changed, 2);
  // Releasing calls the hook with a null clip for the linked record and then takes the record out
  // of the list. The hook must still be set at this point for the release to be counted.
  clip.ReleaseLinks();
  SetClipChangedHook(nullptr);
  EXPECT_EQ(HookCalls::released, 1);
  EXPECT_EQ(record.next, nullptr);
  // The list is circular with its head inside the clip, so a head that points to itself means an
  // empty list.
  EXPECT_EQ(clip.GetPlaybackStates().next, &clip.GetPlaybackStates());
  ReportCapture reports;
  // A rate of 0 is not stored, as it would give no sample length; the clip reports it and takes
  // the default rate. The check below includes the line number carried by the report, so it
  // depends on where the reporting call stands in its source.
  clip.SetSampleRate(0.0f);
  EXPECT_EQ(clip.sampleRate, kDefaultClipSampleRate);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, 125);
  clip.SetSampleRate(24.0f);
  EXPECT_EQ(clip.sampleRate, 24.0f);
}

TEST(ClipAsset, ABlobThatCannotBeAllocatedIsReportedAndLeavesNoBlob) {
  ClipAsset written(kMemoryTagDefault, 0);
  std::vector<uint8_t> bytes = WriteClipBytes(written);
  // The first block refused; then a stored size of the blob record alone, so that its curve data
  // asks for a second block, which is refused.
  for (int failAt : {0, 1}) {
    // This changes the shared bytes for good, which is fine only because 1 is the last value
    // tried. The allocator counts from 0: with failAt 1 the blob record is granted as number 0,
    // and the request for the curve data is number 1 and refused.
    if (failAt == 1) SetWordAt(bytes, kBlobSizeAt, sizeof(ClipBlob));
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    ClipAsset read(kMemoryTagDefault, 0);
    // Set before the read, so that every block the clip asks for while reading goes through the
    // refusing allocator and is counted.
    read.GetBlobAllocator().blockSource = &refusing;
    ReportCapture reports;
    ReadClipBytes<BinaryReader>(read, bytes);
    EXPECT_GE(reports.Count(), 1u) << failAt;
    EXPECT_EQ(read.GetBlob(), nullptr) << failAt;
    EXPECT_EQ(read.GetBlobSize(), 0u) << failAt;
    // For failAt 1 this shows that the first block, which had been granted, was given back when
    // the second was refused.
    EXPECT_EQ(read.GetBlobAllocator().BlockCount(), 0u) << failAt;
    read.GetBlobAllocator().ReleaseAll();
    EXPECT_EQ(refusing.live, 0) << failAt;
  }
}

}  // namespace

namespace {

// Records each reference with its flags and moves it up by 1000.
class RecordingFunctor final : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t currentFlags) override {
    seen.push_back({reference, currentFlags});
    // The shift makes a reference that was written back differ from its old value, so the test can
    // tell a reference that was only visited from one that was also replaced.
    return reference + 1000;
  }
  std::vector<std::pair<GlobalObjectId, uint32_t>> seen;
};

TEST(ClipStoredForm, TheRemapperVisitsTheReferencesInFieldOrder) {
  ClipAsset clip(kMemoryTagDefault, 0);
  FillClip(clip);  // float script 77, object key 41, first event 12
  AnimationBindingKey binding{1, 2, 55, 114, 0, 0};
  ASSERT_NE(clip.bindings.curveBindings.PushBack(binding), nullptr);
  ASSERT_NE(clip.bindings.objectReferences.PushBack(66), nullptr);
  RecordingFunctor functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  clip.Transfer(remapper);
  // In order: the float track's script, the object key, the object track's empty script, the
  // binding's script, the object reference and the two events' references. Null references are
  // visited like the others. The binding table's two come with flags 0, those of the tracks and
  // events with 1.
  const std::vector<std::pair<GlobalObjectId, uint32_t>> expected = {{77, 1}, {41, 1}, {0, 1}, {55, 0},
                                                                      {66, 0}, {12, 1}, {0, 1}};
  EXPECT_EQ(functor.seen, expected);
  EXPECT_EQ(clip.floatCurves[0].script, 1077);
  EXPECT_EQ(clip.events[0].objectReferenceParameter, 1012);
  EXPECT_EQ(clip.bindings.curveBindings[0].script, 1055);
}

}  // namespace

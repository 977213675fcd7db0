/*
 * Writes each blob and object twice with the blob writer, once in the machine's own byte order and
 * once in the foreign one, and checks that the converters turn one into the other byte for byte. A
 * table of kinds drives the main round trip through the slot converter. The other tests cover
 * whole objects with their headers, the converters that take a bare pointer, and the bytes that
 * must stay as they are. Conversion works in place, so the tests copy the bytes before a call and
 * compare them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "gi/data/gi_blob_byte_order.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_slot_fit.h"

namespace {

// Returns a copy, not a view, so a snapshot made before a converter runs keeps the old bytes.
std::vector<uint8_t> Bytes(const GiBlob& blob) { return {blob.Data(), blob.Data() + blob.Size()}; }

// The kind has to name the layout that write produces, because the slot built from it is all that
// tells the converter how to walk the blob.
struct KindCase {
  const char* name;
  uint16_t kind;
  // False asks for the native order, true for the foreign one. Both calls must describe the same
  // data, or comparing the two blobs proves nothing.
  std::function<GiBlob(bool foreign)> write;
};

// Serves both cluster kinds. Cluster fields differ from each other, so converting a neighbour in
// place of the right field changes the bytes.
GiClusterBlobDescription Clusters() {
  GiClusterBlobDescription d;
  d.width = 9;
  d.height = 4;
  d.entryCount = 3;
  d.clusters = {{3, 2, 5, 2, 1}, {0, 1, 1, 0, 40}, {7, 0, 3, 4, 2}};
  d.keys.resize(3);
  // Key i gets one byte of its own at position i: key 2 has 0x12 at byte 2. Keys are byte strings,
  // so they have to come out the same in both orders.
  for (int i = 0; i < 3; ++i) d.keys[i].bytes[i] = uint8_t(0x10 + i);
  d.values = {11, 22, 33};
  d.secondValues = {44, 55, 66};
  return d;
}

// The middle element is marked as having no data and stands between two that have some, so a
// converter has to skip it and still find the data of the third.
GiShBlobDescription Probes() {
  GiShBlobDescription d;
  d.elements = {{3, 2, 1, 2, false}, {1, 1, 1, 1, true}, {2, 3, 2, 3, false}};
  d.keys.resize(2);
  return d;
}

// An output without references between two with some.
GiGatherTableDescription Gather() { return {{7, 8, 9}, {{{5, 0}, {3, 1}}, {}, {{6, 2}}}, {{1, 2, 3}, {4, 5, 6}}, 77}; }

// The round trip below runs over these rows, so a new kind is covered once it has a row here. The
// probe grid appears twice because a first count of zero takes a path of its own.
const KindCase kKinds[] = {
    {"QXSG", kGiDataKindSg, [](bool f) { return WriteClusterBlob(kGiDataKindSg, Clusters(), f); }},
    {"QXIW", kGiDataKindIw, [](bool f) { return WriteIwBlob({5, 70, 3}, f); }},
    {"QXSH", kGiDataKindSh, [](bool f) { return WriteShBlob(kGiDataKindSh, Probes(), f); }},
    {"gather table", kGiDataKindGatherTable, [](bool f) { return WriteGatherTable(Gather(), f); }},
    {"key tables", kGiDataKindKeyTables, [](bool f) { return WriteKeyTables({{2, 3, 2, 1}, 9}, f); }},
    {"QXSC", kGiDataKindSc, [](bool f) { return WriteClusterBlob(kGiDataKindSc, Clusters(), f); }},
    {"QXSI", kGiDataKindSi, [](bool f) { return WriteQxsiBlob({8, 3, 7, 5, 4, 6, {4, 5, 7}}, f); }},
    {"layout record", kGiDataKindIwLayout, [](bool f) { return WriteIwLayout({2, 3, 4, 2}, f); }},
    {"probe grid", kGiDataKindProbeGrid, [](bool f) { return WriteProbeGrid({2, 3, 3, 2}, f); }},
    {"probe grid without nodes", kGiDataKindProbeGrid, [](bool f) { return WriteProbeGrid({0, 3, 2, 5}, f); }},
    {"probe matrix", kGiDataKindProbeMatrix, [](bool f) { return WriteProbeMatrix({3, 5}, f); }},
    {"probe masks", kGiDataKindProbeMasks, [](bool f) { return WriteCountedBlob(kGiDataKindProbeMasks, 5, f); }},
    {"probe nodes", kGiDataKindProbeNodes, [](bool f) { return WriteCountedBlob(kGiDataKindProbeNodes, 2, f); }},
    {"point vectors", kGiDataKindPointVectors, [](bool f) { return WriteCountedBlob(kGiDataKindPointVectors, 3, f); }},
    {"point list", kGiDataKindPointList, [](bool f) { return WriteCountedBlob(kGiDataKindPointList, 3, f); }},
    {"QXSH second form", kGiDataKindShSecond, [](bool f) { return WriteShBlob(kGiDataKindShSecond, Probes(), f); }},
    {"QXRD", kGiDataKindRd, [](bool f) { return WriteRdBlob({5, 3, 3}, f); }},
};

TEST(GiBlobByteOrderTest, EveryKindConvertsBetweenTheWritersTwoOrders) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.name);
    GiBlob native = c.write(false);
    GiBlob foreign = c.write(true);
    const std::vector<uint8_t> nativeBytes = Bytes(native), foreignBytes = Bytes(foreign);
    ASSERT_EQ(nativeBytes.size(), foreignBytes.size());
    // Guards the checks that follow: if the writer ignored its flag, both blobs would be equal and
    // a converter that does nothing would pass.
    EXPECT_NE(nativeBytes, foreignBytes);
    // Fit is asserted before any conversion, since the converters walk the blob by the counts
    // stored in it. The foreign blob is checked with true because its counts are still in the
    // other order.
    ASSERT_TRUE(GiCheckSlotFits(native.Slot(c.kind)));
    ASSERT_TRUE(GiCheckSlotFits(foreign.Slot(c.kind), true));

    ConvertDataBlockByteOrder(kGiNoConversion, native.Slot(c.kind));
    EXPECT_EQ(Bytes(native), nativeBytes) << "direction 0 touched the blob";

    // A converter reading a count in the wrong order walks elsewhere and fails this.
    ConvertDataBlockByteOrder(kGiFromForeignOrder, foreign.Slot(c.kind));
    EXPECT_EQ(Bytes(foreign), nativeBytes) << "the foreign blob did not become the native one";

    // In this direction the counts are readable only until they are swapped, the reverse of the
    // call above, where they must be swapped first. Both directions therefore need their own
    // check.
    ConvertDataBlockByteOrder(kGiToForeignOrder, native.Slot(c.kind));
    EXPECT_EQ(Bytes(native), foreignBytes) << "the native blob did not become the foreign one";
    // The native blob holds foreign bytes at this point, so this call undoes the one before it.
    ConvertDataBlockByteOrder(kGiFromForeignOrder, native.Slot(c.kind));
    EXPECT_EQ(Bytes(native), nativeBytes) << "directions 1 then 2 did not give the bytes back";
  }
}

// Checks one word against a literal instead of the writer's foreign form, so an error shared by
// writer and converter cannot hide here.
TEST(GiBlobByteOrderTest, DirectionOneReallySwaps) {
  GiClusterBlobDescription d;
  d.clusters = {{1, 1, 1, 1, 0}, {1, 1, 1, 1, 0}};
  GiBlob blob = WriteClusterBlob(kGiDataKindSg, d, false);
  ConvertDataBlockByteOrder(kGiToForeignOrder, blob.Slot(kGiDataKindSg));
  uint32_t n;
  std::memcpy(&n, blob.Data() + 8, 4);
  // The cluster count at byte 8 is 2. As a 32-bit word 0x00000002 turns into 0x02000000 when its
  // four bytes are reversed.
  EXPECT_EQ(n, 0x02000000u);
}

// The writer's blob followed by extra patterned bytes that no converter may touch.
GiBlob WithTail(const GiBlob& blob, size_t tail) {
  std::vector<uint8_t> bytes = Bytes(blob);
  // Neighbouring bytes differ, so swapping any word or half word of the tail would show.
  for (size_t i = 0; i < tail; ++i) bytes.push_back(uint8_t(0xA0 + i));
  return GiBlob(bytes);
}

// The single entry takes bytes 16 to 31, with its offset word at 28. Since the element is marked
// as without data, the converter must swap the entry but must not follow that offset.
TEST(GiBlobByteOrderTest, ElementWithoutDataConvertsOnlyItsEntry) {
  GiShBlobDescription d;
  d.elements = {{4, 4, 2, 3, true}};
  GiBlob blob = WithTail(WriteShBlob(kGiDataKindSh, d, false), 64);
  const uint32_t offset = 16;  // would point into the tail
  std::memcpy(blob.Data() + 16 + 12, &offset, 4);
  const std::vector<uint8_t> before = Bytes(blob);
  ConvertDataBlockByteOrder(kGiToForeignOrder, blob.Slot(kGiDataKindSh));
  // Byte 32 is the first one after the entry, and from there on nothing may change.
  EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), blob.Data() + 32));
  EXPECT_EQ(blob.Data()[16], before[17]);  // A reversed
  EXPECT_EQ(blob.Data()[16 + 12 + 3], before[16 + 12]);  // the offset reversed
}

// With a node count of zero there is still one entry of eight words to convert. It starts at 20 +
// 4 * 8 = 52 and ends before byte 84.
TEST(GiBlobByteOrderTest, GridWithoutNodesConvertsOneEntryAndNoPairTable) {
  GiBlob blob = WithTail(WriteProbeGrid({0, 2, 3, 4}, false), 32);
  const std::vector<uint8_t> before = Bytes(blob);
  const size_t entry = 20 + 4 * 8;  // six grid values rounded up to eight
  ConvertDataBlockByteOrder(kGiToForeignOrder, blob.Slot(kGiDataKindProbeGrid));
  // Compares the first byte of each converted word with the last byte of the original: for w = 0,
  // byte 52 must now hold what byte 55 held.
  for (size_t w = 0; w < 8; ++w) EXPECT_EQ(blob.Data()[entry + 4 * w], before[entry + 4 * w + 3]);
  EXPECT_TRUE(std::equal(before.begin() + entry + 32, before.end(), blob.Data() + entry + 32));
}

TEST(GiBlobByteOrderTest, KindsWithoutLayoutAndUnconvertedBytesStay) {
  std::vector<uint8_t> bytes(64);
  // Multiplying by an odd number gives 64 different byte values, so any swap inside the blob is
  // visible.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + 1);
  GiBlob other(bytes);
  // One blob is reused for the whole list, because each call must leave it alone. If one kind did
  // change it, the kinds after it would fail as well.
  for (uint16_t kind : {0, 2, 3, 7, 9, 12, 16, 21, 25, 26, 28, 200}) {
    ConvertDataBlockByteOrder(kGiToForeignOrder, other.Slot(kind));
    EXPECT_EQ(Bytes(other), bytes) << kind;
  }
  // The two further bytes of each table-A entry of the key tables (at 40 + 24i + 22).
  GiBlob tables = WriteKeyTables({{3, 0, 0, 0}, 0}, false);
  const std::vector<uint8_t> before = Bytes(tables);
  ConvertDataBlockByteOrder(kGiToForeignOrder, tables.Slot(kGiDataKindKeyTables));
  // For i = 1 the entry starts at 64: its 16-bit value at 84 is swapped, while bytes 86 and 87
  // stay.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tables.Data()[40 + 24 * i + 22], before[40 + 24 * i + 22]);
    EXPECT_EQ(tables.Data()[40 + 24 * i + 23], before[40 + 24 * i + 23]);
    EXPECT_EQ(tables.Data()[40 + 24 * i + 20], before[40 + 24 * i + 21]);  // the 16-bit value reversed
  }
}

// Different seeds give different keys: Key(1) holds the bytes 3 to 18 and Key(2) the bytes 6 to
// 21.
GiHashKey Key(uint8_t seed) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = uint8_t(seed * 3 + i);
  return key;
}

// Stops at the slots because they hold blob pointers, which differ between two objects that are
// otherwise equal. T needs a member named slots.
template <typename T>
std::vector<uint8_t> HeaderBytes(const T& object) {
  const auto* p = reinterpret_cast<const uint8_t*>(&object);
  return {p, p + offsetof(T, slots)};
}

TEST(GiBlobByteOrderTest, ForeignObjectsConvertToTheNativeOnes) {
  GiWrittenObject<GiSgObject, 3> sg[2];
  GiWrittenObject<GiShObject, 5> sh[2];
  GiWrittenObject<GiIwObject, 4> iw[2];
  GiWrittenObject<GiGatherObject, 2> gather[2];
  GiWrittenObject<GiScObject, 2> sc[2];
  const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint16_t halves[4] = {9, 10, 11, 12};
  const float vectors[4][4] = {{1.5f, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, -16}};
  // Index 0 of each pair is the native object and index 1 the foreign one. Apart from the flag,
  // both passes must write the same values.
  for (int f = 0; f < 2; ++f) {
    const bool foreign = f == 1;
    WriteSgHeader(&sg[f].object, Key(1), 3, 2, 4, foreign);
    sg[f].Attach(0, WriteClusterBlob(kGiDataKindSg, Clusters(), foreign), kGiDataKindSg);
    sg[f].Attach(1, WriteRdBlob({3, 2, 1}, foreign), kGiDataKindRd);
    // Kind 0 brings no layout with it, and the array does not state its size. The 3 and 2 must
    // therefore repeat the width and height given to the header above.
    sg[f].Attach(2, WriteSgRawArray(3, 2, foreign), 0);
    WriteShHeader(&sh[f].object, Key(2), words, halves, vectors, foreign);
    sh[f].Attach(0, WriteShBlob(kGiDataKindSh, Probes(), foreign), kGiDataKindSh);
    sh[f].Attach(1, WriteShBlob(kGiDataKindShSecond, Probes(), foreign), kGiDataKindShSecond);
    sh[f].Attach(2, WriteProbeMatrix({2, 3}, foreign), kGiDataKindProbeMatrix);
    sh[f].Attach(3, WriteCountedBlob(kGiDataKindProbeMasks, 3, foreign), kGiDataKindProbeMasks);
    sh[f].Attach(4, WriteCountedBlob(kGiDataKindProbeNodes, 3, foreign), kGiDataKindProbeNodes);
    WriteIwHeader(&iw[f].object, Key(3), foreign);
    iw[f].Attach(kGiIwBlobSlot, WriteIwBlob({4, 33, 2}, foreign), kGiDataKindIw);
    iw[f].Attach(kGiIwLayoutSlot, WriteIwLayout({1, 1, 1, 1}, foreign), kGiDataKindIwLayout);
    iw[f].Attach(kGiIwPointVectorSlot, WriteCountedBlob(kGiDataKindPointVectors, 4, foreign), kGiDataKindPointVectors);
    iw[f].Attach(kGiIwPointListSlot, WriteCountedBlob(kGiDataKindPointList, 4, foreign), kGiDataKindPointList);
    WriteGatherHeader(&gather[f].object, Key(4), foreign);
    gather[f].Attach(0, WriteGatherTable(Gather(), foreign), kGiDataKindGatherTable);
    gather[f].Attach(1, WriteKeyTables({{1, 1, 1, 1}, 2}, foreign), kGiDataKindKeyTables);
    WriteScHeader(&sc[f].object, Key(5), -3, 70000, foreign);
    sc[f].Attach(0, WriteClusterBlob(kGiDataKindSc, Clusters(), foreign), kGiDataKindSc);
    sc[f].Attach(1, WriteQxsiBlob({4, 1, 2, 1, 1, 1, {2, 2, 2}}, foreign), kGiDataKindSi);
  }
  // The loaders' order: header, then the object (whose raw array the native header sizes).
  ConvertRecord37Header(kGiFromForeignOrder, &sg[1].object);
  ConvertRecord37ByteOrder(kGiFromForeignOrder, &sg[1].object);
  ConvertRecord30Header(kGiFromForeignOrder, &sh[1].object);
  ConvertRecord30ByteOrder(kGiFromForeignOrder, &sh[1].object);
  ConvertRecord16Header(kGiFromForeignOrder, &iw[1].object);
  ConvertRecord16ByteOrder(kGiFromForeignOrder, &iw[1].object);
  // The gather and cube objects have no separate header step: this one call has to convert the
  // header along with the blobs.
  ConvertRecord12ByteOrder(kGiFromForeignOrder, &gather[1].object);
  ConvertScObjectByteOrder(kGiFromForeignOrder, &sc[1].object);
  // Blobs are compared through the arrays that own them, so the differing slot pointers do not
  // matter.
  const auto expectSame = [](const auto& native, const auto& converted, int slots) {
    EXPECT_EQ(HeaderBytes(native.object), HeaderBytes(converted.object));
    for (int i = 0; i < slots; ++i) EXPECT_EQ(Bytes(native.blobs[i]), Bytes(converted.blobs[i])) << "slot " << i;
  };
  expectSame(sg[0], sg[1], 3);
  expectSame(sh[0], sh[1], 5);
  expectSame(iw[0], iw[1], 4);
  expectSame(gather[0], gather[1], 2);
  expectSame(sc[0], sc[1], 2);
  // 70000 does not fit in 16 bits, so a value cut to a half word would show here.
  EXPECT_EQ(sc[1].object.b, 70000);

  // Direction 0 leaves a whole object alone; an empty raw slot converts no array.
  const std::vector<uint8_t> header = HeaderBytes(sg[0].object);
  ConvertRecord37Header(kGiNoConversion, &sg[0].object);
  ConvertRecord37ByteOrder(kGiNoConversion, &sg[0].object);
  EXPECT_EQ(HeaderBytes(sg[0].object), header);
  const std::vector<uint8_t> raw = Bytes(sg[0].blobs[2]);
  // This only hides the array from the converter. The blob itself stays alive in sg[0].blobs, so
  // its bytes can be compared after the call.
  sg[0].object.slots[2].blob = nullptr;
  // The other two blobs do become foreign here while the header stays native, so sg[0] is not
  // usable as a whole object after this.
  ConvertRecord37ByteOrder(kGiToForeignOrder, &sg[0].object);
  EXPECT_EQ(Bytes(sg[0].blobs[2]), raw);
}

TEST(GiBlobByteOrderTest, DefaultHeaders) {
  GiSgObject sg;
  // Fills the object with a nonzero pattern first, so a field the init function forgets cannot
  // pass as zero by luck.
  std::memset(static_cast<void*>(&sg), 0x5A, sizeof sg);
  InitRecord37Header(&sg);
  EXPECT_EQ(sg.key, kGiInvalidKey);
  // The OR of the fields is zero only if each of them is zero.
  EXPECT_EQ(sg.width | sg.height | sg.words[0] | sg.words[1] | sg.entryCount, 0u);
  EXPECT_EQ(sg.word36, 2u);
  EXPECT_EQ(sg.unconverted[0] | sg.unconverted[1], 0u);
  GiShObject sh;
  std::memset(static_cast<void*>(&sh), 0x5A, sizeof sh);
  InitRecord30Header(&sh);
  EXPECT_EQ(sh.key, kGiInvalidKey);
  const uint32_t words[8] = {0, 4, 0, 0, 0, 0, 0, 2};
  EXPECT_EQ(std::memcmp(sh.words, words, sizeof words), 0);
  EXPECT_EQ(sh.halves[0] | sh.halves[1] | sh.halves[2] | sh.halves[3], 0);
  EXPECT_EQ(sh.vectors[3][3], 0.0f);
}

TEST(GiBlobByteOrderTest, QxsiHeaderAloneAndTheKindConvertersByBlob) {
  const GiQxsiDescription d{8, 2, 3, 2, 1, 1, {3, 2, 2}};
  GiBlob native = WriteQxsiBlob(d, false), foreign = WriteQxsiBlob(d, true);
  ConvertQxsiHeaderByteOrder(native.Data());
  EXPECT_TRUE(std::equal(native.Data(), native.Data() + 80, foreign.Data()));
  // The header swap takes no direction and is its own inverse. This second call restores the
  // native header, which the full conversion below needs in order to read its counts.
  ConvertQxsiHeaderByteOrder(native.Data());
  ConvertQxsiByteOrder(kGiToForeignOrder, native.Data());
  EXPECT_EQ(Bytes(native), Bytes(foreign));
  // These converters take the blob pointer without a slot, so the caller vouches for the kind.
  // Both blobs start foreign and are compared with freshly written native ones.
  GiBlob table = WriteGatherTable(Gather(), true), keys = WriteKeyTables({{1, 2, 1, 2}, 5}, true);
  ConvertGatherTableByteOrder(kGiFromForeignOrder, table.Data());
  ConvertKeyTablesByteOrder(kGiFromForeignOrder, keys.Data());
  EXPECT_EQ(Bytes(table), Bytes(WriteGatherTable(Gather(), false)));
  EXPECT_EQ(Bytes(keys), Bytes(WriteKeyTables({{1, 2, 1, 2}, 5}, false)));
}

TEST(GiBlobByteOrderTest, BareBlobsConvertByTheirTag) {
  GiBlob native = WriteRdBlob({4, 2, 3}, false), foreign = WriteRdBlob({4, 2, 3}, true);
  // No kind is passed, so the tag inside the blob has to identify it, and here that tag is still
  // in the foreign order.
  ConvertBareBlobByteOrder(kGiFromForeignOrder, foreign.Data(), foreign.Size());
  EXPECT_EQ(Bytes(foreign), Bytes(native));
  std::vector<uint8_t> other(40, 0x33);
  GiBlob untouched(other);
  ConvertBareBlobByteOrder(kGiToForeignOrder, untouched.Data(), untouched.Size());
  EXPECT_EQ(Bytes(untouched), other);
}

}  // namespace

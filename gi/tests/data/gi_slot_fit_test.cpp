/*
 * Feeds hand-built data blobs to GiCheckSlotFits and checks its verdict together with the reports
 * it leaves behind. A table drives the main test: each row builds a blob, may overwrite a few
 * bytes in it, may shorten the slot, and the expected result follows from whether either was done.
 * Two smaller tests cover blobs in the other byte order and slots with nothing to check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_slot_fit.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Stores the word in the machine's own byte order, so it suits blobs written with false as the
// last argument. The offset counts bytes from the blob's start and must leave room for four.
void PutWord(const GiBlob& blob, int offset, uint32_t value) { std::memcpy(blob.Data() + offset, &value, 4); }

struct FitCase {
  const char* name;
  // Passed on to blob.Slot, so it has to match the kind that make writes.
  uint16_t kind;
  std::function<GiBlob()> make;
  std::function<void(GiBlob&)> spoil;  // null: the blob stays consistent
  int32_t cut = 0;                     // bytes taken off the slot's size
};

// The nested lists hold 2, 0 and 1 pairs, so the consistent case also covers an empty list in the
// middle.
GiGatherTableDescription SmallGather() { return {{7, 8}, {{{5, 0}, {3, 1}}, {}, {{6, 1}}}, {{1, 2, 3}, {4, 5, 6}}, 0}; }

const FitCase kCases[] = {
    {"QXSG", kGiDataKindSg, [] {
       GiClusterBlobDescription d;
       d.clusters = {{2, 1, 3, 1, 1}, {1, 2, 2, 0, 0}};
       d.keys.resize(2);
       return WriteClusterBlob(kGiDataKindSg, d, false);
     }, nullptr},
    {"QXSG cluster offset past the slot", kGiDataKindSg, [] {
       // The spoiled word, at 32 + 16 = 48, receives the blob size, which names the first byte
       // after the slot. A check that refused only offsets greater than the size would let it
       // through.
       GiClusterBlobDescription d;
       d.clusters = {{2, 1, 3, 1, 1}};
       return WriteClusterBlob(kGiDataKindSg, d, false);
     }, [](GiBlob& b) { PutWord(b, 32 + 16, uint32_t(b.Size())); }},
    {"QXSG cluster count too large", kGiDataKindSg, [] { return WriteClusterBlob(kGiDataKindSg, {}, false); },
     [](GiBlob& b) { PutWord(b, 8, 1); }},
    {"QXSG negative key count", kGiDataKindSg, [] { return WriteClusterBlob(kGiDataKindSg, {}, false); },
     [](GiBlob& b) { PutWord(b, 12, uint32_t(-1)); }},
    {"QXSG cut by one byte", kGiDataKindSg, [] {
       GiClusterBlobDescription d;
       d.clusters = {{2, 1, 3, 1, 1}};
       return WriteClusterBlob(kGiDataKindSg, d, false);
     }, nullptr, 1},
    {"gather table", kGiDataKindGatherTable, [] { return WriteGatherTable(SmallGather(), false); }, nullptr},
    {"gather reference-count offset past the end", kGiDataKindGatherTable,
     [] { return WriteGatherTable(SmallGather(), false); }, [](GiBlob& b) { PutWord(b, 20, uint32_t(b.Size() - 2)); }},
    {"gather reference counts larger than the references", kGiDataKindGatherTable,
     [] { return WriteGatherTable(SmallGather(), false); }, [](GiBlob& b) {
       // The word at 20 is itself an offset, so it is read first and then followed. The first
       // 16-bit count becomes 0x4000 = 16384, far above the 3 pairs that SmallGather supplies.
       uint32_t counts;
       std::memcpy(&counts, b.Data() + 20, 4);
       const uint16_t many = 0x4000;
       std::memcpy(b.Data() + counts, &many, 2);
     }},
    {"key tables", kGiDataKindKeyTables, [] { return WriteKeyTables({{2, 1, 3, 1}, 4}, false); }, nullptr},
    {"key table count too large for the slot", kGiDataKindKeyTables,
     [] { return WriteKeyTables({{2, 1, 3, 1}, 4}, false); }, [](GiBlob& b) { PutWord(b, 20, 4); }},
    {"QXSI", kGiDataKindSi, [] { return WriteQxsiBlob({4, 2, 5, 3, 2, 3, {3, 3, 4}}, false); }, nullptr},
    {"QXSI table length too large", kGiDataKindSi, [] { return WriteQxsiBlob({4, 2, 5, 3, 2, 3, {3, 3, 4}}, false); },
     [](GiBlob& b) { PutWord(b, 72, 5); }},
    {"QXIW", kGiDataKindIw, [] { return WriteIwBlob({3, 40, 2}, false); }, nullptr},
    {"QXIW bounds ending before they start", kGiDataKindIw, [] { return WriteIwBlob({3, 40, 2}, false); },
     [](GiBlob& b) { PutWord(b, 60, 64); }},
    {"QXIW index table past the end", kGiDataKindIw, [] { return WriteIwBlob({3, 40, 2}, false); },
     [](GiBlob& b) { PutWord(b, 40, 1000); }},
    {"probe grid", kGiDataKindProbeGrid, [] { return WriteProbeGrid({2, 3, 2, 2}, false); }, nullptr},
    {"probe grid node count too large", kGiDataKindProbeGrid, [] { return WriteProbeGrid({2, 3, 2, 2}, false); },
     [](GiBlob& b) { b.Data()[8] = 3; }},
    {"QXRD", kGiDataKindRd, [] { return WriteRdBlob({5, 2, 3}, false); }, nullptr},
    {"QXRD cut by one byte", kGiDataKindRd, [] { return WriteRdBlob({5, 2, 3}, false); }, nullptr, 1},
    {"QXSH first form", kGiDataKindSh, [] {
       // The two elements differ in their last flag, so one consistent blob covers both settings.
       GiShBlobDescription d;
       d.elements = {{3, 2, 1, 2, false}, {1, 1, 1, 1, true}};
       return WriteShBlob(kGiDataKindSh, d, false);
     }, nullptr, 0},
    {"QXSH element offset past the slot", kGiDataKindSh, [] {
       GiShBlobDescription d;
       d.elements = {{3, 2, 1, 2, false}};
       return WriteShBlob(kGiDataKindSh, d, false);
     }, [](GiBlob& b) { PutWord(b, 16 + 12, uint32_t(b.Size())); }},
    {"QXSH second form cut by one byte", kGiDataKindShSecond, [] {
       GiShBlobDescription d;
       d.elements = {{3, 2, 1, 2, false}};
       return WriteShBlob(kGiDataKindShSecond, d, false);
     }, nullptr, 1},
    {"layout record with a negative count", kGiDataKindIwLayout, [] { return WriteIwLayout({1, 2, 3, 1}, false); },
     [](GiBlob& b) { PutWord(b, 20, uint32_t(-2)); }},
    {"point list one vector short", kGiDataKindPointList,
     [] { return WriteCountedBlob(kGiDataKindPointList, 3, false); }, nullptr, 32},
};

TEST(GiSlotFitTest, ConsistentBlobsFitAndEveryOutOfSlotAddressIsRefusedOnce) {
  for (const FitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    GiBlob blob = c.make();
    if (c.spoil) c.spoil(blob);
    GiDataSlot slot = blob.Slot(c.kind);
    // Only the slot's size shrinks; the blob still owns all its bytes. The check has to go by the
    // size it is told.
    slot.byteSize -= c.cut;
    const bool consistent = !c.spoil && c.cut == 0;
    // A capture per row keeps the counts apart: one shared by the whole loop would hold two calls
    // after the second refused row.
    ScopedReportCapture capture;
    EXPECT_EQ(GiCheckSlotFits(slot), consistent);
    EXPECT_EQ(ScopedReportCapture::Calls().size(), consistent ? 0u : 1u);
    if (!consistent) {
      EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityError);
    }
  }
}

TEST(GiSlotFitTest, ForeignOrderCountsAreReadReversed) {
  GiClusterBlobDescription d;
  d.clusters = {{2, 1, 3, 1, 1}};
  GiBlob foreign = WriteClusterBlob(kGiDataKindSg, d, true);
  ScopedReportCapture capture;
  EXPECT_TRUE(GiCheckSlotFits(foreign.Slot(kGiDataKindSg), true));
  // Read as native, the count of one cluster is 2^24.
  EXPECT_FALSE(GiCheckSlotFits(foreign.Slot(kGiDataKindSg), false));
  // The capture spans both checks, so a total of 1 also shows that the reversed read reported
  // nothing.
  EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
}

TEST(GiSlotFitTest, EmptySlotsAndKindsWithoutLayoutPass) {
  ScopedReportCapture capture;
  EXPECT_TRUE(GiCheckSlotFits(GiDataSlot{}));
  // A word read from these bytes would be 0xFFFFFFFF, or -1 as a signed count, so passing without
  // a report shows that they are not taken as counts.
  uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(GiCheckSlotFits(GiDataSlot{bytes, 0, 4, 2, 0}));
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
}

}  // namespace

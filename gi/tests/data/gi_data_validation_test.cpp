/*
 * Runs a table of cases against the data validators. Each case receives a fresh fixture of
 * well-formed objects, usually spoils one thing in it and calls a validator. The test then
 * compares the returned value and the captured report with what the case expects. A refusal must
 * give exactly one error report, and a case without an expected report must stay silent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Writes in the machine's own order, by memcpy, so the offset need not be aligned. The four bytes
// from offset on must lie inside the blob. The blob is const here, but its bytes are still
// changed.
void PutWord(const GiBlob& blob, int offset, uint32_t value) { std::memcpy(blob.Data() + offset, &value, 4); }

GiHashKey Key(uint8_t seed) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = uint8_t(seed + i);
  return key;
}

// A well-formed object of each type; the cases below spoil one thing each.
struct Fixture {
  GiWrittenObject<GiSgObject, 3> sg;
  GiWrittenObject<GiScObject, 2> sc;
  GiWrittenObject<GiShObject, 5> sh;
  GiWrittenObject<GiGatherObject, 2> gather;
  GiWrittenObject<GiIwObject, 4> iw;
  // These have no object or slot around them; the cases pass their data pointers straight to the
  // validators.
  GiBlob vs, rd, vsRecord;

  Fixture() {
    GiClusterBlobDescription clusters;
    clusters.width = 7;
    clusters.height = 5;
    clusters.entryCount = 9;
    clusters.clusters = {{2, 1, 3, 1, 1}};
    clusters.keys = {Key(1)};
    // 7, 5 and 9 repeat the blob's width, height and entry count. The validator compares the two
    // sets, so they must be changed together.
    WriteSgHeader(&sg.object, Key(2), 7, 5, 9, false);
    sg.Attach(0, WriteClusterBlob(kGiDataKindSg, clusters, false), kGiDataKindSg);
    sg.Attach(1, WriteRdBlob({3, 1, 2}, false), kGiDataKindRd);
    sg.Attach(2, WriteSgRawArray(7, 5, false), 0);

    WriteScHeader(&sc.object, Key(3), 4, 4, false);
    // The cube blob reuses the cluster description although the cube header holds 4 and 4. The
    // first case expects this to pass, so the two need not agree as they do for the scene object.
    sc.Attach(0, WriteClusterBlob(kGiDataKindSc, clusters, false), kGiDataKindSc);
    sc.Attach(1, WriteQxsiBlob({}, false), kGiDataKindSi);

    GiShBlobDescription probes;
    probes.elements = {{2, 3, 1, 2, false}};
    sh.Attach(0, WriteShBlob(kGiDataKindSh, probes, false), kGiDataKindSh);
    sh.Attach(1, WriteShBlob(kGiDataKindShSecond, probes, false), kGiDataKindShSecond);
    sh.Attach(2, WriteProbeGrid({0, 2, 2, 0}, false), kGiDataKindProbeGrid);
    sh.Attach(3, WriteCountedBlob(kGiDataKindProbeMasks, 2, false), kGiDataKindProbeMasks);
    sh.Attach(4, WriteCountedBlob(kGiDataKindProbeNodes, 1, false), kGiDataKindProbeNodes);

    WriteGatherHeader(&gather.object, Key(4), false);
    gather.Attach(0, WriteGatherTable({{1, 2}, {{{5, 0}}, {{6, 1}}}, {{1, 2, 3}}, 0}, false), kGiDataKindGatherTable);
    gather.Attach(1, WriteKeyTables({{1, 1, 1, 1}, 0}, false), kGiDataKindKeyTables);

    WriteIwHeader(&iw.object, Key(5), false);
    iw.Attach(kGiIwBlobSlot, WriteIwBlob({2, 3, 1}, false), kGiDataKindIw);
    // These counts need 96 bytes, the size of the slot. The layout cases below depend on that
    // number.
    iw.Attach(kGiIwLayoutSlot, WriteIwLayout({1, 2, 3, 1}, false), kGiDataKindIwLayout);

    // Built by hand from zeros: the tag at 0, the version at 4 and the type at 28 are the words
    // that are set.
    vs = GiBlob(std::vector<uint8_t>(48, 0));
    PutWord(vs, 0, kGiTagQxvs);
    PutWord(vs, 4, kGiDataVersionVs);
    PutWord(vs, 28, kGiVsTypeEight);
    vsRecord = GiBlob(std::vector<uint8_t>(48, 0));
    // In this record the tag sits at byte 40, not at the start, and the other bytes stay zero.
    PutWord(vsRecord, 40, kGiTagQxvs);
    rd = WriteRdBlob({1, 1, 1}, false);
  }
};

// The callback may change the fixture freely, because the test builds a new one for each case.
struct Case {
  const char* name;
  std::function<bool(Fixture&)> run;
  // The value run must return, which need not be a validator's own answer: the QXVS type case
  // combines two calls and expects true along with a report.
  bool valid;
  const char* report;  // a piece of the one report's text; null: no report
};

// The lambdas capture nothing and reach their data through the fixture argument, so the cases do
// not depend on their order in the table.
const Case kCases[] = {
    {"well-formed objects pass", [](Fixture& f) {
       GiShOwner owner;
       owner.object = &f.sh.object;
       // The chain stops at the first validator that refuses, so true means that all of them
       // accepted, and the null report means that none of them complained.
       return ValidateBlobKindSG(&f.sg.object, "Op") && ValidateBlobKindSC(&f.sc.object, "Op", true) &&
              ValidateBlobKindSH(&f.sh.object, 1 | 2 | 8 | 16, "Op") && ValidateGatherObject(&f.gather.object, "Op", true) &&
              ValidateBlobKindIW(&f.iw.object, "Op", true) && ValidateBlobKindVS(f.vs.Data(), "Op", true) &&
              ValidateVsTaggedRecord(f.vsRecord.Data(), "Op") && ValidateBlobKindRD(f.rd.Data(), "Op") &&
              ValidateShOwner(&owner, "Op") && GiRequireArgument(&f, "output", "Op");
     }, true, nullptr},
    {"null object, null name", [](Fixture&) { return ValidateBlobKindSG(nullptr, nullptr); }, false,
     "GI operation: the scene geometry object is null"},
    {"QXSG version 36 with matching fields", [](Fixture& f) {
       // Width, height and entry count still match, so the version alone can cause the refusal.
       PutWord(f.sg.blobs[0], 4, 36);
       return ValidateBlobKindSG(&f.sg.object, "Op");
     }, false, "not of version 37"},
    {"QXSG height differs", [](Fixture& f) {
       f.sg.object.height = 6;
       return ValidateBlobKindSG(&f.sg.object, "Op");
     }, false, "width, height or entry count"},
    {"QXSG slot of another kind", [](Fixture& f) {
       // The blob is still a good one; the kind stored in the slot is enough to have it refused.
       f.sg.object.slots[0].kind = 2;
       return ValidateBlobKindSG(&f.sg.object, "Op");
     }, false, "not of kind 1"},
    {"QXRD wrong version and wrong tag", [](Fixture& f) {
       // Tag and version are both wrong, yet the one report names the version, so that is checked
       // before the tag. The next case keeps the version right to reach the tag check.
       PutWord(f.rd, 0, kGiTagQxsg);
       PutWord(f.rd, 4, 3);
       return ValidateBlobKindRD(f.rd.Data(), "Op");
     }, false, "not of version 2"},
    {"QXRD wrong tag", [](Fixture& f) {
       PutWord(f.rd, 0, kGiTagQxsg);
       return ValidateBlobKindRD(f.rd.Data(), "Op");
     }, false, "QXRD tag"},
    {"QXSI alone, companion not required", [](Fixture& f) {
       // Emptying a slot does not free its blob, which the fixture's blobs array still owns.
       f.sc.object.slots[0] = {};
       return ValidateBlobKindSC(&f.sc.object, "Op", false);
     }, true, nullptr},
    {"QXSI alone, companion required", [](Fixture& f) {
       f.sc.object.slots[0] = {};
       return ValidateBlobKindSC(&f.sc.object, "Op", true);
     }, false, "not both present"},
    {"QXSC alone, companion required", [](Fixture& f) {
       f.sc.object.slots[1] = {};
       return ValidateBlobKindSC(&f.sc.object, "Op", true);
     }, false, "not both present"},
    {"cube object without either blob", [](Fixture& f) {
       f.sc.object.slots[0] = {};
       f.sc.object.slots[1] = {};
       return ValidateBlobKindSC(&f.sc.object, "Op", false);
     }, false, "neither"},
    {"QXSI without its tag", [](Fixture& f) {
       // The companion carries its tag at byte 32, not at the start as the QXRD blob does.
       PutWord(f.sc.blobs[1], 32, kGiTagQxsc);
       return ValidateBlobKindSC(&f.sc.object, "Op", false);
     }, false, "QXSI blob does not carry"},
    {"probe third slot of kind 18 with arbitrary bytes", [](Fixture& f) {
       // With this kind the word at +4 is not examined, so an arbitrary value passes. The next
       // case leaves the kind alone, and there a 29 in the same place is refused.
       f.sh.object.slots[2].kind = kGiDataKindProbeMatrix;
       PutWord(f.sh.blobs[2], 4, 0xDEADBEEF);
       return ValidateBlobKindSH(&f.sh.object, kGiShThirdSlot, "Op");
     }, true, nullptr},
    {"probe third slot of kind 17 without 30 at +4", [](Fixture& f) {
       PutWord(f.sh.blobs[2], 4, 29);
       return ValidateBlobKindSH(&f.sh.object, kGiShThirdSlot, "Op");
     }, false, "wrong kind or version"},
    {"probe fifth slot missing", [](Fixture& f) {
       f.sh.object.slots[4] = {};
       return ValidateBlobKindSH(&f.sh.object, kGiShFifthSlot, "Op");
     }, false, "fifth block"},
    {"owner with null probe data", [](Fixture&) {
       // A default owner has a null object. The null operation name is replaced by the words GI
       // operation in the report.
       GiShOwner owner;
       return ValidateShOwner(&owner, nullptr);
     }, false, "GI operation: the probe data object is null"},
    {"owner whose data have neither first nor third slot", [](Fixture& f) {
       // The other three slots stay filled, which shows that they do not make up for the first and
       // third.
       f.sh.object.slots[0] = {};
       f.sh.object.slots[2] = {};
       GiShOwner owner;
       owner.object = &f.sh.object;
       return ValidateShOwner(&owner, "Op");
     }, false, "neither their probe blob"},
    {"gather object keyed with the invalid key", [](Fixture& f) {
       f.gather.object.key = kGiInvalidKey;
       return ValidateGatherObject(&f.gather.object, "Op", true);
     }, false, "invalid key"},
    {"gather object without key tables, not required", [](Fixture& f) {
       f.gather.object.slots[1] = {};
       return ValidateGatherObject(&f.gather.object, "Op", false);
     }, true, nullptr},
    {"gather object without key tables, required", [](Fixture& f) {
       f.gather.object.slots[1] = {};
       return ValidateGatherObject(&f.gather.object, "Op", true);
     }, false, "key tables"},
    {"QXIW layout of exactly the slot's size", [](Fixture& f) {
       // The boundary from the accepting side: needing exactly as many bytes as the slot has is
       // enough. The next case takes one byte away and is refused.
       return f.iw.object.slots[kGiIwLayoutSlot].byteSize == GiIwLayoutRequiredBytes(1, 2, 3, 1) &&
              ValidateBlobKindIW(&f.iw.object, "Op", true);
     }, true, nullptr},
    {"QXIW layout slot one byte short", [](Fixture& f) {
       f.iw.object.slots[kGiIwLayoutSlot].byteSize -= 1;
       return ValidateBlobKindIW(&f.iw.object, "Op", true);
     }, false, "Op: the QXIW layout record needs 96 bytes but its slot holds 95"},
    {"QXIW layout counts overflowing 32 bits", [](Fixture& f) {
       // The expected 111669149688 is 52 * 2147483647 + 44, and the same sum with 1 in place of
       // the large count gives the 96 above. It exceeds 32 bits, so the size must be computed in
       // 64 to be reported right.
       PutWord(f.iw.blobs[kGiIwLayoutSlot], 8, 0x7FFFFFFF);
       PutWord(f.iw.blobs[kGiIwLayoutSlot], 20, 0x7FFFFFFF);
       return ValidateBlobKindIW(&f.iw.object, "Op", true);
     }, false, "needs 111669149688 bytes"},
    {"QXIW layout with a negative count", [](Fixture& f) {
       // All bits set reads as -1 when the count is taken as signed.
       PutWord(f.iw.blobs[kGiIwLayoutSlot], 16, uint32_t(-1));
       return ValidateBlobKindIW(&f.iw.object, "Op", true);
     }, false, "negative count"},
    {"QXIW layout not required", [](Fixture& f) {
       f.iw.object.slots[kGiIwLayoutSlot] = {};
       return ValidateBlobKindIW(&f.iw.object, "Op", false);
     }, true, nullptr},
    {"QXIW layout of the wrong magic", [](Fixture& f) {
       PutWord(f.iw.blobs[kGiIwLayoutSlot], 0, 1);
       return ValidateBlobKindIW(&f.iw.object, "Op", true);
     }, false, "magic number"},
    {"QXVS of another type when type 8 is required", [](Fixture& f) {
       // The first call does not ask for type 8 and must pass silently. The second must refuse and
       // report, so together they give true and one report.
       PutWord(f.vs, 28, 7);
       return ValidateBlobKindVS(f.vs.Data(), "Op", false) && !ValidateBlobKindVS(f.vs.Data(), "Op", true);
     }, true, "not of type 8"},
    {"QXVS-tagged record without the tag", [](Fixture& f) {
       PutWord(f.vsRecord, 40, kGiTagQxrd);
       return ValidateVsTaggedRecord(f.vsRecord.Data(), "Op");
     }, false, "QXVS tag"},
    {"a required argument missing", [](Fixture&) { return GiRequireArgument(nullptr, "output", "Op"); }, false,
     "Op: the argument output is null"},
};

TEST(GiDataValidationTest, EachCaseGivesItsResultAndAtMostOneReport) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture fixture;
    // Made after the fixture and just before the run, so it sees the reports of this case and none
    // from building the objects.
    ScopedReportCapture capture;
    EXPECT_EQ(c.run(fixture), c.valid);
    const auto& calls = ScopedReportCapture::Calls();
    if (c.report == nullptr) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // Reading calls[0] below needs this to hold. A failure here leaves the whole test, so later
    // cases do not run.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].severity, kGiSeverityError);
    // Looks for a piece of the text, so the wording around it can change without breaking the
    // case.
    EXPECT_NE(calls[0].text.find(c.report), std::string::npos) << calls[0].text;
  }
}

}  // namespace

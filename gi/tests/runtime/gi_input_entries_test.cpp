/*
 * Runs the input entry points against doubles of the engine services they call. The fixture
 * installs the doubles and builds two complete input objects from written blobs; a case then calls
 * an entry and compares what the doubles stored in gSpy with what it passed in. The doubles have
 * no context argument, so that global is how they report, and SetUp must reset it before a case
 * starts. The refusal cases read the spy the other way round: counters still at zero show that an
 * entry stopped before it reached a service.
 */
#include "gi/runtime/entries/gi_input_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "gi_test_support.h"

namespace {

// What the installed services were called with.
struct Spy {
  int initCalls = 0;
  GiHashKey key{};
  int32_t count = 0;
  void* buffer = nullptr;
  int updateCalls = 0;
  const void* blobs[2] = {};
  const void* objectList = nullptr;
  const void* filters[2] = {};
  const void* objectArray = nullptr;
  void* target = nullptr;
  float colour[4] = {};
  // Chosen by the test before the call: the answer both update doubles give.
  bool matched = false;
};
Spy gSpy;

// Answers one byte past the start of the buffer, so an entry that returned its own argument
// instead of the service's result would be caught.
void* SpyInit(const GiHashKey& key, int32_t count, void* buffer) {
  ++gSpy.initCalls;
  gSpy.key = key;
  gSpy.count = count;
  gSpy.buffer = buffer;
  return static_cast<uint8_t*>(buffer) + 1;  // the service's answer, passed on as it is
}
void RecordUpdate(const void* a, const void* b, const void* list, const void* f0, const void* f1, const void* array) {
  ++gSpy.updateCalls;
  gSpy.blobs[0] = a;
  gSpy.blobs[1] = b;
  gSpy.objectList = list;
  gSpy.filters[0] = f0;
  gSpy.filters[1] = f1;
  gSpy.objectArray = array;
}
bool SpyMark(const void* a, const void* b, const void* list, const void* f0, const void* f1, void* array,
             void* const* target) {
  RecordUpdate(a, b, list, f0, f1, array);
  // The target arrives by address, so the pointer is read during the call rather than kept for
  // later.
  gSpy.target = *target;
  return gSpy.matched;
}
bool SpyColour(const void* a, const void* b, const void* list, const void* f0, const void* f1, void* array,
               void* update) {
  RecordUpdate(a, b, list, f0, f1, array);
  // Here the target and the colour share one record; the colour is copied out, so the later
  // comparison does not depend on how long that record lives.
  const auto* u = static_cast<const GiEntryColourUpdate*>(update);
  gSpy.target = u->target;
  std::memcpy(gSpy.colour, u->colour, sizeof gSpy.colour);
  return gSpy.matched;
}

class InputEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSpy = Spy{};
    GiEngineServices services{};
    services.initWordOutputRecord = &SpyInit;
    services.initByteOutputRecord = &SpyInit;
    services.enableOverridesForKeys = &SpyMark;
    services.setOverrideColourForKeys = &SpyColour;
    GiInstallEngineServices(&services);
    WriteIwHeader(&iw.object, GiStepKey(5, 1), false);
    iw.Attach(kGiIwBlobSlot, WriteIwBlob({2, 5, 1}, false), kGiDataKindIw);
    // The update cases expect these two blobs as the service's first and second argument, in slot
    // order.
    WriteGatherHeader(&gather.object, GiStepKey(4, 1), false);
    gather.Attach(0, WriteGatherTable({{1, 2}, {{{5, 0}}, {{6, 1}}}, {{1, 2, 3}}, 0}, false), kGiDataKindGatherTable);
    gather.Attach(1, WriteKeyTables({{1, 1, 1, 1}, 0}, false), kGiDataKindKeyTables);
  }
  void TearDown() override { GiInstallEngineServices(nullptr); }

  GiWrittenObject<GiIwObject, 4> iw;
  GiWrittenObject<GiGatherObject, 2> gather;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64, 0xEE);
};

using Init = void* (*)(const GiIwObject*, void*);
const Init kInits[] = {&InitSystemColourInput, &InitSystemByteInput};

TEST_F(InputEntriesTest, InitialisersForwardKeyCountAndBuffer) {
  for (Init init : kInits) {
    // Counted afresh in each pass, so the 1 below belongs to this initialiser alone.
    gSpy.initCalls = 0;
    EXPECT_EQ(init(&iw.object, buffer.data()), buffer.data() + 1);
    EXPECT_EQ(gSpy.initCalls, 1);
    EXPECT_TRUE(gSpy.key == GiStepKey(5, 1));
    EXPECT_EQ(gSpy.count, 5);
    EXPECT_EQ(gSpy.buffer, buffer.data());
  }
}

// Nulls are refused silently, a blob with the wrong tag with one error. The service is reached in
// neither case, and the 0xEE filling shows that the buffer stays untouched.
TEST_F(InputEntriesTest, InitialisersRefuseNullsAndOtherBlobsWithoutWriting) {
  GiWrittenObject<GiIwObject, 4> wrongTag;
  WriteIwHeader(&wrongTag.object, GiStepKey(6, 1), false);
  wrongTag.Attach(kGiIwBlobSlot, WriteIwBlob({2, 5, 1}, false), kGiDataKindIw);
  std::memcpy(wrongTag.blobs[kGiIwBlobSlot].Data() + 32, "QXSG", 4);
  for (Init init : kInits) {
    ScopedReportCapture reports;
    EXPECT_EQ(init(nullptr, buffer.data()), nullptr);
    EXPECT_EQ(init(&iw.object, nullptr), nullptr);
    EXPECT_EQ(reports.Count(kGiSeverityError), 0u);
    EXPECT_EQ(init(&wrongTag.object, buffer.data()), nullptr);
    EXPECT_EQ(reports.Count(kGiSeverityError), 1u);
  }
  EXPECT_EQ(gSpy.initCalls, 0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));
  // Without installed services the set-up answers null.
  GiInstallEngineServices(nullptr);
  EXPECT_EQ(InitSystemColourInput(&iw.object, buffer.data()), nullptr);
}

TEST_F(InputEntriesTest, UpdatesForwardTheBlobsAndAnswerTrueMatchedOrNot) {
  int target = 0, list = 0, array = 0, first = 3, second = 9;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (bool matched : {false, true}) {
    gSpy.matched = matched;
    // A false from the service says that nothing matched; the entry still answers true, since the
    // update was forwarded.
    EXPECT_TRUE(MarkMatchingEntries(&target, &gather.object, &list, &first, &second, &array));
    EXPECT_EQ(gSpy.target, &target);
    EXPECT_TRUE(SetMatchingEntriesColour(&target, &gather.object, &list, &first, &second, colour, &array));
    EXPECT_EQ(gSpy.target, &target);
    EXPECT_EQ(gSpy.blobs[0], gather.blobs[0].Data());
    EXPECT_EQ(gSpy.blobs[1], gather.blobs[1].Data());
    EXPECT_EQ(gSpy.objectList, &list);
    EXPECT_EQ(gSpy.filters[0], &first);
    EXPECT_EQ(gSpy.filters[1], &second);
    EXPECT_EQ(gSpy.objectArray, &array);
    EXPECT_EQ(std::memcmp(gSpy.colour, colour, sizeof colour), 0);
  }
  EXPECT_EQ(gSpy.updateCalls, 4);
}

TEST_F(InputEntriesTest, UpdatesCheckTheInputSetBeforeTheirArguments) {
  int target = 0, array = 0;
  const float colour[4] = {};
  ScopedReportCapture reports;
  // With a complete input set, a missing array or target is refused without a report.
  EXPECT_FALSE(MarkMatchingEntries(&target, &gather.object, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(SetMatchingEntriesColour(nullptr, &gather.object, nullptr, nullptr, nullptr, colour, &array));
  EXPECT_EQ(reports.Count(kGiSeverityError), 0u);
  // A null or keyless input set is the check's to report, whatever the other arguments are.
  EXPECT_FALSE(MarkMatchingEntries(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // An emptied second slot makes the set unusable although the object itself is there; target and
  // array are given, so the report concerns the set.
  gather.Attach(1, GiBlob(), 0);
  EXPECT_FALSE(SetMatchingEntriesColour(&target, &gather.object, nullptr, nullptr, nullptr, colour, &array));
  EXPECT_EQ(reports.Count(kGiSeverityError), 2u);
  EXPECT_EQ(gSpy.updateCalls, 0);
}

}  // namespace

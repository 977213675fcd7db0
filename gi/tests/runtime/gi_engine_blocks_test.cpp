// The blocks runtime objects own through the engine side's builders: absent until a builder is
// installed, then sized, allocated and built in place; output sets, keyed data, probe blocks, the
// per-light and per-texel arrays, and the worker help step.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_worker_help.h"
#include "gi/runtime/lights/gi_light_records.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/objects/gi_output_set.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Output buffers of (4 + kind) entries of four floats after a count word, 16-aligned.
uint32_t BufferSize(const void*, int32_t kind) { return 16 + 16 * uint32_t(4 + kind); }
// Clears as many bytes as BufferSize asked for with the same kind, so the two must stay in step.
// Kind 2 gives 4 + 2 = 6 entries in 16 + 16 × 6 = 112 bytes.
void* BuildBuffer(void* block, const void*, int32_t kind) {
  std::memset(block, 0, BufferSize(nullptr, kind));
  *static_cast<uint32_t*>(block) = uint32_t(4 + kind);
  return block;
}
uint32_t EntryCount(const void* buffer) { return *static_cast<const uint32_t*>(buffer); }
// Entries start at byte 16, after the padded count word, so entry 0 occupies floats 4 to 7 of the
// buffer and every entry stays 16-aligned.
void FillEntry(void* buffer, uint32_t index, const float value[4]) {
  std::memcpy(static_cast<uint8_t*>(buffer) + 16 + 16 * index, value, 16);
}
// The tests below pass visibility and descriptor arrays of this same length.
uint32_t SlotBytes(const void*, int32_t) { return 24; }
// The value form writes 0xA5 into the slot's first byte.
bool QueryCells(const void*, void* output, const float*, bool bitForm) {
  if (bitForm) return false;
  static_cast<uint8_t*>(output)[0] = 0xA5;
  return true;
}

// Installs a table for the test's life; the absent table comes back afterwards.
struct ScopedServices {
  // Declared after the counting allocator and before the scope that holds the objects, so the
  // objects are destroyed while their table is still installed.
  explicit ScopedServices(const GiEngineServices& services) { GiInstallEngineServices(&services); }
  ~ScopedServices() { GiInstallEngineServices(nullptr); }
};

// Fills five kinds of entry and leaves the others null, which makes it a partial table. The same
// builder pair serves every output kind, as the kind argument sets the size.
GiEngineServices BufferServices() {
  GiEngineServices services{};
  for (GiBlockBuilder& builder : services.outputBuffers) builder = {&BufferSize, &BuildBuffer};
  services.outputEntryCount = &EntryCount;
  services.fillOutputEntry = &FillEntry;
  services.visibilitySlotBytes = &SlotBytes;
  services.queryDirectionCells = &QueryCells;
  return services;
}

// An absent entry is a callable that does nothing useful, not a null pointer, so callers can call
// through the table without a check. A size of 0 is the sign that there is nothing to build.
TEST(GiEngineServicesTest, AbsentBuildersBuildNothingAndPartialTablesKeepTheRest) {
  ScopedCountingAllocator memory;
  GiOutputSet absent;
  absent.requests[0] = 1;
  EXPECT_FALSE(absent.CreateBuffers(nullptr));  // size 0: nothing built
  EXPECT_EQ(absent.buffers[0], nullptr);
  EXPECT_TRUE(memory.allocator.allocations.empty());
  GiVolumeDescriptor descriptor{};
  descriptor.flags = 0x7;
  GiGetEngineServices().fillVolumeDescriptor(&descriptor);
  // The absent fill function clears the two lowest flags and keeps the rest: 0x7 becomes 0x4.
  EXPECT_EQ(descriptor.flags, 0x4u);
  // Starts at a nonzero value so that the 0 below must have been written by the absent sampler.
  int32_t sampled = 5;
  GiGetEngineServices().sampleVolumeDescriptors(GiVolumeSampleRequest{}, &sampled);
  EXPECT_EQ(sampled, 0);

  // A table with only the output builders: every other entry stays absent, none is null.
  ScopedServices installed(BufferServices());
  // BufferServices left this entry null, so installing the table has to put the absent function in
  // its place.
  EXPECT_NE(GiGetEngineServices().systemDecodedBlock.size, nullptr);
  EXPECT_EQ(GiGetEngineServices().systemDecodedBlock.size(nullptr, 0), 0u);
  EXPECT_NE(GiGetEngineServices().refreshOutputDescriptors, nullptr);
}

TEST(GiOutputSetTest, RequestedBuffersAreBuiltOnceAndFilledWhenEnabled) {
  ScopedCountingAllocator memory;
  ScopedServices installed(BufferServices());
  {
    // The set lives in an inner scope so that its destructor has run before the live allocations
    // are counted.
    GiOutputSet set;
    EXPECT_EQ(set.dirty, 1);
    EXPECT_FALSE(set.HasRequests());
    set.requests[0] = 1;
    set.requests[2] = 1;
    EXPECT_TRUE(set.HasRequests());
    ASSERT_TRUE(set.CreateBuffers(nullptr));
    ASSERT_NE(set.buffers[0], nullptr);
    EXPECT_EQ(set.buffers[1], nullptr);
    ASSERT_NE(set.buffers[2], nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(set.buffers[2]) % 16, 0u);
    void* first = set.buffers[0];
    ASSERT_TRUE(set.CreateBuffers(nullptr));  // present ones are kept
    EXPECT_EQ(set.buffers[0], first);
    // One allocation for each of the two requested kinds; the second CreateBuffers call added
    // none.
    EXPECT_EQ(memory.allocator.allocations.size(), 2u);

    // Enabling a dirty set writes the fill value into every entry of the buffers and clears dirty.
    // The loop reads the six entries of kind 2 from byte 16 onwards.
    set.SetEnabled(true);
    EXPECT_EQ(set.dirty, 0);
    for (uint32_t i = 0; i < 6; ++i) {
      float entry[4];
      std::memcpy(entry, static_cast<uint8_t*>(set.buffers[2]) + 16 + 16 * i, 16);
      ASSERT_EQ(std::memcmp(entry, kGiOutputSetFill, 16), 0) << i;
    }
    // A solve writes an entry; enabling again without a change keeps it.
    float written[4] = {5, 6, 7, 8};
    FillEntry(set.buffers[0], 0, written);
    // The set is already enabled and not dirty, so this call must not fill again; a fill here
    // would erase results that have been solved since.
    set.SetEnabled(true);
    // Float 4 is byte 16, the first component of entry 0.
    EXPECT_EQ(static_cast<float*>(set.buffers[0])[4], 5.0f);
    set.SetEnabled(false);
    // Disabling makes the set dirty again, the same state from which the first enabling filled the
    // buffers.
    EXPECT_EQ(set.dirty, 1);

    int calls = 0;
    set.SetCallback([](void* data) { ++*static_cast<int*>(data); }, &calls);
    // Running the callback also leaves pending at 0.
    set.RunCallback();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(set.pending, 0);
    const uint8_t descriptor[24] = {1, 2, 3};
    set.SetDescriptor(descriptor);
    ASSERT_NE(set.descriptor, nullptr);
    EXPECT_EQ(set.descriptor[2], 3);
  }
  EXPECT_EQ(memory.allocator.Live(), 0u);  // the buffers went with the set
}

// The kind and the second flag choose the table, and the key finds the holder in it. A matching
// holder is updated in place, which keeps pointers to it valid.
TEST(GiLinkingTest, KeyedDataIsReusedByKindAndReplacedOtherwise) {
  ScopedCountingAllocator memory;
  GuidObjectTable tables[kGiSchedulerKeyedTables] = {};
  GiLinkTables link{tables};
  std::vector<int> told;
  // Only insertions are recorded here; a replacement in table 6 (record key 1, kind 3 below) finds no
  // table-6 holder to give back.
  auto tell = [](void* context, int table, uint32_t, bool inserted) {
    if (inserted) static_cast<std::vector<int>*>(context)->push_back(table);
  };
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  GiKeyedDataRecord record;
  record.key = GiTestKey(1);
  record.kind = 2;
  record.bytes = bytes;
  record.byteCount = 8;
  record.counters[0] = 3;
  ASSERT_TRUE(StoreGiKeyedData(link, record, tell, &told));
  auto* holder = static_cast<GiKeyedDataHolder*>(tables[kGiTableKeyedDataKind2].Find(GiTestKey(1)));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->changed, 1);
  EXPECT_EQ(holder->copy[7], 8);
  EXPECT_EQ(holder->counters[0], 3u);
  // Cleared by hand to see whether the next store sets it. That store brings the same bytes and
  // one new counter, so the counter is updated while changed stays 0.
  holder->changed = 0;
  record.counters[0] = 4;
  ASSERT_TRUE(StoreGiKeyedData(link, record, tell, &told));  // same kind: the same holder
  EXPECT_EQ(tables[kGiTableKeyedDataKind2].Find(GiTestKey(1)), holder);
  EXPECT_EQ(holder->changed, 0);
  EXPECT_EQ(holder->counters[0], 4u);
  EXPECT_EQ(told, std::vector<int>({kGiTableKeyedDataKind2}));
  // Other kinds go to tables 6 (second flag) and 7; only 6 is told.
  record.kind = 3;
  record.secondFlag = 1;
  ASSERT_TRUE(StoreGiKeyedData(link, record, tell, &told));
  record.secondFlag = 0;
  record.key = GiTestKey(2);
  ASSERT_TRUE(StoreGiKeyedData(link, record, tell, &told));
  // Three insertions were made but two were told: the one into the table for other kinds goes
  // unannounced.
  EXPECT_EQ(told, std::vector<int>({kGiTableKeyedDataKind2, kGiTableKeyedDataFlagged}));
  EXPECT_NE(tables[kGiTableKeyedDataOther].Find(GiTestKey(2)), nullptr);

  // Probe blocks: the same face size is copied in place, another one replaces the buffer.
  std::vector<float> texels(6 * 2 * 2 * 4, 0.5f);
  ASSERT_TRUE(StoreGiProbeBlock(tables[1], GiTestKey(9), 2, texels.data()));
  auto* cube = static_cast<GiCubeTexelBuffer*>(tables[1].Find(GiTestKey(9)));
  ASSERT_NE(cube, nullptr);
  // Six faces of 2 × 2 texels with four floats each make 96 floats, so index 95 is the last one
  // and shows that the whole block was copied.
  EXPECT_EQ(cube->texels[95], 0.5f);
  texels[95] = 2.0f;
  ASSERT_TRUE(StoreGiProbeBlock(tables[1], GiTestKey(9), 2, texels.data()));
  EXPECT_EQ(tables[1].Find(GiTestKey(9)), cube);
  EXPECT_EQ(cube->texels[95], 2.0f);
  ASSERT_TRUE(StoreGiProbeBlock(tables[1], GiTestKey(9), 1, texels.data()));
  // The pointer must be looked up again, because a different face size put another buffer in the
  // table. Size 1 needs just 6 × 1 × 1 × 4 = 24 of the floats passed.
  cube = static_cast<GiCubeTexelBuffer*>(tables[1].Find(GiTestKey(9)));
  EXPECT_EQ(cube->faceSize, 1);
  EXPECT_FALSE(cube->RebuildDerivedBlock());  // no builder installed

  // Table 4 takes a key twice.
  GiTable4Object* fourA = static_cast<GiTable4Object*>(GiAllocate(sizeof(GiTable4Object), 16, "", 0, ""));
  // This object is built in memory from GiAllocate because it will be ended through Release. fourB
  // lives on the stack and is not released.
  new (fourA) GiTable4Object();
  GiTable4Object fourB;
  fourA->key = fourB.key = GiTestKey(4);
  ASSERT_TRUE(InsertGiTable4Object(link, fourA));
  ASSERT_TRUE(InsertGiTable4Object(link, &fourB));
  // The table keeps both objects under one key, so here a second insertion neither replaces nor
  // refuses.
  EXPECT_EQ(tables[kGiTableTable4].Size(), 2u);
  EXPECT_EQ(fourB.added, 1);
  fourA->Release();

  // Releasing a table does not release the objects it points to, so the holders go first. Table 4
  // is left out: fourA has already been released and fourB belongs to the stack.
  for (int t : {kGiTableKeyedDataKind2, kGiTableKeyedDataFlagged, kGiTableKeyedDataOther, 1}) {
    for (uint32_t i = 0; i < tables[t].Size(); ++i) static_cast<GiRuntimeObject*>(tables[t].objects.begin[i])->Release();
  }
  for (GuidObjectTable& table : tables) table.Release();
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiLinkingTest, PreparationAppendsPerLightEntriesAndLaysOutVolumeTexels) {
  ScopedCountingAllocator memory;
  GuidObjectTable tables[kGiSchedulerKeyedTables] = {};
  // The two counts after the tables give two lights of the first sort and one of the second, which
  // sets the array sizes checked below.
  GiLinkTables link{tables, 2, 1};
  GiRuntimeSystem* system = NewGiRuntimeSystem(0);
  system->key = GiTestKey(1);
  // Preparation also enters the system in the systems table, where the third object looks it up by
  // key later, so the system has to be prepared before that object.
  ASSERT_TRUE(PrepareGiSystem(link, system, 0.5f));
  EXPECT_EQ(system->scale, 0.5f);
  EXPECT_EQ(system->lightValues.Size(), 2u);
  EXPECT_EQ(system->lightRecords.Size(), 2u);
  ASSERT_EQ(system->lightMarks.Size(), 2u);
  // All bits set is the starting mark of a light entry, unlike the zero that fresh texel words
  // hold.
  EXPECT_EQ(system->lightMarks.begin[1], 0xFFFFFFFFu);
  EXPECT_EQ(system->secondLightValues.Size(), 1u);
  EXPECT_EQ(system->lightBytes.Size(), 2);
  EXPECT_EQ(system->compiledData, nullptr);  // no data: nothing compiled

  for (uint8_t packed : {0, 1}) {
    GiRuntimeVolume* volume = NewGiRuntimeVolume();
    // Each pass uses its own key, 10 or 11, so both volumes stay in the table and are released at
    // the end.
    volume->key = GiTestKey(uint8_t(10 + packed));
    volume->texelCounts[0] = 3;
    volume->texelCounts[1] = 5;
    volume->cellCount = 3;
    volume->packedLayout = packed;
    volume->cellBase = 100;
    volume->stride = 2;
    uint8_t dirty = 0;
    ASSERT_TRUE(AddGiVolume(link, volume, &dirty));
    // Offsets start at the cell base and advance by a step that depends on the layout: 100, 102,
    // 104 when packed and 100, 108, 116 otherwise.
    const uint32_t step = packed != 0 ? 2 : 8;
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(volume->cellOffsets[i], 100 + i * step);
      EXPECT_EQ(volume->cellIndices[i], i);
    }
    // The element count is stored in a header directly in front of the first element, hence index
    // -1. It comes from the second texel count, 5, and not from the three cells.
    EXPECT_EQ(reinterpret_cast<const GiArrayHeader*>(volume->texelWords)[-1].count, 5u);
    EXPECT_EQ(volume->texelWords[4], 0u);
  }

  GiRuntimeTable3Object* object = NewGiRuntimeTable3Object();
  object->key = GiTestKey(20);
  const int dataRecord = 1;
  object->data = &dataRecord;
  object->referenceCount = 2;
  object->secondaryCount = 1;
  // This is the key of the system prepared above, and preparation must turn it into the pointer
  // checked below.
  object->secondaryKeys[0] = GiTestKey(1);
  ASSERT_TRUE(PrepareGiTable3Object(link, object));
  ASSERT_EQ(object->secondarySystems.Size(), 1u);
  EXPECT_EQ(object->secondarySystems.begin[0], system);
  ASSERT_NE(object->referenceWords[1], nullptr);
  EXPECT_EQ(object->referenceWords[1][1], 0u);
  // The per-light bytes follow the light count of the link tables, just as they do for a system.
  EXPECT_EQ(object->lightBytes.Size(), 2);
  EXPECT_EQ(object->extraBlock, nullptr);  // needed, but the engine side builds none yet

  for (int t : {kGiTableSystems, kGiTableVolumes, kGiTableTable3}) {
    // The objects are released before their tables, since this loop still reads the tables'
    // pointer arrays.
    for (uint32_t i = 0; i < tables[t].Size(); ++i) static_cast<GiRuntimeObject*>(tables[t].objects.begin[i])->Release();
  }
  for (GuidObjectTable& table : tables) table.Release();
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

// A record is 32 leading bytes followed by its data. With a data size of 6 the hash covers bytes 0
// to 37, and the starting value counts as well.
TEST(GiLinkingTest, ContentHashCoversEveryPartOfEveryRecord) {
  uint8_t record[40] = {};
  for (int i = 0; i < 40; ++i) record[i] = uint8_t(i);
  const GiContentRecord one{record, 6};  // a tail of two bytes, padded to a word
  const uint32_t base = HashObjectContent(&one, 1, 7);
  EXPECT_EQ(base, HashObjectContent(&one, 1, 7));
  EXPECT_NE(base, HashObjectContent(&one, 1, 8));
  // Bytes 0 and 20 lie in the leading part, and 37 = 32 + 5 is the last data byte, which falls in
  // the padded tail word.
  for (int changed : {0, 20, 37}) {
    uint8_t copy[40];
    std::memcpy(copy, record, 40);
    copy[changed] ^= 1;
    const GiContentRecord other{copy, 6};
    EXPECT_NE(HashObjectContent(&other, 1, 7), base) << changed;
  }
  uint8_t beyond[40];
  std::memcpy(beyond, record, 40);
  // Byte 39 shares a word with the tail, so hashing that word straight from memory would let bytes
  // outside the record change the result.
  beyond[39] ^= 1;  // past the data bytes: not hashed
  const GiContentRecord same{beyond, 6};
  EXPECT_EQ(HashObjectContent(&same, 1, 7), base);
}

TEST(GiSystemBlocksTest, VisibilityDescriptorAndScratchKeepTheirBlocksConsistent) {
  ScopedCountingAllocator memory;
  ScopedServices installed(BufferServices());
  // Overrides the change notification to count how often the system really sees a new descriptor
  // record.
  struct CountingSystem : GiRuntimeSystem {
    CountingSystem() : GiRuntimeSystem(0) {}
    void OnDescriptorChanged() override { ++changes; }
    int changes = 0;
  };
  {
    CountingSystem system;
    const uint8_t visibility[24] = {9, 8, 7};
    ASSERT_TRUE(system.SetVisibilityData(1, visibility));
    void* block = system.visibility[1].block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(system.visibility[1].owned, 1);
    ASSERT_TRUE(system.SetVisibilityData(1, visibility));  // the owned block is reused
    EXPECT_EQ(system.visibility[1].block, block);
    EXPECT_EQ(static_cast<uint8_t*>(block)[2], 7);
    // The kernels' two-byte visibility read may pass the data by one: the block is padded, zeroed.
    bool found = false;
    // The allocator's call list is searched for this block, since the system itself does not show
    // the size it asked for.
    for (const GiAllocationCall& call : memory.allocator.allocations) {
      if (call.block == block) {
        found = true;
        EXPECT_EQ(call.size, 24u + kGiVisibilityPadding);
      }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(static_cast<uint8_t*>(block)[24], 0);
    EXPECT_EQ(static_cast<uint8_t*>(block)[25], 0);
    // An index equal to the number of slots is the first one out of range and must be refused.
    EXPECT_FALSE(system.SetVisibilityData(kGiVisibilitySlots, visibility));
    // A new direction recomputes the slot through the query; the same one again does nothing.
    const float direction[4] = {0, 1, 0, 0};
    EXPECT_TRUE(system.SetVisibilityDirection(1, direction));
    EXPECT_EQ(static_cast<uint8_t*>(block)[0], 0xA5);
    // Wiping the queried byte tells a repeated query from a skipped one: running it again would
    // bring 0xA5 back.
    static_cast<uint8_t*>(block)[0] = 0;
    EXPECT_FALSE(system.SetVisibilityDirection(1, direction));
    EXPECT_EQ(static_cast<uint8_t*>(block)[0], 0);
    // A slot marked as the caller's must not be recomputed, so even a new direction returns false.
    // The mark is taken off again before the slot is cleared.
    system.visibility[1].callerOwned = 1;
    const float other[4] = {1, 0, 0, 0};
    EXPECT_FALSE(system.SetVisibilityDirection(1, other));
    system.visibility[1].callerOwned = 0;
    // Null data drops the block and leaves the slot empty.
    ASSERT_TRUE(system.SetVisibilityData(1, nullptr));
    EXPECT_EQ(system.visibility[1].block, nullptr);

    uint8_t record[kGiDescriptorRecordBytes] = {1};
    EXPECT_TRUE(system.SetDescriptorRecord(record));
    EXPECT_FALSE(system.SetDescriptorRecord(record));
    // A change in a single later byte must count as a new record. Of the three calls two differ
    // from what was stored, which gives two notifications.
    record[33] = 5;
    EXPECT_TRUE(system.SetDescriptorRecord(record));
    EXPECT_EQ(system.changes, 2);

    ASSERT_TRUE(system.EnsureScratch(64));
    void* scratch = system.scratchBuffer;
    // The buffer only grows: a request for 32 bytes is met by the 64 already there, at the same
    // address.
    ASSERT_TRUE(system.EnsureScratch(32));
    EXPECT_EQ(system.scratchBuffer, scratch);
    memory.allocator.failNext = 1;
    EXPECT_FALSE(system.EnsureScratch(128));
    // A refused growth leaves no buffer that claims to be large enough.
    EXPECT_EQ(system.scratchBuffer, nullptr);
    // The size has to go to zero together with the pointer. If it stayed at 64, a later request
    // for 32 would succeed without any buffer.
    EXPECT_EQ(system.scratchBytes, 0u);
    EXPECT_FALSE(system.BuildWorkBlock(nullptr));       // absent size
    EXPECT_FALSE(system.BuildParameterBlock());
    EXPECT_FALSE(system.BuildDecodedBlocks(&record, &record));
  }
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

// Stops after a given number of questions.
class CountedStop : public GiStopCheck {
 public:
  // Does nothing because the object lives on the test's stack.
  void Destroy() override {}
  // The question is counted before the comparison, so with stopAt 2 the first question gets no and
  // the second yes.
  bool ShouldStop() override { return ++asked >= stopAt; }
  int asked = 0;
  int stopAt = 0;
};

class CountingScheduler : public GiUpdateScheduler {
 public:
  CountingScheduler() : GiUpdateScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr) {}
  // Counts the entry without running it, which lets the test append the scheduler itself as a
  // dummy object.
  void RunWork(const GiWorkEntry&, int32_t) override { ++runs; }
  int runs = 0;
};

TEST(GiWorkerHelpTest, ClaimsUntilExhaustedOrTold) {
  ScopedCountingAllocator memory;
  CountingScheduler scheduler;
  scheduler.work.BeginCollecting();
  for (int i = 0; i < 5; ++i) scheduler.work.Append(kGiWorkVolume, &scheduler);
  CountedStop stop;
  stop.stopAt = 2;
  GiJobRecord record{&scheduler, &stop, 0};
  // The stop check is asked after an entry has run, not before. Two entries run, the second answer
  // ends the help, and false tells the caller that work may remain.
  EXPECT_FALSE(HelpWithGiWork(&record));  // told after the second entry
  EXPECT_EQ(scheduler.runs, 2);
  record.stopCheck = nullptr;
  // Claims continue where the first call stopped: the remaining three entries run, and none of the
  // first two runs again. True means that the list is exhausted.
  EXPECT_TRUE(HelpWithGiWork(&record));
  EXPECT_EQ(scheduler.runs, 5);
  GiJobRecord empty{nullptr, nullptr, 0};
  // A record without a scheduler counts as finished work.
  EXPECT_TRUE(HelpWithGiWork(&empty));
  ReleaseWork(scheduler.work);
}

// The sampler is a plain function without a context argument, so the request is kept in a global
// for the test to read.
GiVolumeSampleRequest gLastRequest;
void CountingSampler(const GiVolumeSampleRequest& request, int32_t* outCount) {
  gLastRequest = request;
  *outCount = 7;
}

struct SamplingObject : GiTable4Object {
  // Adds the value instead of counting calls, so a total of 1 means one call with the value 1.
  void OnSampled(int32_t value) override { completions += value; }
  int completions = 0;
};

TEST(GiVolumeSamplingTest, RequestsGoToTheSamplerAndTheCycleCountsThem) {
  ScopedCountingAllocator memory;
  GiEngineServices services{};
  services.sampleVolumeDescriptors = &CountingSampler;
  ScopedServices installed(services);
  SamplingObject object;
  // Twenty-four floats are four for each of the 2 × 3 × 1 = 6 elements that the request must
  // report.
  float elements[24] = {};
  object.elements = elements;
  object.size[0] = 2;
  object.size[1] = 3;
  object.size[2] = 1;
  object.wantsCompletion = 1;
  GiVolumeDescriptor descriptors[2] = {};
  // Starts at 5 to show that the sampler's count is added and not stored: 5 + 7 = 12.
  GiAtomicInt counter{5};
  RunGiVolumeSampling(&object, descriptors, 2, nullptr, &counter);
  EXPECT_EQ(counter.load(), 12);
  EXPECT_EQ(object.completions, 1);
  EXPECT_EQ(gLastRequest.descriptors, descriptors);
  EXPECT_EQ(gLastRequest.elementCount, 6);
  EXPECT_EQ(gLastRequest.elements, elements);
  GiVolumeDescriptorListenerBase listener;
  // Without this wish the object must not be told, so completions stays at 1 through the second
  // run.
  object.wantsCompletion = 0;
  RunGiVolumeSampling(&object, descriptors, 2, &listener, &counter);
  EXPECT_EQ(gLastRequest.descriptors, nullptr);  // the listener stands in for them
  EXPECT_EQ(gLastRequest.listener, &listener);
  EXPECT_EQ(object.completions, 1);

  // Through the cycle: table 4's objects are sampled in the secondary phase.
  GiUpdateScheduler scheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr);
  object.key = GiTestKey(3);
  ASSERT_TRUE(scheduler.keyedTables[kGiTableTable4].Insert(object.key, &object));
  scheduler.Update();
  // The scheduler's counter receives the sampler's 7 once, for the one object in the table, and
  // the cycle ends back in the prepare phase.
  EXPECT_EQ(scheduler.sampledCount.load(), 7);
  EXPECT_EQ(scheduler.phase, kGiPhasePrepare);
  // Gives back the table's own storage; the object in it is on the stack and belongs to the test.
  scheduler.keyedTables[kGiTableTable4].Release();
}

class CountingFactory : public GiGridOutputFactory {
 public:
  struct Output : GiRuntimeObject {
    // Each output keeps a pointer to the factory's counter, so the factory must outlive the grid.
    // That is why the grid sits in an inner scope.
    explicit Output(int* releases) : released(releases) {}
    void Release() override {
      ++*released;
      delete this;
    }
    int* released;
  };
  GiRuntimeObject* CreateGridOutput(int32_t w, int32_t h, int32_t d, uint32_t format) override {
    formats.push_back(format);
    // The grid is 2 × 1 × 1, so every output is asked for two cells.
    EXPECT_EQ(w * h * d, 2);
    return new Output(&releases);
  }
  std::vector<uint32_t> formats;
  int releases = 0;
};

TEST(GiRuntimeCellGridTest, FactoryOutputsAndRecordArrays) {
  ScopedCountingAllocator memory;
  CountingFactory factory;
  {
    GiRuntimeCellGrid grid;
    GiCellGridDescription description;
    description.width = 2;
    description.height = description.depth = 1;
    ASSERT_TRUE(grid.Build(description));
    ASSERT_TRUE(grid.SetGridOutputs(&factory, 9, 1, true));
    EXPECT_EQ(factory.formats, std::vector<uint32_t>({1, 1, 1, 8}));  // slot 3 with count 1: format 8
    EXPECT_EQ(grid.cells[1].elementCount, 4);
    // With outputs supplied by the factory the cell records have no element memory of their own,
    // and so the address lookup below gives null as well.
    EXPECT_EQ(grid.cells[1].elements[0], nullptr);
    EXPECT_EQ(grid.GridElementAddress(0, 1, 0, 0), nullptr);  // an object, no block
    ASSERT_TRUE(grid.SetGridOutputs(&factory, 9, 2, true));  // present objects are kept
    // The format list still has its four entries although the count changed to 2, so no new output
    // was created.
    EXPECT_EQ(factory.formats.size(), 4u);
    grid.SetSlotObject(2, nullptr);
    // Replacing an object with null releases the old one at once. The other three are released
    // with the grid, which gives the total of four below.
    EXPECT_EQ(factory.releases, 1);
  }
  EXPECT_EQ(factory.releases, 4);

  // Fresh records are not zeroed but start with working defaults, which are checked on the second
  // record to show that the whole array is initialised.
  GiGridCell* cells = GiAllocateCellRecords(2);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells[1].elements[3], nullptr);
  EXPECT_EQ(cells[1].valid, 1);
  EXPECT_EQ(cells[1].elementCount, 16);
  EXPECT_EQ(cells[1].slot3Count, 4);
  EXPECT_EQ(cells[1].flag, 1);
  GiGridSlotRecord* records = GiAllocateScheduleRecords(3);
  ASSERT_NE(records, nullptr);
  // A new schedule record holds -1 as its value, so that it cannot be mistaken for index 0.
  EXPECT_EQ(records[2].value, -1);
  EXPECT_EQ(records[2].first, 0);
  GiFreeCountedArray(cells, __FILE__, __LINE__, "test");
  GiFreeCountedArray(records, __FILE__, __LINE__, "test");
  memory.allocator.failNext = 1;
  EXPECT_EQ(GiAllocateScheduleRecords(3), nullptr);

  ScopedReportCapture reports;
  GiVector<GiRecord208> wide;
  ASSERT_TRUE(GiAllocateExactRecords(wide, 3));
  // The capacity equals the request exactly, with no room added for growth.
  EXPECT_EQ(wide.Capacity(), 3u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.begin) % 16, 0u);
  GiVector<GiRecord8> narrow;
  memory.allocator.failNext = 1;
  EXPECT_FALSE(GiAllocateExactRecords(narrow, 5));
  // A refused allocation must leave the vector empty, not with a capacity that has no memory
  // behind it.
  EXPECT_EQ(narrow.Capacity(), 0u);
  ASSERT_EQ(ScopedReportCapture::Count(16), 1u);
  // Five records of eight bytes each make the 40 bytes named in the report.
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("40 bytes for 5 records"), std::string::npos);
  wide.Release();
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

struct PendingDescriptor : GiDataDescriptor {
  bool AcceptsFormat(uint32_t) override { return true; }
  void MarkPending() override { ++pending; }
  int pending = 0;
};
struct DescribedData : GiDataObject {
  GiDataDescriptor* Descriptor() override { return &descriptor; }
  PendingDescriptor descriptor;
};
struct RefreshCounting : PendingDescriptor {
  void Refresh() override { ++refreshed; }
  int refreshed = 0;
};
struct EngineGroup : GiTextureGroup {
  EngineGroup(const GiSystemOutputDescription& d, void* const (&t)[kGiTextureGroupSlots]) : GiTextureGroup(d, t, 0, false) {}
  // Gives each slot its own data object and descriptor, so the test can tell which slots were
  // reached.
  struct Data : GiDataObject {
    GiDataDescriptor* Descriptor() override { return &descriptor; }
    RefreshCounting descriptor;
  } data[kGiTextureGroupSlots];
  GiDataObject* SlotData(int slot, int) override { return &data[slot]; }
};

TEST(GiTextureGroupTest, PendingSlotsReachTheirDescriptors) {
  // All textures are null; the group gets its data objects through the overridden SlotData.
  void* const textures[kGiTextureGroupSlots] = {};
  EngineGroup group(GiSystemOutputDescription{}, textures);
  // Marking a slot also tells its descriptor at once, before any commit.
  group.SetPending(2);
  EXPECT_EQ(group.data[2].descriptor.pending, 1);
  EXPECT_TRUE(group.AnyPending());
  // A commit refreshes the marked slots, clears their marks and returns whether there were any.
  // The second commit finds none, so it returns false and refreshes nothing.
  EXPECT_TRUE(group.CommitPending());
  EXPECT_EQ(group.data[2].descriptor.refreshed, 1);
  EXPECT_EQ(group.data[1].descriptor.refreshed, 0);
  EXPECT_FALSE(group.AnyPending());
  EXPECT_FALSE(group.CommitPending());
  EXPECT_EQ(group.data[2].descriptor.refreshed, 1);
}

struct OutputFactory : GiTable3OutputFactory {
  struct Output : GiRuntimeObject {
    // The output deletes itself, matching the plain new in CreateOutput.
    void Release() override { delete this; }
  };
  GiRuntimeObject* CreateOutput(int32_t elementCount, uint32_t surfaceFormat) override {
    calls.push_back({elementCount, surfaceFormat});
    return new Output();
  }
  std::vector<std::pair<int32_t, uint32_t>> calls;
};

TEST(GiRuntimeTable3ObjectTest, RefreshTellsTheDescriptorAndOutputsComeFromTheFactory) {
  ScopedCountingAllocator memory;
  GiRuntimeTable3Object object;
  DescribedData data;
  object.boundData = &data;
  // Setting 0 does not reach the descriptor; a nonzero value marks it pending and keeps the object
  // from being idle until it is set back to 0.
  object.SetRefresh(0);
  EXPECT_EQ(data.descriptor.pending, 0);
  object.SetRefresh(1);
  EXPECT_EQ(data.descriptor.pending, 1);
  EXPECT_FALSE(object.IsIdle());
  object.SetRefresh(0);
  EXPECT_TRUE(object.IsIdle());

  OutputFactory factory;
  // A missing description is a failure, whereas a description whose second format is -1 succeeds
  // without asking the factory for anything.
  EXPECT_FALSE(object.CreateOutput(&factory, 0));  // no description
  GiTable3OutputDescription none{{0, -1}, 9};
  object.outputDescription = &none;
  EXPECT_TRUE(object.CreateOutput(&factory, 0));
  EXPECT_TRUE(factory.calls.empty());
  GiTable3OutputDescription some{{0, 2}, 9};
  object.outputDescription = &some;
  EXPECT_TRUE(object.CreateOutput(&factory, 5));
  ASSERT_EQ(factory.calls.size(), 1u);
  EXPECT_EQ(factory.calls[0].first, 9);
  // The surface format is derived from the description's first format, 0, and the second argument
  // of CreateOutput, 5. The element count 9 is passed on unchanged.
  EXPECT_EQ(factory.calls[0].second, TexelFormatToSurfaceFormat(0, 5));
  EXPECT_TRUE(object.CreateOutput(&factory, 5));  // it has its data object: none made
  EXPECT_EQ(factory.calls.size(), 1u);
  object.Detach();
  // Detaching puts the object back in its fresh state and drops its key reference.
  EXPECT_NE(object.flags & kGiObjectFlagFresh, 0u);
  EXPECT_EQ(object.hasKeyReference, 0);
}

struct LifeInput : GiSystemInput {
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  void Detach() override { ++detached; }
  void ReleaseInput() override { ++released; }
  int detached = 0, released = 0;
};

TEST(GiRuntimeSystemTest, ReleaseInputsEndsOnlyAnInputTheSystemMade) {
  ScopedCountingAllocator memory;
  // Declared outside the inner scope, because the counters are read after calls that end the
  // system's use of the inputs.
  LifeInput a, b;
  {
    GiRuntimeSystem system(0);
    GiSystemInput* both[2] = {&a, &b};
    ASSERT_TRUE(system.SetInputs(both, 2, 1));
    // Both inputs are detached, but neither is released since the system was not marked as their
    // owner.
    system.ReleaseInputs();
    EXPECT_EQ(a.detached + b.detached, 2);
    EXPECT_EQ(a.released + b.released, 0);  // the caller's inputs
    EXPECT_NE(system.flags & kGiObjectFlagReleased, 0u);
    EXPECT_EQ(system.inputCount, 0);
    GiSystemInput* own[1] = {&a};
    ASSERT_TRUE(system.SetInputs(own, 1, 0));
    // Ownership is set by hand here so that Reset must release the input as well as let go of it.
    system.ownsInputs = 1;
    system.Reset(false);
    EXPECT_EQ(a.released, 1);
    EXPECT_EQ(system.CurrentInput(), nullptr);
  }
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

}  // namespace

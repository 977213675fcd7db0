// Removal from the scheduler's tables and the per-light arrays that run parallel to the light tables.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/lights/gi_light_application.h"
#include "gi/runtime/lights/gi_light_descriptions.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_removal.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// A scheduler built from zeros and nulls, enough for its tables and lists. It counts the light
// notifications so that tests can tell a silent change from an announced one.
class TestScheduler : public GiRuntimeScheduler {
 public:
  TestScheduler() : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) {}
  void OnLightsChanged() override { ++lightsChanged; }
  int lightsChanged = 0;
};

// A system on the test's stack: it records what it was told and is never freed by the runtime.
class TestSystem : public GiRuntimeSystem {
 public:
  // Only the first key byte is set. activeId is what Operation2 reports, and removal looks for
  // that number in the scheduler's activeSystemIds.
  explicit TestSystem(uint8_t keyByte, uint32_t activeId = 0) : GiRuntimeSystem(0), id2(activeId) {
    key = GiHashKey{};
    key.bytes[0] = keyByte;
  }
  void Release() override {}
  // Keeps each notifyOnly argument in order, so a test can check both how often and in which way
  // the system was told.
  void OnRemoval(bool notifyOnly) override { removals.push_back(notifyOnly); }
  uint32_t Operation2() override { return id2; }
  uint32_t id2;
  std::vector<bool> removals;
};

// Release is emptied because the object lives on the stack and must not be given back to the
// allocator.
class TestVolume : public GiRuntimeVolume {
 public:
  void Release() override {}
};
class TestTable3 : public GiRuntimeTable3Object {
 public:
  void Release() override {}
};

TEST(GiRemoval, ModeOneNotifiesAndKeepsTheSystem) {
  ScopedCountingAllocator memory;
  TestScheduler scheduler;
  TestSystem system(3);
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));

  GiKeyModeRecord request{system.key, 1};
  // Mode 1 passes true to OnRemoval, and the system stays in its table with nothing queued for
  // release.
  scheduler.RemoveSystemRequest(request);
  EXPECT_EQ(system.removals, std::vector<bool>{true});
  EXPECT_EQ(scheduler.keyedTables[0].Find(system.key), &system);
  EXPECT_EQ(scheduler.deferredReleases.Size(), 0u);

  request.mode = 2;  // any other mode notifies too, without the "keep" answer
  scheduler.RemoveSystemRequest(request);
  EXPECT_EQ(system.removals, (std::vector<bool>{true, false}));
  EXPECT_EQ(scheduler.keyedTables[0].Size(), 1u);

  request.mode = 0;
  // Mode 0 takes the system out of the table but does not release it on the spot: the pointer goes
  // to deferredReleases.
  scheduler.RemoveSystemRequest(request);
  EXPECT_EQ(scheduler.keyedTables[0].Size(), 0u);
  ASSERT_EQ(scheduler.deferredReleases.Size(), 1u);
  EXPECT_EQ(scheduler.deferredReleases.begin[0], &system);

  // An absent key is a no-op.
  scheduler.RemoveSystemRequest(request);
  // Three calls found the system, for modes 1, 2 and 0. The fourth finds no key and so neither
  // notifies nor queues it a second time.
  EXPECT_EQ(system.removals.size(), 3u);
  EXPECT_EQ(scheduler.deferredReleases.Size(), 1u);
}

TEST(GiRemoval, DuringPhaseFourOnlyUnclaimedWorkGoes) {
  ScopedCountingAllocator memory;
  TestScheduler scheduler;
  TestSystem a(1, 5), b(2, 7);
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(a.key, &a));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(b.key, &b));
  // The active id of a is entered twice, around that of b, to show how many occurrences one
  // removal takes.
  for (uint32_t id : {5u, 7u, 5u}) ASSERT_TRUE(scheduler.activeSystemIds.PushBack(id));
  // Collecting has to begin before entries are appended. The order a, b, a puts one entry of a on
  // each side of the claim limit set below.
  scheduler.work.BeginCollecting();
  scheduler.work.Append(kGiWorkSystemInputs, &a);  // claimed below
  scheduler.work.Append(kGiWorkSystem, &b);
  scheduler.work.Append(kGiWorkSystemInputs, &a);
  // A counter of 1 means that entry 0 has already been taken by a worker, so removal may only
  // touch entries from index 1 on.
  scheduler.work.claimCounter.store(1);

  // Phase 3 holds no work to prune: the entries stay, the system goes.
  scheduler.phase = kGiPhaseCollectObjectWork;
  GiKeyModeRecord keepB{b.key, 1};
  scheduler.RemoveSystemRequest(keepB);
  EXPECT_EQ(scheduler.work.entries.Size(), 3u);

  // Now the work list is in use, and removing a must also prune what has not started: {a, b, a}
  // becomes {a, b}, because only the entry at index 2 is both unclaimed and a's.
  scheduler.phase = kGiPhaseRunObjectWork;
  GiKeyModeRecord removeA{a.key, 0};
  scheduler.RemoveSystemRequest(removeA);
  ASSERT_EQ(scheduler.work.entries.Size(), 2u);
  EXPECT_EQ(scheduler.work.entries.begin[0].object, &a);  // claimed: untouched
  EXPECT_EQ(scheduler.work.entries.begin[1].object, &b);
  // One removal takes out one id, the first match: {5, 7, 5} becomes {7, 5}.
  ASSERT_EQ(scheduler.activeSystemIds.Size(), 2u);
  EXPECT_EQ(scheduler.activeSystemIds.begin[0], 7u);
  EXPECT_EQ(scheduler.activeSystemIds.begin[1], 5u);
  EXPECT_EQ(scheduler.keyedTables[0].Find(a.key), nullptr);
}

TEST(GiRemoval, DetachClearsFirstReferencesOnly) {
  ScopedCountingAllocator memory;
  TestScheduler scheduler;
  TestSystem a(1), b(2), reader(3);
  TestVolume volume;
  volume.key = GiTestKey(9);
  // The same system sits in two slots of the volume, and twice in the reader's list below, so that
  // clearing the first match can be told from clearing all.
  volume.sourceSystems[0] = &a;
  volume.sourceSystems[1] = &a;
  volume.sourceSystems[2] = &b;
  TestTable3 object;
  object.key = GiTestKey(10);
  object.references[0] = &b;
  object.references[1] = &a;
  object.referenceIds[1] = 42;
  object.referenceCount = 2;
  ASSERT_TRUE(reader.inputSystems.PushBack(&a));
  ASSERT_TRUE(reader.inputSystems.PushBack(&a));
  for (GiSystem* s : {static_cast<GiSystem*>(&a), static_cast<GiSystem*>(&b), static_cast<GiSystem*>(&reader)}) {
    ASSERT_TRUE(scheduler.keyedTables[0].Insert(s->key, s));
  }
  ASSERT_TRUE(scheduler.keyedTables[2].Insert(volume.key, &volume));
  ASSERT_TRUE(scheduler.keyedTables[3].Insert(object.key, &object));

  DetachSystem(scheduler, &a);
  EXPECT_EQ(volume.sourceSystems[0], nullptr);
  EXPECT_EQ(volume.sourceSystems[1], &a);
  EXPECT_EQ(volume.sourceSystems[2], &b);
  // Losing a source marks the volume as changed, as gaining one does.
  EXPECT_EQ(volume.changed, 1);
  EXPECT_EQ(reader.inputSystems.begin[0], nullptr);
  EXPECT_EQ(reader.inputSystems.begin[1], &a);
  EXPECT_EQ(object.references[0], &b);
  EXPECT_EQ(object.references[1], nullptr);
  // The id kept beside a reference is cleared with it, so the two arrays stay in step; the entry
  // for b at index 0 is not moved.
  EXPECT_EQ(object.referenceIds[1], 0u);
  EXPECT_EQ(object.flags & kGiObjectFlagMarked, kGiObjectFlagMarked);

  // Dependents of a key: second keys, volume and table-3 keys; the key's table-1 object is released.
  b.secondKey = GiTestKey(9);
  // The request reaches b through its secondKey. The system a has no such key and stays unmarked,
  // although the volume under key 9 still names it in slot 1.
  MarkDependentsOfKey(scheduler, GiTestKey(9));
  EXPECT_NE(b.changeFlags & kGiSystemFullRequested, 0);
  EXPECT_EQ(a.changeFlags & kGiSystemFullRequested, 0);
}

// An input with a descriptor and one output. Only output 0 has elements, 12 of them, a number
// chosen to differ from the descriptor's sampleCount in the test below.
class KeyedInput : public GiSystemInput {
 public:
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  void* GetOutput(int32_t) override { return &output; }
  int32_t OutputElementCount(int32_t index) override { return index == 0 ? 12 : 0; }
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  GiInputDescriptor descriptor;
  int output = 0;
};

uint32_t CacheBytes(const void*, int32_t) { return 48; }
// Returns the block it was given, so a non-null sharedCache shows that the size was asked for, the
// memory obtained and the builder called.
void* BuildCache(void* block, const void*, int32_t) { return block; }
int32_t TwoDependencies(const void*) { return 2; }
// Index 0 gives the key of the test's system, the other index a key that is in no table, so one
// dependency resolves and one does not.
bool DependencyKeyOf(const void*, int32_t index, GiHashKey* key) {
  *key = GiTestKey(index == 0 ? 2 : 99);
  return true;
}

TEST(GiRemoval, BindingsAndDependencies) {
  ScopedCountingAllocator memory;
  GiEngineServices services{};
  services.sharedCache = {&CacheBytes, &BuildCache};
  services.dependencyKeyCount = &TwoDependencies;
  services.dependencyKey = &DependencyKeyOf;
  // Installed before the scheduler exists and taken back after the inner scope has ended it, so
  // the callbacks are there for its whole life. The live count is checked only after that.
  GiInstallEngineServices(&services);
  {
    TestScheduler scheduler;
    scheduler.executorParameters.solveOption = 3;
    KeyedInput input;  // outlives the system, which lets its inputs go when it ends
    TestSystem system(2);
    input.descriptor.key = GiTestKey(40);
    input.descriptor.needsSolve = 1;
    input.descriptor.sampleCount = 7;  // not the output's element count
    input.revision = 6;
    system.inputs[0] = &input;
    system.inputCount = 1;
    system.currentInput = 0;
    system.cacheFlagWord = 5;
    TestTable3 object;
    object.key = GiTestKey(30);
    // The input's descriptor key, 40, is put at position 1 and an unrelated key at position 0. A
    // match must be stored at the position of its key, not at the first free one.
    object.secondaryKeys[0] = GiTestKey(41);
    object.secondaryKeys[1] = GiTestKey(40);
    object.secondaryCount = 2;
    // One slot per secondary key has to exist before binding, which writes into this array by
    // position.
    ASSERT_TRUE(object.secondarySystems.PushBack(nullptr));
    ASSERT_TRUE(object.secondarySystems.PushBack(nullptr));
    ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
    ASSERT_TRUE(scheduler.keyedTables[3].Insert(object.key, &object));

    BindSystemToTable3Objects(scheduler, &system);
    EXPECT_EQ(object.secondarySystems.begin[0], nullptr);
    EXPECT_EQ(object.secondarySystems.begin[1], &system);
    // Binding gives the record array one entry per secondary key too, null where no system
    // matched.
    ASSERT_EQ(object.bindingRecords.Size(), 2u);
    EXPECT_EQ(object.bindingRecords.begin[0], nullptr);
    const auto* record = static_cast<const GiSystemBindingRecord*>(object.bindingRecords.begin[1]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->needsSolve, 1);
    EXPECT_EQ(record->mainOutput, &input.output);
    // The count comes from OutputElementCount(0), which says 12, and not from the descriptor's
    // sampleCount of 7.
    EXPECT_EQ(record->outputElementCount, 12);
    EXPECT_EQ(record->revision, 6u);
    // Taken from the scheduler's executorParameters, unlike the fields above, which come from the
    // input. The word checked next is the system's cacheFlagWord.
    EXPECT_EQ(record->solveOption, 3);
    EXPECT_EQ(object.bindingWords.begin[1], 5u);
    EXPECT_NE(object.sharedCache, nullptr);
    EXPECT_EQ(object.flags & kGiObjectFlagMarked, kGiObjectFlagMarked);

    // Detaching the bindings frees the record at the first position whose key is the system's.
    object.secondaryKeys[0] = system.key;
    // Two separate searches run here. The system pointer is found by address at position 1 and
    // cleared; the record is looked up by the system's own key, which now stands at position 0,
    // where there is no record to free.
    DetachSystemBindings(scheduler, &system);
    EXPECT_EQ(object.secondarySystems.begin[1], nullptr);
    EXPECT_NE(object.bindingRecords.begin[1], nullptr);  // key 40 is not the system's key
    object.secondaryKeys[0] = GiTestKey(41);
    object.secondaryKeys[1] = system.key;
    // With the system's key at position 1 the second search reaches the record, frees it and
    // zeroes the word beside it.
    DetachSystemBindings(scheduler, &system);
    EXPECT_EQ(object.bindingRecords.begin[1], nullptr);
    EXPECT_EQ(object.bindingWords.begin[1], 0u);

    // One system pointer per dependency key, null where the key is absent.
    GiVector<GiSystem*> entry;
    ASSERT_TRUE(ResolveDependencies(scheduler, &object, entry));
    ASSERT_EQ(entry.Size(), 2u);
    EXPECT_EQ(entry.begin[0], &system);
    EXPECT_EQ(entry.begin[1], nullptr);
    entry.Release();
  }
  GiInstallEngineServices(nullptr);
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiRemoval, WordArrayResizeKeepsCapacityWhenShrinking) {
  ScopedCountingAllocator memory;
  GiWordArray words;
  // The second number is the new size, the third the value given to the added words.
  ASSERT_TRUE(ResizeWordArray(words, 6, 9));
  EXPECT_EQ(words.Size(), 6u);
  EXPECT_EQ(words.begin[5], 9u);
  const uint32_t capacity = words.Capacity();
  ASSERT_TRUE(ResizeWordArray(words, 2, 0));
  EXPECT_EQ(words.Size(), 2u);
  EXPECT_EQ(words.Capacity(), capacity);
  // A negative size is refused instead of being turned into a huge unsigned one.
  EXPECT_FALSE(ResizeWordArray(words, -1, 0));
  ASSERT_TRUE(ResizeWordArray(words, capacity + 1, 1));
  // Growth goes by at least half of the old capacity even if one more word would do: from 6, a
  // request for 7 must give room for 9 or more.
  EXPECT_GE(words.Capacity(), capacity * 3 / 2);
  words.Release();
}

TEST(GiRemoval, TheSchedulersWordArrayPairAndArrayReleases) {
  ScopedCountingAllocator memory;
  {
    TestScheduler scheduler;
    // The constructor already reserves four words in each array, while both sizes stay 0.
    EXPECT_EQ(scheduler.wordArrays.first.Capacity(), 4u);
    EXPECT_EQ(scheduler.wordArrays.second.Capacity(), 4u);
    EXPECT_EQ(scheduler.wordArrays.first.Size(), 0u);

    // The array's objects join the release list in order, after what it held.
    int a = 0, b = 0, c = 0;
    // The integers only lend their addresses as distinct pointers. They are no objects, so nothing
    // may call through them, and the list is emptied by hand before the scheduler ends.
    auto* first = reinterpret_cast<GiRuntimeObject*>(&a);
    auto* second = reinterpret_cast<GiRuntimeObject*>(&b);
    auto* third = reinterpret_cast<GiRuntimeObject*>(&c);
    QueueRelease(scheduler, first);
    GiVector<GiRuntimeObject*> objects;
    ASSERT_TRUE(objects.PushBack(second));
    ASSERT_TRUE(objects.PushBack(third));
    QueueReleaseArray(scheduler, objects);
    ASSERT_EQ(scheduler.deferredReleases.Size(), 3u);
    EXPECT_EQ(scheduler.deferredReleases.begin[0], first);
    EXPECT_EQ(scheduler.deferredReleases.begin[1], second);
    EXPECT_EQ(scheduler.deferredReleases.begin[2], third);
    scheduler.deferredReleases.end = scheduler.deferredReleases.begin;  // never released: the test's
    objects.Release();
  }
  EXPECT_EQ(memory.allocator.Live(), 0u) << "the pair goes with the scheduler";

  // A refused block leaves that array without storage and is reported.
  ScopedReportCapture reports;
  GiWordArrayPair pair;
  // Only the first array's block is refused. Setup still goes on to the second, so the pair holds
  // storage although the call returned false, and it has to be released all the same.
  memory.allocator.failNext = 1;
  EXPECT_FALSE(InitWordArrayPair(pair));
  EXPECT_EQ(pair.first.begin, nullptr);
  EXPECT_EQ(pair.second.Capacity(), 4u);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  ReleaseWordArrayPair(pair);
  EXPECT_EQ(pair.second.begin, nullptr);
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

// --- lights ----------------------------------------------------------------------------------------

uint32_t TestBufferBytes(const void*, int32_t components) { return components == 2 ? 32 : 0; }

// The holder and its byte copy are two separate allocations from the runtime's allocator, the
// holder being constructed in place, because removing a light gives both back. The copied bytes
// start with the identifier, which is what GatherLightIds collects.
GiKeyedDataHolder* NewLight(uint32_t identifier, int32_t group = 0, uint8_t changed = 0) {
  void* block = GiAllocate(sizeof(GiKeyedDataHolder), 16, __FILE__, __LINE__, "test");
  auto* light = new (block) GiKeyedDataHolder();
  light->copy = static_cast<uint8_t*>(GiAllocate(4, 4, __FILE__, __LINE__, "test"));
  std::memcpy(light->copy, &identifier, 4);
  light->capacity = 4;
  light->group = group;
  light->changed = changed;
  return light;
}

// Three systems and one table-3 object registered with a scheduler, ready to receive lights. The
// allocator is the first member and so ends last, after everything that might still give memory
// back to it.
struct LightFixture {
  LightFixture() {
    GiEngineServices services{};
    services.perLightBufferBytes = &TestBufferBytes;
    GiInstallEngineServices(&services);
    for (TestSystem* s : {&first, &second, &bare}) {
      // The system named bare gets no data record. It takes part in the lightBytes arrays but has
      // no light buffers, which the tests use to tell the two apart.
      if (s != &bare) s->data = &dataRecord;
      EXPECT_TRUE(scheduler.keyedTables[0].Insert(s->key, s));
    }
    object.key = GiTestKey(20);
    object.data = &dataRecord;
    EXPECT_TRUE(scheduler.keyedTables[3].Insert(object.key, &object));
  }
  ~LightFixture() { GiInstallEngineServices(nullptr); }
  // The light has to be in the table first, because its index there is the position opened in
  // every object's arrays. The tests pass record kind 2 with table 5 and 1 with table 6.
  void AddLight(int table, uint8_t keyByte, GiKeyedDataHolder* light, int32_t recordKind) {
    ASSERT_TRUE(scheduler.keyedTables[table].Insert(GiTestKey(keyByte), light));
    int32_t index = FindGuidRecord(scheduler.keyedTables[table].keys, GiTestKey(keyByte));
    scheduler.InsertLightPosition(static_cast<uint32_t>(index), recordKind);
  }

  ScopedCountingAllocator memory;
  int dataRecord = 0;
  TestScheduler scheduler;
  TestSystem first{1}, second{2}, bare{3};
  TestTable3 object;
};

TEST(GiLightTables, RemovingAMiddleLightKeepsEveryArrayParallel) {
  LightFixture f;
  f.AddLight(5, 50, NewLight(500), 2);
  f.AddLight(5, 51, NewLight(501), 2);
  f.AddLight(5, 52, NewLight(502), 2);
  f.AddLight(6, 60, NewLight(600), 1);
  int sixObject = 0;
  // Gives the first system its own object for the table-6 light, which stands at buffer index 3,
  // behind the three table-5 lights.
  GiLightObjectRecord set{f.first.key, GiTestKey(60), &sixObject};
  SetSystemLightObject(f.scheduler, set);
  // The count is 1 from this call alone; adding lights through AddLight announces nothing.
  EXPECT_EQ(f.scheduler.lightsChanged, 1);

  for (TestSystem* s : {&f.first, &f.second}) {
    // Buffers cover both tables, 3 + 1 = 4, while records, marks and bytes cover table 5 only and
    // number 3.
    ASSERT_EQ(s->lightBuffers.Size(), 4u);
    ASSERT_EQ(s->lightRecords.Size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_NE(s->lightBuffers.begin[i], nullptr);
      // Each position gets its own value, so that after a removal the values tell which element
      // moved where.
      s->lightRecords.begin[i].values[0] = float(i);
      s->lightMarks.begin[i] = 100 + i;
    }
  }
  for (TestSystem* s : {&f.first, &f.second, &f.bare}) {
    ASSERT_EQ(s->lightBytes.Size(), 3);
    for (int i = 0; i < 3; ++i) s->lightBytes.begin[i] = uint8_t(10 + i);
  }
  EXPECT_EQ(f.bare.lightBuffers.Size(), 0u);
  ASSERT_EQ(f.object.lightBytes.Size(), 3);
  for (int i = 0; i < 3; ++i) f.object.lightBytes.begin[i] = uint8_t(20 + i);
  // Remembered to show that removal moves the pointer down and does not allocate a new buffer.
  void* thirdBuffer = f.first.lightBuffers.begin[2];

  // Index 1 goes out of every array at once: marks {100, 101, 102} become {100, 102} and bytes
  // {10, 11, 12} become {10, 12}. An array left out would pair each later light with its
  // neighbour's data.
  RemoveTable5Light(f.scheduler, GiTestKey(51));
  EXPECT_EQ(f.scheduler.lightsChanged, 2);
  EXPECT_EQ(f.scheduler.keyedTables[5].Size(), 2u);
  for (TestSystem* s : {&f.first, &f.second}) {
    ASSERT_EQ(s->lightBuffers.Size(), 3u);
    ASSERT_EQ(s->lightRecords.Size(), 2u);
    ASSERT_EQ(s->lightMarks.Size(), 2u);
    EXPECT_EQ(s->lightRecords.begin[1].values[0], 2.0f);
    EXPECT_EQ(s->lightMarks.begin[1], 102u);
  }
  EXPECT_EQ(f.first.lightBuffers.begin[1], thirdBuffer);
  EXPECT_EQ(f.first.lightBuffers.begin[2], &sixObject);  // the table-6 buffer moved down
  // No object was set for the second system, so its place for the table-6 light exists but is
  // null.
  EXPECT_EQ(f.second.lightBuffers.begin[2], nullptr);
  for (TestSystem* s : {&f.first, &f.second, &f.bare}) {
    ASSERT_EQ(s->lightBytes.Size(), 2);
    EXPECT_EQ(s->lightBytes.begin[0], 10);
    EXPECT_EQ(s->lightBytes.begin[1], 12);
  }
  ASSERT_EQ(f.object.lightBytes.Size(), 2);
  EXPECT_EQ(f.object.lightBytes.begin[1], 22);
  EXPECT_EQ(f.object.lightBuffers.Size(), 3u);

  // Removing the table-6 light shifts only the buffers.
  RemoveTable6Light(f.scheduler, GiTestKey(60));
  EXPECT_EQ(f.first.lightBuffers.Size(), 2u);
  EXPECT_EQ(f.first.lightRecords.Size(), 2u);
  RemoveAllLights(f.scheduler);
  // The count was 2 before the table-6 removal, so that call and RemoveAllLights together add one
  // notification.
  EXPECT_EQ(f.scheduler.lightsChanged, 3);
  for (TestSystem* s : {&f.first, &f.second}) {
    EXPECT_EQ(s->lightBuffers.Size(), 0u);
    EXPECT_EQ(s->lightRecords.Size(), 0u);
    EXPECT_EQ(s->lightMarks.Size(), 0u);
    EXPECT_EQ(s->lightBytes.Size(), 0);
  }
}

// Stored light records go to the table of their kind; a new table-5 or table-6 light gets its place
// in every object's per-light arrays, a replaced one gives its place back, and table 7 has none.
TEST(GiLightTables, StoredLightRecordsTakeTheirPlacesInThePerLightArrays) {
  LightFixture f;
  const uint32_t identifier = 700;
  GiKeyedDataRecord record;
  record.bytes = &identifier;
  record.byteCount = sizeof identifier;
  record.key = GiTestKey(52);
  // Kind 2 goes to table 5. Kind 1 goes to table 6 when secondFlag is set and to table 7 when it
  // is not, as the next two records show.
  record.kind = 2;
  ASSERT_TRUE(StoreLightRecord(f.scheduler, record));
  record.key = GiTestKey(50);
  ASSERT_TRUE(StoreLightRecord(f.scheduler, record));
  record.key = GiTestKey(60);
  record.kind = 1;
  record.secondFlag = 1;
  ASSERT_TRUE(StoreLightRecord(f.scheduler, record));
  record.key = GiTestKey(70);
  record.secondFlag = 0;
  ASSERT_TRUE(StoreLightRecord(f.scheduler, record));
  EXPECT_EQ(f.scheduler.keyedTables[5].Size(), 2u);
  EXPECT_EQ(f.scheduler.keyedTables[6].Size(), 1u);
  EXPECT_EQ(f.scheduler.keyedTables[7].Size(), 1u);
  for (TestSystem* s : {&f.first, &f.second}) {
    EXPECT_EQ(s->lightRecords.Size(), 2u);
    EXPECT_EQ(s->lightBuffers.Size(), 3u);  // two of table 5, then the table-6 light's
    EXPECT_EQ(s->lightBuffers.begin[2], nullptr);
  }
  // Only the two table-5 lights have a byte per object; the lights in tables 6 and 7 add none.
  EXPECT_EQ(f.bare.lightBytes.Size(), 2);
  EXPECT_EQ(f.object.lightBytes.Size(), 2);

  // The same key again with another kind: the old light gives its place back before the new takes one.
  record.key = GiTestKey(60);
  // Kind 3 with secondFlag set belongs to table 6 too, so the light is replaced within its table.
  // The buffer count stays 3; without giving back the old place it would be 4.
  record.kind = 3;
  record.secondFlag = 1;
  ASSERT_TRUE(StoreLightRecord(f.scheduler, record));
  EXPECT_EQ(f.scheduler.keyedTables[6].Size(), 1u);
  EXPECT_EQ(f.first.lightBuffers.Size(), 3u);
  const auto* stored = static_cast<const GiKeyedDataHolder*>(f.scheduler.keyedTables[5].Find(GiTestKey(50)));
  ASSERT_NE(stored, nullptr);
  uint32_t copied = 0;
  std::memcpy(&copied, stored->copy, sizeof copied);
  EXPECT_EQ(copied, identifier);
  RemoveAllLights(f.scheduler);
}

// A light command's light takes its per-light places like any stored light: a directional one a
// table-5 place in every system's arrays, a point one with the second flag a table-6 buffer place.
TEST(GiLightTables, ALightCommandTakesItsPlacesAndTellsTheScheduler) {
  LightFixture f;
  ScopedReportCapture reports;
  GiLightDescription sun{};
  sun.directional.header.kind = kGiDescriptionDirectional;
  sun.directional.colour[0] = 1.0f;
  GiLightUpdateBlock block;
  block.key = GiTestKey(80);
  block.light = &sun;
  block.firstFlag = 1;
  block.secondFlag = 1;
  block.secondWord = 1;
  // The command does the whole job: it stores the light, opens its places in the per-light arrays
  // and announces the change once.
  f.scheduler.AddOrUpdateLight(block);
  EXPECT_EQ(f.scheduler.keyedTables[kGiTableFirstLights].Size(), 1u);
  EXPECT_EQ(f.scheduler.lightsChanged, 1);
  for (TestSystem* s : {&f.first, &f.second}) {
    EXPECT_EQ(s->lightRecords.Size(), 1u);
    EXPECT_EQ(s->lightBuffers.Size(), 1u);
  }
  EXPECT_EQ(f.object.lightBytes.Size(), 1);

  GiLightDescription lamp{};
  lamp.point.header.kind = kGiDescriptionPoint;
  lamp.point.range = 5.0f;
  block.key = GiTestKey(81);
  block.light = &lamp;
  // The block is reused, so secondFlag is still 1 from the first command, and that flag is what
  // sends the point light to the second table.
  block.firstFlag = 0;
  f.scheduler.AddOrUpdateLight(block);
  EXPECT_EQ(f.scheduler.keyedTables[kGiTableSecondLights].Size(), 1u);
  // The second light adds a buffer but no record, since records belong to the first table alone.
  EXPECT_EQ(f.first.lightBuffers.Size(), 2u);
  EXPECT_EQ(f.first.lightRecords.Size(), 1u);
  EXPECT_EQ(CountStoredLights(f.scheduler), 2u);
  EXPECT_EQ(f.scheduler.lightsChanged, 2);

  // No description, or one of no known kind: reported, nothing stored, nothing told.
  GiLightDescription odd{};
  odd.header.kind = 9;
  block.key = GiTestKey(82);
  block.light = &odd;
  f.scheduler.AddOrUpdateLight(block);
  block.light = nullptr;
  f.scheduler.AddOrUpdateLight(block);
  EXPECT_EQ(CountStoredLights(f.scheduler), 2u);
  EXPECT_EQ(f.scheduler.lightsChanged, 2);
  // One error for each of the two refused commands.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  RemoveAllLights(f.scheduler);
}

TEST(GiLightTables, FlagsAndIdentifiers) {
  LightFixture f;
  uintptr_t out[8];
  // The marker 77 shows which entries a call has written and which it has left alone.
  std::fill(std::begin(out), std::end(out), uintptr_t{77});
  EXPECT_EQ(GetSystemLightFlags(f.scheduler, &f.first, 0, out), 0);
  EXPECT_EQ(out[0], 77u);  // no lights: nothing written
  // The function returns the end of what it wrote, so with no lights it returns the start of the
  // array.
  EXPECT_EQ(GatherLightIds(f.scheduler), f.scheduler.lightIds);

  f.AddLight(5, 50, NewLight(500, 0), 2);
  // Group 1 differs from the group 0 asked for below, so this light should be left out of the
  // result.
  f.AddLight(5, 51, NewLight(501, 1, 1), 2);
  f.AddLight(6, 60, NewLight(600, 0), 1);
  GiKeyedDataHolder* seventh = NewLight(700, 0);
  seventh->mask = 0;  // shares no bit with the object
  ASSERT_TRUE(f.scheduler.keyedTables[7].Insert(GiTestKey(70), seventh));
  ASSERT_TRUE(f.scheduler.keyedTables[7].Insert(GiTestKey(71), NewLight(701, 0)));

  EXPECT_EQ(GetSystemLightFlags(f.scheduler, &f.first, 0, out), 1);
  // There is one entry per light, in the order of tables 5, 6 and 7. It holds the buffer's
  // address, 0 where there is no buffer, or 1 where the light does not apply. The marker left at
  // index 5 shows that exactly five were written.
  EXPECT_EQ(out[0], reinterpret_cast<uintptr_t>(f.first.lightBuffers.begin[0]));
  EXPECT_EQ(out[1], 1u);  // another group
  EXPECT_EQ(out[2], 0u);  // the table-6 buffer, none set
  EXPECT_EQ(out[3], 1u);  // mask
  EXPECT_EQ(out[4], 0u);  // table 7: no per-object state
  EXPECT_EQ(out[5], 77u);
  // This variant returns the position after its last entry, so a caller can go on writing from
  // there.
  EXPECT_EQ(GetTable3LightFlags(f.scheduler, &f.object, 1, out), out + 5);

  uint32_t* end = GatherLightIds(f.scheduler);
  ASSERT_EQ(end - f.scheduler.lightIds, 5);
  // All five identifiers are gathered, again by table, including lights 501 and 700, which were
  // left out above: group and mask play no part here.
  const uint32_t expected[5] = {500, 501, 600, 700, 701};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.scheduler.lightIds[i], expected[i]);
  ClearLightsAndTable1(f.scheduler);
  for (int table = 5; table <= 7; ++table) EXPECT_EQ(f.scheduler.keyedTables[table].Size(), 0u);
}

// The transfer callbacks are plain functions with no context argument of the test's own, so they
// report through this one shared log, which the test has to reset before use.
struct TransferLog {
  std::vector<int> objectForms, positionForms;
  std::vector<bool> changed;
};
TransferLog& Log() {
  static TransferLog log;
  return log;
}
// Each callback logs the index it is installed under, which tells later which form was picked.
void Transfer0(const void*, void*, const void*) { Log().objectForms.push_back(0); }
void Transfer1(const void*, void*, const void*) { Log().objectForms.push_back(1); }
void PerLight1(const GiHashKey&, void*, const void*) { Log().positionForms.push_back(1); }
void VolumeUpdate0(const void*, void*, const GiVolumeDescriptor*, const GiVolumeDescriptorListenerBase*, int32_t,
                   bool changed) {
  Log().changed.push_back(changed);
}

TEST(GiLightTables, ApplicationPassesAndVolumeRefresh) {
  ScopedCountingAllocator memory;
  Log() = TransferLog{};
  GiEngineServices services{};
  services.objectLightTransfer[0] = &Transfer0;
  services.objectLightTransfer[1] = &Transfer1;
  services.perLightTransfer[1] = &PerLight1;
  services.volumeLightUpdate[0] = &VolumeUpdate0;
  GiInstallEngineServices(&services);
  int source = 0, target = 0, block = 0;
  // The second object has no target, and the second position below no block. Both have to be
  // skipped without a call, and the skipped object keeps updated at 0.
  GiLightTransferObject objects[2] = {{&source, &target, 0}, {&source, nullptr, 0}};
  const GiLightPositionObject positions[2] = {{GiTestKey(1), &block}, {GiTestKey(2), nullptr}};
  // The first argument, 1, selects the form in both callback arrays; no per-light form is
  // installed at index 0.
  ApplyLightsToObjects(1, objects, 2, positions, 2, nullptr);
  EXPECT_EQ(Log().objectForms, std::vector<int>{1});
  EXPECT_EQ(Log().positionForms, std::vector<int>{1});
  EXPECT_EQ(objects[0].updated, 1);
  EXPECT_EQ(objects[1].updated, 0);

  TestScheduler scheduler;
  // The cached count starts at -1, which no real count equals, so the first refresh is passed on
  // as a change even with no descriptors. It then caches 0, and the second refresh counts as
  // unchanged.
  GiVolumeLightState state{false, &source, &block, -1};
  EXPECT_TRUE(RefreshVolumeLight(0, state, scheduler, false));   // count 0 differs from -1
  EXPECT_TRUE(RefreshVolumeLight(0, state, scheduler, false));   // the same count
  EXPECT_TRUE(RefreshVolumeLight(0, state, scheduler, true));    // forced
  EXPECT_EQ(Log().changed, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(state.cachedDescriptorCount, 0);
  state.hasValidInput = true;
  // With hasValidInput set the refresh returns false, even though it is forced.
  EXPECT_FALSE(RefreshVolumeLight(0, state, scheduler, true));
  GiInstallEngineServices(nullptr);

  alignas(16) uint8_t parameters[128] = {};
  parameters[0] = 40;  // the payload's offset
  alignas(16) uint8_t data[3][64];
  GiSamplingSource source4 = {{1, 2, 3}, {1, 2, 3, 4}, 7, parameters, {data[0], data[1], data[2]}, 9};
  GiSamplingView view;
  MakeSamplingViewA(view, source4);
  EXPECT_EQ(view.parameters, parameters + 64);
  // With 40 stored in the block's first byte, the payload is expected at byte 72, so the offset
  // counts from byte 32 and not from the start.
  EXPECT_EQ(view.payload, parameters + 72);
  EXPECT_EQ(view.data[2], data[2] + 32);
  EXPECT_EQ(view.count, 7);
  EXPECT_EQ(view.lastWord, 9u);
  // The view still holds the values of the first call, so the null expected in data[1] has to be
  // written by this one.
  MakeSamplingViewC(view, source4);
  EXPECT_EQ(view.data[0], data[0] + 32);
  EXPECT_EQ(view.data[1], nullptr);
}

}  // namespace

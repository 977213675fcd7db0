// The commands to the GI worker without a worker thread: each takes effect when its post returns;
// calls for keys the tables no longer hold change nothing; a ring that refuses the reservation
// makes the post answer false with nothing run, and still wakes the worker.
#include <gtest/gtest.h>

#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/gi_keys.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/lights/gi_light_records.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/scheduler/gi_solve_step.h"
#include "gi/tests/integration/support/gi_command_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

const GiHashKey kSystemKey = MakeGiHashKey(0x11, 0x22);
// Differs from kSystemKey by one in the second number only, so a lookup that compares too little
// of the key would hit the wrong system and show in other.
const GiHashKey kOtherKey = MakeGiHashKey(0x11, 0x23);
const GiHashKey kProbeSetKey = MakeGiHashKey(0x33, 0x44);

// No test here starts the worker thread. Posts run at once by default, and a test that needs a gap
// between post and effect sets forceQueue and then drains the ring with Synchronize.
class GiCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker = new CommandTestScheduler;
    ASSERT_TRUE(worker->keyedTables[kGiTableSystems].Insert(kSystemKey, static_cast<GiSystem*>(&system)));
    ASSERT_TRUE(worker->keyedTables[kGiTableSystems].Insert(kOtherKey, static_cast<GiSystem*>(&other)));
    ASSERT_TRUE(worker->keyedTables[kGiTableVolumes].Insert(kProbeSetKey, static_cast<GiVolume*>(&probeSet)));
  }
  void TearDown() override {
    // The worker is held by pointer so that it can be destroyed before the count is taken. Any
    // block still live after that was leaked by the worker or by the test, for example an answer
    // nobody freed.
    delete worker;
    EXPECT_EQ(counting.allocator.Live(), 0u);
  }
  GiKeyedCallRecord<GiCallWords> SkyCall(const GiHashKey& key, uint64_t first, uint64_t second) {
    return {key, {first, second}, &GiApplySkyKeyIfChangedThunk, 0};
  }
  // Fills every field with a different value so that a mix-up shows: id 40 gives range 40.0f and
  // the key pair (40, ~40), next to the flags 1 and 0 and the words 7 and -3.
  static GiLightCommandRecord LightRecord(uint64_t id) {
    GiLightCommandRecord record{};
    record.light.point.header.kind = kGiDescriptionPoint;
    record.light.point.range = static_cast<float>(id);
    record.key = MakeGiHashKey(id, ~id);
    record.firstFlag = 1;
    record.secondFlag = 0;
    record.firstWord = 7;
    record.secondWord = -3;
    return record;
  }

  // Declared first, so it is constructed before the systems and the probe set and destroyed after
  // them.
  ScopedCountingAllocator counting;
  CommandTestScheduler* worker = nullptr;
  CommandTestSystem system;
  CommandTestSystem other;
  CommandTestProbeSet probeSet;
};

TEST_F(GiCommandsTest, WithoutAWorkerThreadEveryPostHasTakenEffectWhenItReturns) {
  ASSERT_FALSE(worker->IsThreaded());
  ASSERT_TRUE(PostGiSystemCall(worker, SkyCall(kSystemKey, 5, 6)));
  EXPECT_EQ(system.skyKey[0], 5u);
  EXPECT_EQ(system.skyKey[1], 6u);
  EXPECT_NE(system.changeFlags & kGiSystemFullRequested, 0);
  EXPECT_EQ(other.skyKey[0], 0u);
  // The same key again changes nothing, so the solve is not requested again.
  system.changeFlags = 0;
  ASSERT_TRUE(PostGiSystemCall(worker, SkyCall(kSystemKey, 5, 6)));
  // The flag was cleared by hand above, so zero proves that the second call with the pair (5, 6)
  // did not raise it again.
  EXPECT_EQ(system.changeFlags, 0);

  ASSERT_TRUE(PostGiProbeSetCall(worker, kProbeSetKey, &GiApplySkyKeyThunk, 0, {8, 9}));
  EXPECT_EQ(probeSet.skyKey[0], 8u);
  EXPECT_EQ(probeSet.skyKey[1], 9u);

  const int32_t first = 1, second = 2;
  ASSERT_TRUE(PostGiSystemCall3(worker, kOtherKey, &GiSetInputBuffersThunk, 0, {&first, &second, 1}));
  // Only the two addresses are compared, so the values 1 and 2 behind them play no part.
  EXPECT_EQ(other.inputBuffers[0], &first);
  EXPECT_EQ(other.inputBuffers[1], &second);
  EXPECT_NE(other.changeFlags & kGiSystemFullRequested, 0);

  ASSERT_TRUE(PostGiLightCommand(worker, LightRecord(40)));
  ASSERT_TRUE(PostGiSpotLightCommand(worker, LightRecord(41)));
  ASSERT_EQ(worker->lights.size(), 2u);
  EXPECT_EQ(worker->lights[0].key, MakeGiHashKey(40, ~40ull));
  EXPECT_EQ(worker->lights[0].firstWord, 7);
  EXPECT_EQ(worker->lights[0].secondWord, -3);
  EXPECT_EQ(worker->lights[0].firstFlag, 1);
  EXPECT_EQ(worker->lights[0].secondFlag, 0);
  EXPECT_EQ(worker->lights[0].spot, 0);
  // Both records come from the same helper and carry the point kind. The spot mark therefore comes
  // from the function that posted the light, not from the record.
  EXPECT_EQ(worker->lights[1].spot, 1);
  EXPECT_EQ(worker->descriptions[1].point.range, 41.0f);

  void* answer = reinterpret_cast<void*>(1);
  ASSERT_TRUE(PostGiInstanceQuery(worker, kSystemKey, &answer));
  ASSERT_NE(answer, nullptr);
  // The answer begins with the 16 bytes of the key that was asked for. The block belongs to the
  // asker, who has to release it with GiFree.
  EXPECT_EQ(std::memcmp(answer, kSystemKey.bytes, 16), 0);
  GiFree(answer, __FILE__, __LINE__, "test");
}

TEST_F(GiCommandsTest, CallsForRemovedObjectsChangeNothing) {
  // Keeps the posts in the ring although no thread runs, which opens the gap in which the objects
  // can be removed.
  worker->forceQueue = true;
  ASSERT_TRUE(PostGiSystemCall(worker, SkyCall(kSystemKey, 5, 6)));
  ASSERT_TRUE(PostGiProbeSetCall(worker, kProbeSetKey, &GiApplySkyKeyThunk, 0, {8, 9}));
  // Removed after the posts, before the worker reaches the calls.
  worker->keyedTables[kGiTableSystems].Remove(kSystemKey);
  worker->keyedTables[kGiTableVolumes].Remove(kProbeSetKey);
  // The queued calls carry keys, and the objects are looked up only now. Both lookups find
  // nothing, so the calls fall away without touching the removed objects.
  worker->Synchronize();
  EXPECT_EQ(system.skyKey[0], 0u);
  EXPECT_EQ(system.changeFlags, 0);
  EXPECT_EQ(probeSet.skyKey[0], 0u);
  EXPECT_EQ(other.skyKey[0], 0u);
  EXPECT_EQ(other.changeFlags, 0);
  // A key the table never held, just below one it holds.
  worker->forceQueue = false;
  // The post still answers true: its result tells that the command was taken, not that an object
  // was found. With 0x22 removed, the next key held above 0x21 is 0x23, so a lookup settling for
  // the nearest key would change other.
  EXPECT_TRUE(PostGiSystemCall(worker, SkyCall(MakeGiHashKey(0x11, 0x21), 1, 1)));
  EXPECT_EQ(other.skyKey[0], 0u);
}

TEST_F(GiCommandsTest, RefusedReservationPostsNothingButWakesTheWorker) {
  worker->forceQueue = true;
  worker->commandRing.refuseReservations = 1;
  // Cleared first, so that the event found set below can only come from the refused post.
  worker->wakeEvent.Reset();
  EXPECT_FALSE(PostGiSystemCall(worker, SkyCall(kSystemKey, 5, 6)));
  EXPECT_TRUE(worker->commandRing.IsEmpty());
  // A wait of zero only polls the event, so the test cannot hang if the wake was missed.
  EXPECT_TRUE(worker->wakeEvent.Wait(0));

  // Starts from a value other than null, so the check below proves that even a refused query
  // clears the asker's pointer.
  void* answer = reinterpret_cast<void*>(1);
  EXPECT_FALSE(PostGiInstanceQuery(worker, kSystemKey, &answer));
  EXPECT_EQ(answer, nullptr);
  EXPECT_FALSE(PostGiLightCommand(worker, LightRecord(1)));

  worker->commandRing.refuseReservations = 0;
  // Draining with reservations allowed again shows that the refused posts left nothing behind that
  // could still run.
  worker->Synchronize();
  EXPECT_EQ(system.skyKey[0], 0u);
  EXPECT_EQ(system.changeFlags, 0);
  EXPECT_TRUE(worker->lights.empty());
  // A missing scheduler is answered with false as well.
  EXPECT_FALSE(PostGiSystemCall(nullptr, SkyCall(kSystemKey, 5, 6)));
}

// The light commands reach the runtime's light tables once the ring is drained: a point light with
// the second flag into table 6, a directional one into table 5, its description turned into the
// source the direct-light solves read; the same key again replaces the light.
TEST_F(GiCommandsTest, PostedLightsAreCountedByTheRuntimesLightTables) {
  worker->storeLights = true;
  worker->forceQueue = true;
  GiLightCommandRecord point = LightRecord(40);
  point.secondFlag = 1;
  point.light.point.position[0] = 3.0f;
  point.light.point.colour[0] = 0.5f;
  GiLightCommandRecord directional = LightRecord(41);
  directional.light.directional.header.kind = kGiDescriptionDirectional;
  directional.light.directional.direction[1] = -1.0f;
  directional.light.directional.colour[2] = 2.0f;
  directional.light.directional.minusOne = -1;
  ASSERT_TRUE(PostGiLightCommand(worker, point));
  ASSERT_TRUE(PostGiLightCommand(worker, directional));
  EXPECT_EQ(CountStoredLights(*worker), 0u) << "nothing is stored before the worker drains the ring";
  worker->Synchronize();
  EXPECT_EQ(CountStoredLights(*worker), 2u);
  EXPECT_EQ(worker->keyedTables[kGiTableSecondLights].Size(), 1u);
  EXPECT_EQ(worker->keyedTables[kGiTableFirstLights].Size(), 1u);
  // The ids cover both tables together: one light in each gives 2.
  EXPECT_EQ(worker->PrepareLightIds(), 2);

  const auto* stored = static_cast<const GiKeyedDataHolder*>(worker->keyedTables[kGiTableSecondLights].Find(point.key));
  ASSERT_NE(stored, nullptr);
  // Guards the copy below, which reads a whole GiLightSource out of the holder's storage.
  ASSERT_GE(stored->capacity, sizeof(GiLightSource));
  GiLightSource source;
  std::memcpy(static_cast<void*>(&source), stored->copy, sizeof source);
  EXPECT_EQ(source.kind, kGiLightPoint);
  EXPECT_EQ(source.position[0], 3.0f);
  EXPECT_EQ(source.colour[0], 0.5f);
  EXPECT_EQ(source.range, 40.0f);
  EXPECT_EQ(source.falloff[15], 1.0f) << "no table named: the default curve";
  // 7 is the value LightRecord puts into firstWord.
  EXPECT_EQ(stored->counters[0], 7u);
  const auto* sun = static_cast<const GiKeyedDataHolder*>(worker->keyedTables[kGiTableFirstLights].Find(directional.key));
  ASSERT_NE(sun, nullptr);
  std::memcpy(static_cast<void*>(&source), sun->copy, sizeof source);
  EXPECT_EQ(source.kind, kGiLightDirectional);
  EXPECT_EQ(source.direction[1], -1.0f);
  EXPECT_EQ(source.colour[2], 2.0f);
  // All bits set, which is -1 read as unsigned.
  EXPECT_EQ(source.shadowMode, 0xFFFFFFFFu);

  // The same key again: updated in place, still two lights.
  point.light.point.range = 9.0f;
  ASSERT_TRUE(PostGiLightCommand(worker, point));
  worker->Synchronize();
  EXPECT_EQ(CountStoredLights(*worker), 2u);
  // Looked up afresh, so the check does not depend on the holder having kept its address through
  // the update.
  stored = static_cast<const GiKeyedDataHolder*>(worker->keyedTables[kGiTableSecondLights].Find(point.key));
  ASSERT_NE(stored, nullptr);
  std::memcpy(static_cast<void*>(&source), stored->copy, sizeof source);
  EXPECT_EQ(source.range, 9.0f);

  // A description of no known kind is refused and reported.
  GiLightCommandRecord unknown = LightRecord(42);
  unknown.light.header.kind = 7;
  // The post does not look at the kind and answers true. The refusal comes when the worker drains
  // the ring, which is why the count is checked only after Synchronize.
  ASSERT_TRUE(PostGiLightCommand(worker, unknown));
  worker->Synchronize();
  EXPECT_EQ(CountStoredLights(*worker), 2u);
  // Empties the tables before TearDown, which expects no live block once the worker is gone.
  RemoveAllLights(*worker);
}

TEST_F(GiCommandsTest, AnInstanceQueryAnswersACopyOfTheSystemsLitInputAndNullForAnUnknownKey) {
  worker->runtimeQuery = true;
  worker->forceQueue = true;
  // A lit input of three float texels; its header's size word holds what the light pass left there.
  alignas(16) uint32_t lit[8 + 3 * 4] = {};
  const GiHashKey litKey = MakeGiHashKey(0x55, 0x66);
  // The header takes 32 bytes: the key in words 0 to 3, the element count in word 4, the byte size
  // in word 5 and the format in word 7. The texels follow from word 8.
  std::memcpy(lit, litKey.bytes, 16);
  lit[4] = 3;
  lit[5] = 0xDEADBEEFu;
  lit[7] = 0;
  const float texels[12] = {0.5f, 0.25f, 0.125f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 3.0f, 1.0f};
  std::memcpy(lit + 8, texels, sizeof texels);
  GiObjectLighting lighting{};
  lighting.inputBuffers[0] = lit;
  GiRuntimeSystem litSystem(0);
  litSystem.key = MakeGiHashKey(0x77, 0x88);
  litSystem.lighting = &lighting;
  ASSERT_TRUE(worker->keyedTables[kGiTableSystems].Insert(litSystem.key, static_cast<GiSystem*>(&litSystem)));

  void* answer = reinterpret_cast<void*>(1);
  ASSERT_TRUE(PostGiInstanceQuery(worker, litSystem.key, &answer));
  EXPECT_EQ(answer, nullptr) << "the asker's pointer is cleared before the worker answers";
  worker->Synchronize();
  ASSERT_NE(answer, nullptr);
  const auto* copy = static_cast<const uint8_t*>(answer);
  EXPECT_EQ(GiTexelBuffer::Key(copy), litKey);
  EXPECT_EQ(GiTexelBuffer::ElementCount(copy), 3);
  // Gives 80 bytes. The source's own size word holds something else, so the copy's size must have
  // been worked out from count and format.
  EXPECT_EQ(GiTexelBuffer::ByteSize(copy), 32 + 3 * 16) << "the size word tells the copy's size";
  EXPECT_EQ(std::memcmp(copy + 32, texels, sizeof texels), 0);
  GiFree(answer, __FILE__, __LINE__, "test");

  // A system without a lit input, a buffer of no stored format and an unknown key answer null.
  const GiHashKey unknown = MakeGiHashKey(0x99, 0x99);
  for (const GiHashKey& key : {kSystemKey, litSystem.key, unknown}) {
    // The format is spoiled only when this system's turn comes. The same buffer was answered with
    // a copy above, so the format alone accounts for the null.
    if (key == litSystem.key) lit[7] = 5;
    // Reset in every round, so a null left over from the round before cannot pass for an answer.
    answer = reinterpret_cast<void*>(1);
    ASSERT_TRUE(PostGiInstanceQuery(worker, key, &answer));
    worker->Synchronize();
    EXPECT_EQ(answer, nullptr);
  }
  // litSystem and its buffers are locals, while the worker lives until TearDown. Left in the
  // table, the entry would point to a dead object.
  worker->keyedTables[kGiTableSystems].Remove(litSystem.key);
  litSystem.lighting = nullptr;
}

}  // namespace

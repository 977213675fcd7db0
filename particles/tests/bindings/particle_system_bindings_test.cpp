// A particle system as a whole from a script, on the real runtime: emission and the count, the live
// particles copied in place to and from a managed array with the size rule, the seed, and the
// plain null shape of these bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "particles/core/particle_effect_manager.h"
#include "foundation/tests/report_capture.h"
#include "particles/core/particle_system_bindings.h"
#include "particles/core/particle_module_slots.h"
#include "particles/core/particle_collision_events.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/core_settings_module.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/bindings/managed_particle_fixture.h"
#include "particles_bindings.gen.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The Call helpers build a managed call by method name, add the arguments in the order the method
// takes them, and hand it to the base fixture's Invoke. A test then looks at raised to learn
// whether the call threw, so that check has to come before the next call.
class ParticleSystemBindingsTest : public ManagedSystemTest {
 protected:
  void RegisterBindings() override { RegisterParticleSystemBindings(); }
  void SetUp() override {
    ManagedSystemTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked here
    // before the class lookup relies on what the base prepared.
    if (HasFatalFailure()) return;
    recordClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleRecord");
    ASSERT_NE(recordClass, nullptr);
  }
  // The element size is that of the native record, because the tests read and write the managed
  // elements through ScriptParticle pointers. The managed struct has to have the same layout.
  ManagedObject* Records(uintptr_t count) { return NewManagedArray(recordClass, sizeof(ScriptParticle), count); }
  // Gives the address of element 0 inside the array itself, not a copy. At(a)[i] reaches the later
  // records because the elements lie one after another, sizeof(ScriptParticle) apart.
  ScriptParticle* At(ManagedObject* array) {
    return reinterpret_cast<ScriptParticle*>(ManagedArrayElementAddress(array, 0, sizeof(ScriptParticle)));
  }
  ManagedObject* CallInt(ManagedObject* target, const char* method, int32_t value) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, method);
    call.AddInt(value);
    return Invoke(call);
  }
  // The array may be null: it is passed on as a null argument, which is how the tests reach the
  // missing array and missing list cases.
  ManagedObject* CallArrayInt(const char* method, ManagedObject* array, int32_t value) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(wrapper, method);
    call.AddManagedObject(array);
    call.AddInt(value);
    return Invoke(call);
  }
  ManagedObject* CallArray(const char* method, ManagedObject* array) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(wrapper, method);
    call.AddManagedObject(array);
    return Invoke(call);
  }
  ManagedObject* CallNone(ManagedObject* target, const char* method) {
    ManagedMethodCall call;
    call.ConstructForObjectByName(target, method);
    return Invoke(call);
  }

  // Null until SetUp has found the class; Records depends on it.
  ManagedClass* recordClass = nullptr;
};

// Reads go into the caller's array, and the return value is the number of records copied: the
// smaller of the array length and the live count.
TEST_F(ParticleSystemBindingsTest, EmittedParticlesAreCountedAndCopiedInPlace) {
  CallInt(wrapper, "Emit", 10);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(Int(CallNone(wrapper, "GetParticleCount")), 10);
  // A read into an empty array copies nothing; into a short one as many as it holds.
  ManagedObject* empty = Records(0);
  EXPECT_EQ(Int(CallArray("GetParticles", empty)), 0);
  ManagedObject* three = Records(3);
  // A recognisable fill, so that the byte comparison below cannot match on what the array held
  // before the call.
  std::memset(At(three), 0xAB, 3 * sizeof(ScriptParticle));
  EXPECT_EQ(Int(CallArray("GetParticles", three)), 3);
  ASSERT_EQ(raised, nullptr);
  ScriptParticle native;
  // Index 2 is the last record that fits in the array of three, so it also shows that the copy
  // reaches the end of a short array.
  system->GetBuffer()->GetParticle(2, native);
  EXPECT_EQ(std::memcmp(&At(three)[2], &native, sizeof native), 0);
  ManagedObject* many = Records(16);
  // Sixteen places for ten particles: the result is the ten copied, not the length of the array.
  EXPECT_EQ(Int(CallArray("GetParticles", many)), 10);
}

// SetParticles replaces the live particles instead of adding to them. After a size of 9 leaves 4,
// a size of 2 leaves 2 and not 6.
TEST_F(ParticleSystemBindingsTest, TheSizeOfAReplacementFollowsTheArray) {
  ManagedObject* records = Records(4);
  for (int i = 0; i < 4; ++i) {
    ScriptParticle& p = At(records)[i];
    std::memset(&p, 0, sizeof p);
    // The x position carries the record's index, so a particle read back later tells which record
    // it came from.
    p.position[0] = static_cast<float>(i);
    p.size[0] = p.size[1] = p.size[2] = 1.0f;
    p.remainingLifetime = p.startLifetime = 5.0f;
    p.color = 0xFFFFFFFFu;
  }
  // -1 and a size past the array take the whole array; a size within it that many.
  const struct {
    int32_t size;
    int32_t live;
  } kCases[] = {{-1, 4}, {9, 4}, {2, 2}, {0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    CallArrayInt("SetParticles", records, c.size);
    ASSERT_EQ(raised, nullptr);
    EXPECT_EQ(system->GetBuffer()->Count(), c.live);
  }
  // The last case above, a size of 0, emptied the buffer. It is filled again so that the checks
  // below have four particles to look at.
  CallArrayInt("SetParticles", records, -1);
  ScriptParticle last;
  system->GetBuffer()->GetParticle(3, last);
  // Slot 3 holds record 3, so the order of the array is kept.
  EXPECT_EQ(last.position[0], 3.0f);
  // A null array raises and changes nothing.
  CallArrayInt("SetParticles", nullptr, -1);
  EXPECT_NE(raised, nullptr);
  // Still the four particles of the last good call: the null array is refused before the buffer is
  // cleared.
  EXPECT_EQ(system->GetBuffer()->Count(), 4);
}

TEST_F(ParticleSystemBindingsTest, ASeedOfTheScriptsTurnsTheAutomaticSeedOffAndAGoneSystemRaises) {
  // Switched on first, so that finding it off below is the work of SetRandomSeed and not of a
  // default.
  system->GetCoreSettings()->reseedOnPlay = true;
  CallInt(wrapper, "SetRandomSeed", 1234);
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(system->GetCoreSettings()->randomSeed, 1234u);
  EXPECT_FALSE(system->GetCoreSettings()->reseedOnPlay);
  EXPECT_EQ(Int(CallNone(wrapper, "GetRandomSeed")), 1234);
  // The managed object stays reachable through this pointer after its native system is destroyed,
  // which is the state the getters are tried in.
  ManagedObject* orphan = wrapper;
  DestroyEntityHierarchy(system->GetOwner());
  // Emptied so that the fixture's list keeps no pointer to the entity just destroyed.
  entities.clear();
  // The getters return numbers and switches alike. With the native system gone they have to raise
  // instead of returning a default that a script could take for an answer.
  for (const char* getter : {"GetParticleCount", "IsPlaying", "GetRandomSeed", "IsScriptModified"}) {
    SCOPED_TRACE(getter);
    CallNone(orphan, getter);
    EXPECT_NE(raised, nullptr);
  }
}

// Follows the order of the checks: the stream index first, then the wait for a running update,
// then the null list, and the list's type before a stream is made.
TEST_F(ParticleSystemBindingsTest, CustomDataRefusesAStreamButZeroAndOneAndAMissingListAfterTheWait) {
  CallInt(wrapper, "Emit", 3);
  ASSERT_EQ(raised, nullptr);
  // Any object stands for the list here: the checks come before the list is read.
  ManagedObject* notAList = Records(1);
  // The nearest values outside the valid range 0 to 1, one on either side.
  for (int32_t stream : {2, -1}) {
    SCOPED_TRACE(stream);
    CallArrayInt("SetCustomData", notAList, stream);
    // The whole text is compared, including the number of the stream. For stream 2 it reads
    // "Custom data stream 2 is out of range: the highest stream is 1".
    EXPECT_EQ(Raised(), "IndexOutOfRangeException: Custom data stream " + std::to_string(stream) +
                            " is out of range: the highest stream is 1");
    CallArrayInt("GetCustomData", notAList, stream);
    EXPECT_NE(Raised().find("IndexOutOfRangeException"), std::string::npos);
  }
  // The refused calls have not made a stream as a side effect.
  EXPECT_EQ(system->GetBuffer()->scriptVectors[0].data, nullptr);
  // A null list raises once the pending update is complete.
  system->Play(true);
  // Running the update hook by hand leaves the update in flight, which the next assertion
  // confirms. Without that the wait below would have nothing to wait for.
  GetFrameHook(kParticleUpdateFrameHookSlot)();
  ASSERT_TRUE(manager->updateInFlight);
  CallArrayInt("SetCustomData", nullptr, 0);
  EXPECT_EQ(Raised(), "NullReferenceException: The list of custom data is missing");
  // The flag is down although the call raised, so the wait came before the null check. A null
  // check placed first would leave the update in flight here.
  EXPECT_FALSE(manager->updateInFlight);
  // Runs the retire hook as well, so that the frame begun by the update hook is finished before
  // the next script call.
  GetFrameHook(kParticleRetireFrameHookSlot)();
  // Something that is not a list is refused without touching the stream.
  CallArrayInt("SetCustomData", notAList, 1);
  EXPECT_NE(Raised().find("ArgumentException"), std::string::npos);
  // Stream 1 is valid but has not been used yet, so a null pointer here shows that the list was
  // refused before the stream was allocated.
  EXPECT_EQ(system->GetBuffer()->scriptVectors[1].data, nullptr);
}

// Calls the native copy functions directly, without a script call, to check how a stream is sized
// and what the particles without a vector read.
TEST_F(ParticleSystemBindingsTest, CustomDataStreamsAreMadeOnFirstUseAndFollowTheParticles) {
  system->Emit(4);
  ParticleBuffer& buffer = *system->GetBuffer();
  const int32_t live = buffer.Count();
  // Two vectors are given below and slot 2 is read as well, so at least three particles are
  // needed.
  ASSERT_GT(live, 2);
  const ParticleScriptVector given[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
  EXPECT_EQ(SetParticleCustomData(buffer, 1, given, 2), 2);
  // The stream is sized by the live particles, not by the two vectors given, so that every
  // particle has an entry.
  ASSERT_EQ(buffer.scriptVectors[1].size, static_cast<size_t>(live));
  std::vector<ParticleScriptVector> read(static_cast<size_t>(live));
  GetParticleCustomData(buffer, 1, read.data(), live);
  EXPECT_EQ(read[1].v[3], 8.0f);
  // Particle 2 was given no vector, and the rest of a new stream is zero.
  EXPECT_EQ(read[2].v[0], 0.0f);
  // Stream 0 was never made: zeros.
  GetParticleCustomData(buffer, 0, read.data(), live);
  EXPECT_EQ(read[0].v[0], 0.0f);
  // More vectors than particles: as many as there are particles.
  std::vector<ParticleScriptVector> many(static_cast<size_t>(live) + 3, ParticleScriptVector{{9, 9, 9, 9}});
  EXPECT_EQ(SetParticleCustomData(buffer, 0, many.data(), live + 3), live);
}

TEST_F(ParticleSystemBindingsTest, TheCurrentSizeWithout3DSizesIsXOnEveryAxis) {
  ScriptParticle particle{};
  // Three different sizes, so that each axis of the result shows which component it was taken
  // from.
  particle.size[0] = 2.0f;
  particle.size[1] = 5.0f;
  particle.size[2] = 7.0f;
  particle.color = 0x80402010u;
  // The method writes its result through the second pointer. The -1 values would remain visible if
  // it returned without writing.
  auto size3D = [&]() {
    ManagedMethodCall call;
    call.ConstructForObjectByName(wrapper, "GetParticleCurrentSize3D");
    call.AddPointerKind6(&particle);
    Float3 out{-1, -1, -1};
    call.AddPointerKind6(&out);
    Invoke(call);
    return out;
  };
  // The switch belongs to the buffer and not to the record, so the same record gives (2, 2, 2)
  // here and (2, 5, 7) once it is on.
  system->GetBuffer()->has3DSize = false;
  Float3 size = size3D();
  ASSERT_EQ(raised, nullptr);
  EXPECT_EQ(size.x, 2.0f);
  EXPECT_EQ(size.y, 2.0f);
  EXPECT_EQ(size.z, 2.0f);
  system->GetBuffer()->has3DSize = true;
  size = size3D();
  EXPECT_EQ(size.y, 5.0f);
  EXPECT_EQ(size.z, 7.0f);
  // Without colour modules the colour is the record's own bytes.
  ManagedMethodCall color;
  color.ConstructForObjectByName(wrapper, "GetParticleCurrentColor");
  color.AddPointerKind6(&particle);
  uint8_t bytes[4] = {};
  color.AddPointerKind6(bytes);
  color.InvokeDefault(&raised);
  ASSERT_EQ(raised, nullptr);
  // The colour word 0x80402010 lies in memory as 10 20 40 80 on a little-endian machine, so byte 0
  // is 0x10 and byte 3 is 0x80.
  EXPECT_EQ(bytes[0], 0x10);
  EXPECT_EQ(bytes[3], 0x80);
}

TEST_F(ParticleSystemBindingsTest, CollectedVolumeEventsAreCountedAndANegativeOffsetIsRefusedBeforeAnyWrite) {
  system->Emit(4);
  auto* module = static_cast<TriggerVolumeModule*>(system->ModuleAt(kParticleSlotTrigger));
  ASSERT_NE(module, nullptr);
  module->enabled = true;
  // The action is set for the inside kind alone, which uses list 0. List 1 gets an entry below as
  // well, but its kind still counts none.
  module->insideAction = kTriggerCallback;
  ParticleBuffer& buffer = *system->GetBuffer();
  // The entries are slots of particles in the buffer: 1 and 3 of the four emitted.
  buffer.eventLists[0].PushBack(1);
  buffer.eventLists[0].PushBack(3);
  buffer.eventLists[1].PushBack(2);
  // Only a kind whose action is to collect counts; kinds outside 0..3 count none.
  for (const auto& c : {std::pair<int32_t, int32_t>{0, 2}, {1, 0}, {4, 0}, {-1, 0}}) {
    EXPECT_EQ(Int(CallInt(wrapper, "GetVolumeEventCount", c.first)), c.second) << c.first;
  }
  ScriptParticle before;
  // Particle 1 is the first entry of list 0, one of those a write to this kind could reach. It is
  // copied now to be compared after the refused call.
  buffer.GetParticle(1, before);
  ReportCapture reports;
  ManagedMethodCall call;
  call.ConstructForObjectByName(wrapper, "SetVolumeEventParticles");
  // The arguments are the kind, the list, the position among the collected particles to start
  // from, and the number of records.
  call.AddInt(0);
  call.AddManagedObject(Records(2));  // any object: the offset is refused before the list is read
  call.AddInt(-1);
  call.AddInt(2);
  Invoke(call);
  // A bad offset ends in one report and not in an exception, unlike the stream index of the custom
  // data.
  EXPECT_EQ(raised, nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("from position -1"), std::string::npos) << reports.Last();
  ScriptParticle after;
  buffer.GetParticle(1, after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// Events are filtered by the id of the object hit and copied in the order they were added, into an
// array and into a list.
TEST_F(ParticleSystemBindingsTest, CollisionEventsOfOneColliderAreCopiedWithItsId) {
  const float at[3] = {1, 2, 3}, normal[3] = {0, 1, 0}, velocity[3] = {4, 5, 6};
  ParticleBuffer& buffer = *system->GetBuffer();
  const GlobalObjectId self = system->GetObjectId();
  ASSERT_TRUE(AppendCollisionEvent(buffer, ParticleCollisionEvent::Construct(at, normal, velocity, 9, self)));
  // An event of another id placed between the two matching ones, so a copy that merely took the
  // first two would be caught.
  ASSERT_TRUE(AppendCollisionEvent(buffer, ParticleCollisionEvent::Construct(at, normal, velocity, 9, self + 1000)));
  // Position and velocity are swapped, so this event starts with 4 where the first starts with 1.
  ASSERT_TRUE(AppendCollisionEvent(buffer, ParticleCollisionEvent::Construct(velocity, normal, at, 9, self)));
  // The count covers the whole buffer whatever was hit: three, though two match below.
  EXPECT_EQ(Int(CallNone(wrapper, "GetCollisionEventCount")), 3);
  ManagedClass* eventClass = FindManagedClassOrReport(kEngineAssemblyName, "GameEngine", "ParticleCollisionEvent");
  ASSERT_NE(eventClass, nullptr);
  ManagedObject* events = NewManagedArray(eventClass, kScriptCollisionEventSize, 4);
  ManagedMethodCall call;
  call.ConstructForObjectByName(wrapper, "GetCollisionEvents");
  call.AddManagedObject(wrapper);  // the system itself stands for the object hit
  call.AddManagedObject(events);
  EXPECT_EQ(Int(Invoke(call)), 2);
  ASSERT_EQ(raised, nullptr);
  const char* out = ManagedArrayElementAddress(events, 0, kScriptCollisionEventSize);
  // A record begins with nine floats, position, normal and velocity, so index 0 is the x position
  // and index 8 the z velocity. The id follows at byte 36, which is 9 times 4.
  float first[9], second[9];
  int32_t id = 0;
  std::memcpy(first, out, sizeof first);
  std::memcpy(second, out + kScriptCollisionEventSize, sizeof second);
  std::memcpy(&id, out + 36, sizeof id);
  EXPECT_EQ(first[0], 1.0f);
  EXPECT_EQ(first[8], 6.0f);
  EXPECT_EQ(second[0], 4.0f);
  EXPECT_EQ(id, self);
  // Into a list: it holds exactly the events copied.
  ManagedObject* list = NewList("GameEngine.ParticleCollisionEvent");
  ASSERT_NE(list, nullptr);
  ManagedMethodCall intoList;
  intoList.ConstructForObjectByName(wrapper, "GetCollisionEventList");
  intoList.AddManagedObject(wrapper);
  intoList.AddManagedObject(list);
  EXPECT_EQ(Int(Invoke(intoList)), 2);
  ASSERT_EQ(raised, nullptr);
  ManagedObject* items = nullptr;
  size_t listed = 0;
  ASSERT_TRUE(ReadManagedListItems(list, &items, &listed));
  EXPECT_EQ(listed, 2u);
  float listedSecond[9];
  std::memcpy(listedSecond, ManagedArrayElementAddress(items, 1, kScriptCollisionEventSize), sizeof listedSecond);
  // Item 1 of the list is the third event added, as in the array.
  EXPECT_EQ(listedSecond[0], 4.0f);
  // A null object hit raises.
  ManagedMethodCall none;
  none.ConstructForObjectByName(wrapper, "GetCollisionEvents");
  none.AddManagedObject(nullptr);
  none.AddManagedObject(events);
  Invoke(none);
  EXPECT_NE(raised, nullptr);
}

TEST_F(ParticleSystemBindingsTest, SimulateLeavesThePausedSystemAtTheTimeAndTheOlderSettersMark) {
  ManagedMethodCall simulate;
  simulate.ConstructForObjectByName(wrapper, "Simulate");
  simulate.AddValueKind2(1.0f);
  simulate.AddBool(true);
  simulate.AddBool(false);
  Invoke(simulate);
  ASSERT_EQ(raised, nullptr);
  EXPECT_TRUE(system->IsPaused());
  // Advanced in the simulation's own steps: close to the time asked for, not past it.
  EXPECT_GT(system->state->systemTime, 0.9f);
  EXPECT_LE(system->state->systemTime, 1.0f);
  EXPECT_GT(system->GetBuffer()->Count(), 0);
  // The start speed is one of the older setters that mark the system; the start size is not.
  system->scriptModified = false;
  ManagedMethodCall size;
  size.ConstructForObjectByName(wrapper, "SetStartSize");
  size.AddValueKind2(0.5f);
  Invoke(size);
  EXPECT_FALSE(system->IsScriptModified());
  // The value arrives although the system is not marked, so the mark says nothing about whether a
  // setter worked.
  EXPECT_EQ(system->GetStartValues()->sizeAtSpawnX.scalar, 0.5f);
  ManagedMethodCall speed;
  speed.ConstructForObjectByName(wrapper, "SetStartSpeed");
  speed.AddValueKind2(3.0f);
  Invoke(speed);
  ASSERT_EQ(raised, nullptr);
  EXPECT_TRUE(system->IsScriptModified());
  EXPECT_EQ(system->GetStartValues()->speedAtSpawn.scalar, 3.0f);
  // A record emitted as it is.
  const int32_t before = system->GetBuffer()->Count();
  // Cleared first, so that the fields not set below are zero and not stray stack contents.
  ScriptParticle particle{};
  particle.size[0] = particle.size[1] = particle.size[2] = 1.0f;
  particle.remainingLifetime = particle.startLifetime = 2.0f;
  particle.position[1] = 42.0f;
  ManagedMethodCall emit;
  emit.ConstructForObjectByName(wrapper, "EmitParticle");
  emit.AddPointerKind6(&particle);
  Invoke(emit);
  ASSERT_EQ(raised, nullptr);
  ASSERT_EQ(system->GetBuffer()->Count(), before + 1);
  ScriptParticle last;
  // The new particle is appended, so its slot equals the count before the call.
  system->GetBuffer()->GetParticle(before, last);
  EXPECT_EQ(last.position[1], 42.0f);
}

TEST_F(ParticleSystemBindingsTest, AnIdOfNoColliderFindsNone) {
  // The method is looked up on the class and called without a target object, so the call is built
  // from the method itself and not through the fixture's helpers.
  ManagedMethodRef find =
      FindMethodInClass(gScriptRuntimeApi.RuntimeObjectGetClass(wrapper), "FindColliderById", 1, 0);
  ASSERT_FALSE(find.IsEmpty());
  // The system's own id names a live object that is not a collider, so the lookup has to check the
  // type as well as the id. The result is null without an exception.
  for (int32_t id : {0, static_cast<int32_t>(system->GetObjectId()), 987654}) {
    ManagedMethodCall call;
    call.Construct(find.method, false);
    call.AddInt(id);
    EXPECT_EQ(Invoke(call), nullptr) << id;
    EXPECT_EQ(raised, nullptr);
  }
}

TEST_F(ParticleSystemBindingsTest, ParticlesEmittedWithParametersTakeTheFlaggedValues) {
  // Cleared so that every flag starts at zero; a value counts once its flag is set.
  ParticleEmitOverrides parameters{};
  parameters.particle.position[0] = 5.0f;
  parameters.particle.position[1] = 6.0f;
  parameters.particle.position[2] = 7.0f;
  // Set without its flag on purpose, to show below that the value is ignored.
  parameters.particle.color = 0x01020304u;
  parameters.hasPosition = 1;
  ManagedMethodCall call;
  call.ConstructForObjectByName(wrapper, "EmitWithParameters");
  call.AddPointerKind6(&parameters);
  call.AddInt(3);
  Invoke(call);
  ASSERT_EQ(raised, nullptr);
  ASSERT_EQ(system->GetBuffer()->Count(), 3);
  ScriptParticle first;
  system->GetBuffer()->GetParticle(0, first);
  EXPECT_EQ(first.position[1], 6.0f);
  // The colour was not flagged: the start values give it.
  EXPECT_NE(first.color, 0x01020304u);
}

TEST_F(ParticleSystemBindingsTest, ListsReceiveTheCollectedParticlesAndTheCustomData) {
  system->Emit(4);
  auto* module = static_cast<TriggerVolumeModule*>(system->ModuleAt(kParticleSlotTrigger));
  module->enabled = true;
  module->insideAction = kTriggerCallback;
  ParticleBuffer& buffer = *system->GetBuffer();
  buffer.eventLists[0].PushBack(1);
  buffer.eventLists[0].PushBack(3);
  ManagedObject* particles = NewList("GameEngine.ParticleRecord");
  ASSERT_NE(particles, nullptr);
  ManagedMethodCall get;
  get.ConstructForObjectByName(wrapper, "GetVolumeEventParticles");
  get.AddInt(0);
  get.AddManagedObject(particles);
  EXPECT_EQ(Int(Invoke(get)), 2);
  ASSERT_EQ(raised, nullptr);
  ManagedObject* items = nullptr;
  size_t count = 0;
  ASSERT_TRUE(ReadManagedListItems(particles, &items, &count));
  ASSERT_EQ(count, 2u);
  // Points into the list's own storage, so a change made through it is seen by the next call that
  // takes the list.
  auto* records = reinterpret_cast<ScriptParticle*>(ManagedArrayElementAddress(items, 0, sizeof(ScriptParticle)));
  ScriptParticle third;
  buffer.GetParticle(3, third);
  // The records follow the order of the event list: entries 1 and 3 give record 0 from slot 1 and
  // record 1 from slot 3.
  EXPECT_EQ(std::memcmp(&records[1], &third, sizeof third), 0);
  // Written back from position 1: the second collected particle (slot 3) takes the first record.
  records[0].position[1] = 77.0f;
  ManagedMethodCall set;
  set.ConstructForObjectByName(wrapper, "SetVolumeEventParticles");
  set.AddInt(0);
  set.AddManagedObject(particles);
  set.AddInt(1);
  set.AddInt(1);
  Invoke(set);
  ASSERT_EQ(raised, nullptr);
  buffer.GetParticle(3, third);
  EXPECT_EQ(third.position[1], 77.0f);

  // Custom data through a list of vectors, and read back into another.
  ManagedObject* vectors = NewList("GameEngine.Vector4");
  ASSERT_NE(vectors, nullptr);
  ManagedMethodCall read;
  read.ConstructForObjectByName(wrapper, "GetCustomData");
  read.AddManagedObject(vectors);
  read.AddInt(1);
  // The stream has not been written yet, but the list still gets one vector for each live
  // particle, with zeros in it.
  EXPECT_EQ(Int(Invoke(read)), buffer.Count());
  ASSERT_EQ(raised, nullptr);
  ASSERT_TRUE(ReadManagedListItems(vectors, &items, &count));
  ASSERT_EQ(count, static_cast<size_t>(buffer.Count()));
  auto* data = reinterpret_cast<ParticleScriptVector*>(ManagedArrayElementAddress(items, 0, sizeof(ParticleScriptVector)));
  EXPECT_EQ(data[0].v[0], 0.0f);
  // Changed in place in the list's storage; the call below passes the same list back.
  data[2].v[3] = 9.0f;
  ManagedMethodCall write;
  write.ConstructForObjectByName(wrapper, "SetCustomData");
  write.AddManagedObject(vectors);
  write.AddInt(1);
  Invoke(write);
  ASSERT_EQ(raised, nullptr);
  ASSERT_NE(buffer.scriptVectors[1].data, nullptr);
  EXPECT_EQ(buffer.scriptVectors[1].data[2].v[3], 9.0f);
}

}  // namespace

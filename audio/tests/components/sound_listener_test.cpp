#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/components/sound_listener.h"
#include "audio/tests/support/audio_scene_fixture.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "serialization/tests/stored_object.h"

namespace {

// Stands in for the simulation's body class: the listener knows it only by its class id.
class StandInBody : public Component {
 public:
  StandInBody(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
};
TypeInfo StandInBody::typeInfo;

void RegisterStandInBody() {
  RegisterType(MakeTypeRegistration<StandInBody>(kClassIdSimulatedBody, "StandInBody", &Component::typeInfo,
                                                 &StandInBody::typeInfo));
}

class SoundListenerTest : public AudioSceneTest {
 protected:
  SoundListenerTest() : AudioSceneTest(&RegisterStandInBody) {}
  static SoundListener* ListenerOf(Entity* entity) {
    return static_cast<SoundListener*>(FindComponentOfType(entity, &SoundListener::typeInfo));
  }
  // Reads the filtered group's chain anew on each call and turns unit pointers into the engine's
  // names, so a test can write the expected order as plain text.
  std::vector<std::string> FilteredChain() {
    std::vector<std::string> names;
    for (void* unit : engine.groupChains[manager->GetFilteredGroup()]) names.push_back(engine.NameOf(unit));
    return names;
  }
};

TEST_F(SoundListenerTest, VelocityComesFromTheStepAndForwardPrecedesUp) {
  Start();
  Entity* entity = NewEntity("SoundListener");
  SoundListener* listener = ListenerOf(entity);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(manager->GetFirstListener(), listener);
  TransformComponent* transform = GetTransformOfEntity(entity);
  transform->SetLocalRotation({0.0f, 1.0f, 0.0f, 0.0f});  // half a turn about y
  transform->SetLocalPosition({1.0f, 0.0f, 0.0f});
  listener->UpdateAttributes();
  // One unit in one 0.02 s step, computed in double as a plain loop would.
  const float expected = static_cast<float>(1.0 * static_cast<double>(1.0f / 0.02f));
  // The exact comparison pins the order of the arithmetic and its rounding; the looser check after
  // it only confirms the readable figure, 1 / 0.02 = 50.
  EXPECT_EQ(engine.listenerVelocity[0], expected);
  EXPECT_NEAR(engine.listenerVelocity[0], 50.0f, 1e-4f);
  EXPECT_EQ(engine.listenerPosition[0], 1.0f);
  // Half a turn about y sends forward (0, 0, 1) to (0, 0, -1) and leaves up at (0, 1, 0). Were the
  // two vectors swapped in the call, both of these components would be 0.
  EXPECT_NEAR(engine.listenerForward[2], -1.0f, 1e-6f) << "forward goes before up";
  EXPECT_NEAR(engine.listenerUp[1], 1.0f, 1e-6f);
  // The first update stored x = 1 as the last position, so with no move in between the difference,
  // and with it the velocity, is 0.
  listener->UpdateAttributes();
  EXPECT_EQ(engine.listenerVelocity[0], 0.0f) << "an unmoved listener";
  const std::vector<std::string> calls = engine.CallsOf("EngineSet3DListenerAttributes");
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().find("engine, 0,"), std::string::npos) << calls.back();
}

TEST_F(SoundListenerTest, AZeroScaledAxisTakesTheDefaultDirection) {
  Start();
  Entity* entity = NewEntity("SoundListener");
  TransformComponent* transform = GetTransformOfEntity(entity);
  transform->SetLocalRotation({0.0f, 1.0f, 0.0f, 0.0f});
  // A z scale of 0 shrinks the forward axis to no length, leaving nothing to normalise. The half
  // turn is kept so that the default (+1) can be told from the rotated axis (-1).
  transform->SetLocalScale({1.0f, 1.0f, 0.0f});
  ListenerOf(entity)->UpdateAttributes();
  EXPECT_EQ(engine.listenerForward[0], 0.0f);
  EXPECT_EQ(engine.listenerForward[1], 0.0f);
  EXPECT_EQ(engine.listenerForward[2], 1.0f) << "the default, not the rotated axis";
  EXPECT_NEAR(engine.listenerUp[1], 1.0f, 1e-6f);
  // Now the up axis collapses and forward is usable again. Up falls back to (0, 1, 0), so an exact
  // 1 is expected where a zero vector would give 0.
  transform->SetLocalScale({1.0f, 0.0f, 1.0f});
  ListenerOf(entity)->UpdateAttributes();
  EXPECT_NEAR(engine.listenerForward[2], -1.0f, 1e-6f);
  EXPECT_EQ(engine.listenerUp[1], 1.0f);
}

TEST_F(SoundListenerTest, AListenerBelowASimulatedBodyMovesInTheFixedStepOnly) {
  Start();
  Entity* body = NewEntity("StandInBody");
  Entity* child = NewEntity("SoundListener", nullptr, body);
  Entity* free = NewEntity("SoundListener");
  // The child has no body itself; the one on its parent decides, so the search has to climb the
  // hierarchy.
  EXPECT_EQ(ComputeEmitterUpdateMode(child), kVelocityFromFixedStep);
  EXPECT_EQ(ComputeEmitterUpdateMode(free), kVelocityFromFrame);
  SoundListener* bodyListener = ListenerOf(child);
  SoundListener* freeListener = ListenerOf(free);
  // Both moves are pending before any step runs. Afterwards lastPosition tells which step consumed
  // them: x = 3 after the frame, z = 7 only after the fixed step.
  GetTransformOfEntity(child)->SetLocalPosition({0.0f, 0.0f, 7.0f});
  GetTransformOfEntity(free)->SetLocalPosition({3.0f, 0.0f, 0.0f});
  manager->Update();
  EXPECT_EQ(bodyListener->GetVelocitySource(), kVelocityFromFixedStep);
  EXPECT_EQ(freeListener->GetVelocitySource(), kVelocityFromFrame);
  EXPECT_EQ(freeListener->lastPosition.x, 3.0f) << "the free listener moved in the frame";
  EXPECT_EQ(bodyListener->lastPosition.z, 0.0f) << "not in the frame";
  manager->FixedStepUpdate();
  EXPECT_EQ(bodyListener->lastPosition.z, 7.0f);
  // Writing 0 decides again: moved out from under the body, it follows the frame.
  GetTransformOfEntity(child)->SetParent(nullptr, 0);
  // Once detached, the child no longer goes with the body, so it joins the fixture's own entity
  // list.
  entities.push_back(child);
  // A source that has been decided is kept across updates, so the new parent has no effect until
  // the field is set back to undecided.
  bodyListener->SetVelocitySource(kVelocityUndecided);
  manager->Update();
  EXPECT_EQ(bodyListener->GetVelocitySource(), kVelocityFromFrame);
}

TEST_F(SoundListenerTest, FiltersLandInTheFilteredGroupInReverseComponentOrder) {
  Start();
  Entity* entity = NewEntity("SoundListener");
  CoreString error;
  ASSERT_NE(AddComponentByName(entity, "HighPassFilter", &error), nullptr);
  EXPECT_EQ(FilteredChain(), (std::vector<std::string>{"effect5"})) << "routed as soon as it is added";
  ASSERT_NE(AddComponentByName(entity, "EchoFilter", &error), nullptr);
  ASSERT_NE(AddComponentByName(entity, "DistortionFilter", &error), nullptr);
  // The last filter added comes first: effect8 is the distortion, effect6 the echo and effect5 the
  // high-pass filter.
  EXPECT_EQ(FilteredChain(), (std::vector<std::string>{"effect8", "effect6", "effect5"}));
  // A failing move is reported and the others still move.
  ReportCapture reports;
  // Attaching again goes through EffectUnitRemove, so the scripted error result stands for a unit
  // that cannot be taken out of its group.
  engine.Script("EffectUnitRemove", kAudioInvalidHandle);
  ListenerOf(entity)->AttachEntityFilters();
  EXPECT_NE(reports.Last().find("EffectUnitRemove"), std::string::npos) << reports.Last();
  EXPECT_EQ(FilteredChain().front(), "effect8");
}

TEST_F(SoundListenerTest, StopAndRestartReleaseAndRestoreFilterUnitsAndReverbAreas) {
  Start();
  Entity* entity = NewEntity("SoundListener", "LowPassFilter");
  Entity* room = NewEntity("ReverbVolume");
  auto* lowPass = static_cast<LowPassFilter*>(FindComponentOfType(entity, &LowPassFilter::typeInfo));
  ASSERT_NE(lowPass->PeekEffectUnit(), nullptr);
  ASSERT_EQ(engine.Count("EngineCreateReverbArea"), 1u);
  // The frame moves the volume's area with its entity.
  const size_t placed = engine.Count("ReverbAreaSet3DAttributes");
  manager->Update();
  EXPECT_EQ(engine.Count("ReverbAreaSet3DAttributes"), placed + 1);
  // The listener's own low-pass filter is heard at distance 0: the curve's value there.
  lowPass->SetCutoffFrequency(6000.0f);
  ListenerOf(entity)->UpdateAttributes();
  EXPECT_NEAR(engine.parameters[lowPass->PeekEffectUnit()].at(0), 6000.0f, 0.5f);

  // A disabled volume keeps its area switched off; a filter under no listener keeps its unit.
  Entity* quietRoom = NewEntity("ReverbVolume");
  auto* quietVolume = static_cast<ReverbVolume*>(FindComponentOfType(quietRoom, &ReverbVolume::typeInfo));
  quietVolume->SetEnabled(false);
  ASSERT_NE(quietVolume->GetArea(), nullptr);
  auto* echo = static_cast<EchoFilter*>(CreateObjectOfType(&EchoFilter::typeInfo, 0, kMemoryTagDefault,
                                                          kCreateRegisterLocked));
  // The echo sits on no entity and must own a unit by now: together with the low-pass unit and the
  // clock effect it makes up the three releases counted below.
  ASSERT_NE(echo->GetEffectUnit(), nullptr);

  // Clearing the log makes the counts below cover the restart alone, without the areas and units
  // created during the setup.
  engine.ClearLog();
  manager->RestartAudioSystem();
  EXPECT_EQ(engine.Count("EffectUnitRelease"), 3u) << "the two filters' units and the clock effect";
  EXPECT_EQ(engine.Count("ReverbAreaRelease"), 2u) << "the disabled volume's area too";
  EXPECT_EQ(engine.Count("EngineCreateReverbArea"), 1u) << "the enabled volume's area again";
  EXPECT_EQ(quietVolume->GetArea(), nullptr);
  EXPECT_EQ(echo->PeekEffectUnit(), nullptr);
  // Enabling is what creates the missing area, so the count since the cleared log goes from 1 to
  // 2.
  quietVolume->SetEnabled(true);
  EXPECT_EQ(engine.Count("EngineCreateReverbArea"), 2u) << "a fresh area once enabled again";
  ASSERT_NE(lowPass->PeekEffectUnit(), nullptr) << "a new unit after the restart";
  // A new unit is not enough by itself; it also has to be routed back into the filtered group.
  EXPECT_EQ(FilteredChain().front(), engine.NameOf(lowPass->PeekEffectUnit()));
  ASSERT_NE(room, nullptr);
  // After a stop the units are gone; nothing is released twice at shutdown.
  manager->StopAudioSystem();
  EXPECT_EQ(lowPass->PeekEffectUnit(), nullptr);
  // The stop has already released the units, so this destruction runs with none left. The echo
  // belongs to no entity and is destroyed by hand.
  DestroyObjectNow(echo);
}

TEST_F(SoundListenerTest, StoredListenerIsTheSwitchAlone) {
  auto* listener = static_cast<SoundListener*>(
      CreateObjectOfType(&SoundListener::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  listener->SetEnabled(false);
  StoredObject stored;
  stored.Store(*listener, "SoundListener");
  auto* plain = static_cast<EnableableComponent*>(
      CreateObjectOfType(&LowPassFilter::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  StoredObject base;
  // Written through its base type, the low-pass filter stores just the enableable part. An equal
  // size therefore shows that the listener adds nothing of its own.
  base.Store(*static_cast<EnableableComponent*>(plain), "EnableableComponent");
  EXPECT_EQ(stored.Bytes().size(), base.Bytes().size()) << "no field past the enableable part";
  const std::vector<uint8_t> bytes = stored.Bytes();
  auto* copy = static_cast<SoundListener*>(
      CreateObjectOfType(&SoundListener::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ReportCapture reports;
  // Dropping four bytes cuts into the switch, the last field. The source was disabled, so a copy
  // that is still enabled proves the short read did not overwrite it.
  stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_TRUE(stored.failed);
  EXPECT_TRUE(copy->GetEnabled()) << "keeps its switch";
  EXPECT_NE(reports.Last().find("cut short"), std::string::npos) << reports.Last();
  DestroyObjectNow(copy);
  DestroyObjectNow(plain);
  DestroyObjectNow(listener);
}

}  // namespace

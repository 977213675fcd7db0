// Script audio filters over the real managed runtime: C# filters run from a thread other than the
// main one (as the mixer thread runs them), through the manager's one shared filter array, whose
// length word each call sets to its block and puts back afterwards; an oversized block and an
// exception leave the output as the engine gave it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/components/script_audio_filter.h"
#include "audio/components/sound_emitter.h"
#include "audio/system/audio_module.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/components/script_component.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/runtime/script_manager_fixture.h"

namespace {

// Given to the base fixture as a plain function pointer, so it can capture nothing.
void RegisterAudioClassesForFilters() {
  RegisterAudioSystemManagerClass();
  RegisterSoundAssetClasses();
  RegisterSoundEmitterClass();
}

class ScriptAudioFilters : public ScriptManagerTest {
 protected:
  void SetUp() override {
    // The pointer must be in place before the base SetUp runs and is cleared straight after, so
    // the registration applies to this set-up alone.
    furtherClasses = &RegisterAudioClassesForFilters;
    ScriptManagerTest::SetUp();
    furtherClasses = nullptr;
    ListAssemblies();
    LoadAll();
    audio = static_cast<AudioSystemManager*>(
        CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(audio, nullptr);
    // The manager enters its global slot and the buffer maker is set before the settings are
    // applied and the buffers requested. EnsureScriptFilterBuffers then has a maker to work with,
    // and the cast below relies on that maker producing ScriptSampleBuffers.
    SetGlobalSlot(kSlotAudioSystemManager, audio);
    SetScriptFilterBuffersMaker(&MakeScriptSampleBuffers);
    audio->ApplySettings();
    ASSERT_NE(audio->GetEngine(), nullptr);
    StartAudioModule();
    audio->EnsureScriptFilterBuffers();
    buffers = static_cast<ScriptSampleBuffers*>(audio->GetScriptFilterBuffers());
    ASSERT_NE(buffers, nullptr);
    ResetBlocks();
  }
  void TearDown() override {
    // Entities go first, while the audio module and the manager their filters use still exist. The
    // slot is emptied before the manager is destroyed, so it never points at a dead object.
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    StopAudioModule();
    audio->ShutdownAudio();
    SetGlobalSlot(kSlotAudioSystemManager, nullptr);
    DestroyObjectNow(audio);
    ScriptManagerTest::TearDown();
  }
  // An entity whose script component is of the class; the component's filter unit.
  EffectUnit* FilterOf(const char* className, ScriptComponent** component = nullptr) {
    Entity* entity = CreateEntityWithFlags(CoreString("filtered"), true, 0, "TransformComponent", nullptr);
    // Remembered for TearDown, which destroys each hierarchy; the caller only receives the unit.
    entities.push_back(entity);
    Component* added = AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass(className), nullptr);
    ScriptComponent* script = IsScriptComponentObject(added);
    EXPECT_NE(script, nullptr);
    if (component != nullptr) *component = script;
    // A component that is not a script gives a null unit as well as a failed expectation, so
    // callers check the result before using it.
    return script != nullptr ? script->GetOrCreateFilterUnit() : nullptr;
  }
  // Runs the unit's read callback on a thread of its own, as the mixer does.
  static void ProcessOnMixerThread(EffectUnit* unit, const std::vector<float>& in, std::vector<float>& out,
                                   uint32_t frames, int32_t channels) {
    // Capturing by reference is sound because join() comes before the return, so the vectors
    // outlive the thread. Both vectors must hold at least frames times channels samples, as the
    // callback gets bare pointers.
    std::thread mixer([&] {
      // The callback takes the address of a unit pointer, so it gets a local copy of that pointer.
      EffectUnit* state = unit;
      ScriptAudioFilterReadCallback(&state, in.data(), out.data(), frames, channels, channels);
    });
    mixer.join();
  }
  void ResetBlocks() { InvokeStatic("DoublingAudioFilter", "Reset"); }
  // Returns the managed filter's own log, one "samples/channels " entry for each block it was
  // called with. ResetBlocks empties it, so entries from an earlier test do not show up.
  std::string Blocks() { return InvokeStaticText("DoublingAudioFilter", "Blocks"); }

  RecordingAudioEngine engine;
  AudioSystemManager* audio = nullptr;
  ScriptSampleBuffers* buffers = nullptr;
  std::vector<Entity*> entities;
};

TEST_F(ScriptAudioFilters, TwoFiltersShareOneArrayWhoseLengthFollowsEachBlock) {
  EffectUnit* first = FilterOf("DoublingAudioFilter");
  EffectUnit* second = FilterOf("DoublingAudioFilter");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(engine.bypass[first], true) << "a new filter starts bypassed";
  const size_t capacity = buffers->filterCapacity;
  // Eight channels of 1024 frames make 8192 samples, more than either block below needs.
  EXPECT_EQ(capacity, 8u * 1024u) << "the wider of output and input channels times the block";

  // The output starts at -1, a value that doubling these non-negative inputs cannot give, so an
  // unwritten sample would be noticed.
  std::vector<float> in(1024 * 2), out(1024 * 2, -1.0f);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.001f;
  ProcessOnMixerThread(first, in, out, 1024, 2);
  // The odd step of 97 lands on even and odd indices in turn, so samples of both channels are
  // checked.
  for (size_t i = 0; i < in.size(); i += 97) EXPECT_FLOAT_EQ(out[i], in[i] * 2.0f) << i;
  std::vector<float> in6(512 * 6, 0.5f), out6(512 * 6, 0.0f);
  ProcessOnMixerThread(second, in6, out6, 512, 6);
  // Index 3071 is the last of 512 * 6 samples, so the whole block was processed: 0.5 doubled is 1.
  EXPECT_FLOAT_EQ(out6[3071], 1.0f);
  // The managed code saw 1024 * 2 = 2048 and 512 * 6 = 3072 samples, not the 8192 the array can
  // hold.
  EXPECT_EQ(Blocks(), "2048/2 3072/6 ");
  EXPECT_EQ(GetManagedArrayLength(buffers->filterArray), capacity) << "the length is put back after each call";
}

TEST_F(ScriptAudioFilters, AnOversizedBlockOrAnExceptionLeavesTheOutputAsGiven) {
  EffectUnit* doubling = FilterOf("DoublingAudioFilter");
  // Rebuilding with room for 1024 * 2 = 2048 samples makes the 3000 * 2 = 6000 sample block below
  // too large.
  ASSERT_TRUE(buffers->Build(1024, 2));
  EXPECT_EQ(buffers->filterCapacity, 2048u);
  std::vector<float> in(3000 * 2, 0.25f), out(3000 * 2, 0.0f);
  {
    ReportCapture reports;
    ProcessOnMixerThread(doubling, in, out, 3000, 2);
    ProcessOnMixerThread(doubling, in, out, 3000, 2);
    // The output began as zeros and now equals the input, so an oversized block is copied through.
    // After an exception, by contrast, the output buffer is not written at all.
    EXPECT_EQ(out, in) << "the block passes unfiltered";
    EXPECT_EQ(reports.Count(), 1u) << "reported once";
  }
  EXPECT_EQ(Blocks(), "") << "the managed method was not called";

  EffectUnit* throwing = FilterOf("ThrowingAudioFilter");
  ASSERT_NE(throwing, nullptr);
  // The 7s match neither the input nor its double, so any write to the output would show.
  std::vector<float> small(256 * 2, 0.125f), given(256 * 2, 7.0f);
  ReportCapture reports;
  ProcessOnMixerThread(throwing, small, given, 256, 2);
  EXPECT_EQ(given, std::vector<float>(256 * 2, 7.0f)) << "the method's result is not copied";
}

TEST_F(ScriptAudioFilters, AnInactiveComponentLeavesTheOutputUntouched) {
  ScriptComponent* component = nullptr;
  EffectUnit* unit = FilterOf("DoublingAudioFilter", &component);
  ASSERT_NE(unit, nullptr);
  // The unit outlives the deactivation and the callback still runs; it has to notice the inactive
  // component itself. An output of 3 rules out both a copy of the input (1) and a doubled one (2).
  component->GetOwner()->Deactivate(0);
  std::vector<float> in(64, 1.0f), out(64, 3.0f);
  ProcessOnMixerThread(unit, in, out, 32, 2);
  EXPECT_EQ(out, std::vector<float>(64, 3.0f));
  EXPECT_EQ(Blocks(), "");
}

TEST_F(ScriptAudioFilters, AnEmitterWithoutASoundPlaysItsEntitysScriptFilterUntilTheUnitIsReleased) {
  ScriptComponent* component = nullptr;
  EffectUnit* unit = FilterOf("DoublingAudioFilter", &component);
  ASSERT_NE(unit, nullptr);
  Entity* entity = component->GetOwner();
  Component* added = AddComponentWithRequirements(entity, kClassIdSoundEmitter, nullptr, nullptr);
  auto* emitter = static_cast<SoundEmitter*>(added);
  ASSERT_NE(emitter, nullptr);
  // No sound was set, so Play falls back to the script filter on the same entity and plays its
  // unit. The emitter then holds the unit, and the filter holds the emitter.
  emitter->Play(0.0);
  ASSERT_NE(emitter->mainVoice.Get(), nullptr);
  EXPECT_EQ(emitter->sourceEffectUnit, unit);
  EXPECT_EQ(engine.Count("EnginePlayEffectUnit"), 1u);
  auto* filter = static_cast<ScriptAudioFilter*>(component->GetAudioFilter());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->playingEmitter, emitter);
  // Releasing the unit stops the emitter that plays it first.
  filter->ReleaseEffectUnit();
  // Both directions of the link must be cleared along with the voice, or one side would keep a
  // pointer to something released.
  EXPECT_EQ(emitter->mainVoice.Get(), nullptr);
  EXPECT_EQ(emitter->sourceEffectUnit, nullptr);
  EXPECT_EQ(filter->playingEmitter, nullptr);
  EXPECT_EQ(filter->PeekEffectUnit(), nullptr);
}

}  // namespace

/*
 * Follows effect definitions from a plug-in to a running unit. Definitions come from gPlugins
 * through a test source, or straight from a test, and become handles; a handle makes units, and
 * the tests call the units' engine-side callbacks directly to see what reaches the plug-in.
 * Handles and units share a counted type, so either may go first. Most cases use the recording
 * engine, one takes its effects from a loaded library and the last runs on the engine itself. The
 * mix status with its sample clock is process-wide, so cases that change it put it back or compare
 * differences.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/effect_plugin_registry.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "audio/tests/support/recording_audio_engine.h"
#include "foundation/tests/report_capture.h"
#include "platform/dynamic_library/os_dynamic_library.h"


namespace {

// Plug-ins as the refresh sees them through the test table: per plug-in, its definitions.
std::vector<std::vector<EffectPluginDefinition*>> gPlugins;
uint32_t TestPluginCount() { return static_cast<uint32_t>(gPlugins.size()); }
// Hands out the vector's own storage, so the table is valid until gPlugins is next assigned. A
// plug-in without definitions gives 0 and leaves the output pointer untouched.
int32_t TestPluginEffects(uint32_t plugin, void** definitions) {
  if (plugin >= gPlugins.size() || gPlugins[plugin].empty()) return 0;
  *definitions = gPlugins[plugin].data();
  return static_cast<int32_t>(gPlugins[plugin].size());
}
const EffectPluginSource kTestSource = {&TestPluginCount, &TestPluginEffects};

// What the test effects' callbacks saw.
struct Seen {
  int32_t processCalls = 0;
  // A copy taken during the call, because the bridge may clear the buffer again before the test
  // can look.
  std::vector<float> sideChainAtEntry;
  // What RecordProcess returns; a value other than zero plays a failing plug-in.
  int32_t result = 0;
};
Seen gSeen;

int32_t RecordProcess(plugin_abi::EffectPluginState* state, float* input, float* output, uint32_t frames, int32_t inputChannels,
                      int32_t) {
  ++gSeen.processCalls;
  if (state->sideChainBuffer != nullptr) {
    // Reads four samples past the block to show that clearing stops at its end, so a side-chain
    // buffer used with this callback needs frames * channels + 4 samples.
    gSeen.sideChainAtEntry.assign(state->sideChainBuffer, state->sideChainBuffer + frames * inputChannels + 4);
  }
  // In-place processing passes one buffer as both input and output, and memcpy must not be given
  // overlapping ranges.
  if (input != output) std::memcpy(output, input, frames * inputChannels * sizeof(float));
  return gSeen.result;
}
// The 3 is the plug-in's own code; callers of the bridge see an engine result instead.
int32_t FailingSetParameter(plugin_abi::EffectPluginState*, int32_t, float) { return 3; }

// Zeroing first leaves the unset callbacks null and the parameter count 0. A name that fills the
// whole field would stay without a terminator.
EffectPluginDefinition Definition(const char* name, uint64_t flags = 0) {
  EffectPluginDefinition d;
  std::memset(&d, 0, sizeof d);
  d.structSize = sizeof d;
  d.parameterStructSize = sizeof(EffectPluginParameterDefinition);
  std::strncpy(d.name, name, sizeof d.name);
  d.flags = flags;
  d.process = &RecordProcess;
  return d;
}

// The list of effect types is the audio system manager's: the fixture puts one in its slot.
class EffectPluginTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    gPlugins.clear();
    gSeen = Seen();
    SetEffectPluginSource(&kTestSource);
    AudioApi::AudioEngineCreate(&audio);
  }
  // Units go first, then the manager's handles, then the source. The base class comes last because
  // the manager is still needed for the list of handles.
  void TearDown() override {
    for (EffectUnit* unit : units) AudioApi::EffectUnitRelease(unit);
    ReleaseEffectPluginHandles(manager->GetEffectDefinitions());
    SetEffectPluginSource(nullptr);
    gPlugins.clear();
    AudioTest::TearDown();
  }
  EffectUnit* Unit(EffectPluginHandle* handle, void* data = nullptr, float* sideChain = nullptr,
                   SpatializerData** spatializer = nullptr) {
    EffectUnit* unit = handle->CreateUnit(audio, data, sideChain, spatializer);
    // Units made here are released in TearDown, also when an ASSERT ends the test early. A refused
    // unit is null and is not kept.
    if (unit != nullptr) units.push_back(unit);
    return unit;
  }
  // Calls the callback as the mixer would, without running a mix; the channel count serves for
  // both input and output.
  int32_t Process(EffectUnit* unit, float* in, float* out, uint32_t frames, int32_t channels) {
    return engine.DescriptorOf(unit)->process(engine.HandleOf(unit), in, out, frames, channels, channels);
  }

  AudioEngine* audio = nullptr;
  std::vector<EffectUnit*> units;
};

TEST_F(EffectPluginTest, TypeNumberNamesAnEntryOfTheNameTable) {
  EffectPluginDefinition a = Definition("Alpha"), b = Definition("Beta"), c = Definition("Gamma");
  gPlugins = {{&a, &b}, {&c}};
  const char table[] = "Alpha\0Beta\0Gamma";  // the terminator of the last name included
  // Type numbers start at 1000, so 1002 is the entry at index 2. Its name decides the result, and
  // "Gamma" is found although a second plug-in exports it.
  EffectPluginHandle* found = FindEffectPluginByNameIndex(table, sizeof table, 1002);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Name(), "Gamma");
  EXPECT_STREQ(FindEffectPluginByNameIndex(table, sizeof table, 1000)->Name(), "Alpha");
  // 1003 lies one past the last name and 999 below the first number; both give null.
  EXPECT_EQ(FindEffectPluginByNameIndex(table, sizeof table, 1003), nullptr);
  EXPECT_EQ(FindEffectPluginByNameIndex(table, sizeof table, 999), nullptr);
  // A table cut inside its last name reads nothing past its size.
  EXPECT_EQ(FindEffectPluginByNameIndex(table, sizeof table - 3, 1002), nullptr);
  // The full table has 17 bytes and the cut one 14, ending after "Gam". "Beta" and its terminator
  // end at byte 11, so that entry is still whole.
  EXPECT_STREQ(FindEffectPluginByNameIndex(table, sizeof table - 3, 1001)->Name(), "Beta");
}

TEST_F(EffectPluginTest, TwoPluginsWithOneNameShareTheFirstHandle) {
  EffectPluginDefinition first = Definition("Same"), second = Definition("Same");
  first.pluginVersion = 1;
  second.pluginVersion = 2;
  gPlugins = {{&first}, {&second}};
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  ASSERT_EQ(count, 1u);
  // Version 1 shows that the plug-in listed first wins; the second definition of the same name
  // adds no handle.
  EXPECT_EQ(list[0]->type->definition.pluginVersion, 1u);
  EffectPluginHandle* kept = list[0];
  RefreshEffectPluginTypes(&count);
  EXPECT_EQ(count, 1u);
  // A repeated refresh keeps the existing handle instead of making a new one, and the count
  // pointer may be null.
  EXPECT_EQ(RefreshEffectPluginTypes(nullptr)[0], kept);
}

TEST_F(EffectPluginTest, PluginThatStopsExportingLosesItsHandleWhileLiveUnitsKeepTheType) {
  EffectPluginDefinition a = Definition("Alpha"), b = Definition("Beta");
  gPlugins = {{&a, &b}};
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  ASSERT_EQ(count, 2u);
  EffectUnit* unit = Unit(list[0]);
  ASSERT_NE(unit, nullptr);
  // Alpha leaves the export while a unit made from it is still alive; the refresh drops its handle
  // but not the type the unit uses.
  gPlugins = {{&b}};
  list = RefreshEffectPluginTypes(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(list[0]->Name(), "Beta");
  // The unit's type outlives its handle until the unit is released (ASan sees a use after free or a leak).
  float block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  float out[8] = {};
  // Four frames of two channels are the eight samples of the block, so out[7] is the last one
  // copied.
  EXPECT_EQ(Process(unit, block, out, 4, 2), kAudioOk);
  EXPECT_EQ(gSeen.processCalls, 1);
  EXPECT_EQ(out[7], 8.0f);
  gPlugins.clear();
  // With nothing exported the result is a null list and a count of 0, so callers have to go by the
  // count.
  EXPECT_EQ(RefreshEffectPluginTypes(&count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(EffectPluginTest, SideChainIsClearedBeforeABlockThatDoesNotFollowAndAfterOneThatDoes) {
  EffectPluginDefinition target = Definition("Keyed", EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET);
  EffectPluginHandle* handle = EffectPluginHandle::Construct(target);
  ASSERT_NE(handle, nullptr);
  const uint32_t frames = 16;
  const int32_t channels = 2;
  // 16 frames of 2 channels are 32 samples; the four extra ones keep their 3.0 and would reveal a
  // clear that runs too far.
  std::vector<float> bus(frames * channels + 4, 3.0f);
  EffectUnit* unit = Unit(handle, nullptr, bus.data());
  // The unit holds its own reference to the type, so the handle may go before the first block is
  // processed.
  handle->Release();
  ASSERT_NE(unit, nullptr);
  std::vector<float> in(frames * channels, 1.0f), out(frames * channels);
  AudioMixStatus& status = GetAudioMixStatus();
  // The first block: the clock has moved by more than a block since the state's previous tick.
  status.sampleClock.store(1000);
  Process(unit, in.data(), out.data(), frames, channels);
  ASSERT_EQ(gSeen.sideChainAtEntry.size(), frames * channels + 4);
  for (uint32_t i = 0; i < frames * channels; ++i) EXPECT_EQ(gSeen.sideChainAtEntry[i], 0.0f) << i;
  for (uint32_t i = frames * channels; i < bus.size(); ++i) EXPECT_EQ(gSeen.sideChainAtEntry[i], 3.0f) << i;
  // The next block follows exactly: what was sent meanwhile reaches the effect, then is cleared.
  std::fill(bus.begin(), bus.begin() + frames * channels, 2.0f);
  // 1016 is exactly one block of 16 frames after 1000, so the bridge treats the contents as
  // current and passes the 2.0 values on.
  status.sampleClock.store(1000 + frames);
  Process(unit, in.data(), out.data(), frames, channels);
  EXPECT_EQ(gSeen.sideChainAtEntry[0], 2.0f);
  EXPECT_EQ(gSeen.sideChainAtEntry[frames * channels - 1], 2.0f);
  EXPECT_EQ(bus[0], 0.0f);
  EXPECT_EQ(bus[frames * channels - 1], 0.0f);
  // The first sample after the block still has its 3.0: the clear after processing covers the
  // block and nothing more.
  EXPECT_EQ(bus[frames * channels], 3.0f);
  // The clock is shared by the process, so it goes back to 0 for later cases.
  status.sampleClock.store(0);
}

TEST_F(EffectPluginTest, CallbacksAnswer80WhenThePluginFailsAnd36WithoutAState) {
  EffectPluginDefinition d = Definition("Fails");
  d.setFloatParameter = &FailingSetParameter;
  EffectPluginHandle* handle = EffectPluginHandle::Construct(d);
  EffectUnit* unit = Unit(handle);
  handle->Release();
  ASSERT_NE(unit, nullptr);
  const EffectDescriptor* description = engine.DescriptorOf(unit);
  // The plug-in's 3 and, further down, its 1 both come back as the same engine result; the
  // plug-in's own code is not passed on.
  EXPECT_EQ(description->setParameter(engine.HandleOf(unit), 0, 1.0f), kAudioNotSupported);
  gSeen.result = 1;
  float block[2] = {};
  EXPECT_EQ(Process(unit, block, block, 1, 2), kAudioNotSupported);
  gSeen.result = 0;
  EXPECT_EQ(Process(unit, block, block, 1, 2), kAudioOk);
  // A unit whose user data is gone.
  void* state = engine.unitUserData[unit];
  // Taking the state pointer away makes the callbacks answer with an invalid handle without
  // reaching the plug-in.
  engine.unitUserData[unit] = nullptr;
  EXPECT_EQ(description->process(engine.HandleOf(unit), block, block, 1, 2, 2), kAudioInvalidHandle);
  EXPECT_EQ(description->reset(engine.HandleOf(unit)), kAudioInvalidHandle);
  // The state must be back before TearDown, since releasing the unit needs it.
  engine.unitUserData[unit] = state;
}

TEST_F(EffectPluginTest, ListIsTheManagersAndItsSpatializerIsFoundByName) {
  EffectPluginDefinition spatial = Definition("Space", EFFECT_PLUGIN_FLAG_SPATIALIZER);
  gPlugins = {{&spatial}};
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  ASSERT_EQ(count, 1u);
  // The refresh returns the manager's own array and no copy, so a pointer taken from it should be
  // fetched again after the next refresh.
  EXPECT_EQ(list, manager->GetEffectDefinitions().data);
  manager->spatializerPluginName.Assign("Space");
  EXPECT_EQ(manager->FindSpatializerDefinition(), list[0]);
  // A prefix of the name is no match; the comparison takes the whole text.
  manager->spatializerPluginName.Assign("Spac");
  EXPECT_EQ(manager->FindSpatializerDefinition(), nullptr);
}

TEST_F(EffectPluginTest, StateCarriesTheHostRecordAndSpatializersGetIdentityMatrices) {
  EffectPluginDefinition spatial = Definition("Space", EFFECT_PLUGIN_FLAG_SPATIALIZER);
  EffectPluginDefinition plain = Definition("Plain", EFFECT_PLUGIN_FLAG_SIDE_CHAIN_TARGET);
  gPlugins = {{&spatial, &plain}};
  DynamicArray<EffectPluginHandle*> spatializers;
  // Of the two exported effects, only the one with the spatializer flag is collected.
  CollectSpatializerPlugins(spatializers);
  ASSERT_EQ(spatializers.size, 1u);
  EXPECT_STREQ(spatializers[0]->Name(), "Space");
  int marker = 0;
  SpatializerData* data = nullptr;
  EffectUnit* unit = Unit(spatializers[0], &marker, nullptr, &data);
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 16; ++i) {
    // In a 4 by 4 matrix the indices 0, 5, 10 and 15 form the diagonal, hence the test for
    // multiples of 5.
    EXPECT_EQ(data->listenerMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(data->sourceMatrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
  auto* state = static_cast<plugin_abi::EffectPluginState*>(engine.unitUserData[unit]);
  EXPECT_EQ(state->structSize, sizeof(plugin_abi::EffectPluginState));
  EXPECT_EQ(state->hostApiVersion, 0x10300u);
  // The pointer given to CreateUnit reaches the plug-in unchanged.
  EXPECT_EQ(state->effectData, &marker);
  EXPECT_EQ(state->hostData, &GetAudioMixStatus());
  EXPECT_EQ(state->flags & EFFECT_PLUGIN_STATE_SIDE_CHAIN, 0u);
  // The mixer's bit survives the bridge's refresh of the host bits.
  state->flags |= EFFECT_PLUGIN_STATE_SILENCED;
  // The host bits are copied into the state at each processed block: 3 joins the silenced bit, and
  // after the host goes back to 0 that bit stands alone again.
  GetAudioMixStatus().flags = 3;
  float block[2] = {};
  Process(unit, block, block, 1, 2);
  EXPECT_EQ(state->flags, EFFECT_PLUGIN_STATE_SILENCED | 3u);
  GetAudioMixStatus().flags = 0;
  Process(unit, block, block, 1, 2);
  EXPECT_EQ(state->flags, EFFECT_PLUGIN_STATE_SILENCED);
  // Index 1 is the plain effect, since handles keep the order of the definitions. Its state has
  // the side-chain bit because the definition asks for it, although no buffer was passed.
  EffectUnit* keyed = Unit(RefreshEffectPluginTypes(nullptr)[1]);
  EXPECT_EQ(static_cast<plugin_abi::EffectPluginState*>(engine.unitUserData[keyed])->flags, EFFECT_PLUGIN_STATE_SIDE_CHAIN);
  spatializers.FreeStorage();
}

TEST_F(EffectPluginTest, TypeKeepsPrivateTerminatedCopiesOfTheParameters) {
  char description[] = "A description";
  EffectPluginParameterDefinition parameters[2];
  std::memset(parameters, 'x', sizeof parameters);  // names and units without terminators
  // The fill also overwrote the description pointers, so both are set before Construct follows
  // them. Null is allowed and stays null.
  parameters[0].description = description;
  parameters[1].description = nullptr;
  parameters[0].minimum = -1.0f;
  parameters[0].maximum = 2.0f;
  parameters[0].defaultValue = 0.5f;
  EffectPluginDefinition d = Definition("");
  // Fills the 32 bytes without a terminator; the copies give up the last byte for one, which
  // leaves 31 characters.
  std::memset(d.name, 'n', sizeof d.name);
  d.parameterCount = 2;
  d.parameterDefinitions = parameters;
  EffectPluginHandle* handle = EffectPluginHandle::Construct(d);
  ASSERT_NE(handle, nullptr);
  // Changed after construction: the type must still show the old text, which proves that it copied
  // the characters and not the pointer.
  description[0] = 'Z';
  const EffectDescriptor& engineSide = handle->type->description;
  EXPECT_EQ(std::strlen(engineSide.name), 31u);
  EXPECT_EQ(std::strlen(handle->Name()), 31u);
  ASSERT_EQ(engineSide.parameterCount, 2);
  // The same rule for the 16-byte parameter fields: 15 characters and a terminator.
  EXPECT_EQ(std::strlen(engineSide.parameters[0].name), 15u);
  EXPECT_EQ(std::strlen(engineSide.parameters[1].label), 15u);
  EXPECT_STREQ(engineSide.parameters[0].description, "A description");
  EXPECT_EQ(engineSide.parameters[1].description, nullptr);
  EXPECT_EQ(engineSide.parameters[0].minimum, -1.0f);
  EXPECT_EQ(engineSide.parameters[0].defaultValue, 0.5f);
  // The stored definition points at the type's private table, so the plug-in's array may change or
  // disappear.
  EXPECT_NE(handle->type->definition.parameterDefinitions, parameters);
  handle->Release();
  // Without parameters the tables are empty.
  EffectPluginDefinition none = Definition("None");
  handle = EffectPluginHandle::Construct(none);
  EXPECT_EQ(handle->type->description.parameters, nullptr);
  EXPECT_EQ(handle->type->description.parameterCount, 0);
  handle->Release();
}

TEST_F(EffectPluginTest, RefusedDefinitionsMakeNoHandleAndRefusedUnitsLeaveNothing) {
  ReportCapture reports;
  EffectPluginDefinition small = Definition("Small");
  small.structSize = 104;  // the 32-bit form
  EXPECT_EQ(EffectPluginHandle::Construct(small), nullptr);
  EffectPluginDefinition noTable = Definition("No table");
  // A count of 3 without a table is refused before anything is read through the null pointer; this
  // and the small structure give one report each.
  noTable.parameterCount = 3;
  EXPECT_EQ(EffectPluginHandle::Construct(noTable), nullptr);
  EXPECT_EQ(reports.Count(), 2u);
  std::vector<EffectPluginParameterDefinition> many(4096);
  EffectPluginDefinition big = Definition("Big");
  big.parameterCount = static_cast<uint32_t>(many.size());
  big.parameterDefinitions = many.data();
  EffectPluginHandle* handle = EffectPluginHandle::Construct(big);
  ASSERT_NE(handle, nullptr);
  // A large table is no reason to refuse: 4096 parameters are accepted in full.
  EXPECT_EQ(handle->type->description.parameterCount, 4096);
  handle->Release();
  // An engine that refuses the unit leaves nothing behind.
  EffectPluginDefinition d = Definition("Refused");
  handle = EffectPluginHandle::Construct(d);
  engine.Script("EngineCreateEffectUnit", kAudioOutOfMemory);
  EXPECT_EQ(handle->CreateUnit(audio, nullptr, nullptr, nullptr), nullptr);
  // A count of 1 is the handle's own reference, so the refused unit gave back the one it had
  // taken.
  EXPECT_EQ(handle->type->referenceCount.load(), 1);
  handle->Release();
}

// The plug-in library, loaded once for the process as the loader loads it.
OsLibraryHandle TestPlugin() {
  // The static runs the load once. A failed load is kept as null and not tried again, so the
  // caller must check the result.
  static OsLibraryHandle module = [] {
    OsLibraryHandle loaded = LoadNativeLibrary(TEST_EFFECT_PLUGIN_PATH);
    if (loaded != nullptr) RegisterNativePlugin(loaded);
    return loaded;
  }();
  return module;
}

TEST_F(EffectPluginTest, LoadedPluginLibraryExportsEffectsThroughTheLoader) {
  // Removes the test source set in SetUp, so the refresh asks the loader's registered plug-ins.
  SetEffectPluginSource(nullptr);
  OsLibraryHandle module = TestPlugin();
  ASSERT_NE(module, nullptr);
  auto setExporting = reinterpret_cast<void (*)(int32_t)>(OsFindLibrarySymbol(module, "TestEffectPluginSetExporting"));
  auto processCalls = reinterpret_cast<int32_t (*)()>(OsFindLibrarySymbol(module, "TestEffectPluginProcessCalls"));
  ASSERT_NE(setExporting, nullptr);
  // The switch lives in the library and lasts as long as the process, so the test sets it here and
  // turns it on again at the end.
  setExporting(1);
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(list[0]->Name(), "Test Half");
  EXPECT_STREQ(list[0]->type->description.parameters[0].name, "Gain");
  EffectUnit* unit = Unit(list[0]);
  ASSERT_NE(unit, nullptr);  // the plug-in's create checked the state's size and host version
  float in[4] = {2, 4, 6, 8};
  float out[4] = {};
  // The counter belongs to the library and may already have counted earlier blocks, so the
  // difference is checked.
  const int32_t before = processCalls();
  EXPECT_EQ(Process(unit, in, out, 2, 2), kAudioOk);
  EXPECT_EQ(processCalls(), before + 1);
  // The effect halves its input: the last sample 8 becomes 4.
  EXPECT_EQ(out[3], 4.0f);
  setExporting(0);
  EXPECT_EQ(RefreshEffectPluginTypes(&count), nullptr);
  // The export is off and the handle gone, yet the unit keeps its type and goes on processing.
  EXPECT_EQ(Process(unit, in, out, 2, 2), kAudioOk);
  setExporting(1);
}

class ClockEffectTest : public AudioTest {};

TEST_F(ClockEffectTest, MixClockIsABridgedEffectThatCountsFramesAndPassesThrough) {
  Start();
  // Start creates this unit and the manager owns it, so the test does not release it.
  EffectUnit* clock = manager->clockEffect;
  ASSERT_NE(clock, nullptr);
  const EffectDescriptor* description = engine.DescriptorOf(clock);
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description->name, kClockEffectName);
  const uint64_t before = GetAudioMixStatus().sampleClock.load();
  float in[6] = {1, 2, 3, 4, 5, 6};
  float out[6] = {};
  EXPECT_EQ(description->process(engine.HandleOf(clock), in, out, 3, 2, 2), kAudioOk);
  // The clock counts frames, not samples: six samples in two channels add 3. It is the clock that
  // the side-chain handling compares from block to block.
  EXPECT_EQ(GetAudioMixStatus().sampleClock.load(), before + 3);
  EXPECT_EQ(out[5], 6.0f);
}

}  // namespace

namespace {

// The bridge on the engine itself (the default entry-point table), on its silent output.
TEST(EffectPluginEngineTest, EngineRunsTheBridgeCallbacksOfAUnit) {
  AudioEngine* audio = nullptr;
  ASSERT_EQ(AudioApi::AudioEngineCreate(&audio), kAudioOk);
  // The output kind is chosen between creating and initialising the engine, so the test needs no
  // sound device.
  ASSERT_EQ(AudioApi::EngineSelectOutputKind(audio, kAudioSilentOutputKind), kAudioOk);
  ASSERT_EQ(AudioApi::EngineInit(audio, 16, 0, nullptr), kAudioOk);
  // There is no fixture here, so the shared record has to be cleared by hand before calls are
  // counted.
  gSeen = Seen();
  EffectPluginDefinition d = Definition("On the engine");
  d.setFloatParameter = &FailingSetParameter;
  // Gives the unit a parameter at index 0 with the range 0 to 2. The 1.0 set below lies inside it,
  // so the refusal comes from the plug-in's callback and not from a range check.
  EffectPluginParameterDefinition parameter{"Level", "", nullptr, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f};
  d.parameterCount = 1;
  d.parameterDefinitions = &parameter;
  EffectPluginHandle* handle = EffectPluginHandle::Construct(d);
  ASSERT_NE(handle, nullptr);
  int marker = 0;
  EffectUnit* unit = handle->CreateUnit(audio, &marker, nullptr, nullptr);
  handle->Release();
  ASSERT_NE(unit, nullptr);
  void* data = nullptr;
  ASSERT_EQ(AudioApi::EffectUnitGetUserData(unit, &data), kAudioOk);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<plugin_abi::EffectPluginState*>(data)->effectData, &marker);
  float in[4] = {1, 2, 3, 4};
  float out[4] = {};
  // Takes the callback from the engine's own unit, where the recording engine would be asked for
  // its descriptor.
  EXPECT_EQ(unit->descriptor.process(unit->Handle(), in, out, 2, 2, 2), kAudioOk);
  EXPECT_EQ(gSeen.processCalls, 1);
  EXPECT_EQ(out[3], 4.0f);
  EXPECT_EQ(AudioApi::EffectUnitSetParameter(unit, 0, 1.0f), kAudioNotSupported);
  // The unit is released before the engine that made it.
  EXPECT_EQ(AudioApi::EffectUnitRelease(unit), kAudioOk);
  AudioApi::EngineRelease(audio);
}

}  // namespace

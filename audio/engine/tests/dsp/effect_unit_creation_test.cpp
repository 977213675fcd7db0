// Units made from effect descriptors: the checks of each way in, the unit kinds, a failing create
// callback, and the parameter and callback forwarding every plug-in relies on.
#include "audio/engine/dsp/effect_unit_creation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/dsp/resampling_reader_unit.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

// What the stub callbacks below saw, for the tests to read. createResult goes the other way: a
// test sets it to choose what LogCreate returns. A lastIndex of -1 means no set has arrived since
// the log was cleared.
struct ParameterLog {
  int32_t sets = 0;
  int32_t lastIndex = -1;
  float lastValue = 0.0f;
  int32_t creates = 0;
  int32_t releases = 0;
  int32_t createResult = 0;
};
// The callbacks are plain functions with no way to reach the fixture, so they share this one
// static log. SetUp overwrites it with a fresh one, which keeps counts from leaking between tests.
ParameterLog& Log() {
  static ParameterLog log;
  return log;
}

// The call is counted before its outcome is chosen, so a failing create still shows in creates.
// The handle must already lead back to its unit while create runs; if it does not, the result is
// kAudioInternal whatever createResult says.
int32_t LogCreate(EffectHandle handle) {
  ++Log().creates;
  return EffectUnit::FromHandle(handle) != nullptr ? Log().createResult : kAudioInternal;
}
int32_t LogRelease(EffectHandle) {
  ++Log().releases;
  return 0;
}
int32_t LogSet(EffectHandle, int32_t index, float value) {
  ++Log().sets;
  Log().lastIndex = index;
  Log().lastValue = value;
  return 0;
}
// Writes 27 characters and a terminator without being told a length, so the text has to be cut by
// the unit and not here. The caller's buffer may be as short as 5 bytes in the tests below.
int32_t LongText(EffectHandle, int32_t, float* value, char* text) {
  *value = 0.25f;
  std::strcpy(text, "a text of more than sixteen");
  return 0;
}

// The columns are minimum, maximum, default, name, label and description. The array is static
// because descriptors keep just a pointer to it.
const EffectParameterDescription kParameters[2] = {
    {0.0f, 10.0f, 1.0f, "depth", "ms", "how deep"},
    {-1.0f, 1.0f, 0.0f, "balance", "", nullptr},
};

class EffectUnitCreationTest : public GraphTest {
 protected:
  // The test heap goes in before the engine is made, so the allocation flags it records cover the
  // units created later. Creation from a description or by type needs engine_.plugins, and without
  // it returns kAudioNotInitialised.
  void SetUp() override {
    GraphTest::SetUp();
    TestHeap::Get().Install();
    Log() = ParameterLog();
    MakeEngine();
    registry_.SetEngine(&engine_);
    engine_.plugins = &registry_;
  }
  // The effect graph goes first, while the registry that engine_.plugins points at is still filled
  // and the engine is still up; the base fixture is torn down last.
  void TearDown() override {
    engine_.ReleaseEffectGraph();
    registry_.Release();
    GraphTest::TearDown();
  }
  // A complete, valid descriptor with logging callbacks. It is returned by value, so each test can
  // spoil one field of its own copy without touching the others.
  static EffectDescriptor Plugin() {
    EffectDescriptor descriptor = Descriptor(kUnitKindPlugin, 0, GainProcess);
    std::strcpy(descriptor.name, "test gain");
    descriptor.version = kEffectPluginVersion;
    descriptor.create = LogCreate;
    descriptor.release = LogRelease;
    descriptor.setParameter = LogSet;
    descriptor.getParameter = LongText;
    descriptor.parameterCount = 2;
    descriptor.parameters = kParameters;
    return descriptor;
  }
  PluginRegistry registry_;
};

TEST_F(EffectUnitCreationTest, BadDescriptionsAreRefusedWithNothingAllocated) {
  // Taken after SetUp, so the engine's own memory is part of the baseline and a refused create
  // must bring the count back to exactly this number.
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  struct Case {
    const char* name;
    int32_t kind;
    int32_t channels;
    int32_t expected;
  };
  // Each row changes just the kind and the channel count of a valid descriptor, so the expected
  // code comes from that pair. Zero channels is refused for kind 1, while kind 11 is refused for
  // having any.
  const Case cases[] = {
      {"negative channels", kUnitKindPlugin, -1, kAudioInvalidArgument},
      {"more channels than the engine mixes", kUnitKindPlugin, 9, kAudioTooManyChannels},
      {"reader kind 3 is not built", 3, 2, kAudioUnsupported},
      {"reader kind 7 is not built", 7, 2, kAudioUnsupported},
      {"kind 1 needs channels", 1, 0, kAudioInvalidArgument},
      {"kind 11 takes none", kUnitKindReader, 2, kAudioInvalidArgument},
      {"unknown kind", 13, 0, kAudioInvalidArgument},
      {"negative kind", -2, 0, kAudioInvalidArgument},
  };
  for (const Case& c : cases) {
    EffectDescriptor descriptor = Plugin();
    descriptor.unitKind = c.kind;
    descriptor.channels = c.channels;
    EffectUnit* unit = nullptr;
    EXPECT_EQ(CreateEffectUnitFromFullDescriptor(&engine_, &descriptor, &unit), c.expected) << c.name;
    EXPECT_EQ(unit, nullptr) << c.name;
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes) << c.name;
  }
  EffectDescriptor description = Plugin();
  description.channels = -1;
  EffectUnit* unit = nullptr;
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioInvalidArgument);
  description.channels = 9;
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioTooManyChannels);
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, nullptr, &unit), kAudioInvalidArgument);
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, nullptr, &unit), kAudioInvalidArgument);
  // The description still asks for 9 channels, so kAudioNotInitialised here also shows that a
  // missing registry is reported ahead of the channel count.
  engine_.plugins = nullptr;
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioNotInitialised);
  EXPECT_EQ(CreateEffectUnitByType(&engine_, 7, &unit), kAudioNotInitialised);
  engine_.plugins = &registry_;
  // With the registry back and 9 channels still asked for, kAudioNeedsSoftware shows that this
  // flag too is looked at before the channel count.
  engine_.initFlags |= kAudioInitNoSoftwareMixing;
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioNeedsSoftware);
  EXPECT_EQ(unit, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);
  // None of the refusals above may get as far as the plug-in's create callback.
  EXPECT_EQ(Log().creates, 0);
}

TEST_F(EffectUnitCreationTest, AFailingCreateLeavesNoUnit) {
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  Log().createResult = kAudioOutOfMemory;
  EffectDescriptor description = Plugin();
  EffectUnit* unit = nullptr;
  EXPECT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioOutOfMemory);
  // The callback did run, so this failure comes late, when the unit already exists. The checks
  // that follow require it to be undone: the out pointer null, the bytes back at the baseline and
  // the engine's unit list empty.
  EXPECT_EQ(Log().creates, 1);
  EXPECT_EQ(unit, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);
  EXPECT_TRUE(AudioList::IsEmpty(&engine_.units));
}

TEST_F(EffectUnitCreationTest, ByTypeFindsTheFirstRegisteredPlugin) {
  EffectDescriptor first = Plugin();
  first.effectType = 7;
  // The copy has the same type 7 and differs in name alone, so the name of the created unit tells
  // which registration the search chose.
  EffectDescriptor second = first;
  std::strcpy(second.name, "second");
  ASSERT_EQ(registry_.RegisterEffect(&first, nullptr), kAudioOk);
  ASSERT_EQ(registry_.RegisterEffect(&second, nullptr), kAudioOk);
  // A pointer that is not null and is never dereferenced. Had it started as null, the check after
  // the failed search could not tell a cleared pointer from an untouched one.
  EffectUnit* unit = reinterpret_cast<EffectUnit*>(this);
  EXPECT_EQ(CreateEffectUnitByType(&engine_, 12, &unit), kAudioNotFound);
  EXPECT_EQ(unit, nullptr) << "cleared before the search";
  ASSERT_EQ(CreateEffectUnitByType(&engine_, 7, &unit), kAudioOk);
  EXPECT_STREQ(unit->descriptor.name, "test gain");
  EXPECT_EQ(Log().creates, 1);
  int32_t type = 0;
  unit->GetTypeCode(&type);
  EXPECT_EQ(type, 7);
  EXPECT_GE(unit->descriptor.instanceSize, kEffectStateOffset);
  EXPECT_EQ(unit->channelMask, 0xFFFF);

  EffectUnit* mixPoint = nullptr;
  // The test registers no plug-in of this type, yet the create succeeds: the mix point is found
  // without the registry and has no process callback.
  ASSERT_EQ(engine_.CreateEffectUnitByType(kEffectTypeMixPoint, &mixPoint), kAudioOk);
  mixPoint->GetTypeCode(&type);
  EXPECT_EQ(type, kEffectTypeMixPoint);
  EXPECT_STREQ(mixPoint->descriptor.name, kMixPointUnitName);
  EXPECT_EQ(mixPoint->descriptor.process, nullptr);
  ASSERT_EQ(unit->Release(false), kAudioOk);
  // One release belongs to unit; mixPoint is left for TearDown.
  EXPECT_EQ(Log().releases, 1);
}

TEST_F(EffectUnitCreationTest, UnitKindsGetTheirClasses) {
  struct Case {
    int32_t kind;
    int32_t channels;
    bool reader;
  };
  const Case cases[] = {{kUnitKindPlugin, 2, false}, {1, 2, true},  {2, 1, true},  {6, 2, true},
                        {8, 6, true},                {9, 2, false}, {10, 0, false}, {11, 0, true}, {12, 3, false}};
  for (const Case& c : cases) {
    EffectDescriptor descriptor = Descriptor(c.kind, c.channels, nullptr);
    EffectUnit* unit = nullptr;
    // The number of allocations so far is the index of the next one, so allocateFlags[first] below
    // holds the flags of the first allocation this create makes.
    const size_t first = TestHeap::Get().allocateFlags.size();
    ASSERT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &unit), kAudioOk) << c.kind;
    EXPECT_EQ(dynamic_cast<ResamplingReaderUnit*>(unit) != nullptr, c.reader) << c.kind;
    const uint32_t flags = TestHeap::Get().allocateFlags[first];
    // The housekeeping flag does not follow the reader column exactly: kind 11 is a reader too,
    // but is expected without it.
    EXPECT_EQ((flags & kAudioMemoryHousekeeping) != 0, c.kind == 1 || c.kind == 2 || c.kind == 6 || c.kind == 8) << c.kind;
  }
}

TEST_F(EffectUnitCreationTest, ParametersAreCheckedAndClampedBeforeThePlugin) {
  EffectDescriptor description = Plugin();
  EffectUnit* unit = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioOk);
  EXPECT_EQ(unit->SetParameterFloat(0, 42.0f), kAudioOk);
  EXPECT_EQ(Log().lastValue, 10.0f) << "a value above the maximum arrives as the maximum";
  EXPECT_EQ(unit->SetParameterFloat(1, -3.0f), kAudioOk);
  EXPECT_EQ(Log().lastValue, -1.0f);
  // Kept so that the two bad indices can be shown to stop in the unit: had either reached LogSet,
  // the count would have grown.
  const int32_t sets = Log().sets;
  EXPECT_EQ(unit->SetParameterFloat(2, 0.0f), kAudioInvalidArgument) << "index = count";
  EXPECT_EQ(unit->SetParameterFloat(-1, 0.0f), kAudioInvalidArgument);
  EXPECT_EQ(Log().sets, sets) << "refused before the plug-in";

  float value = 0.0f;
  char text[64];
  ASSERT_EQ(unit->GetParameterFloat(0, &value, text, sizeof(text)), kAudioOk);
  EXPECT_EQ(value, 0.25f);
  EXPECT_STREQ(text, "a text of more t") << "at most 16 characters";
  // A length of 5 leaves room for 4 characters and the terminator.
  ASSERT_EQ(unit->GetParameterFloat(0, &value, text, 5), kAudioOk);
  EXPECT_STREQ(text, "a te") << "and no more than the caller's length";
  EXPECT_EQ(unit->GetParameterFloat(2, &value, text, 5), kAudioInvalidArgument);

  // about holds 8 bytes, so the 8-letter description loses its last letter to the terminator and
  // arrives as "how dee".
  char name[16], label[16], about[8];
  float minimum = 0.0f, maximum = 0.0f;
  ASSERT_EQ(unit->GetParameterInfo(0, name, label, about, sizeof(about), &minimum, &maximum), kAudioOk);
  EXPECT_STREQ(name, "depth");
  EXPECT_STREQ(label, "ms");
  EXPECT_STREQ(about, "how dee");
  EXPECT_EQ(maximum, 10.0f);
  EXPECT_EQ(unit->GetParameterInfo(2, name, label, about, sizeof(about), &minimum, &maximum), kAudioInvalidArgument);

  // Callbacks the plug-in lacks.
  EffectDescriptor bare = Plugin();
  // The descriptor still has its two parameters, and index 0 is valid, so the refusals below come
  // from the missing callbacks and not from the index check.
  bare.getParameter = nullptr;
  bare.setParameter = nullptr;
  EffectUnit* plain = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescription(&engine_, &bare, &plain), kAudioOk);
  EXPECT_EQ(plain->GetParameterFloat(0, &value, text, 5), kAudioNotSupported);
  EXPECT_EQ(plain->SetParameterFloat(0, 1.0f), kAudioNotSupported);
  EXPECT_EQ(plain->Reset(), kAudioNotSupported);
  EXPECT_EQ(plain->ShowDialog(nullptr, true), kAudioNotSupported);
  EXPECT_EQ(plain->SetPosition(10, false), kAudioOk) << "no set-position callback: nothing to do";
}

TEST_F(EffectUnitCreationTest, DefaultsAndAccessors) {
  EffectDescriptor description = Plugin();
  description.userData = this;
  EffectUnit* unit = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescription(&engine_, &description, &unit), kAudioOk);
  float frequency = 0, volume = 0, pan = 0;
  int32_t priority = 0;
  unit->GetDefaults(&frequency, &volume, &pan, &priority);
  EXPECT_EQ(volume, 1.0f);
  EXPECT_EQ(priority, 128);
  // The frequency lies in range and is kept, while the other three are clamped: the volume to its
  // maximum, the pan to its minimum and the priority from 300 to 256.
  unit->SetDefaults(22050.0f, 5000.0f, -7.0f, 300);
  unit->GetDefaults(&frequency, &volume, &pan, &priority);
  EXPECT_EQ(frequency, 22050.0f);
  EXPECT_EQ(volume, kMaxVoiceVolume);
  EXPECT_EQ(pan, kMinUnitPan);
  EXPECT_EQ(priority, 256);
  void* data = nullptr;
  ASSERT_EQ(unit->GetUserData(&data), kAudioOk);
  EXPECT_EQ(data, this);
  EXPECT_EQ(unit->GetUserData(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(unit->GetFlags(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(unit->GetAuxWord(nullptr), kAudioInvalidArgument);
  unit->SetAuxWord(77);
  uint32_t word = 0;
  unit->GetAuxWord(&word);
  EXPECT_EQ(word, 77u);
  char name[40];
  uint32_t version = 0;
  int32_t channels = -1;
  // The last two outputs may be null when the caller has no use for them.
  ASSERT_EQ(unit->GetInfo(name, &version, &channels, nullptr, nullptr), kAudioOk);
  EXPECT_STREQ(name, "test gain");
  EXPECT_EQ(version, kEffectPluginVersion);
  EXPECT_EQ(channels, 0);

  MemoryReport report;
  report.Init();
  ASSERT_EQ(unit->ReportMemory(&report), kAudioOk);
  // The unit reports the size its descriptor holds after creation, which covers the unit and the
  // plug-in's state behind it.
  EXPECT_EQ(report.Sum(kMemoryCategoryEffectUnits, 0), unit->descriptor.instanceSize);
}

}  // namespace

namespace {

// Plug-in state that lives in the unit's own allocation, kEffectStateOffset bytes in, where
// EffectPluginState finds it from the handle.
struct MaskedState {
  float values[2];
  int32_t setCalls;
};

// The defaults go through the unit and come back to MaskedSet, so the state must be usable before
// create returns. The result is passed on, which lets one refused default fail the whole create.
int32_t MaskedCreate(EffectHandle handle) { return EffectUnit::FromHandle(handle)->ApplyParameterDefaults(); }
// Refuses a negative value at index 1 although the parameter's range allows it, giving the test a
// default that survives clamping and still fails. The index is used unchecked: the unit refuses
// any index outside parameterCount, which must stay within the two entries of values.
int32_t MaskedSet(EffectHandle handle, int32_t index, float value) {
  MaskedState* state = EffectPluginState<MaskedState>(handle);
  ++state->setCalls;
  if (index == 1 && value < 0.0f) return kAudioInvalidArgument;
  state->values[index] = value;
  return 0;
}

const EffectParameterDescription kMaskedParameters[2] = {
    {0.0f, 1.0f, 5.0f, "mix", "", nullptr},  // a default above its maximum is clamped like a caller's
    {-1.0f, 1.0f, 0.5f, "tone", "", nullptr},
};

TEST_F(EffectUnitCreationTest, SharedConventionsOfPlugins) {
  EffectDescriptor descriptor = Descriptor(kUnitKindPlugin, 0, nullptr);
  descriptor.create = MaskedCreate;
  descriptor.setParameter = MaskedSet;
  descriptor.parameterCount = 2;
  descriptor.parameters = kMaskedParameters;
  // The size has to include the state, or MaskedSet would write past the end of the unit's
  // allocation.
  descriptor.instanceSize = kEffectStateOffset + sizeof(MaskedState);
  EffectUnit* unit = nullptr;
  ASSERT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &unit), kAudioOk);
  MaskedState* state = EffectPluginState<MaskedState>(unit->Handle());
  // The default of 5.0 was clamped to the maximum of 1.0 on its way to the plug-in.
  EXPECT_EQ(state->values[0], 1.0f);
  EXPECT_EQ(state->values[1], 0.5f);

  // The first failing default ends the create.
  const EffectParameterDescription failing[2] = {kMaskedParameters[0], {-1.0f, 1.0f, -0.5f, "tone", "", nullptr}};
  descriptor.parameters = failing;
  EffectUnit* refused = nullptr;
  // The first unit is alive and included here, so equal bytes afterwards mean that just the
  // refused one was freed.
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  EXPECT_EQ(CreateEffectUnitFromDescriptor(&engine_, &descriptor, &refused), kAudioInvalidArgument);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);

  // The channel mask cut to the block; nothing left copies the input through.
  const float input[6] = {1, 2, 3, 4, 5, 6};
  float output[6] = {};
  // Two frames of two channels: the unit's mask of 0xFFFF is cut to bits 0 and 1. Both channels
  // are the plug-in's to write, so the output keeps its zeros.
  EXPECT_EQ(unit->ProcessedChannels(input, output, 2, 2), 0x3);
  EXPECT_EQ(output[0], 0.0f);
  // Bit 2 names a third channel, which a two-channel block does not have, so the cut mask is 0 and
  // all four samples are copied.
  unit->channelMask = 0x4;
  EXPECT_EQ(unit->ProcessedChannels(input, output, 2, 2), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(output[i], input[i]);
  // Channels 0 and 2 of three are the plug-in's; channel 1 is copied.
  unit->channelMask = 0x5;
  float three[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(unit->ProcessedChannels(input, three, 2, 3), 0x5);
  // The input is read as frames {1, 2, 3} and {4, 5, 6}, so channel 1 receives 2 and 5. The
  // remaining -1 values show that channels 0 and 2 were left for the plug-in.
  const float expected[6] = {-1, 2, -1, -1, 5, -1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(three[i], expected[i]) << i;
  // No input this block: nothing is written and nothing is the plug-in's to do.
  float untouched[6] = {7, 7, 7, 7, 7, 7};
  EXPECT_EQ(unit->ProcessedChannels(nullptr, untouched, 2, 3), 0);
  for (float v : untouched) EXPECT_EQ(v, 7.0f);
}

}  // namespace

// The plug-in registry: codec priority order, handles that are never reused, lookups, instances and
// the default wave-format routine.
#include "audio/engine/core/plugin_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

class PluginRegistryTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    TestHeap::Get().Install();
    // Zeroing leaves the descriptor's callbacks null, which the wave-format test relies on to get
    // the default routine.
    std::memset(static_cast<void*>(&codec_), 0, sizeof(codec_));
    codec_.name = "codec";
    codec_.version = 0x00010100;
  }
  void TearDown() override {
    // Releases the registered records while the base fixture's memory set-up is still in place.
    registry_.Release();
    AudioMemoryTest::TearDown();
  }
  // Registered several times within one test. Each registration makes its own record with its own
  // pluginHandle, so one descriptor can stand for many codecs.
  CodecDescriptor codec_;
  PluginRegistry registry_;
};

TEST_F(PluginRegistryTest, CodecsIterateInPriorityOrder) {
  const uint32_t priorities[] = {300, 100, 200, 100};
  uint32_t handles[4] = {};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(registry_.RegisterCodec(&codec_, &handles[i], priorities[i]), kAudioOk);
  // Ascending priority, with equal priorities in order of registration: the two at 100 (handles 2
  // and 4), then 200 (handle 3), then 300 (handle 1).
  const uint32_t expected[] = {handles[1], handles[3], handles[2], handles[0]};
  int32_t count = 0;
  ASSERT_EQ(registry_.GetCodecCount(&count), kAudioOk);
  ASSERT_EQ(count, 4);
  for (int32_t i = 0; i < 4; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(registry_.GetCodec(i, &handle), kAudioOk);
    EXPECT_EQ(handle, expected[i]) << i;
  }
  // Walking from record to record must give the same order as access by index, and end in null
  // after the last one.
  const CodecDescriptor* walk = registry_.FirstCodec();
  for (uint32_t handle : expected) {
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->pluginHandle, handle);
    walk = registry_.NextCodec(walk);
  }
  EXPECT_EQ(walk, nullptr);
  uint32_t handle = 0;
  EXPECT_EQ(registry_.GetCodec(4, &handle), kAudioInvalidArgument) << "index = count";
  EXPECT_EQ(registry_.GetCodec(-1, &handle), kAudioInvalidArgument);
  EXPECT_EQ(registry_.GetCodec(0, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(registry_.RegisterCodec(nullptr, &handle, 1), kAudioInvalidArgument);
  EXPECT_EQ(registry_.RegisterCodec(&codec_, nullptr, 0xFFFFFFFFu), kAudioOk) << "the largest priority goes last";
  ASSERT_EQ(registry_.GetCodec(4, &handle), kAudioOk);
  // The first four codecs took 1 to 4 and the refused null descriptor took none, so this one holds
  // 5 although its caller passed no place to store the handle.
  EXPECT_EQ(handle, 5u);
}

TEST_F(PluginRegistryTest, HandlesAreNeverReused) {
  EffectDescriptor effect;
  std::memset(static_cast<void*>(&effect), 0, sizeof(effect));
  std::strcpy(effect.name, "effect");
  OutputDescriptor output;
  std::memset(static_cast<void*>(&output), 0, sizeof(output));
  uint32_t codecHandle = 0, effectHandle = 0, outputHandle = 0;
  ASSERT_EQ(registry_.RegisterCodec(&codec_, &codecHandle, 10), kAudioOk);
  ASSERT_EQ(registry_.RegisterEffect(&effect, &effectHandle), kAudioOk);
  ASSERT_EQ(registry_.RegisterOutput(&output, &outputHandle), kAudioOk);
  // Codecs, effects and outputs draw from one counter, so a handle identifies a plug-in across all
  // three kinds.
  EXPECT_EQ(codecHandle, 1u);
  EXPECT_EQ(effectHandle, 2u);
  EXPECT_EQ(outputHandle, 3u);
  EXPECT_EQ(registry_.Unregister(99), kAudioNotFound);
  ASSERT_EQ(registry_.Unregister(effectHandle), kAudioOk);
  EXPECT_EQ(registry_.Unregister(effectHandle), kAudioNotFound);
  // Starts as a non-null pointer that is not dereferenced, so the null seen after the failed
  // lookup must have been written by FindEffect.
  EffectDescriptor* found = reinterpret_cast<EffectDescriptor*>(this);
  EXPECT_EQ(registry_.FindEffect(effectHandle, &found), kAudioNotFound);
  EXPECT_EQ(found, nullptr) << "cleared";
  uint32_t again = 0;
  ASSERT_EQ(registry_.RegisterEffect(&effect, &again), kAudioOk);
  // Handle 2 is free again, but the counter stands past 3 and moves on to 4. A stale handle
  // therefore cannot come to mean a different plug-in.
  EXPECT_EQ(again, 4u);
  ASSERT_EQ(registry_.FindEffect(again, &found), kAudioOk);
  EXPECT_STREQ(found->name, "effect");
  OutputDescriptor* foundOutput = nullptr;
  ASSERT_EQ(registry_.FindOutput(outputHandle, &foundOutput), kAudioOk);
  EXPECT_EQ(registry_.FindCodec(codecHandle, nullptr), kAudioInvalidArgument);
  int32_t count = 0;
  registry_.GetEffectCount(&count);
  // Only the second effect counts, since the first was unregistered.
  EXPECT_EQ(count, 1);
  registry_.GetOutputCount(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(PluginRegistryTest, OutOfMemoryRegistersNothing) {
  const uint32_t bytes = GetAudioMemory().CurrentBytes();
  // failAllocation is the index of the allocation to refuse. The number of allocations recorded so
  // far is the index of the next one, so the registration below is the one that fails.
  TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size());
  uint32_t handle = 0;
  EXPECT_EQ(registry_.RegisterCodec(&codec_, &handle, 5), kAudioOutOfMemory);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), bytes);
  // Begins at -1 so that a 0 shows the call really wrote the count.
  int32_t count = -1;
  registry_.GetCodecCount(&count);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(registry_.RegisterCodec(&codec_, &handle, 5), kAudioOk);
  EXPECT_EQ(handle, 1u) << "a refused registration takes no handle";
}

TEST_F(PluginRegistryTest, CodecInstancesGetTheDefaultWaveFormat) {
  // A codec may ask for more than the base instance, here 100 bytes more.
  codec_.instanceSize = sizeof(CodecInstance) + 100;
  CodecDescriptor* record = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(registry_.RegisterCodec(&codec_, &handle, 1), kAudioOk);
  ASSERT_EQ(registry_.FindCodec(handle, &record), kAudioOk);
  CodecInstance* instance = nullptr;
  ASSERT_EQ(registry_.CreateCodecInstance(record, &instance), kAudioOk);
  // The whole instanceSize comes from a single allocation, with the memory manager's header on
  // top, so the codec's extra bytes follow the base instance in the same block.
  EXPECT_EQ(TestHeap::Get().allocateSizes.back(), codec_.instanceSize + kAudioMemoryHeaderSize);
  EXPECT_EQ(instance->subsoundIndex, -1);
  // The registered descriptor has no routine of its own, so creation puts the default one into the
  // instance's descriptor.
  ASSERT_EQ(instance->descriptor.getWaveFormat, GetDefaultWaveFormat);
  EXPECT_EQ(instance->descriptor.pluginHandle, handle);

  WaveFormatRecord formats[2] = {};
  std::strcpy(formats[1].name, "second");
  formats[1].channels = 2;
  CodecState& state = instance->state;
  WaveFormatRecord out{};
  EXPECT_EQ(instance->descriptor.getWaveFormat(&state, 0, &out), kAudioInternal) << "no records";
  state.waveFormats = formats;
  // A count of 0 stands for a single sound without subsounds: index 0 is accepted and 1 is
  // refused. With a count of 2, below, indices 0 and 1 are valid and 2 is refused.
  state.subsoundCount = 0;
  EXPECT_EQ(GetDefaultWaveFormat(&state, 0, &out), kAudioOk) << "one sound: record 0";
  EXPECT_EQ(GetDefaultWaveFormat(&state, 1, &out), kAudioInvalidArgument);
  EXPECT_EQ(GetDefaultWaveFormat(&state, -1, &out), kAudioInvalidArgument);
  state.subsoundCount = 2;
  ASSERT_EQ(GetDefaultWaveFormat(&state, 1, &out), kAudioOk);
  EXPECT_STREQ(out.name, "second");
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(GetDefaultWaveFormat(&state, 2, &out), kAudioInvalidArgument);
  PluginRegistry::DestroyCodecInstance(instance);
  EXPECT_EQ(registry_.CreateCodecInstance(nullptr, &instance), kAudioInvalidArgument);

  // An own wave-format routine is kept.
  codec_.getWaveFormat = [](CodecState*, int32_t, WaveFormatRecord*) { return 7; };
  // The changed descriptor has to be registered again to get a record that holds the new routine;
  // handle and record are both replaced before the next instance is made.
  ASSERT_EQ(registry_.RegisterCodec(&codec_, &handle, 1), kAudioOk);
  ASSERT_EQ(registry_.FindCodec(handle, &record), kAudioOk);
  ASSERT_EQ(registry_.CreateCodecInstance(record, &instance), kAudioOk);
  EXPECT_EQ(instance->descriptor.getWaveFormat(&instance->state, 0, &out), 7);
  PluginRegistry::DestroyCodecInstance(instance);
}

TEST_F(PluginRegistryTest, OutputInstancesFoldersAndTheDefaultKind) {
  OutputDescriptor output;
  std::memset(static_cast<void*>(&output), 0, sizeof(output));
  output.polled = 1;
  const OutputDescriptor* registered = &output;
  // Static because the getters are lambdas without captures, which could not read a local variable
  // of the test.
  static const OutputDescriptor* builtIn = nullptr;
  builtIn = registered;
  const OutputDescriptorGetter getters[] = {[] { return builtIn; }, [] { return builtIn; },
                                            [] { return static_cast<const OutputDescriptor*>(nullptr); }};
  // The first two getters register the same descriptor as two outputs. The third returns null,
  // which ends the run with an error but leaves the earlier two in place, hence the count of 2.
  EXPECT_EQ(RegisterDefaultOutputs(&registry_, getters, 3), kAudioInvalidArgument) << "stops at the failure";
  int32_t count = 0;
  registry_.GetOutputCount(&count);
  EXPECT_EQ(count, 2);
  uint32_t handle = 0;
  ASSERT_EQ(registry_.GetOutput(0, &handle), kAudioOk);
  OutputDescriptor* record = nullptr;
  ASSERT_EQ(registry_.FindOutput(handle, &record), kAudioOk);
  OutputInstance* instance = nullptr;
  ASSERT_EQ(registry_.CreateOutputInstance(record, &instance), kAudioOk);
  // Follows from polled = 1 in the descriptor.
  EXPECT_TRUE(instance->fedByMixerThread);
  EXPECT_EQ(instance->descriptor.pluginHandle, handle);
  PluginRegistry::DestroyOutputInstance(instance);

  EXPECT_EQ(registry_.SetFolder(std::string(255, 'a').c_str()), kAudioOk);
  // The longest folder accepted is 255 characters. A longer one is refused whole, not cut short,
  // and the previous folder stays.
  EXPECT_EQ(registry_.SetFolder(std::string(256, 'b').c_str()), kAudioInvalidArgument);
  EXPECT_EQ(std::string(registry_.Folder()), std::string(255, 'a'));

  int32_t kind = -1;
  ASSERT_EQ(GetDefaultOutputKind(&kind), kAudioOk);
  // Both answers pass, so the test does not depend on ALSA being the default.
  EXPECT_TRUE(kind == kOutputKindNoSound || kind == kOutputKindAlsa) << kind;
  EXPECT_EQ(GetDefaultOutputKind(nullptr), kAudioInvalidArgument);
}

}  // namespace

// The engine's flat entry points: the memory set-up and its refusals, the checks the entry points
// add in front of the engine's operations, every voice entry point on stale and reused handles,
// and a WAV file mixed through the entry points byte for byte as the direct calls mix it.
#include "audio/engine/core/audio_engine_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/block_allocator_interface.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/platform_heap.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"

namespace {

using namespace AudioEngineApi;

// Keeps the engines and sounds its helpers make, so that TearDown can release them. A test that
// creates an engine itself either adds it to engines_ or releases it before it ends.
class AudioEngineApiTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    // Remembered before a test can replace it, for TearDown to put back.
    poolOperations_ = GetBlockAllocatorInterface();
  }
  void TearDown() override {
    // Sounds go before the engines that made them, and the process-wide settings are restored only
    // after the last engine is gone, because a live engine still relies on them.
    for (SoundResource* sound : sounds_) EXPECT_EQ(SoundRelease(sound), kAudioOk);
    for (AudioEngine* engine : engines_) EXPECT_EQ(EngineRelease(engine), kAudioOk);
    GetAudioProcessState().memoryTypeMask = 0xFFFFFFFFu;
    AudioMemoryTest::TearDown();
    // A pool set-up installs the engine memory pool process-wide.
    SetBlockAllocatorInterface(poolOperations_);
  }
  // An engine through the entry points, initialised on the output that mixes on each update.
  AudioEngine* Started(int32_t kind = kOutputKindNoSoundNonRealtime, void* data = nullptr) {
    AudioEngine* engine = nullptr;
    EXPECT_EQ(AudioEngineCreate(&engine), kAudioOk);
    // An EXPECT in a helper does not end the test, so the caller gets null and has to check for it
    // with an ASSERT of its own.
    if (engine == nullptr) return nullptr;
    // Recorded before the set-up calls, so an engine whose initialisation fails is still released.
    engines_.push_back(engine);
    EXPECT_EQ(EngineSelectOutputKind(engine, kind), kAudioOk);
    EXPECT_EQ(EngineInit(engine, 8, 0, data), kAudioOk);
    return engine;
  }
  // Makes a sound from a tone held in memory and hands it to TearDown for release. It returns null
  // when creation fails, after noting the failure.
  SoundResource* Tone(AudioEngine* engine, uint32_t frames = 48000) {
    const std::vector<unsigned char> bytes = ToneFile(frames);
    SoundCreateInfo info;
    // A memory open receives a bare pointer, so the size has to travel in the info record.
    info.length = static_cast<uint32_t>(bytes.size());
    SoundResource* sound = nullptr;
    EXPECT_EQ(EngineCreateSoundResource(engine, bytes.data(), kSoundOpenMemory | kSound2D, &info, &sound), kAudioOk);
    if (sound != nullptr) sounds_.push_back(sound);
    return sound;
  }

 public:
  // A mono 16-bit 48 kHz file of a 440 Hz tone at half scale.
  static std::vector<unsigned char> ToneFile(uint32_t frames) {
    WavWriter file;
    file.Format(1, 1, 48000, 2, 16);
    std::vector<unsigned char> samples;
    for (uint32_t i = 0; i < frames; ++i) {
      // The peak of 16000 is about half of 32767. One cycle takes 48000 / 440, roughly 109 frames,
      // and 48000 frames are one second of sound.
      const int16_t v = static_cast<int16_t>(16000.0 * std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
      // Low byte first, as WAVE stores 16-bit samples; the mask on the shifted value strips the
      // sign bits that a negative sample brings along.
      samples.push_back(static_cast<unsigned char>(v & 0xFF));
      samples.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    file.Data(samples);
    return file.Finish();
  }

 protected:
  std::vector<AudioEngine*> engines_;
  std::vector<SoundResource*> sounds_;
  const BlockAllocatorInterface* poolOperations_ = nullptr;
};

// Forwards to the platform heap. The reallocate and free callbacks passed beside it belong to the
// same heap, which they must, since a block from one is handed to the others.
void* Allocate(uint32_t size, uint32_t flags, uint32_t reserved) { return PlatformHeapAllocate(size, flags, reserved); }

TEST_F(AudioEngineApiTest, RefusedMemorySetUpsLeaveTheTypeFlagsAsTheyWere) {
  // Static storage keeps the pool valid after the test body returns, when the fixture is still
  // cleaning up. Its 8192 bytes are a multiple of 256; the refused 300 are not.
  alignas(256) static unsigned char pool[8192];
  // The three flags say which callbacks to pass. A pool and callbacks exclude each other, and
  // callbacks come as a full set or not at all.
  struct Case {
    const char* what;
    void* pool;
    uint32_t length;
    bool allocate, reallocate, release;
  };
  const Case refused[] = {
      {"a 300-byte pool", pool, 300, false, false, false},
      {"a 256-byte pool with a callback", pool, 256, true, false, false},
      {"a pool with all three callbacks", pool, 256, true, true, true},
      {"a length without a pool", nullptr, 256, false, false, false},
      {"a pool without a length", pool, 0, false, false, false},
      {"a partial callback set", nullptr, 0, true, true, false},
      {"only the free callback", nullptr, 0, false, false, true},
  };
  // A recognisable value that none of the calls passes in, so a refused set-up that wrote its
  // flags before checking would show.
  GetAudioProcessState().memoryTypeMask = 0x12340000u;
  for (const Case& c : refused) {
    EXPECT_EQ(AudioEngineMemoryInit(c.pool, c.length, c.allocate ? Allocate : nullptr,
                                    c.reallocate ? PlatformHeapReallocate : nullptr,
                                    c.release ? PlatformHeapFree : nullptr, 0x5u),
              kAudioInvalidArgument)
        << c.what;
    EXPECT_EQ(GetAudioProcessState().memoryTypeMask, 0x12340000u) << c.what;
    EXPECT_EQ(GetAudioMemory().CallerRegion(), nullptr) << c.what;
  }
  // Accepted: the flags with 0x100000 added; a pool manages what the engine allocates.
  ASSERT_EQ(AudioEngineMemoryInit(pool, sizeof pool, nullptr, nullptr, nullptr, 0x5u), kAudioOk);
  EXPECT_EQ(GetAudioProcessState().memoryTypeMask, 0x100005u);
  EXPECT_EQ(GetAudioMemory().CallerRegion(), pool);
  void* block = GetAudioMemory().Allocate(100, __FILE__, __LINE__, 0, false);
  // The address lies inside the array, which proves that the pool and not the system heap served
  // the request.
  EXPECT_TRUE(block >= static_cast<void*>(pool) && block < static_cast<void*>(pool + sizeof pool));
  // Freed before the reset, while the memory manager still works from the pool that owns the
  // block.
  GetAudioMemory().Free(block, __FILE__, __LINE__);
  GetAudioMemory().Reset();
  // The other accepted form: no pool, and all three callbacks.
  ASSERT_EQ(AudioEngineMemoryInit(nullptr, 0, Allocate, PlatformHeapReallocate, PlatformHeapFree, 0x7u), kAudioOk);
  EXPECT_EQ(GetAudioProcessState().memoryTypeMask, 0x100007u);
  // Once an engine lives every call is refused, the flags untouched.
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  engines_.push_back(engine);
  EXPECT_EQ(AudioEngineMemoryInit(nullptr, 0, nullptr, nullptr, nullptr, 0x9u), kAudioAlreadyInitialised);
  // The same 300-byte pool was an invalid argument earlier. Now the live engine is the reason
  // given, so that check comes ahead of the argument checks.
  EXPECT_EQ(AudioEngineMemoryInit(pool, 300, nullptr, nullptr, nullptr, 0x9u), kAudioAlreadyInitialised);
  EXPECT_EQ(GetAudioProcessState().memoryTypeMask, 0x100007u);
}

TEST_F(AudioEngineApiTest, EngineChecksComeBeforeTheEngine) {
  EXPECT_EQ(EngineSetMixFormat(nullptr, 48000, 2, 2, 2, 1), kAudioInvalidHandle);
  AudioEngine* engine = nullptr;
  ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
  engines_.push_back(engine);
  struct Case {
    int32_t rate, outputs, inputs, result;
  };
  // The refused rows sit just past a limit: 7999 and 192001 for the rate, 17 for either channel
  // count. The accepted row comes last so that its values can be read back below.
  const Case cases[] = {{7999, 2, 2, kAudioInvalidArgument}, {192001, 2, 2, kAudioInvalidArgument},
                        {48000, 17, 2, kAudioTooManyChannels}, {48000, 2, 17, kAudioTooManyChannels},
                        {44100, 2, 6, kAudioOk}};
  for (const Case& c : cases) {
    EXPECT_EQ(EngineSetMixFormat(engine, c.rate, 2, c.outputs, c.inputs, 1), c.result) << c.rate << " " << c.outputs;
  }
  int32_t rate = 0, bits = 0;
  // Outputs the caller has no use for may be null.
  ASSERT_EQ(EngineGetMixFormat(engine, &rate, nullptr, nullptr, nullptr, nullptr, &bits), kAudioOk);
  EXPECT_EQ(rate, 44100);
  // Never passed in: the sample width follows from format 2 in the calls above.
  EXPECT_EQ(bits, 16);
  // Starts non-zero so that the clearing can be seen. An unsupported query still writes 0 to its
  // output before it refuses.
  uint32_t word = 5;
  EXPECT_EQ(UnsupportedQuery(&word), kAudioNotSupported);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(UnsupportedQuery(nullptr), kAudioInvalidArgument);
  EXPECT_EQ(UnsupportedCommand(3), kAudioNotSupported);
  EXPECT_EQ(EngineGetVersion(engine, nullptr), kAudioInvalidArgument);
  // This engine was created but not initialised, which the update reports instead of mixing.
  EXPECT_EQ(EngineUpdate(engine), kAudioNotInitialised);
  // Starts true for the same reason: a refused call must not leave the caller with a stale answer.
  bool capturing = true;
  EXPECT_EQ(EngineIsCapturing(engine, 0, &capturing), kAudioNotInitialised);
  EXPECT_FALSE(capturing);
}

TEST_F(AudioEngineApiTest, GroupsUnitsAndSoundsAnswerTheirChecks) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  MixGroup* master = nullptr;
  ASSERT_EQ(EngineGetMasterGroup(engine, &master), kAudioOk);
  // The master group belongs to the engine and cannot be released through its handle.
  EXPECT_EQ(MixGroupRelease(master), kAudioInvalidHandle);
  std::vector<float> values(64);
  // 48 is refused and 64 accepted with the other arguments equal; of the two only 64 is a power of
  // two.
  EXPECT_EQ(MixGroupGetFrequencyBands(master, values.data(), 48, 0, 0), kAudioInvalidArgument);
  EXPECT_EQ(MixGroupGetFrequencyBands(master, values.data(), 64, 0, 0), kAudioOk);
  // Index 2 is refused where index 0 has just been accepted.
  EXPECT_EQ(MixGroupGetFrequencyBands(master, values.data(), 64, 2, 0), kAudioInvalidArgument);

  EffectUnit* unit = nullptr;
  ASSERT_EQ(EngineCreateEffectUnitByType(engine, 12, &unit), kAudioOk);
  // Disconnecting is queued rather than done at once, so the count shows whether a request was
  // made. With both flags false the call succeeds and queues nothing; with the first one set it
  // adds exactly one entry.
  const int32_t pending = engine->changes.PendingCount();
  EXPECT_EQ(EffectUnitDisconnectAll(unit, false, false), kAudioOk);
  EXPECT_EQ(engine->changes.PendingCount(), pending);
  EXPECT_EQ(EffectUnitDisconnectAll(unit, true, false), kAudioOk);
  EXPECT_EQ(engine->changes.PendingCount(), pending + 1);
  bool bypass = false;
  ASSERT_EQ(EffectUnitSetBypass(unit, true), kAudioOk);
  ASSERT_EQ(EffectUnitGetBypass(unit, &bypass), kAudioOk);
  EXPECT_TRUE(bypass);
  EXPECT_EQ(EffectUnitGetUserData(unit, nullptr), kAudioInvalidArgument);
  EXPECT_EQ(EffectUnitRelease(unit), kAudioOk);
  EXPECT_EQ(EffectUnitRelease(nullptr), kAudioInvalidHandle);

  // A sound still being opened takes its user value; the operations that need it open refuse.
  SoundResource* sound = Tone(engine);
  ASSERT_NE(sound, nullptr);
  sound->openState = 5;
  int marker = 0;
  // The user value is plain storage that does not depend on the sound's data, so it can be set and
  // read back in any open state.
  EXPECT_EQ(SoundSetUserData(sound, &marker), kAudioOk);
  uint32_t length = 0;
  int32_t count = 0;
  EXPECT_EQ(SoundGetLength(sound, &length, kAudioUnitSamples), kAudioNotReady);
  EXPECT_EQ(SoundGetPartCount(sound, &count), kAudioNotReady);
  SoundResource* part = nullptr;
  EXPECT_EQ(SoundGetPart(sound, 0, &part), kAudioNotReady);
  void* value = nullptr;
  EXPECT_EQ(SoundGetUserData(sound, &value), kAudioOk);
  EXPECT_EQ(value, &marker);
  // The state is put back by hand, after which the length is answered again: the 48000 frames of
  // the tone.
  sound->openState = 0;
  EXPECT_EQ(SoundGetLength(sound, &length, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(length, 48000u);
}

TEST_F(AudioEngineApiTest, EveryVoiceEntryPointRefusesStaleAndReusedHandles) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  SoundResource* sound = Tone(engine);
  ASSERT_NE(sound, nullptr);
  VoiceHandle first = 0;
  // Slot 3 is asked for by number so that a later play can land on the same slot. Starting paused
  // keeps the voice from running out meanwhile.
  ASSERT_EQ(EnginePlaySoundResource(engine, 3, sound, true, &first), kAudioOk);
  // These run on a live handle, so the argument is what gets refused. The blend ends at 0 and 1,
  // priority 257 is too high, and a minimum distance may not exceed the maximum.
  EXPECT_EQ(VoiceSet3DBlend(first, 1.5f), kAudioInvalidArgument);
  EXPECT_EQ(VoiceSet3DBlend(first, -0.1f), kAudioInvalidArgument);
  EXPECT_EQ(VoiceSetPriority(first, 257), kAudioInvalidArgument);
  EXPECT_EQ(VoiceSet3DDistanceRange(first, 2.0f, 1.0f), kAudioInvalidArgument);

  // Shared arguments and outputs for the calls below. The lambdas capture them by reference, so
  // they must outlive the table.
  float number = 0.0f;
  float vector[3] = {0.0f, 0.0f, 1.0f};
  uint32_t position = 0;
  bool flag = false;
  void* value = nullptr;
  ReverbVoiceProperties send;
  MixGroup* master = nullptr;
  ASSERT_EQ(EngineGetMasterGroup(engine, &master), kAudioOk);
  // Each row fixes the other arguments and leaves the handle open, which gives differing
  // signatures one shape and lets the same list run against both kinds of dead handle. A new voice
  // entry point needs a row here to be covered.
  const std::vector<std::pair<const char*, std::function<int32_t(VoiceHandle)>>> calls = {
      {"Stop", [](VoiceHandle v) { return VoiceStop(v); }},
      {"SetPaused", [](VoiceHandle v) { return VoiceSetPaused(v, true); }},
      {"SetVolume", [](VoiceHandle v) { return VoiceSetVolume(v, 0.5f); }},
      {"SetFrequency", [](VoiceHandle v) { return VoiceSetFrequency(v, 22050.0f); }},
      {"GetFrequency", [&](VoiceHandle v) { return VoiceGetFrequency(v, &number); }},
      {"SetPan", [](VoiceHandle v) { return VoiceSetPan(v, 0.5f); }},
      {"SetDelay", [](VoiceHandle v) { return VoiceSetDelay(v, 0, 0, 0); }},
      {"SetMute", [](VoiceHandle v) { return VoiceSetMute(v, true); }},
      {"SetPriority", [](VoiceHandle v) { return VoiceSetPriority(v, 10); }},
      {"SetPosition", [](VoiceHandle v) { return VoiceSetPosition(v, 0, kAudioUnitSamples); }},
      {"GetPosition", [&](VoiceHandle v) { return VoiceGetPosition(v, &position, kAudioUnitSamples); }},
      {"SetReverbSend", [&](VoiceHandle v) { return VoiceSetReverbSend(v, &send); }},
      {"GetReverbSend", [&](VoiceHandle v) { return VoiceGetReverbSend(v, &send); }},
      {"SetMixGroup", [&](VoiceHandle v) { return VoiceSetMixGroup(v, master); }},
      {"SetCallback", [](VoiceHandle v) { return VoiceSetCallback(v, nullptr); }},
      {"Set3DPosition", [&](VoiceHandle v) { return VoiceSet3DPosition(v, vector, nullptr); }},
      {"Set3DDistanceRange", [](VoiceHandle v) { return VoiceSet3DDistanceRange(v, 1.0f, 2.0f); }},
      {"Set3DCone", [](VoiceHandle v) { return VoiceSet3DCone(v, 360.0f, 360.0f, 1.0f); }},
      {"Set3DConeDirection", [&](VoiceHandle v) { return VoiceSet3DConeDirection(v, vector); }},
      {"Get3DConeDirection", [&](VoiceHandle v) { return VoiceGet3DConeDirection(v, vector); }},
      {"Set3DSpreadAngle", [](VoiceHandle v) { return VoiceSet3DSpreadAngle(v, 10.0f); }},
      {"Set3DBlend", [](VoiceHandle v) { return VoiceSet3DBlend(v, 0.5f); }},
      {"Set3DDopplerScale", [](VoiceHandle v) { return VoiceSet3DDopplerScale(v, 1.0f); }},
      {"IsPlaying", [&](VoiceHandle v) { return VoiceIsPlaying(v, &flag); }},
      {"IsVirtual", [&](VoiceHandle v) { return VoiceIsVirtual(v, &flag); }},
      {"SetMode", [](VoiceHandle v) { return VoiceSetMode(v, kSoundLoopOff); }},
      {"SetUserData", [](VoiceHandle v) { return VoiceSetUserData(v, nullptr); }},
      {"GetUserData", [&](VoiceHandle v) { return VoiceGetUserData(v, &value); }},
  };
  ASSERT_EQ(VoiceStop(first), kAudioOk);
  for (const auto& [name, call] : calls) EXPECT_EQ(call(first), kAudioInvalidHandle) << name << " on a stopped voice";
  // The slot plays again: the old handle was renewed once by the stop and once by the new start.
  VoiceHandle second = 0;
  ASSERT_EQ(EnginePlaySoundResource(engine, 3, sound, true, &second), kAudioOk);
  // Same slot, new handle: the handle itself has to change, or an old owner could steer the new
  // voice.
  ASSERT_NE(second, first);
  // The error tells the two cases apart. One renewal behind, the voice merely ended and the handle
  // is invalid; two behind, somebody else has the slot and the voice counts as stolen.
  for (const auto& [name, call] : calls) EXPECT_EQ(call(first), kAudioVoiceStolen) << name << " on a reused slot";
  // The new voice still answers after all those refused calls, and keeps its own user value.
  EXPECT_EQ(VoiceSetUserData(second, &flag), kAudioOk);
  EXPECT_EQ(VoiceGetUserData(second, &value), kAudioOk);
  EXPECT_EQ(value, &flag);
  EXPECT_EQ(VoiceStop(second), kAudioOk);
}

// Reads a whole file as raw bytes. A file that cannot be opened gives an empty vector, which the
// size check in the test below catches.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same mix through the engine's operations and through the entry points: two voices of the
// tone, one paused, panned and turned down, one an octave up, over 40 updates.
TEST_F(AudioEngineApiTest, AWavFileMixedThroughTheEntryPointsMatchesTheDirectCalls) {
  // Named by the process, so runs of other builds beside this one write files of their own.
  const std::string stem = ::testing::TempDir() + "/engine_api_" + std::to_string(getpid());
  const std::string direct = stem + "_direct.wav";
  const std::string flat = stem + "_flat.wav";
  // Both passes play these very bytes, so a difference in the output can only come from the calls.
  const std::vector<unsigned char> file = ToneFile(48000);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(file.size());
  {
    AudioEngine* engine = nullptr;
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    // Output kind and buffer size are chosen before Init, which opens the output with them.
    ASSERT_EQ(engine->SelectOutputKind(kOutputKindWavWriter), kAudioOk);
    ASSERT_EQ(engine->SetMixBufferSize(512, 4), kAudioOk);
    // The WAV writer takes its file name through the untyped driver data pointer, hence the
    // const_cast.
    ASSERT_EQ(engine->Init(8, 0, const_cast<char*>(direct.c_str())), kAudioOk);
    SoundResource* sound = nullptr;
    ASSERT_EQ(engine->CreateSoundResource(file.data(), kSoundOpenMemory | kSound2D, &info, &sound), kAudioOk);
    VoiceHandle a = 0, b = 0;
    Voice* voice = nullptr;
    // Started paused, so that pan and volume are in place before the first frame is mixed;
    // otherwise the opening block could differ between the passes.
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, true, &a), kAudioOk);
    // Direct calls need the voice object behind the handle. The entry points in the second pass
    // take the handle itself.
    ASSERT_EQ(ResolveVoiceHandle(a, &voice), kAudioOk);
    voice->SetPan(-0.5f);
    voice->SetVolume(0.4f);
    voice->SetPaused(false);
    ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &b), kAudioOk);
    ASSERT_EQ(ResolveVoiceHandle(b, &voice), kAudioOk);
    // Twice the tone's 48000 Hz, which raises it by an octave to 880 Hz.
    voice->SetFrequency(96000.0f);
    // Each update mixes one block, so both passes must make the same number of them.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(engine->Update(), kAudioOk);
    ASSERT_EQ(sound->Release(), kAudioOk);
    // Releasing the engine ends the writer's work on the file, so it has to come before the bytes
    // are read back.
    ASSERT_EQ(engine->Release(), kAudioOk);
  }
  {
    AudioEngine* engine = nullptr;
    ASSERT_EQ(AudioEngineCreate(&engine), kAudioOk);
    // From here each step mirrors the first pass in order and value. A change to one pass has to
    // be made in the other too, or the files differ for a reason that has nothing to do with the
    // entry points.
    ASSERT_EQ(EngineSelectOutputKind(engine, kOutputKindWavWriter), kAudioOk);
    ASSERT_EQ(EngineSetMixBufferSize(engine, 512, 4), kAudioOk);
    ASSERT_EQ(EngineInit(engine, 8, 0, const_cast<char*>(flat.c_str())), kAudioOk);
    SoundResource* sound = nullptr;
    ASSERT_EQ(EngineCreateSoundResource(engine, file.data(), kSoundOpenMemory | kSound2D, &info, &sound), kAudioOk);
    VoiceHandle a = 0, b = 0;
    ASSERT_EQ(EnginePlaySoundResource(engine, -1, sound, true, &a), kAudioOk);
    ASSERT_EQ(VoiceSetPan(a, -0.5f), kAudioOk);
    ASSERT_EQ(VoiceSetVolume(a, 0.4f), kAudioOk);
    ASSERT_EQ(VoiceSetPaused(a, false), kAudioOk);
    ASSERT_EQ(EnginePlaySoundResource(engine, -1, sound, false, &b), kAudioOk);
    ASSERT_EQ(VoiceSetFrequency(b, 96000.0f), kAudioOk);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(EngineUpdate(engine), kAudioOk);
    ASSERT_EQ(SoundRelease(sound), kAudioOk);
    ASSERT_EQ(EngineRelease(engine), kAudioOk);
  }
  const std::vector<unsigned char> directBytes = ReadFile(direct);
  const std::vector<unsigned char> flatBytes = ReadFile(flat);
  // At least the header and all the blocks: 40 updates of 512 frames at 4 bytes are 81920 bytes,
  // plus 44. This also keeps two empty files from passing as equal.
  ASSERT_GT(directBytes.size(), 44u + 40u * 512u * 4u - 1u);
  // Compared as one bool, so a mismatch does not print both files byte by byte.
  EXPECT_TRUE(directBytes == flatBytes);
  // Not silence: the tone is in the mix.
  int32_t loudest = 0;
  // Begins beyond the header on an even offset, so each step lands on the low byte of a sample;
  // the bound keeps the high byte inside the file.
  for (size_t i = 68; i + 1 < directBytes.size(); i += 2) {
    // The cast restores the sign: bytes 0xFF, 0xFF join to 65535 and become -1.
    const int16_t sample = static_cast<int16_t>(directBytes[i] | directBytes[i + 1] << 8);
    // Widened to 32 bits first, since the absolute value of -32768 does not fit in 16.
    loudest = std::max(loudest, std::abs(static_cast<int32_t>(sample)));
  }
  // The tone peaks at 16000 and the second voice plays at its default volume, so 4000 leaves
  // plenty of room while still ruling out silence.
  EXPECT_GT(loudest, 4000);
  std::remove(direct.c_str());
  std::remove(flat.c_str());
}

}  // namespace

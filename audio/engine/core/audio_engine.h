// The audio engine object as far as the mixer's graph needs it: the mix settings, the effect
// graph's locks, change queue, connection pool and buffers, the engine's unit list, the mix clock
// and tick, and the plug-in registry. InitEffectGraph and ReleaseEffectGraph make and free the
// graph's part; the engine's start-up and update build on them.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_file_hooks.h"
#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_thread.h"
#include "audio/engine/core/level_row_pool.h"
#include "audio/engine/core/listener_record.h"
#include "audio/engine/core/live_engines.h"
#include "audio/engine/core/load_timer.h"
#include "audio/engine/core/speaker_layout.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_graph_buffers.h"
#include "audio/engine/dsp/graph_change_queue.h"

class AsyncOpenWorker;
struct DecoderPool;
class EngineDecoderPools;
class EffectUnit;
class MixGroup;
class OutputConvertUnit;
class OutputInstance;
class AudioOutputHook;
class SixToTwoFilter;
struct ProfilingModule;
class SoftwareMixer;
class SoundLimitGroup;
class SoundResource;
class VirtualVoicePool;
struct SoundCreateInfo;
struct Voice;
struct WaveFormatRecord;
struct AudioLock;
struct EffectDescriptor;
class PluginRegistry;
class ReverbVoiceSends;
struct ReverbArea;
struct ReverbProperties;
struct ReverbSendBuffer;

// The counter that reader units measure stop ticks against: one per mix pass.
struct MixTickClock {
  std::atomic<uint32_t> tick{1};
};

// Init flags of the engine that the mixer reads.
constexpr uint32_t kAudioInitNoSoftwareMixing = 0x4;
constexpr uint32_t kAudioInitProfiling = 0x20;
constexpr uint32_t kAudioInitNoStreamThread = 0x1;
constexpr uint32_t kAudioInitNegateZ = 0x2;
constexpr uint32_t kAudioInitVirtualByAudibility = 0x80;
constexpr uint32_t kAudioInitReverbSendBuffers = 0x40;
constexpr uint32_t kAudioInitMixerWokenByUpdate = 0x400000;

// Limits of the engine object's settings.
constexpr int32_t kAudioMaxVoices = 4095;
constexpr int32_t kAudioMinMixRate = 8000;
constexpr int32_t kAudioMaxMixRate = 192000;
constexpr int32_t kAudioMaxSettingChannels = 16;
// The interval of the device poll of the update.
constexpr uint32_t kAudioDevicePollMs = 1000;
constexpr uint32_t kAudioEngineVersion = 0x00020000;
constexpr char kMasterGroupName[] = "Master";
constexpr char kStreamThreadName[] = "audio stream";

// Resampler settings.
constexpr int32_t kResamplerNearest = 0;
constexpr int32_t kResamplerLinear = 1;
constexpr int32_t kResamplerCubic = 2;
constexpr int32_t kResamplerSpline = 3;

// The default playback frequency of a new unit and the lower pan bound of its defaults.
constexpr float kDefaultUnitFrequency = 44100.0f;
constexpr float kMinUnitPan = -1.0f;

// Notification kinds the graph raises: a refused cycle, a graph deeper than 128 levels.
constexpr int32_t kAudioNotifyGraphCycle = 4;
constexpr int32_t kAudioNotifyGraphTooDeep = 5;

struct AudioEngineMixSettings {
  int32_t mixBlockLength = 1024;
  int32_t outputChannels = 2;
  int32_t maxInputChannels = 8;
  int32_t mixRate = 48000;
  int32_t speakerLayout = 2;
  int32_t resampler = kResamplerLinear;
  uint32_t initFlags = 0;
  // Connections per pool chunk (rounded up to the next multiple of 256) and prepared spare buffers.
  int32_t connectionCount = 255;
  int32_t spareBuffers = 0;
};

struct AudioEngine {
  // Speakers placed for stereo.
  AudioEngine();
  // A still initialised engine is closed; what an uninitialised one owns is freed.
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Stores the settings and makes the graph's locks, change records, connection pool and buffers.
  // 43 when any of them cannot be made (what was made is freed again); 37 for settings out of range.
  int32_t InitEffectGraph(const AudioEngineMixSettings& settings);
  // Destroys every unit still in the unit list, then frees the graph's part.
  void ReleaseEffectGraph();

  // Applies the queued graph changes (the mixer at the start of each pass, a queued edit that finds
  // no free record, the graph queries). With a unit given only when a pending record concerns it.
  int32_t ApplyGraphChanges(bool takeGraphLock, EffectUnit* unit);

  // Units from a caller's description and by type code (the effect unit creation's rules).
  int32_t CreateEffectUnit(const EffectDescriptor* description, EffectUnit** out);
  int32_t CreateEffectUnitByType(int32_t type, EffectUnit** out);
  // The channel count the layout mixes to (2 for the stereo and folded-down layouts).
  int32_t GetLayoutChannelCount(int32_t layout, int32_t* out) const;

  // One mix pass: applies the queued changes, pulls the graph from root under the graph lock with the
  // current tick, then advances the tick and the mix clock.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t PullGraph(EffectUnit* root, float** block, int32_t* channels, uint32_t frames);
  // The pass without applying the queue first.
  int32_t ReadGraph(EffectUnit* root, float** block, int32_t* channels, uint32_t frames);

  // ---- The engine object: lifecycle ----------------------------------------------------------
  // maxVoices outside 0..4095: 37; initialised: 32. A failure restores the layout, format and rate,
  // closes what was made and destroys only the process-wide locks this call made.
  int32_t Init(int32_t maxVoices, uint32_t flags, void* deviceData);
  // Not initialised: 79.
  int32_t Update();
  // Back to the configured state; keepOutput keeps the output instance, plug-ins and converter.
  // Runs on a closed engine too (what is left is freed).
  int32_t Close(bool keepOutput);
  // Closes, releases the output, the plug-ins and the converter, leaves the live list, frees this.
  int32_t Release();
  // The stream pass of the stream thread (or of Update with flag 0x1).
  void StreamPass();

  // ---- Settings (table of the engine object) -------------------------------------------------------
  int32_t SelectOutputKind(int32_t kind);
  int32_t SelectDevice(int32_t index);
  int32_t GetSelectedDevice(int32_t* out) const;
  int32_t GetDeviceCount(int32_t* out);
  int32_t GetDeviceCaps(int32_t index, uint32_t* caps, int32_t* rate, int32_t* layout);
  // Name (zero-terminated within length) and 16-byte identifier, each optional; 37 out of range.
  int32_t GetDeviceInfo(int32_t index, char* name, int32_t length, unsigned char identifier[16]);
  // Capture devices of the output: 79 without an output instance, 37 for a bad index or output.
  int32_t GetCaptureDeviceCount(int32_t* out);
  int32_t GetCaptureDeviceInfo(int32_t index, char* name, int32_t length, unsigned char identifier[16]);
  int32_t GetCaptureDeviceCaps(int32_t index, uint32_t* caps, int32_t* minimumRate, int32_t* maximumRate);
  // Whether the index names one of the output (or, with capture, capture) devices: the count's own
  // failure, else 37 outside [0, count).
  int32_t CheckDeviceIndex(int32_t index, bool capture);
  // Captures from a device into a sound through the output's record side, from the sound's start
  // on (stopping a capture the device already runs); with loop it wraps at the sound's end, else
  // it ends there. 79 not initialised; 37 a null sound, a stream or a bad index; 43; the output's
  // codes (25 for a device rate other than the sound's).
  int32_t StartCapture(int32_t index, SoundResource* sound, bool loop);
  // 79; 37. Nothing when the device does not capture.
  int32_t StopCapture(int32_t index);
  // Frames of the sound written so far (0 when the device does not capture); 79; 37.
  int32_t GetCapturePosition(int32_t index, uint32_t* position);
  // Whether the device captures (a capture that ended stays until the next update); 79; 37.
  int32_t IsCapturing(int32_t index, bool* capturing);
  // Stops every capture into sound (none: nothing).
  void StopCapturesOfSound(SoundResource* sound);
  int32_t SetMixFormat(int32_t rate, int32_t format, int32_t outputs, int32_t maxInputs, int32_t resamplerKind);
  int32_t GetMixFormat(int32_t* rate, int32_t* format, int32_t* outputs, int32_t* maxInputs, int32_t* resamplerKind,
                       int32_t* bits) const;
  int32_t SetMixerChannelCount(int32_t count);
  int32_t SetMixBufferSize(uint32_t length, int32_t count);
  int32_t GetMixBufferSize(uint32_t* length, int32_t* count) const;
  int32_t SetSpeakerLayout(int32_t layout);
  int32_t SetStreamReadSize(uint32_t size, uint32_t unit);
  int32_t SetNotificationCallback(AudioNotificationCallback callback);
  // Raises notification kind 7 with the object through the process-wide callback (its result); 0
  // without an object.
  static int32_t NotifyObject(void* object);
  // The game's file callbacks (see AudioFileHooks::Set); never fails.
  int32_t SetFileCallbacks(const AudioFileCallbacks& callbacks, int32_t blockAlignment);
  int32_t GetVersion(uint32_t* out) const;
  int32_t GetMasterMixGroup(MixGroup** out) const;
  int32_t GetMixClock(uint32_t* high, uint32_t* low) const;
  int32_t GetOutputUnit(EffectUnit** out) const;
  int32_t CreateMixGroup(const char* name, MixGroup** out);
  // The device poll of the update, for outputs; never fails.
  int32_t PollDeviceChange(bool notify);
  // The mix callback the output pulls through: frames of the engine's mix in its mix format.
  static int32_t MixIntoOutput(AudioEngine* engine, void* buffer, uint32_t frames);

  // ---- Sound creation ----------------------------------------------------------------------------
  // A sound from a file name, a memory block (mode 0x800, info->length bytes) or a description: 79
  // not initialised; 37 null output, no name without mode 0x400, or an info whose size field is not
  // sizeof(SoundCreateInfo); 61 no output for a sound that is not software; 25 when no registered
  // codec knows the data; 43; the file's and the codec's codes. Nothing is left behind on failure.
  int32_t CreateSoundResource(const void* name, uint32_t mode, const SoundCreateInfo* info, SoundResource** out);
  // A sample with one part per group of channels the mixer places in one sample (a parent of kind 19
  // holds the parts); *sound given is taken as that parent. 37; 43; 43 for an unknown length; 77 more
  // channels than the mixer places in all parts together; 49 without a software mixer.
  int32_t CreateSampleFromDescription(uint32_t mode, const WaveFormatRecord* description, SoundResource** sound);
  // ---- Voices -------------------------------------------------------------------------------------
  // The voice array of count voices, all free (count 0: none); 43 leaves the engine without voices.
  int32_t InitVoices(int32_t count);
  // Stops every bound voice (reason: the engine closes); the voices stay in their slots.
  void StopVoicesForClose();
  // Stops every bound voice (reason: the engine closes) and frees the array.
  void ReleaseVoices();
  // index -1 any voice (a free one, else the least important is stolen), -2 the voice behind
  // *handle, >= 0 that slot. 37 null sound or an index at or past the voice count; 54 not ready;
  // 25 a sound kind that cannot play; 42 a full limit group that refuses; 10 no voice; the start's
  // codes. *handle gets the voice's handle (cleared on failure).
  int32_t PlaySoundResource(int32_t index, SoundResource* sound, bool paused, VoiceHandle* handle);
  // The same for an effect unit; 49 without a software mixer.
  int32_t PlayEffectUnit(int32_t index, EffectUnit* unit, bool paused, VoiceHandle* handle);
  // Stops every voice playing sound (or one of its parts).
  int32_t StopVoicesOfSound(SoundResource* sound);
  // Before a unit is released: every voice playing it stops, and a voice whose added chain holds
  // it has it taken out of the chain (the voice's inserted unit becomes the one behind it).
  void DetachEffectUnit(EffectUnit* unit);
  // After a playlist entry of sound changed its length by change: every voice playing the sound
  // loops over the whole sound again, and one playing past the entry's start (changedStart, in PCM
  // samples) keeps its place in what it plays.
  void CorrectVoicesOfSound(SoundResource* sound, uint32_t changedStart, int64_t change);
  // Updates the bound voices, ends the finished ones, runs the limit-group fades and makes the most
  // important virtual voices real where channels can be freed for them.
  int32_t UpdateVoices(uint32_t elapsedMs);
  // Voices the output places itself (none of the built-in outputs does: 0).
  int32_t GetHardwareVoiceCount(int32_t* out);
  // The engine's decoder pool for codec kind 11, 7 or 15 (null while not made); 25 for another kind.
  int32_t GetCodecPool(int32_t codecKind, DecoderPool** out) const;
  // The decoder pools as the channels and the allocation read them, from any thread (null before
  // any pool is made).
  EngineDecoderPools* PublishedDecoderPools();
  // A new sound limit group of the engine, on its idle list (SoundLimitGroup::Create).
  int32_t CreateSoundLimitGroup(const char* name, SoundLimitGroup** out);
  // The creation itself, on the caller's thread or a worker's: with *out given (a non-blocking
  // sound) the sound is completed in place and kept on failure.
  int32_t CreateSoundWorker(const void* name, uint32_t mode, const SoundCreateInfo* info, SoundResource** out);

  // The mix settings.
  int32_t mixBlockLength = 1024;
  int32_t outputChannels = 2;
  int32_t maxInputChannels = 6;
  int32_t mixRate = 48000;
  int32_t speakerLayout = kSpeakerLayoutStereo;
  int32_t resampler = kResamplerLinear;
  uint32_t initFlags = 0;

  // The effect graph.
  AudioLock* graphLock = nullptr;
  GraphChangeQueue changes;
  ConnectionPool connections;
  EffectGraphBuffers buffers;
  // Every unit of the engine (owner: the unit).
  AudioListNode units;

  // ---- Listeners, 3D scales and reverb -----------------------------------------------------------
  // 37 when doppler < 0, distance factor <= 0 or attenuation < 0.
  int32_t Set3DScales(float doppler, float distance, float attenuation);
  int32_t Get3DScales(float* doppler, float* distance, float* attenuation) const;
  int32_t SetAttenuationCallback(float (*callback)(VoiceHandle handle, float distance));
  // Each vector optional; 37 index above 5. Right = up x forward (z negated with init flag 0x2).
  int32_t SetListenerPose(int32_t index, const float* position, const float* velocity, const float* forward,
                          const float* up);
  int32_t GetListenerCount(int32_t* out) const;
  int32_t GetListenerRecord(int32_t index, ListenerRecord* out) const;
  // 37 null record; 71 instance outside 0..3; 79 no master mixer unit when a unit is to be made.
  int32_t SetGlobalReverb(const ReverbProperties* record, bool create);
  int32_t Set3DReverb(const ReverbProperties* record, bool create);
  int32_t CreateReverbArea(ReverbArea** out);
  int32_t CountReverbAreas(int32_t kind) const;
  int32_t Set3DReverbActive(bool flag);
  int32_t Get3DReverbActive(bool* out) const;
  // Mixer, stream, reserved (0), update and total load; each optional.
  int32_t GetCpuLoad(float* mixer, float* stream, float* reserved, float* update, float* total) const;
  // The update's blend of the areas around listener 0 into the 3D reverb.
  int32_t UpdateReverbAreas();
  // An area left the list: re-blend and settle the present flag.
  void ReverbAreaReleased();
  // Close: every area, the global and the 3D reverb, and the send buffers.
  void ReleaseReverbs();

  // The sample count at the start of the current mix block, and the pass counter. The mixer thread
  // moves it while the caller's thread reads it (to stamp voices and answer the clock query).
  std::atomic<uint64_t> mixClock{0};
  MixTickClock defaultClock;

  PluginRegistry* plugins = nullptr;
  bool graphReady = false;

  // ---- The engine object's state --------------------------------------------------------------
  LiveEngineEntry live;
  bool pluginsRegistered = false;
  bool initialised = false;
  uint32_t initThread = 0;
  OutputInstance* output = nullptr;
  int32_t outputKind = 0;
  int32_t mixFormat = 2;
  int32_t outputMode = 0;
  int32_t selectedDevice = 0;
  SoftwareMixer* softwareMixer = nullptr;
  VirtualVoicePool* virtualPool = nullptr;
  // Time of the last clock advance without a software mixer.
  uint32_t clockTime = 0;
  uint32_t mixBufferTotal = 4096;
  // The root of the graph, which writes the mix in the output's format (made with the software mixer).
  OutputConvertUnit* outputUnit = nullptr;
  EffectUnit* masterUnit = nullptr;
  // Runs on the mix before the root converts it (null: none).
  AudioOutputHook* outputHook = nullptr;
  LoadTimer mixerTimer;
  LoadTimer updateTimer;
  LoadTimer streamTimer;
  uint32_t lastUpdateTime = 0;
  bool updatedOnce = false;
  int32_t engineIndex = 0;
  int32_t mixerChannelCount = 32;
  int32_t outputStart = -1;
  uint32_t lastDevicePoll = 0;
  bool devicePolled = false;
  int32_t deviceSum = -1;
  bool deviceListChanged = false;
  // The system's playback plus capture device count the poll compares.
  int32_t (*deviceSumQuery)() = nullptr;
  MixGroup* masterGroup = nullptr;
  AudioListNode groups;
  SoundLimitGroup* masterLimitGroup = nullptr;
  AudioListNode activeLimitGroups;
  AudioListNode idleLimitGroups;
  AudioLock* limitGroupLock = nullptr;
  AudioNotificationCallback notificationCallback = nullptr;
  // The game's file callbacks and the notifications of the engine's files.
  AudioFileHooks fileHooks;
  uint32_t streamReadSize = 16384;
  uint32_t streamReadUnit = 8;
  SpeakerPlacement speakerPlacement;
  SixToTwoFilter* downmix = nullptr;
  // The profiling data modules of this engine, by kind (the server releases them).
  ProfilingModule* profilerModules[4] = {};
  // Two-channel frames of a block folded by the converter (made with it).
  float* foldBuffer = nullptr;
  AudioThread streamThread;
  bool streamThreadRunning = false;
  AudioLock* streamLocks[3] = {};
  uint32_t streamThreadStackSize = 65536;
  uint32_t mixerThreadStackSize = 49152;
  // The level rows of voices given per-speaker levels.
  LevelRowPool voiceLevelRows;
  // The profiling server's port (0: its default).
  uint16_t profilingPort = 0;
  // The last time a block was mixed (ms).
  std::atomic<uint32_t> lastMixTime{0};
  // Set around each piece the mix callback reads from the graph.
  std::atomic<bool> mixing{false};
  // The threads that complete non-blocking sound creations (made on first use).
  AsyncOpenWorker* openWorkers[5] = {};
  // The voices' reverb sends (null: the engine has no reverb).
  ReverbVoiceSends* reverbSends = nullptr;
  // The reverbs software channels feed (null: the engine has none).
  struct ReverbSendSets* reverbSets = nullptr;
  // The stream channels the stream pass updates (owner: the channel) and the pass's next one.
  AudioListNode streamChannels;
  AudioListNode* streamCursor = nullptr;
  // The global reverb (four instances), the 3D reverb (null until first used), the game's areas,
  // whether areas are present, whether the game set the 3D reverb itself.
  ReverbArea* globalReverb = nullptr;
  ReverbArea* reverb3D = nullptr;
  AudioListNode reverbAreas;
  bool reverbAreasPresent = false;
  bool explicit3DReverb = false;
  int32_t lastBlendResult = 0;
  ReverbSendSets* reverbSetStore = nullptr;
  // Per-mixer-channel send buffers (init flag 0x40) and their records on the free list.
  float* reverbSendBuffers = nullptr;
  ReverbSendBuffer* reverbSendRecords = nullptr;
  AudioListNode reverbSendFree;
  int32_t listenerCount = 1;
  ListenerRecord listeners[kAudioMaxListeners];
  // The 3D scales and the game's attenuation (null: the voices' distance models).
  float dopplerScale = 1.0f;
  float distanceFactor = 1.0f;
  float rolloffScale = 1.0f;
  float (*attenuationCallback)(VoiceHandle handle, float distance) = nullptr;
  // Voices at or below this audibility become virtual (with init flag 0x80).
  float virtualThreshold = 0.0f;
  bool priorityEveryUpdate = false;
  // Decoders per pool kind (MPEG, IMA ADPCM, Vorbis packets) made at Init; 0: no pool at Init (a
  // codec that keeps its sounds compressed makes its kind's pool at open, of the default count).
  int32_t decoderPoolCounts[3] = {};
  // The pools made (null: none) and how the software channels reach them (null without pools).
  DecoderPool* decoderPools[3] = {};
  EngineDecoderPools* decoderPoolSource = nullptr;
  // The voices (owner: the engine), the free ones, the bound ones most important first (the
  // steal order) and the in-use ones.
  Voice* voices = nullptr;
  int32_t voiceCount = 0;
  AudioListNode freeVoices;
  AudioListNode priorityVoices;
  AudioListNode usedVoices;

 private:
  int32_t RegisterBuiltInPlugins();
  int32_t InitOutput(void* deviceData);
  int32_t StartOutput();
  void StopOutput();
  int32_t SelectOutputKindUnchecked(int32_t kind);
  int32_t TakeVoice(int32_t index, VoiceHandle* handle, bool forUnit, Voice** out, bool* reused);
  int32_t GiveSoundChannels(Voice* voice, SoundResource* sound);
  int32_t CreateNonBlocking(const void* name, uint32_t mode, const SoundCreateInfo* info, SoundResource** out);
  // The stream over the probed codec (taken in every case), named; *out given is completed in place.
  int32_t BuildStream(class CodecInstance* codec, const void* name, uint32_t mode, const SoundCreateInfo* info,
                      SoundResource** out);
  int32_t CloseSteps(bool keepOutput);
  // Makes the engine's global and 3D reverb objects when missing (43).
  int32_t EnsureReverbObjects();
  // Makes and connects the instance's unit of one of the engine's reverbs.
  int32_t CreateReverbUnit(ReverbArea* area, int32_t instance, uint32_t sendFlag);
  int32_t AllocateReverbSendBuffers();
  // The decoder pools whose counts are configured, and the source the channels reach them through.
  int32_t CreateConfiguredDecoderPools();
  // The pool that decodes a sample format kept compressed, made when missing with the configured
  // count (0: the default); nothing for a format no pool decodes. CreateDecoderPool's codes, 43.
  int32_t EnsureDecoderPoolFor(int32_t format);
  void ReleaseOwned();
};

// Makes an engine with the lowest free index of 16 and links it into the live list; all 16 taken:
// 43, nothing made. Null output: 37.
int32_t AudioEngineCreate(AudioEngine** out);

// The engine's voice: one playing instance of a sound or an effect unit, addressed by a handle and
// driving one to sixteen channels of an output. It keeps the settings the game gives (volume,
// frequency, 2D pan or speaker levels, a custom matrix, 3D state, priority, delays, callback),
// clamps and combines them with its mix group's and pushes the results into each channel. The
// channels read the mix fields directly; the loop and sentence fields come from the playback base.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/mix_group.h"
#include "audio/engine/core/reverb_voice_sends.h"
#include "audio/engine/core/sample_playback_unit.h"
#include "audio/engine/core/voice_handle.h"

class EffectUnit;
class SoundResource;
class VoiceChannel;
struct MemoryReport;
struct SoundMarker;

constexpr int32_t kVoiceSpeakerLevels = 8;
constexpr int32_t kVoiceMaxChannels = 16;
// 2D level modes.
constexpr int32_t kVoiceLevelsByPan = 0;
constexpr int32_t kVoiceLevelsBySpeaker = 1;
constexpr int32_t kVoiceLevelsByMatrix = 2;
constexpr int32_t kVoiceDefaultPriority = 128;
constexpr int32_t kVoiceMaxPriority = 256;

// Voice state flags.
constexpr uint32_t kVoicePaused = 0x1;
constexpr uint32_t kVoiceMuted = 0x2;
constexpr uint32_t kVoiceSwappedStarting = 0x4;
constexpr uint32_t kVoiceEffectivelyMuted = 0x8;
constexpr uint32_t kVoice3DChanged = 0x10;
constexpr uint32_t kVoiceVirtualRequested = 0x40;
constexpr uint32_t kVoiceStopCleared = 0x80;
constexpr uint32_t kVoiceStarting = 0x100;
constexpr uint32_t kVoiceClockPaused = 0x200;
constexpr uint32_t kVoiceEndDelayCounting = 0x400;
// A tracker module's own voice: it plays on the module's channels, never joins the engine's lists,
// and its stops leave the reverb send connections alone.
constexpr uint32_t kVoiceModuleOwned = 0x800;

// Stop flags.
constexpr uint32_t kVoiceStopAdvance = 0x1;
constexpr uint32_t kVoiceStopFree = 0x2;
constexpr uint32_t kVoiceStopDropCallback = 0x4;
constexpr uint32_t kVoiceStopCallback = 0x8;
constexpr uint32_t kVoiceStopToMaster = 0x10;
constexpr uint32_t kVoiceStopKeepDelayed = 0x20;
constexpr uint32_t kVoiceStopReportSync = 0x40;
constexpr uint32_t kVoiceStopKeepRows = 0x80;
constexpr uint32_t kVoiceStopByGame = 0x5F;
constexpr uint32_t kVoiceStopFinished = 0x7F;
constexpr uint32_t kVoiceStopFailedStart = 0x56;
constexpr uint32_t kVoiceStopEngineSwap = 0x80;
constexpr uint32_t kVoiceStopVirtualSwap = 0x90;

// Delay kinds.
constexpr int32_t kVoiceDelayEnd = 0;
constexpr int32_t kVoiceDelayStart = 1;
constexpr int32_t kVoiceDelayStop = 2;
constexpr int32_t kVoiceDelayPause = 3;

// Callback kinds.
constexpr int32_t kVoiceCallbackEnded = 0;
constexpr int32_t kVoiceCallbackVirtual = 1;
constexpr int32_t kVoiceCallbackSyncPoint = 2;

// Runs on the engine's update thread.
using VoiceCallback = int32_t (*)(VoiceHandle handle, int32_t kind, int32_t first, int32_t second);

// What a voice keeps of itself while its channels are exchanged.
struct VoiceInfo {
  float* levelRows = nullptr;
  uint32_t position = 0;
  uint32_t loopStart = 0;
  // Inclusive.
  uint32_t loopEnd = 0;
  SoundResource* sound = nullptr;
  EffectUnit* unit = nullptr;
  int32_t loopCount = -1;
  bool muted = false;
  bool paused = false;
  uint32_t mode = 0;
  // The send records of the four reverb instances, as the channel held them (kept only when the
  // engine has a reverb).
  bool sendsKept = false;
  ReverbVoiceProperties sends[kReverbInstanceCount] = {};
};

struct Voice : PlaybackVoice, MixGroupMember {
  Voice() = default;
  // Both handles name the engine and slot with generation 1; then Reset.
  void Construct(AudioEngine* owningEngine, int32_t slotIndex);
  void Reset();
  // The next generation from the current handle (also becomes the base) or from the base.
  void AdvanceHandle(bool fromCurrent);
  bool Bound() const { return channels[0] != nullptr; }

  int32_t BindSound(SoundResource* sound, bool resetState);
  int32_t BindEffectUnit(EffectUnit* unit, bool resetState);
  int32_t PlaySound(SoundResource* sound, bool paused, bool resetState, bool startSilent);
  int32_t PlayEffectUnit(EffectUnit* unit, bool paused, bool resetState, bool startSilent);
  int32_t ApplySoundDefaults(SoundResource* sound, EffectUnit* unit);
  int32_t Stop(uint32_t stopFlags);
  int32_t Update(uint32_t elapsedMs);
  int32_t IsPlaying(bool* out);

  int32_t SetPaused(bool paused);
  int32_t GetPausedState(bool* out);
  int32_t SetMute(bool muted);
  int32_t SetVolume(float value, bool force = false);
  int32_t GetVolume(float* out) const;
  int32_t SetFrequency(float hz);
  int32_t GetFrequency(float* out) const;
  int32_t SetPan(float value);
  int32_t SetSpeakerGains(const float levels[kVoiceSpeakerLevels]);
  // One output speaker's row of input levels (level mode 2): 37 no array or a speaker past the
  // outputs, 77 more levels than the engine's inputs, 39 a speaker the layout does not have, 43.
  int32_t SetInputLevels(int32_t speaker, const float* levels, int32_t count, bool apply);
  // Copies a row (zeros for a voice without rows); 37 no array, no count or a bad speaker.
  int32_t GetInputLevels(int32_t speaker, float* levels, int32_t count) const;
  int32_t SetDelay(int32_t kind, uint32_t high, uint32_t low);
  int32_t SetPriority(int32_t value);
  int32_t SetRepeatCount(int32_t count);
  int32_t SetLoopRange(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
  // Units 1 ms, 2 PCM samples, 4 bytes, 0x10 passed through; playlist units 0x10000 ms, 0x20000
  // samples, 0x40000 bytes within the current entry and 0x100000 the start of entry n (37 without a
  // playlist, 38 past the entry or the playlist). The channels learn the entry the position falls in.
  int32_t SetPosition(uint32_t value, uint32_t unit);
  int32_t GetPosition(uint32_t* out, uint32_t unit);
  // Every channel sets (reads) the voice's send record of the instances the flags name; the first
  // error after all channels were asked.
  int32_t SetReverbSend(const ReverbVoiceProperties* properties);
  int32_t GetReverbSend(ReverbVoiceProperties* properties);
  // The first channel's head unit (37 null output).
  int32_t GetHeadUnit(EffectUnit** out);
  // Inserts the unit at the first channel's head and keeps it as the inserted unit, re-inserted
  // when the voice changes channels.
  int32_t InsertEffectUnit(EffectUnit* unit);
  int32_t SetMixGroup(MixGroup* group, bool apply);
  int32_t SetCallback(VoiceCallback function);
  // Every channel takes the mode; a switch between 2D and 3D re-applies the levels or the 3D state.
  int32_t SetMode(uint32_t bits);
  // Pan, speaker levels or level rows again, by the level mode.
  int32_t ReapplyLevels();
  int32_t IsVirtual(bool* out);
  SoundResource* CurrentSound() const;
  // Reports the sync points passed since the last check; with resync only re-aims the cursor.
  void AdvanceMarkerCursor(bool resync);
  // ---- 3D ------------------------------------------------------------------------------------------
  // The distance gain, cone gain and doppler factor from the listeners; nothing when neither the
  // voice nor a listener moved since the last update.
  void Update3D();
  // The distance model's gain (mode bits 0x100000 inverse, 0x200000 linear, 0x400000 squared).
  float DistanceGain(float distance, uint32_t model) const;
  int32_t Set3DPosition(const float* where, const float* speed);
  int32_t Set3DDistanceRange(float minimum, float maximum);
  int32_t Set3DCone(float inside, float outside, float outsideVolume);
  int32_t Set3DConeDirection(const float* direction);
  int32_t Get3DConeDirection(float* out) const;
  int32_t Set3DSpreadAngle(float angle);
  int32_t Set3DDopplerScale(float level);
  int32_t Set3DBlend(float level);
  int32_t SetOcclusion(float direct, float reverb);
  bool Is3D() const;

  int32_t GetInfo(VoiceInfo* out);
  // Mode, volume, frequency, levels, 3D state, position, loop, mute, the inserted unit, then the
  // callback hears kind 1 and the voice updates once with no time passed.
  int32_t RestoreFromInfo(const VoiceInfo& info);
  // The record under category 0x20, then each channel's own.
  int32_t ReportMemory(MemoryReport* report);
  // The voice's channels (outputs optional).
  int32_t GetChannels(VoiceChannel** out, int32_t* count) const;

  // Moves the playing voice onto other channels (real or virtual) where it was: position, loop
  // count, levels, group, mute and pause carried over; the callback hears kind 1 (1 now virtual).
  int32_t MoveToChannels(VoiceChannel** fresh, int32_t count, bool byEngine);
  // Asking for virtual moves a playing voice onto one of the virtual pool's channels; asking for
  // real only lifts the request (the engine's update makes voices real).
  int32_t SetVirtual(bool wantVirtual);
  // How loud the voice is judged: volume, group levels, 3D factors (softened by the 3D level) and,
  // with includeFade, the limit group's fade; 0 while muted.
  float GetAudibility(bool includeFade) const;
  // The steal-order key (with the fade) and the limit group's key (without): lower sorts first.
  void UpdatePriorityKey();

  // What the mix group asks of its members.
  void ApplyVolume(bool changed) override;
  void ApplyFrequency() override;
  void ApplyMute() override;
  void ApplyPaused() override;
  void Reconnect(EffectUnit* oldTarget, EffectUnit* newTarget) override;
  VoiceHandle Handle() const override { return currentHandle; }

  // ---- The engine's bookkeeping ------------------------------------------------------------------
  AudioListNode freeNode;      // owner: the voice
  AudioListNode priorityNode;  // owner: the voice
  AudioListNode limitNode;     // owner: the voice
  int32_t slot = 0;
  void* userData = nullptr;
  VoiceHandle baseHandle = 0;
  AudioEngine* engine = nullptr;
  int32_t channelCount = 1;
  VoiceChannel* channels[kVoiceMaxChannels] = {};
  VoiceHandle currentHandle = 0;
  uint32_t voiceFlags = 0;
  int32_t priority = kVoiceDefaultPriority;
  int32_t priorityKey = -1;
  int32_t limitKey = -1;
  SoundMarker* syncCursor = nullptr;
  uint32_t syncLastPosition = 0;
  // The gain a limit group applies now and the one it fades towards.
  float limitFade = 1.0f;
  float limitFadeTarget = 1.0f;
  uint32_t endDelayMs = 0;
  // Mix-clock times of the start, stop and pause delays.
  uint64_t delayClocks[3] = {};  // by delay kind - 1: start, stop, pause
  float channelGain = 1.0f;
  EffectUnit* insertedUnit = nullptr;
  float inputGains[kVoiceMaxChannels] = {};
  VoiceCallback callback = nullptr;

  // ---- What the channels read --------------------------------------------------------------------
  // The engine's speaker mode when the voice started.
  int32_t speakerMode = 0;
  float volume = 1.0f;
  float frequency = 0.0f;
  float pan = 0.0f;
  float speakerLevels[kVoiceSpeakerLevels] = {};
  int32_t levelMode = kVoiceLevelsByPan;
  // Rows per speaker, row stride the engine's maximum input channel count (the game's; may be null).
  const float* customMatrix = nullptr;
  // Rows per output channel, row stride the engine's maximum input channel count; from the engine's
  // level row pool on first use.
  float* levelMatrix = nullptr;
  float position[3] = {};
  // Degrees, 0..360.
  float spread = 0.0f;
  // 0 pure 2D panning .. 1 pure 3D panning.
  float panLevel3D = 1.0f;
  // The 3D factors a switch to 2D resets.
  float distanceGain = 1.0f;
  float coneGain = 1.0f;
  float dopplerFactor = 1.0f;
  float occlusionGain = 1.0f;
  float occlusion = 0.0f;
  // Linear.
  float directLevel = 1.0f;
  // 3D state the game sets.
  float velocity[3] = {};
  float minDistance = 1.0f;
  float maxDistance = 10000.0f;
  float coneInside = 360.0f;
  float coneOutside = 360.0f;
  float coneOutsideVolume = 1.0f;
  float coneDirection[3] = {0.0f, 0.0f, 1.0f};
  const struct RolloffPoint* rolloffPoints = nullptr;
  int32_t rolloffCount = 0;
  float dopplerLevel = 1.0f;
  float reverbOcclusion = 0.0f;
  // To the nearest listener at the last update.
  float nearestDistance = 0.0f;
  uint32_t mode = 0;
};

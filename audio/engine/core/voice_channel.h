// The channel a voice plays through: one slot of an output's channel pool. The engine reaches a
// voice's channels only through this interface; the panned, software and stream kinds derive from
// it. The base keeps the bookkeeping they share (set-up, start and stop, pause, loop points and
// count, mode bits, position in the public units) and turns speaker levels or a level matrix into a
// volume and a 2D pan for kinds that cannot mix a matrix.
#pragma once

#include <cstdint>

class ChannelPool;
class EffectUnit;
class MixGroup;
class OutputInstance;
class SoundResource;
struct AudioEngine;
struct MemoryReport;
struct ReverbVoiceProperties;
struct Voice;

// State bits (the pool reads and writes the first four).
constexpr uint32_t kChannelClaimed = 0x10;
constexpr uint32_t kChannelFree = 0x80;
constexpr uint32_t kChannelClaimPending = 0x100;
constexpr uint32_t kChannelReserved = 0x1000;
constexpr uint32_t kChannelStarting = 0x10;
constexpr uint32_t kChannelPaused = 0x20;
constexpr uint32_t kChannelPlaying = 0x40;
constexpr uint32_t kChannelStopped = 0x80;

// Position units.
constexpr uint32_t kChannelUnitMilliseconds = 0x1;
constexpr uint32_t kChannelUnitFrames = 0x2;
constexpr uint32_t kChannelUnitBytes = 0x4;
// A raw byte position kept by the channel's reader, apart from the played position.
constexpr uint32_t kChannelUnitRawBytes = 0x10;
constexpr uint32_t kChannelUnitEntryMilliseconds = 0x10000;
constexpr uint32_t kChannelUnitEntryFrames = 0x20000;
constexpr uint32_t kChannelUnitEntryBytes = 0x40000;
constexpr uint32_t kChannelUnitEntryIndex = 0x80000;
constexpr uint32_t kChannelUnitEntryIndexToo = 0x100000;
constexpr uint32_t kChannelUnitIgnoredFlag = 0x10000000;

// Channel orders of a sound's wave format.
constexpr uint32_t kChannelOrderAllAlike = 0x10000000;
constexpr uint32_t kChannelOrderPairs = 0x20000000;
constexpr uint32_t kChannelOrderCentreSecond = 0x40000000;

constexpr float kChannelDefaultMinFrequency = 100.0f;
constexpr float kChannelDefaultMaxFrequency = 192000.0f;

class VoiceChannel {
 public:
  VoiceChannel();
  virtual ~VoiceChannel() = default;
  VoiceChannel(const VoiceChannel&) = delete;
  VoiceChannel& operator=(const VoiceChannel&) = delete;

  // Tells the channel its place: index in the pool, the output, the owning object and the unit a
  // mixing channel connects to (null for virtual ones).
  virtual int32_t Init(int32_t index, OutputInstance* output, void* owner, EffectUnit* extra);

  // ---- The voice interface, in the order the engine core knows it --------------------------------
  virtual int32_t PrepareTick() { return 0; }
  virtual bool HasSubChannels() const { return false; }
  // Not supported by the base: 49.
  virtual int32_t MoveToGroup(MixGroup* from, MixGroup* to, bool force);
  virtual int32_t Start();
  virtual int32_t Prepare() { return 0; }
  virtual int32_t Update(uint32_t elapsedMs);
  // Before a position query.
  virtual int32_t Refresh() { return 0; }
  virtual int32_t Stop();
  virtual int32_t SetPaused(bool paused);
  virtual int32_t GetPaused(bool* out);
  virtual int32_t SetVolume(float volume);
  virtual int32_t SetFrequency(float hz);
  virtual int32_t SetPan(float x, float y);
  virtual int32_t ApplyClocks() { return 0; }
  // The start and stop mix clocks of a voice this channel plays for without being its part (a
  // stream's sub-voices take their stream's voice's).
  virtual int32_t ApplyClockValues(uint64_t, uint64_t) { return 0; }
  virtual int32_t SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl, float br);
  virtual int32_t SetSpeakerInputLevels(int32_t output, const float* levels, int32_t count);
  virtual int32_t ApplyLevelMatrix(float volume);
  virtual int32_t SetPosition(uint32_t value, uint32_t unit);
  // Kinds that do not hand seeks to a worker seek at once.
  virtual int32_t SetPositionAsync(uint32_t value, uint32_t unit, bool fromWorker);
  virtual int32_t GetPosition(uint32_t* out, uint32_t unit);
  virtual int32_t SetLoopPoints(uint32_t start, uint32_t length);
  virtual int32_t SetLoopCount(int32_t count);
  virtual int32_t GetLoopCount(int32_t* out);
  virtual int32_t SetLowPassGain(float gain);
  virtual int32_t UpdateSpeakerLevels() { return 0; }
  virtual int32_t UpdateFilters() { return 0; }
  virtual int32_t SetOcclusion(float direct, float reverb);
  virtual int32_t SetReverbProperties(const ReverbVoiceProperties* properties);
  virtual int32_t GetReverbProperties(ReverbVoiceProperties* properties);
  virtual int32_t IsPlaying(bool* out, bool unused = false);
  virtual int32_t IsVirtual(bool* out);
  virtual bool IsStarving() { return false; }
  virtual float Audibility() { return 1.0f; }
  // Not supported by the base: 49 and a null unit.
  virtual int32_t GetHeadUnit(EffectUnit** out);
  virtual int32_t SetMode(uint32_t bits);
  virtual int32_t SetPriority(int32_t priority);
  virtual int32_t SetReverbIndex(int32_t index);

  // ---- What the kinds share ----------------------------------------------------------------------
  // Clears sound, state, mode and both positions; stores output, index and engine; endless loop.
  int32_t Setup(int32_t slot, AudioEngine* owningEngine, OutputInstance* out, void* unused);
  // Start bookkeeping with a sound (its bit 0x800 cleared) and without one: position 0, the pool's
  // playing counter up.
  int32_t BeginPlay();
  int32_t BeginPlaySource();
  void MarkPlaying();
  // The pool's playing counter down; stopped.
  int32_t EndPlay();
  // SetVolume with the voice's volume.
  int32_t ReapplyVolume();
  // One SetSpeakerInputLevels per engine output channel, the matrix advancing by stride.
  int32_t SetLevelMatrix(const float* matrix, int32_t stride, int32_t count);
  // The channel object's size under category 0x20.
  virtual int32_t ReportMemory(MemoryReport* report);
  // The voice the channel is heard for: its own, else that of the channel playing it.
  Voice* PlayingVoice() const { return voice != nullptr ? voice : playedBy != nullptr ? playedBy->voice : nullptr; }

  uint32_t flags = kChannelFree;  // the state bits
  int32_t index = -1;
  ChannelPool* pool = nullptr;
  OutputInstance* output = nullptr;
  void* owner = nullptr;
  EffectUnit* target = nullptr;

  AudioEngine* engine = nullptr;
  // Which channel of a split multichannel sound this one plays.
  int32_t channelIndex = 0;
  Voice* voice = nullptr;
  // The channel that plays this one as a sub-voice (a stream's), whose voice's levels, pitch and
  // group this one takes.
  VoiceChannel* playedBy = nullptr;
  SoundResource* sound = nullptr;
  EffectUnit* sourceUnit = nullptr;
  uint32_t mode = 0;
  uint32_t position = 0;
  uint32_t positionHigh = 0;
  int32_t loopCount = -1;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  float minFrequency = kChannelDefaultMinFrequency;
  float maxFrequency = kChannelDefaultMaxFrequency;

 protected:
  // The object's own size for the memory report.
  virtual uint32_t ObjectSize() const { return sizeof(VoiceChannel); }
};

// Frames of a position given in bytes of a sound's format (0 for an unknown format).
uint32_t ChannelBytesToFrames(uint32_t bytes, int32_t format, int32_t channels);

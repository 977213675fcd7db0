// The node of the engine's effect graph: every effect, mixer and voice unit is an EffectUnit. A unit
// pulls its inputs once per mix pass, mixes them through each connection's level matrix into the
// block it writes (or passes a single plain input through untouched), runs its plug-in's process
// callback on the result and hands the block to whoever pulled it. Edits from other threads go
// through the engine's change queue; the immediate forms are for the queue and the engine under the
// graph lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_descriptor.h"
#include "audio/engine/dsp/level_meter.h"

struct AudioEngine;
struct AudioProcessState;
struct Connection;
struct SpareBuffer;

// Unit flags.
constexpr uint32_t kUnitActive = 0x2;
constexpr uint32_t kUnitBypassed = 0x4;
constexpr uint32_t kUnitSkipped = 0x8;
constexpr uint32_t kUnitSilent = 0x10;
constexpr uint32_t kUnitInserted = 0x20;
constexpr uint32_t kUnitDisconnectPending = 0x100;

constexpr int32_t kEffectGraphMaxDepth = 127;
constexpr int32_t kUnitHistoryFrames = 16384;
constexpr int32_t kUnitParameterTextLength = 16;
constexpr int32_t kUnitInfoNameLength = 32;

class EffectUnit : public ReportedObject {
 public:
  EffectUnit();
  virtual ~EffectUnit();
  EffectUnit(const EffectUnit&) = delete;
  EffectUnit& operator=(const EffectUnit&) = delete;

  // The unit a plug-in callback's handle names (null for a null handle).
  static EffectUnit* FromHandle(EffectHandle handle) { return handle != nullptr ? *handle : nullptr; }

  // Category 0x4000: the instance size, the own buffer when it was allocated, the plug-in's report
  // and a history buffer outside the pool.
  int32_t ReportMemory(MemoryReport* report) override;
  // The pull read of one mix pass (frames at most the engine's mix block length).
  virtual int32_t Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout,
                       int32_t channels, uint32_t tick);
  // Null: 37; negative channels: 37; kind 0 with more channels than the engine mixes: 77; kinds 1
  // to 8 need channels, kind 11 none, 9, 10 and 12 any (else 37); other kinds 37.
  virtual int32_t InitFromDescriptor(const EffectDescriptor* descriptor);
  // Unqueued: the plug-in's set-position callback (0 without one); queued: a kind-11 change.
  virtual int32_t SetPosition(uint32_t position, bool queued);
  // Leaves the engine's unit list; unqueued, applies what is pending for the unit and destroys and
  // frees it at once; queued, a kind-10 change does that on the mixer's next pass.
  virtual int32_t Release(bool queued);
  AudioEngine* GetEngine() const { return engine_; }

  // Queued edits.
  int32_t AddInput(EffectUnit* input, Connection** connection);
  int32_t QueueConnect(EffectUnit* input, bool cycleCheck, Connection** connection);
  int32_t QueueDisconnect(EffectUnit* input, Connection* connection);
  int32_t QueueDisconnectAll(bool inputs, bool outputs);
  int32_t QueueInsert(EffectUnit* unit, int32_t inputIndex, bool chain, Connection** connection);
  int32_t QueueInsertAfter(EffectUnit* unit, int32_t outputIndex);

  // Immediate edits (lock: take the queue lock and then the graph lock for the edit).
  int32_t Connect(EffectUnit* input, bool cycleCheck, Connection* connection, Connection** out, bool lock);
  // 16 when the given input is not connected; both null: every input and every consumer.
  int32_t Disconnect(EffectUnit* input, Connection* connection, bool lock);
  int32_t DisconnectAll(bool inputs, bool outputs, bool lock);
  int32_t Insert(EffectUnit* unit, int32_t inputIndex, Connection* connection, bool chain, bool lock);
  int32_t InsertAfter(EffectUnit* unit, int32_t outputIndex, bool lock);
  // The one edit the flat interface makes at once: an inserted unit with one input and one output is
  // taken out and its neighbours joined; any other unit is disconnected completely.
  int32_t Remove(bool lock);
  int32_t Destroy(bool freeMemory, bool lock);
  // Depth in the tree under the output (0 the output unit itself).
  int32_t SetDepth(int32_t depth);
  // Levels of inputs below the unit (0 without inputs), counted to at most limit.
  int32_t Height(int32_t limit) const;

  // Graph queries (lock: apply what is pending for the unit first and read under the queue lock).
  int32_t GetInputCount(int32_t* out, bool lock);
  int32_t GetOutputCount(int32_t* out, bool lock);
  int32_t GetInput(int32_t index, EffectUnit** unit, Connection** connection, bool lock);
  int32_t GetOutput(int32_t index, EffectUnit** unit, Connection** connection, bool lock);

  // Plug-in forwarding.
  int32_t Reset();
  int32_t SetParameterFloat(int32_t index, float value);
  int32_t GetParameterFloat(int32_t index, float* value, char* text, int32_t textLength);
  // entry point for tests' checks: an effect unit's parameter count; game has no reader.
  int32_t GetParameterCount(int32_t* out) const;
  // entry point for tests' checks: an effect unit's parameter description; game has no reader.
  int32_t GetParameterInfo(int32_t index, char* name, char* label, char* description, int32_t descriptionLength,
                           float* minimum, float* maximum) const;
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t ShowDialog(void* window, bool show);
  int32_t GetInfo(char* name, uint32_t* version, int32_t* channels, int32_t* dialogWidth, int32_t* dialogHeight) const;
  // Queues a kind-8 change: the plug-in's deferred-update callback runs on the mixer's next pass.
  int32_t QueueDeferredUpdate();

  // What built-in plug-ins share. Every parameter set to its description's default through the
  // unit's own set operation (clamped like a caller's), in index order, stopping at the first error.
  int32_t ApplyParameterDefaults();
  // The channels of a block of that many channels the plug-in processes: the channel mask cut to
  // them. Channels outside the mask are copied from the input to the output, so with nothing left
  // 0 is returned and the plug-in returns at once; a null input (no input this block) writes
  // nothing and gives 0.
  uint16_t ProcessedChannels(const float* input, float* output, uint32_t frames, int32_t channels) const;

  int32_t SetDefaults(float frequency, float volume, float pan, int32_t priority);
  int32_t GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const;
  int32_t SetUserData(void* data);
  int32_t GetUserData(void** out) const;
  int32_t GetFlags(uint32_t* out) const;
  // entry point for tests' checks: an effect unit's type code; game has no reader.
  int32_t GetTypeCode(int32_t* out) const;
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t SetAuxWord(uint32_t word);
  // entry point for tests' checks: an effect unit's auxiliary word; game has no reader.
  int32_t GetAuxWord(uint32_t* out) const;
  int32_t ReadDiscard(uint32_t frames, int32_t speakerLayout, int32_t channels, uint32_t tick);
  void StampTick(uint32_t tick);
  // Meters a block into target (this unit when null); a null block only clears the channel count.
  int32_t MeterBlock(const float* samples, int32_t frames, int32_t channels, EffectUnit* target);

  // The handle word pointed at this unit: what every plug-in callback receives.
  EffectHandle Handle() {
    pluginHandle_ = this;
    return &pluginHandle_;
  }
  void AttachToEngine(AudioEngine* engine);
  // The output history (kUnitHistoryFrames frames of the engine's widest channel count, zeroed): a
  // unit that has one keeps it; 43 when it cannot be made. Disable frees it.
  int32_t EnableHistory();
  void DisableHistory();
  // Each output optional.
  int32_t GetHistory(float** buffer, int32_t* writePosition, int32_t* length) const;
  // Whether this unit lies upstream of (or is) other.
  bool Feeds(const EffectUnit* other) const;

  // Engine list node (owner: the unit).
  AudioListNode engineNode;
  uint16_t channelMask = 0;
  AudioListNode inputs;   // connections, by their inputNode
  AudioListNode outputs;  // connections, by their outputNode
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  SpareBuffer* ownBufferOrigin = nullptr;
  void* ownBuffer = nullptr;
  uint32_t auxWord = 0;
  int16_t depth = -1;
  int16_t lastChannels = 0;
  uint16_t lastPassMicroseconds = 0;
  uint16_t currentPassMicroseconds = 0;
  LevelMeter meter;
  EffectDescriptor descriptor;
  float defaultVolume = 1.0f;
  float defaultFrequency = 0.0f;
  float defaultPan = 0.0f;
  int32_t defaultPriority = 128;
  float* currentBuffer = nullptr;
  uint32_t tickStamp = 0;
  // Written by other threads without a lock (disconnection pending, active); read by the mixer.
  std::atomic<uint32_t> flags{0};
  float* history = nullptr;
  int32_t historyPosition = 0;
  int16_t cachedChannels = 0;
  // Allocated by the creation (freed with the unit) rather than given by an embedding object.
  bool ownsMemory = false;
  // The unit's identity in profiling data: unique in this run, never its address.
  const uint64_t profileIdentity;

 protected:
  // The block the unit writes when it has no own buffer: the scratch block of its depth.
  void UseDepthBuffer();
  void ReleaseOwnBuffer();
  int32_t ProcessBlock(float** block, int32_t* blockChannels, uint32_t frames, int32_t channels);
  void AppendHistory(const float* block, int32_t channels, uint32_t frames);

  AudioEngine* engine_ = nullptr;
  AudioProcessState* processState_ = nullptr;

 private:
  int32_t ConnectLocked(EffectUnit* input, bool cycleCheck, Connection* connection, Connection** out);
  int32_t DisconnectLocked(EffectUnit* input, Connection* connection);
  int32_t CheckConnection(EffectUnit* input, bool cycleCheck);

  EffectUnit* pluginHandle_ = nullptr;
};

// The first byte of a plug-in's own state inside its unit's instance block.
constexpr uint32_t kEffectStateOffset = (sizeof(EffectUnit) + 15) / 16 * 16;

template <typename State>
State* EffectPluginState(EffectHandle handle) {
  EffectUnit* unit = EffectUnit::FromHandle(handle);
  return unit != nullptr ? reinterpret_cast<State*>(reinterpret_cast<unsigned char*>(unit) + kEffectStateOffset)
                         : nullptr;
}

// The connection a node of a unit's input or output list belongs to.
Connection* ConnectionOfInputNode(AudioListNode* node);
Connection* ConnectionOfOutputNode(AudioListNode* node);

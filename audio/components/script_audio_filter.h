// ScriptAudioFilter: the engine side of a script component whose class has an audio-read method. It
// owns an effect unit (made bypassed) whose read callback hands each block to the managed method
// through the manager's shared script sample buffers, on the mixer thread. ScriptSampleBuffers: the
// two managed float arrays (the fed sounds' read array, the filters' array) with their locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "audio/system/audio_system_manager.h"

struct ManagedObject;
class Component;
class EffectUnit;
class SoundEmitter;

class ScriptAudioFilter {
 public:
  explicit ScriptAudioFilter(Component* component);
  virtual ~ScriptAudioFilter();
  ScriptAudioFilter(const ScriptAudioFilter&) = delete;
  ScriptAudioFilter& operator=(const ScriptAudioFilter&) = delete;

  void CreateEffectUnit();
  EffectUnit* GetEffectUnit();
  EffectUnit* PeekEffectUnit() const { return unit; }
  void ReleaseEffectUnit();
  // The filter whose unit has this user data, or null (a unit of another kind).
  static ScriptAudioFilter* FromUserData(void* userData);

  void* domain = nullptr;
  EffectUnit* unit = nullptr;
  Component* component = nullptr;
  bool inCallback = false;
  SoundEmitter* playingEmitter = nullptr;
};

// The engine's read callback of a script filter unit (the mixer thread): the state's first word names
// the unit.
int32_t ScriptAudioFilterReadCallback(EffectUnit** state, const float* input, float* output, uint32_t frames,
                                      int32_t inChannels, int32_t outChannels);

// The fed sounds' array holds this many floats.
constexpr size_t kScriptReadCapacity = 4096;

// The two managed float arrays samples cross into managed code through, each kept alive by a handle.
// The filters' array holds max(output, input channels) x the mix block; its length word is set to
// each call's sample count and put back to the capacity under the lock before the lock is let go
// (the collector sizes the object by it). Locks are taken filter then read.
class ScriptSampleBuffers : public ScriptFilterBuffers {
 public:
  ~ScriptSampleBuffers() override;
  // Frees the arrays and handles of an earlier build under both locks; false (the old ones kept)
  // when the new arrays cannot be had.
  bool Build(uint32_t blockLength, int32_t channelCount) override;
  void Destroy() override;
  // The array with its length word set to count (the caller holds the lock, count <= capacity).
  ManagedObject* GetFilterArray(size_t count);
  ManagedObject* GetReadArray(size_t count);
  void RestoreFilterArrayLength();
  void RestoreReadArrayLength();

  ManagedObject* readArray = nullptr;
  uint32_t readHandle = 0;
  size_t readCapacity = 0;
  ManagedObject* filterArray = nullptr;
  uint32_t filterHandle = 0;
  size_t filterCapacity = 0;
  std::recursive_mutex filterLock;
  std::recursive_mutex readLock;
  // A block larger than the filter array is reported once per build.
  std::atomic<bool> oversizeReported{false};
  // A thread the runtime refused to attach is reported once.
  std::atomic<bool> attachRefusalReported{false};

 private:
  void ReleaseArrays();
};

// Installed as the manager's maker of its script buffers.
ScriptFilterBuffers* MakeScriptSampleBuffers();

// The plug-ins of an engine: a copy of every registered codec, effect and output descriptor in one of
// three lists (codecs in ascending priority), each under a handle that is never given out twice, and
// the making of codec instances, output instances and effect units from them.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/output_descriptor.h"

struct AudioEngine;
struct CodecDescriptor;
struct EffectDescriptor;
struct OutputDescriptor;
class CodecInstance;
class EffectUnit;
class OutputInstance;

constexpr int32_t kPluginFolderLength = 256;

class PluginRegistry {
 public:
  PluginRegistry();
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  void SetEngine(AudioEngine* engine) { engine_ = engine; }
  AudioEngine* Engine() const { return engine_; }
  // 256 characters or more: 37.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t SetFolder(const char* folder);
  const char* Folder() const { return folder_; }

  // Null descriptor: 37; 43 when the copy cannot be made. The handle output is optional.
  int32_t RegisterCodec(const CodecDescriptor* descriptor, uint32_t* handle, uint32_t priority);
  int32_t RegisterEffect(const EffectDescriptor* descriptor, uint32_t* handle);
  int32_t RegisterOutput(const OutputDescriptor* descriptor, uint32_t* handle);
  // Searched in the outputs, the codecs, then the effects; 66 when registered nowhere.
  int32_t Unregister(uint32_t handle);

  // entry point for tests' checks: how many codecs are registered; game has no reader.
  int32_t GetCodecCount(int32_t* out) const;
  // entry point for tests' checks: how many effects are registered; game has no reader.
  int32_t GetEffectCount(int32_t* out) const;
  int32_t GetOutputCount(int32_t* out) const;
  // Null output or index outside the list: 37.
  // entry point for tests' checks: a registered codec by index; game has no reader.
  int32_t GetCodec(int32_t index, uint32_t* handle) const;
  // entry point for tests' checks: a registered effect by index; game has no reader.
  int32_t GetEffect(int32_t index, uint32_t* handle) const;
  int32_t GetOutput(int32_t index, uint32_t* handle) const;
  // Null output: 37; 66 (output cleared) when no record has the handle.
  // entry point for tests' checks: a registered codec by handle; game has no reader.
  int32_t FindCodec(uint32_t handle, CodecDescriptor** out) const;
  // entry point for tests' checks: a registered effect by handle; game has no reader.
  int32_t FindEffect(uint32_t handle, EffectDescriptor** out) const;
  int32_t FindOutput(uint32_t handle, OutputDescriptor** out) const;
  // The first registered effect of a type code, or null.
  const EffectDescriptor* FindEffectByType(int32_t type) const;
  // The first codec (lowest priority number) and the one after a codec, for the engine's walk.
  const CodecDescriptor* FirstCodec() const;
  const CodecDescriptor* NextCodec(const CodecDescriptor* codec) const;

  // Null: 37; 43. The instance is the larger of the descriptor's instance size and the engine part,
  // with the descriptor copied and the default wave-format routine installed when it has none.
  int32_t CreateCodecInstance(const CodecDescriptor* record, CodecInstance** out);
  int32_t CreateOutputInstance(const OutputDescriptor* record, OutputInstance** out);
  int32_t CreateEffectUnit(const EffectDescriptor* record, EffectUnit** out);
  // Frees an instance the registry made.
  static void DestroyCodecInstance(CodecInstance* instance);
  static void DestroyOutputInstance(OutputInstance* instance);

  // Unregisters every codec, effect and output (the first error is returned).
  int32_t Release();

 private:
  char folder_[kPluginFolderLength] = {};
  AudioListNode effects_;
  int32_t effectCount_ = 0;
  AudioListNode codecs_;
  AudioListNode outputs_;
  int32_t outputCount_ = 0;
  AudioEngine* engine_ = nullptr;
  uint32_t nextHandle_ = 1;
};

// Registers the built-in output descriptors in their fixed order, stopping at the first failure.
// The outputs are given by the caller's getters (the output layer provides them).
using OutputDescriptorGetter = const OutputDescriptor* (*)();
int32_t RegisterDefaultOutputs(PluginRegistry* registry, const OutputDescriptorGetter* getters, int32_t count);

// The output a new engine takes by default: the ALSA output when the system's default playback
// device opens, else the clock-paced no-sound output. Null: 37.
int32_t GetDefaultOutputKind(int32_t* out);

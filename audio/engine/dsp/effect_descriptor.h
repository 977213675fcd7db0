// The effect form of a plug-in descriptor: the static record an effect plug-in fills in its getter
// (name, version, channel needs, callbacks, parameter table, instance size, type code, unit kind),
// which the registry copies at registration and every unit copies again at creation. Callbacks
// receive the address of the unit's handle word, which the engine points at the unit before each
// call.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

class EffectUnit;
struct MemoryReport;
struct MixTickClock;

using EffectHandle = EffectUnit**;

using EffectCallback = int32_t (*)(EffectHandle handle);
using EffectProcessCallback = int32_t (*)(EffectHandle handle, const float* input, float* output, uint32_t frames,
                                          int32_t inputChannels, int32_t outputChannels);
using EffectSetPositionCallback = int32_t (*)(EffectHandle handle, uint32_t position);
using EffectSetParameterCallback = int32_t (*)(EffectHandle handle, int32_t index, float value);
// text receives at most 32 bytes, terminated.
using EffectGetParameterCallback = int32_t (*)(EffectHandle handle, int32_t index, float* value, char* text);
using EffectShowDialogCallback = int32_t (*)(EffectHandle handle, void* window, int32_t show);
using EffectReportMemoryCallback = int32_t (*)(EffectHandle handle, MemoryReport* report);

constexpr int32_t kEffectNameLength = 32;
constexpr int32_t kEffectParameterTextLength = 32;
constexpr uint32_t kEffectPluginVersion = 0x00010100;

// Unit kinds of the descriptor.
constexpr int32_t kUnitKindPlugin = 0;
constexpr int32_t kUnitKindOutputStage = 9;
constexpr int32_t kUnitKindInternal = 10;
constexpr int32_t kUnitKindReader = 11;
constexpr int32_t kUnitKindLast = 12;

// Sample formats of a unit's own data.
constexpr int32_t kSampleFormatNone = 0;
constexpr int32_t kSampleFormatPcm8 = 1;
constexpr int32_t kSampleFormatPcm16 = 2;
constexpr int32_t kSampleFormatPcm24 = 3;
constexpr int32_t kSampleFormatPcm32 = 4;
constexpr int32_t kSampleFormatFloat = 5;

struct EffectParameterDescription {
  float minimum;
  float maximum;
  float defaultValue;
  char name[16];
  char label[16];
  const char* description;  // may be null
};

struct EffectDescriptor {
  char name[kEffectNameLength];
  uint32_t version;
  // 0: any channel count the input carries; negative is refused.
  int32_t channels;
  EffectCallback create;
  EffectCallback release;
  EffectCallback reset;
  EffectProcessCallback process;
  EffectSetPositionCallback setPosition;
  int32_t parameterCount;
  const EffectParameterDescription* parameters;
  EffectSetParameterCallback setParameter;
  EffectGetParameterCallback getParameter;
  EffectShowDialogCallback showDialog;
  int32_t dialogWidth;
  int32_t dialogHeight;
  void* userData;
  // Written by the registry (never copied from a caller).
  AudioListNode registryLink;
  int32_t sampleFormat;
  int32_t effectType;
  // The unit's whole block: the engine part (kEffectStateOffset bytes) and the plug-in's own state.
  uint32_t instanceSize;
  int32_t unitKind;
  // Reader units: frames per block (0 the engine's mix block length).
  uint32_t blockLength;
  // The registry's running number (from 1).
  int32_t pluginHandle;
  // Reader units: the clock stops are measured against (null the engine's).
  MixTickClock* clock;
  EffectReportMemoryCallback reportMemory;
  // Applies deferred parameter changes on the mixer thread.
  EffectCallback applyDeferred;
};

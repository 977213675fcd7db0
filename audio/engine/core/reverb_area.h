// A set of up to four reverb instances: per instance its property record (as last set, clamped), a
// room reverb unit made when a record needs one, and one send record per voice slot. The engine owns
// two (the global reverb and the 3D reverb); the game's areas add a position and a distance range,
// and their weights around the listener steer the engine's blend into its 3D reverb.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/reverb_properties.h"
#include "audio/engine/core/reverb_send_table.h"
#include "audio/engine/dsp/mixer_constants.h"
#include "audio/engine/effects/room_reverb_effect.h"

struct AudioEngine;
class EffectUnit;

// Area kinds: a weight per area that voices read, or blended into the 3D reverb.
constexpr int32_t kReverbAreaKindWeight = 1;
constexpr int32_t kReverbAreaKindBlend = 2;

// Bounds of the record's fields.
constexpr float kDecayTimeMin = 0.1f;
constexpr float kDecayTimeMax = 20.0f;
constexpr float kRatioMax = 2.0f;
constexpr float kReflectionsDelayMax = 0.3f;
constexpr float kField13Min = 0.0f;
constexpr float kField13Max = 10.0f;
constexpr float kHfReferenceMax = 20000.0f;
constexpr float kPercentMax = 100.0f;
// kMaxVoiceVolume (1000) also splits the two reference frequencies (hertz).
// The default record's values.
constexpr float kDefaultReflectionsDelay = 0.02f;
constexpr float kDefaultReverbDelay = 0.04f;
constexpr float kDefaultField13 = 0.25f;
constexpr float kDefaultHfReference = 5000.0f;
constexpr float kDefaultLfReference = 250.0f;
constexpr uint32_t kDefaultReverbFlags = 831;
// The dry level of an instance's unit (decibels, silent): an instance adds only its wet signal.
constexpr float kInstanceDryLevel = -10000.0f;
// Weight 1 falls from 1 at the minimum distance to 10^-3 at the maximum.
constexpr float kAreaCurveBase = 10.0f;
constexpr float kAreaCurveScale = -3.0f;
// A blended area whose second weight is below this adds nothing.
constexpr float kAreaMinimumWeight = 0.0001f;

// The fields the blend accumulates, in this order.
constexpr int32_t kReverbBlendFields = 13;
struct ReverbAccumulator {
  float values[kReverbBlendFields] = {};
};

// The engine's record with reverb off for one instance.
ReverbProperties DefaultReverbProperties(int32_t instance);
// The record clamped as it is stored (the instance field unchanged).
ReverbProperties ClampReverbProperties(const ReverbProperties& record);

struct ReverbArea final : public ReverbSendTable, public ReportedObject {
  ReverbArea() = default;
  ~ReverbArea() override;
  ReverbArea(const ReverbArea&) = delete;
  ReverbArea& operator=(const ReverbArea&) = delete;

  // Releases what the object held, applies the default record to all four instances and makes
  // instance 0's send array (43 when it cannot be made).
  int32_t Init(AudioEngine* owner, bool positionedArea, int32_t areaKind);
  // Frees the send arrays, releases the units and leaves the engine's list; the engine re-blends.
  // With freeSelf the object's memory is returned.
  int32_t Release(bool freeSelf);
  // 71 instance above 3; parameter errors of the unit come after the stored record was updated.
  int32_t SetProperties(const ReverbProperties* record);
  // The stored record of the instance the record names (37 null, 71 instance out of range).
  int32_t GetProperties(ReverbProperties* record) const;
  // The minimum is lowered to the maximum when above it.
  int32_t Set3DPosition(const float* where, float minimumDistance, float maximumDistance);
  int32_t SetActive(bool value);
  int32_t GetActive(bool* out) const;
  int32_t SetEngineOwned(bool value);
  int32_t GetWeights(const float* listenerPosition, float* first, float* second) const;
  // The instance's send array (every entry reset) and its room reverb unit: 71, 31 without an
  // engine, 43, 66 when no room reverb is registered.
  int32_t CreateInstanceUnit(int32_t instance);
  int32_t ReleaseInstanceUnit(int32_t instance);
  int32_t SetSend(int32_t instance, int32_t voiceSlot, const ReverbSendRecord* send, Connection* connection);
  // entry point for tests' checks: a reverb send record; game has no reader.
  int32_t GetSend(int32_t instance, int32_t voiceSlot, ReverbSendRecord* send, Connection** connection);
  int32_t ResetSend(int32_t instance, int32_t voiceSlot);
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t SetSendGain(int32_t instance, int32_t voiceSlot, float gain);
  // entry point for tests' checks: a reverb send gain; game has no reader.
  int32_t GetSendGain(int32_t instance, int32_t voiceSlot, float* gain) const;
  int32_t ReportMemory(MemoryReport* report) override;

  // What the software channels ask of the sends.
  EffectUnit* InstanceUnit(int32_t instance) override;
  int32_t Find(int32_t instance, int32_t voiceIndex, ReverbSendRecord** out) override;
  int32_t Store(int32_t instance, int32_t voiceIndex, const ReverbSendRecord* record, Connection* connection) override;
  int32_t ClearConnection(int32_t instance, int32_t voiceIndex) override;

  // The blend's arithmetic: levels as linear amplitude, reference frequencies as logarithms.
  static void AccumulateRoomOnly(ReverbAccumulator* accumulator, float weight, const ReverbProperties& record);
  static void AccumulateProperties(ReverbAccumulator* accumulator, float weight, const ReverbProperties& record);
  static void PropertiesFromAccumulator(ReverbProperties* out, const ReverbAccumulator& accumulator, float scale);

  struct Instance {
    EffectUnit* unit = nullptr;
    ReverbSendRecord* sends = nullptr;
    int32_t sendCount = 0;
    ReverbProperties stored{};
  };

  AudioListNode link;
  Instance instances[kReverbSetInstances];
  AudioEngine* engine = nullptr;
  bool engineOwned = false;
  bool positioned = false;
  bool active = true;
  int32_t kind = kReverbAreaKindBlend;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float minimum = 0.0f;
  float maximum = 0.0f;
  float range = 0.0f;
  // The first weight as voices last saw it (kind 1).
  float weight = 1.0f;

 private:
  int32_t VoiceSlots() const;
  int32_t MakeSends(int32_t instance);
  void ReleaseInstances();
};

// What a software channel asks of the engine's reverbs to feed them: per reverb instance a unit the
// channel's reader connects into, and per voice a send record holding the send's level, its flags,
// whether it ignores the 3D attenuation, its connection and its gain. The engine's reverbs come in
// sets: the standard set of four instances, the 3D reverb and the user reverbs. An engine without
// reverb has no sets (the channel then feeds only its mix group).
#pragma once

#include <cstdint>

class EffectUnit;
struct Connection;

constexpr int32_t kReverbSetInstances = 4;

struct ReverbSendRecord {
  // Millibels.
  int32_t level = 0;
  // Bits 0x10..0x80 name instances 0..3.
  uint32_t flags = 0;
  // Non-zero: the send ignores the 3D attenuation and the pan.
  int32_t direct = 0;
  Connection* connection = nullptr;
  float gain = 1.0f;
};

class ReverbSendTable {
 public:
  virtual ~ReverbSendTable() = default;
  // The instance's unit (null: the instance has none).
  virtual EffectUnit* InstanceUnit(int32_t instance) = 0;
  // The voice's record of the instance: 71 for an instance above 3, 37 for a voice out of range.
  virtual int32_t Find(int32_t instance, int32_t voiceIndex, ReverbSendRecord** out) = 0;
  // record null keeps the record's words; connection replaces the connection.
  virtual int32_t Store(int32_t instance, int32_t voiceIndex, const ReverbSendRecord* record, Connection* connection) = 0;
  virtual int32_t ClearConnection(int32_t instance, int32_t voiceIndex) = 0;

  // User reverbs: 1 while active, and the least send gain.
  int32_t state = 1;
  float minimumSend = 0.0f;
};

struct ReverbSendSets {
  ReverbSendTable* standard = nullptr;
  ReverbSendTable* reverb3D = nullptr;
  ReverbSendTable** user = nullptr;
  int32_t userCount = 0;
  // The 3D reverb takes over the standard set's sends of 3D voices.
  bool reverb3DExclusive = false;
};

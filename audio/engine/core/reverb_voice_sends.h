// What a voice's channel asks of the engine's reverb: one voice's send properties per reverb
// instance. An engine without reverb has none (the channel then keeps only the direct level).
#pragma once

#include <cstdint>

constexpr int32_t kReverbInstanceCount = 4;
// Bits 4..7 of the properties' flags select instances 0..3.
constexpr uint32_t kReverbInstanceFlagShift = 4;

struct ReverbVoiceProperties {
  // Millibels on the engine's level scale.
  int32_t direct = 0;
  int32_t room = 0;
  uint32_t flags = 0;
};

class ReverbVoiceSends {
 public:
  virtual ~ReverbVoiceSends() = default;
  virtual int32_t SetVoiceProperties(int32_t instance, int32_t voiceIndex, const ReverbVoiceProperties* properties) = 0;
  virtual int32_t GetVoiceProperties(int32_t instance, int32_t voiceIndex, ReverbVoiceProperties* properties) = 0;
};

// The linear gain of a level in millibels.
float ReverbLevelToGain(int32_t millibels);

// ReverbVolume (class 167): one engine reverb area at its entity's world position, full inside the
// minimum distance and gone beyond the maximum. Its character is a preset row (0 to 26) or its own
// parameters (any other preset). Enabled volumes are kept by the audio system manager, which
// updates them each frame and restores their areas after a restart. Main thread only.
#pragma once

#include "audio/components/reverb_properties.h"
#include "objects/entities/enableable_component.h"

struct ReverbArea;

constexpr ClassId kClassIdReverbVolume = 167;
constexpr float kDefaultReverbMinDistance = 10.0f;
constexpr float kDefaultReverbMaxDistance = 15.0f;
constexpr int32_t kUserReverbPreset = 27;

// The bounds in both forms: a value is compared with the double and replaced by the float.
constexpr double kMinTime = 0.1;
constexpr double kMaxDecayTime = 20.0;
constexpr double kMaxDecayRatio = 2.0;
constexpr double kMaxReflectionsDelay = 0.3;
constexpr double kMinHighReference = 1000.0;
constexpr double kMaxHighReference = 20000.0;
constexpr double kMaxFactor = 10.0;
constexpr double kMaxPercent = 100.0;

class ReverbVolume : public EnableableComponent {
 public:
  ReverbVolume(MemoryTag memoryTag, int32_t creationMode);
  ~ReverbVolume() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void BecameActive() override;
  void BecameInactive() override;

  ReverbProperties GetProperties(int32_t presetIndex) const;
  void SetPreset(int32_t value);
  int32_t GetPreset() const { return preset; }
  void SetMinDistance(float value);
  void SetMaxDistance(float value);
  void ClampProperties();
  void ActivateArea();
  void ReleaseArea();
  void UpdateArea();
  void FrameUpdate() override;
  ReverbArea* GetArea() const { return area; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  float minDistance = kDefaultReverbMinDistance;
  float maxDistance = kDefaultReverbMaxDistance;
  int32_t preset = 1;
  int32_t roomLevel = 0;
  int32_t roomHighFrequencyLevel = 0;
  int32_t roomLowFrequencyLevel = 0;
  float decayTime = 1.0f;
  float decayHighFrequencyRatio = 1.0f;
  int32_t reflectionsLevel = 0;
  float reflectionsDelay = 0.0f;
  int32_t reverbLevel = 0;
  float reverbDelay = 0.0f;
  float highFrequencyReference = 5000.0f;
  float lowFrequencyReference = 250.0f;
  float roomRolloffFactor = 0.0f;
  float diffusion = 100.0f;
  float density = 100.0f;

 private:
  // Words 3..7, 9..12 and 15..18 of the preset's record into the fields.
  void CopyFromProperties(const ReverbProperties& properties);
  ReverbArea* area = nullptr;
  bool registered = false;
};

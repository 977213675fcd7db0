// The one source of game time. Once per frame it turns real elapsed time into frame time (scaled,
// clamped, or advanced by a fixed capture rate); during the frame pipeline it runs a fixed-step clock
// that lags the frame time by less than one fixed delta. Consumers read the current sample: the frame
// time outside the fixed-step loop, the fixed time inside it. Main thread only; every read is a plain
// field access.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/manager_object.h"

struct TimeSample {
  double time;
  double previousTime;
  float delta;
  float smoothedDelta;
  float smoothingWeight;
  float rate;
};

// The clock's constants.
constexpr float kDefaultFixedDelta = 0.02f;
constexpr float kResetFrameRate = 50.0f;  // the rate of the default fixed delta
constexpr float kDefaultMaximumDelta = 1.0f / 3.0f;
constexpr float kDefaultMaximumParticleDelta = 0.03f;
constexpr float kMinimumFixedDelta = 0.0001f;
constexpr float kMaximumFixedDelta = 10.0f;
constexpr float kMaximumTimeScale = 100.0f;
constexpr float kNominalDelta = 0.02f;
constexpr float kMinimumFrameDelta = 0.00001f;
constexpr float kDeltaEpsilon = 0.00001f;
constexpr float kTimeComparisonEpsilon = 0.00001f;
constexpr float kSmoothingWeightDecay = 0.8f;
constexpr float kSmoothingWeightIncrement = 0.2f;
constexpr double kFramePacingMargin = 0.0001;

constexpr size_t kFrameClockSnapshotSize = 177;
constexpr int32_t kFrameClockGlobalSlot = 7;
constexpr ClassId kClassIdFrameClock = 5;

// The stored names of the four serialised fields.
extern const char* const kFrameClockFixedDeltaName;
extern const char* const kFrameClockMaximumDeltaName;
extern const char* const kFrameClockTimeScaleName;
extern const char* const kFrameClockMaximumParticleDeltaName;

// 1 / x when x exceeds the delta epsilon, else 1.
float ReciprocalOfDelta(float x);

// Where the clock reads real time and how pacing sleeps; tests install their own.
struct FrameClockTimeSource {
  double (*now)();
  void (*sleep)(double seconds);
};
void SetFrameClockTimeSource(const FrameClockTimeSource* source);

class FrameClock : public GlobalManager {
 public:
  FrameClock(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;  // activation after load
  void CheckConsistency() override;            // validation after reading

  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Update();
  bool StepFixedTime();
  bool IsFixedStepDue() const;
  void WaitForFrameInterval(float targetRate);
  void ResetTime(bool worldRunning);
  void MarkLevelLoaded();
  void RequestNominalDelta();
  void SetTimeScale(float value);
  void SetFixedDelta(float value);
  void SetMaximumDelta(float value);
  void SetMaximumParticleDelta(float value);
  int32_t GetCaptureFrameRate() const { return captureFrameRate; }
  void SetCaptureFrameRate(int32_t value) { captureFrameRate = value; }
  double GetRealTimeSinceStart() const;
  double GetTimeSinceLevelLoad() const { return current.time + levelLoadOffset; }

  // Appends the 177 snapshot bytes; false (nothing appended) when the buffer cannot grow.
  bool WriteStateSnapshot(DynamicArray<uint8_t>& out) const;
  // Reads them at offset, which moves past them; false (nothing changed) when fewer remain.
  bool ReadStateSnapshot(const uint8_t* data, size_t size, size_t& offset);

  static TypeInfo typeInfo;

  // Read directly by the rest of the engine.
  TimeSample fixed;
  TimeSample frame;
  TimeSample current;
  bool skipNextUpdate;
  bool useNominalDelta;
  bool pendingStep;
  int32_t frameCount;
  int32_t secondFrameCount;
  int32_t reservedWord;
  int32_t captureFrameRate;
  double realToGameOffset;
  double startTime;
  double levelLoadOffset;
  double realTimeSinceStart;
  double unscaledDelta;
  bool frozen;
  bool inFixedStep;
  float timeScale;
  float maximumDelta;
  float maximumParticleDelta;
  double lastPacingTime;
};

// The clock of global slot 7, or null before the global managers exist.
FrameClock* GetFrameClock();
// Supplies the class to the object model (class id 5); call before the core classes register.
bool DefineFrameClockClass();

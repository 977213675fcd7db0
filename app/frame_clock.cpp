/*
 * Keeps two clocks over one real-time source: the frame clock, which Update moves by a limited and
 * scaled amount, and the fixed clock, which StepFixedTime moves in equal steps until it has caught
 * up with the frame clock. The current sample is a copy of the clock at work, so a reader inside a
 * fixed step sees fixed time and a reader in the update sees frame time. A frame calls
 * WaitForFrameInterval, then Update, then StepFixedTime until it returns false. The settings pass
 * through Transfer and are repaired by CheckConsistency, while the whole running state goes
 * through the two snapshot methods.
 */
#include "app/frame_clock.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/startup_flags.h"
#include "foundation/threads/thread.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/global_slots.h"
#include "platform/os/os_time.h"
#include "serialization/archives/archives.h"

TypeInfo FrameClock::typeInfo;

namespace {

// The pacing's sleep ends this long before the pacing point and the spin reads the clock the rest
// of the way: long enough for the sleep's wake-up delay, short enough that the spin costs little
// CPU. A sleep in whole milliseconds would leave up to a millisecond of spinning every frame.
constexpr double kPacingSpinMargin = 0.00025;

void SleepUntilShortlyBefore(double seconds) {
  // Written as a negation so that NaN returns here as well as a wait too short to sleep. A wait of
  // 0.010 s sleeps until 0.00975 s from now.
  if (!(seconds > kPacingSpinMargin)) return;
  OsSleepUntilMonotonic(OsMonotonicNanoseconds() + static_cast<uint64_t>((seconds - kPacingSpinMargin) * 1e9));
}

const FrameClockTimeSource kRealTime = {&GetElapsedRealTime, &SleepUntilShortlyBefore};
const FrameClockTimeSource* gTime = &kRealTime;

double Now() { return gTime->now(); }

// Copies the value's bytes as they lie in memory and moves on by its size, so the fields follow
// each other without padding. The single flag bytes leave later fields unaligned, which is why
// this is memcpy and not an assignment through a cast pointer.
template <class T>
void Put(uint8_t*& cursor, const T& value) {
  std::memcpy(cursor, &value, sizeof value);
  cursor += sizeof value;
}
template <class T>
void Take(const uint8_t*& cursor, T& value) {
  std::memcpy(&value, cursor, sizeof value);
  cursor += sizeof value;
}
// Goes field by field, which keeps the struct's padding out of the snapshot. TakeSample has to
// read the same fields in the same order.
void PutSample(uint8_t*& cursor, const TimeSample& s) {
  Put(cursor, s.time);
  Put(cursor, s.previousTime);
  Put(cursor, s.delta);
  Put(cursor, s.smoothedDelta);
  Put(cursor, s.smoothingWeight);
  Put(cursor, s.rate);
}
void TakeSample(const uint8_t*& cursor, TimeSample& s) {
  Take(cursor, s.time);
  Take(cursor, s.previousTime);
  Take(cursor, s.delta);
  Take(cursor, s.smoothedDelta);
  Take(cursor, s.smoothingWeight);
  Take(cursor, s.rate);
}

float ClampFixedDelta(float value) {
  if (!(value >= kMinimumFixedDelta)) return kMinimumFixedDelta;  // NaN too
  return value > kMaximumFixedDelta ? kMaximumFixedDelta : value;
}

}  // namespace

const char* const kFrameClockFixedDeltaName = "fixedDelta";
const char* const kFrameClockMaximumDeltaName = "maximumDelta";
const char* const kFrameClockTimeScaleName = "timeScale";
const char* const kFrameClockMaximumParticleDeltaName = "maximumParticleDelta";

// A frame that did not advance, as with a time scale of 0, gets the rate 1 and not an infinite
// one.
float ReciprocalOfDelta(float x) { return x > kDeltaEpsilon ? 1.0f / x : 1.0f; }

// Tests replace the time source here; `game` runs on the system's real-time clock and sleep.
void SetFrameClockTimeSource(const FrameClockTimeSource* source) { gTime = source != nullptr ? source : &kRealTime; }

FrameClock::FrameClock(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  std::memset(&fixed, 0, sizeof fixed);
  std::memset(&frame, 0, sizeof frame);
  std::memset(&current, 0, sizeof current);
  reservedWord = 0;
  frozen = false;
  inFixedStep = false;
  lastPacingTime = 0.0;
  captureFrameRate = 0;
  timeScale = 1.0f;
  maximumDelta = kDefaultMaximumDelta;
  maximumParticleDelta = kDefaultMaximumParticleDelta;
  // Has to come before ResetTime, which keeps the fixed delta and divides by it.
  fixed.delta = kDefaultFixedDelta;
  ResetTime(GetGlobalModeFlag());
}

Object* FrameClock::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(FrameClock), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) FrameClock(memoryTag, creationMode) : nullptr;
}

// Sets just the four settings that Transfer handles; the fixed rate and smoothed delta follow in
// CompleteSetup.
void FrameClock::ResetToDefaults() {
  fixed.delta = kDefaultFixedDelta;
  maximumDelta = kDefaultMaximumDelta;
  timeScale = 1.0f;
  maximumParticleDelta = kDefaultMaximumParticleDelta;
}

void FrameClock::CompleteSetup(int32_t) {
  // Activation does not rely on the validation having run first: a stored fixed delta of 0 would
  // give an infinite rate and a fixed-step loop that never advances.
  CheckConsistency();
  // Neither value is stored by Transfer, so both are derived from the checked delta. Fixed steps
  // are all of one length, which makes the smoothed delta the delta itself.
  fixed.smoothedDelta = fixed.delta;
  fixed.rate = 1.0f / fixed.delta;
}

void FrameClock::CheckConsistency() {
  const float clamped = ClampFixedDelta(fixed.delta);
  // NaN equals nothing, so a stored NaN is reported too.
  if (!(clamped == fixed.delta)) {
    ENGINE_REPORT(kReportWarning, "The stored fixed time step %g s is outside %g to %g s; %g s is used",
                  static_cast<double>(fixed.delta), static_cast<double>(kMinimumFixedDelta),
                  static_cast<double>(kMaximumFixedDelta), static_cast<double>(clamped));
  }
  fixed.delta = clamped;
  // A scale that is no number makes every frame time no number, and the fixed-step loop, which
  // steps while the frame time is not below the next step, then never ends.
  if (!(timeScale >= 0.0f && timeScale <= kMaximumTimeScale)) {
    // A scale that is too large falls back to the maximum; a negative one or NaN gives normal
    // speed.
    const float usable = timeScale > kMaximumTimeScale ? kMaximumTimeScale : 1.0f;
    ENGINE_REPORT(kReportWarning, "The stored time scale %g is outside 0 to %g; %g is used",
                  static_cast<double>(timeScale), static_cast<double>(kMaximumTimeScale), static_cast<double>(usable));
    timeScale = usable;
  }
  // Uses the delta clamped above, so the order matters. A frame must be able to cover at least one
  // fixed step: with a step of 0.02 s, a maximum of 0.01 s becomes 0.02 s. The negated tests
  // replace NaN as well.
  if (!(maximumDelta >= fixed.delta)) maximumDelta = fixed.delta;
  if (!(maximumParticleDelta >= fixed.delta)) maximumParticleDelta = fixed.delta;
}

void FrameClock::ResetTime(bool worldRunning) {
  frame.time = frame.previousTime = 0.0;
  frame.delta = worldRunning ? kDefaultFixedDelta : 0.0f;
  frame.rate = worldRunning ? kResetFrameRate : 0.0f;
  fixed.time = fixed.previousTime = 0.0;
  frame.smoothedDelta = 0.0f;
  frame.smoothingWeight = 0.0f;
  fixed.rate = 1.0f / fixed.delta;
  current = frame;
  // Together these make a gentle start. The first Update takes the real times and leaves the frame
  // time at 0, the first fixed step runs at time 0 without moving the fixed clock, and the second
  // Update advances by the nominal delta, whatever the start-up took.
  skipNextUpdate = useNominalDelta = pendingStep = true;
  frameCount = secondFrameCount = 0;
  captureFrameRate = 0;
  // Real time minus realToGameOffset is game time, so this makes the present moment game time 0.
  startTime = realToGameOffset = Now();
  levelLoadOffset = realTimeSinceStart = unscaledDelta = 0.0;
}

void FrameClock::Update() {
  // The counters go on while the clock is frozen and on a skipped update.
  ++frameCount;
  ++secondFrameCount;
  // The real-time fields stand still too, so the first update after a freeze has an unscaledDelta
  // that covers the whole freeze.
  if (frozen) return;
  double now = Now();
  double since = now - startTime;
  unscaledDelta = since - realTimeSinceStart;
  realTimeSinceStart = since;

  double next;
  // Capture goes before the other cases and ignores real time: at a rate of 25 and scale 1 each
  // frame is 0.04 s long, however long it took to make.
  if (captureFrameRate > 0) {
    next = frame.time + (1.0 / captureFrameRate) * timeScale;
  } else if (skipNextUpdate) {
    skipNextUpdate = false;
    return;
  } else if (useNominalDelta) {
    next = frame.time + static_cast<double>(timeScale) * kNominalDelta;
  } else {
    // Where the frame clock would be had it run freely since the last update. If that update ended
    // with real time 100 at game time 40, the offset is 60; at real time 100.016 this gives
    // 40.016, and d is 0.016.
    double real = now - realToGameOffset;
    double d = real - frame.time;
    // Limits the fixed steps that follow a stall. With a maximum of 0.1 s and steps of 0.02 s, a
    // stall of 2 s costs about 5 steps and not 100.
    if (d > maximumDelta) {
      next = frame.time + static_cast<double>(maximumDelta) * timeScale;
    } else if (d < kMinimumFrameDelta) {
      next = frame.time + static_cast<double>(kMinimumFrameDelta) * timeScale;
    } else if (std::fabs(timeScale - 1.0f) <= kTimeComparisonEpsilon) {
      // At normal speed the clock takes the real time itself, so no rounding adds up over the
      // frames.
      next = real;
    } else {
      next = frame.time + static_cast<double>(static_cast<float>(d)) * timeScale;
    }
  }

  frame.previousTime = frame.time;
  frame.time = next;
  frame.delta = static_cast<float>(next - frame.previousTime);
  frame.rate = ReciprocalOfDelta(frame.delta);
  frame.smoothingWeight = static_cast<float>(frame.smoothingWeight * kSmoothingWeightDecay);
  frame.smoothingWeight = static_cast<float>(frame.smoothingWeight + kSmoothingWeightIncrement);
  // The share of this frame in the average. From weight 0 the new weight is the increment, h is 1
  // and the average becomes this delta; as the weight grows, h falls and earlier frames count for
  // more.
  float h = kSmoothingWeightIncrement / frame.smoothingWeight;
  frame.smoothedDelta = (1.0f - h) * frame.smoothedDelta + h * frame.delta;
  current = frame;
  // Ties the present moment to the new game time in every case, so time that was cut off or scaled
  // away is not caught up in the next frame.
  realToGameOffset = now - next;
  if (useNominalDelta) {
    useNominalDelta = false;
    // Restarts the average at the next Update, so the nominal delta, which was not measured, does
    // not stay in it.
    frame.smoothingWeight = 0.0f;
  }
}

// The test of StepFixedTime, asked without moving a clock.
bool FrameClock::IsFixedStepDue() const {
  return frame.time >= fixed.time + static_cast<double>(fixed.delta) || pendingStep;
}

// Trace: with fixed time 1.00, a step of 0.02 and frame time 1.05, two calls step to 1.02 and
// 1.04. The third finds 1.06 ahead of the frame and returns false, and the remaining 0.01 s counts
// towards the next frame.
bool FrameClock::StepFixedTime() {
  if (frame.time < fixed.time + static_cast<double>(fixed.delta) && !pendingStep) {
    current = frame;
    inFixedStep = false;
    return false;
  }
  fixed.previousTime = fixed.time;
  // A pending step runs at the time the fixed clock already has.
  if (!pendingStep) fixed.time += fixed.delta;
  current = fixed;
  pendingStep = false;
  inFixedStep = true;
  return true;
}

void FrameClock::WaitForFrameInterval(float targetRate) {
  double now = Now();
  // Without a usable rate there is no wait, but the pacing point still moves, so a later call
  // measures from here.
  if (!(targetRate > 0.0f)) {
    lastPacingTime = Now();
    return;
  }
  double interval = 1.0 / targetRate - kFramePacingMargin;
  // Both times are compared as floats, so two calls at nearly the same moment count as one in an
  // interactive session and the second does not wait.
  if (std::fabs(static_cast<float>(now) - static_cast<float>(lastPacingTime)) <= kTimeComparisonEpsilon &&
      IsInteractiveSession()) {
    lastPacingTime = Now();
    return;
  }
  double elapsed = now - lastPacingTime;
  if (interval <= elapsed) {  // late: not caught up
    // Measuring starts again from now, so a long frame is not followed by a run of shortened ones.
    lastPacingTime = Now();
    return;
  }
  gTime->sleep(interval - elapsed);
  double previousCheck = Now();
  for (uint32_t reads = 1;; ++reads) {
    double reading = Now();
    if (interval <= reading - lastPacingTime) break;
    // Compares with the reading of 1000 reads ago. A clock that no longer moves would otherwise
    // keep this loop running for ever.
    if (reads % 1000 == 0) {
      if (reading == previousCheck) {  // the clock is stuck
        lastPacingTime = Now();
        return;
      }
      previousCheck = reading;
    }
  }
  // Moves by the interval and not to the time just read, so the small overshoot of the spin does
  // not add up: points 0.02 s apart stay at 10.02 and 10.04 even if the first wait ended at
  // 10.0201.
  lastPacingTime += interval;
}

void FrameClock::MarkLevelLoaded() {
  // Added to the frame time, this gives 0 now and the time since this call later.
  levelLoadOffset = -frame.time;
  // The next Update leaves the frame time alone and the one after it uses the nominal delta, so
  // the real time spent loading does not enter game time.
  skipNextUpdate = true;
  useNominalDelta = true;
}

void FrameClock::RequestNominalDelta() { useNominalDelta = true; }

// A value out of range, NaN included, is refused and the old scale stays; CheckConsistency instead
// replaces such a value.
void FrameClock::SetTimeScale(float value) {
  if (!(value >= 0.0f && value <= kMaximumTimeScale)) {
    ReportMessage("Time scale is out of range. Needs to be between 0 and 100.", 0, __FILE__, 392, kReportError, 0,
                  0, 0);
    return;
  }
  timeScale = value;
}

void FrameClock::SetFixedDelta(float value) {
  value = ClampFixedDelta(value);
  fixed.delta = fixed.smoothedDelta = value;
  fixed.rate = 1.0f / value;
  // Keeps the rule that one frame can cover at least one fixed step.
  if (maximumDelta < value) maximumDelta = value;
}

// A value below the fixed step is raised to it: with a step of 0.02 s, asking for 0.01 s gives
// 0.02 s.
void FrameClock::SetMaximumDelta(float value) { maximumDelta = fixed.delta > value ? fixed.delta : value; }

void FrameClock::SetMaximumParticleDelta(float value) {
  maximumParticleDelta = fixed.delta > value ? fixed.delta : value;
}

// Reads the time source at the call, so unlike realTimeSinceStart it moves on within a frame and
// while the clock is frozen.
double FrameClock::GetRealTimeSinceStart() const { return Now() - startTime; }

bool FrameClock::WriteStateSnapshot(DynamicArray<uint8_t>& out) const {
  // The one check of the space: the writes below go straight into the array. A new field needs the
  // size constant and ReadStateSnapshot changed with it.
  if (!out.ReserveElements(out.size + kFrameClockSnapshotSize)) {
    ENGINE_REPORT(kReportMemoryError, "Could not write the frame clock's state");
    return false;
  }
  uint8_t* cursor = out.data + out.size;
  uint8_t* start = cursor;
  Put(cursor, static_cast<uint8_t>(skipNextUpdate));
  Put(cursor, static_cast<uint8_t>(useNominalDelta));
  Put(cursor, static_cast<uint8_t>(pendingStep));
  Put(cursor, frameCount);
  Put(cursor, secondFrameCount);
  Put(cursor, reservedWord);
  Put(cursor, captureFrameRate);
  Put(cursor, realToGameOffset);
  Put(cursor, startTime);
  Put(cursor, levelLoadOffset);
  Put(cursor, realTimeSinceStart);
  Put(cursor, unscaledDelta);
  Put(cursor, static_cast<uint8_t>(frozen));
  Put(cursor, static_cast<uint8_t>(inFixedStep));
  Put(cursor, timeScale);
  Put(cursor, maximumDelta);
  Put(cursor, maximumParticleDelta);
  Put(cursor, lastPacingTime);
  PutSample(cursor, frame);
  PutSample(cursor, fixed);
  PutSample(cursor, current);
  out.size += static_cast<size_t>(cursor - start);
  return true;
}

bool FrameClock::ReadStateSnapshot(const uint8_t* data, size_t size, size_t& offset) {
  // The offset is compared first because size - offset is unsigned and would wrap to a huge
  // number. A refused read leaves the clock and the offset unchanged.
  if (data == nullptr || offset > size || size - offset < kFrameClockSnapshotSize) {
    ENGINE_ERROR("The frame clock's state is cut short");
    return false;
  }
  const uint8_t* cursor = data + offset;
  // Flags are read as bytes and compared with 0, since a byte other than 0 or 1 is no valid bool.
  uint8_t flag;
  Take(cursor, flag);
  skipNextUpdate = flag != 0;
  Take(cursor, flag);
  useNominalDelta = flag != 0;
  Take(cursor, flag);
  pendingStep = flag != 0;
  Take(cursor, frameCount);
  Take(cursor, secondFrameCount);
  Take(cursor, reservedWord);
  Take(cursor, captureFrameRate);
  Take(cursor, realToGameOffset);
  Take(cursor, startTime);
  Take(cursor, levelLoadOffset);
  Take(cursor, realTimeSinceStart);
  Take(cursor, unscaledDelta);
  Take(cursor, flag);
  frozen = flag != 0;
  Take(cursor, flag);
  inFixedStep = flag != 0;
  Take(cursor, timeScale);
  Take(cursor, maximumDelta);
  Take(cursor, maximumParticleDelta);
  Take(cursor, lastPacingTime);
  TakeSample(cursor, frame);
  TakeSample(cursor, fixed);
  TakeSample(cursor, current);
  offset += kFrameClockSnapshotSize;
  return true;
}

template <class Archive>
void FrameClock::Transfer(Archive& archive) {
  // Just the settings go through here, and their values are not checked at this point;
  // CheckConsistency and CompleteSetup do that afterwards.
  archive.Transfer(fixed.delta, kFrameClockFixedDeltaName);
  archive.Transfer(maximumDelta, kFrameClockMaximumDeltaName);
  archive.Transfer(timeScale, kFrameClockTimeScaleName);
  archive.Transfer(maximumParticleDelta, kFrameClockMaximumParticleDeltaName);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(FrameClock, "FrameClock")
ENGINE_INSTANTIATE_TRANSFERS(FrameClock);

// The cast is unchecked and relies on this slot holding a FrameClock.
FrameClock* GetFrameClock() { return static_cast<FrameClock*>(GetGlobalSlot(kFrameClockGlobalSlot)); }

bool DefineFrameClockClass() {
  return DefineCoreClass(kClassIdFrameClock, {&FrameClock::typeInfo, &FrameClock::Create,
                                              static_cast<int32_t>(sizeof(FrameClock)), nullptr, nullptr, nullptr});
}

// The timed call scheduler (global slot 8): runs calls at a time in the future, once or repeatedly,
// on behalf of a target object named by its id; a call whose target no longer exists is dropped
// (its free function still runs) instead of run. One schedule ordered by due time serves every
// phase of the frame: each call's flags say in which phases it may run and which clock its due time
// is measured on. Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "objects/core/manager_object.h"

constexpr ClassId kClassIdTimedCallScheduler = 98;

// Flag bits: the phases a call runs in, which also choose the clock its due time is taken from.
constexpr uint32_t kTimedCallFixedPhase = 0x1;       // fixed-step clock; the fixed-step phase
constexpr uint32_t kTimedCallFramePhase = 0x2;       // frame time (with 0x1 the smaller clock); frame phases
constexpr uint32_t kTimedCallFrameStartPhase = 0x4;  // neither 0x1 nor 0x2: the current time; frame start
constexpr uint32_t kTimedCallNotThisFrame = 0x8;     // may run from the next frame on (also after each repeat)
constexpr uint32_t kTimedCallAfterLoadPhase = 0x10;  // the post-load step after a single-mode scene load
constexpr uint32_t kTimedCallEndOfFramePhase = 0x20;
constexpr uint32_t kTimedCallRunAtTeardown = 0x40;   // runs once more, if its target lives, at teardown

// A callback's result 1 lets a one-shot call free its user data.
using TimedCallCallback = uint32_t (*)(Object* target, void* userData);
using TimedCallFreeFunction = void (*)(void* userData);
// Accepts or refuses a call by its user data (for Cancel and IsScheduled).
using TimedCallFilter = bool (*)(void* userData, void* filterData);

struct TimedCall {
  double dueTime;
  int32_t earliestFrame;  // -1: no limit
  float repeatInterval;   // 0: one shot
  uint8_t repeats;
  void* userData;
  TimedCallCallback callback;
  TimedCallFreeFunction freeFunction;
  GlobalObjectId target;
  uint32_t flags;
  uint32_t passStamp;
};

// The clocks the scheduler reads. The application's frame clock installs one; the default stands for
// a clock that has not started (every time 0, frame 0).
class TimedCallClock {
 public:
  virtual ~TimedCallClock() = default;
  virtual double GetCurrentTime();
  virtual double GetFixedStepTime();
  virtual double GetFrameTime();
  virtual int32_t GetFrameCount();
};
// Installing null restores the default.
void SetTimedCallClock(TimedCallClock* clock);
TimedCallClock& GetTimedCallClock();

class TimedCallScheduler : public GlobalManager {
 public:
  using Schedule = std::multimap<double, TimedCall>;

  TimedCallScheduler(MemoryTag memoryTag, int32_t creationMode);
  // Removes what is left without calling anything.
  ~TimedCallScheduler() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // CancelAll, then the slots that hold the scheduler are cleared.
  void CleanupBeforeDestroy() override;

  // Inserts after the calls with the same due time; the position stays valid until the call is removed.
  const TimedCall* Insert(const TimedCall& call);
  // Runs the due calls whose flags share a bit with mask (see the .cpp for the order of a pass).
  virtual void Tick(uint32_t mask);
  // Removes every call of the target with the callback that the filter (when given) accepts, then
  // calls each removed call's free function.
  void Cancel(GlobalObjectId target, TimedCallCallback callback, TimedCallFilter filter, void* filterData);
  // Removes every call of the target whose callback is a or b, calling its free function.
  // entry point for callers outside the engine that cancel a target's calls by callback: nothing in game calls it.
  void CancelMatching(GlobalObjectId target, TimedCallCallback a, TimedCallCallback b);
  bool IsScheduled(GlobalObjectId target, TimedCallCallback callback, TimedCallFilter filter, void* filterData) const;
  // Teardown: every call in due-time order runs its callback when it has kTimedCallRunAtTeardown and
  // its target lives, then its free function; the schedule ends empty.
  void CancelAll();

  size_t GetCallCount() const { return schedule_.size(); }
  uint32_t GetPassCounter() const { return passCounter_; }

  static TypeInfo typeInfo;

 private:
  // Erases a call; the running pass's resume position moves on when it designates it.
  void Remove(Schedule::iterator position);
  void Handle(Schedule::iterator position, int32_t frameCount);

  Schedule schedule_;
  Schedule::iterator resume_;
  uint32_t passCounter_;
};

// The scheduler of global slot 8; null when there is none.
TimedCallScheduler* GetTimedCallScheduler();
// Schedules on the slot-8 scheduler; null (nothing scheduled, the free function not called) when
// there is none. The due time is delay plus the time base the flags choose.
const TimedCall* ScheduleTimedCall(TimedCallCallback callback, GlobalObjectId target, float delay, void* userData,
                                   float interval, TimedCallFreeFunction freeFunction, uint32_t flags);
// Destroys the object after the delay, in the fixed-step or per-frame phase (the smaller clock), and
// at teardown at the latest.
const TimedCall* ScheduleDestroyObject(Object* object, float delay);

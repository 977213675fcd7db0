/*
 * Keeps calls in a multimap ordered by due time and runs them from Tick, one phase mask at a time.
 * ScheduleTimedCall turns a delay into an absolute due time and inserts the call; Tick walks from
 * the earliest entry and hands the eligible ones to Handle, which takes a call out of the schedule
 * before its callback runs. Callbacks and free functions may change the schedule during a walk, so
 * Tick and Remove share resume_, and the cancel loops work on copies and restart after a removal.
 */
#include "objects/updates/timed_call_scheduler.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/global_slots.h"

TypeInfo TimedCallScheduler::typeInfo;

namespace {

TimedCallClock gDefaultClock;
TimedCallClock* gClock = &gDefaultClock;

// Picks the starting point of a due time; Tick later compares the sum with GetCurrentTime,
// whichever clock was read here. With both phase bits, a fixed time of 1.98 and a frame time of
// 2.00, a delay of 0.5 gives 2.48.
double TimeBaseOf(uint32_t flags, TimedCallClock& clock) {
  const bool fixed = (flags & kTimedCallFixedPhase) != 0;
  const bool frame = (flags & kTimedCallFramePhase) != 0;
  if (fixed && frame) return std::min(clock.GetFixedStepTime(), clock.GetFrameTime());
  if (fixed) return clock.GetFixedStepTime();
  if (frame) return clock.GetFrameTime();
  return clock.GetCurrentTime();
}

uint32_t DestroyTarget(Object* target, void*) {
  DestroyObject(target, false);
  return 0;
}

}  // namespace

double TimedCallClock::GetCurrentTime() { return 0.0; }
double TimedCallClock::GetFixedStepTime() { return 0.0; }
double TimedCallClock::GetFrameTime() { return 0.0; }
int32_t TimedCallClock::GetFrameCount() { return 0; }

// Only the pointer is kept, so an installed clock must outlive its use here or be replaced first.
void SetTimedCallClock(TimedCallClock* clock) { gClock = clock != nullptr ? clock : &gDefaultClock; }
TimedCallClock& GetTimedCallClock() { return *gClock; }

// end() is the resting value of resume_ outside a pass. It can be taken here because schedule_ is
// declared, and so constructed, before resume_.
TimedCallScheduler::TimedCallScheduler(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode), resume_(schedule_.end()), passCounter_(0) {}

TimedCallScheduler::~TimedCallScheduler() = default;

Object* TimedCallScheduler::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(TimedCallScheduler), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) TimedCallScheduler(memoryTag, creationMode) : nullptr;
}

// The teardown callbacks run before the base class clears the slots, so they can still find the
// scheduler and add calls; CancelAll's last loop deals with those.
void TimedCallScheduler::CleanupBeforeDestroy() {
  CancelAll();
  GlobalManager::CleanupBeforeDestroy();
}

const TimedCall* TimedCallScheduler::Insert(const TimedCall& call) {
  // A multimap inserts after the elements of an equal key, which keeps equal due times in order.
  return &schedule_.emplace(call.dueTime, call)->second;
}

void TimedCallScheduler::Remove(Schedule::iterator position) {
  // The step has to come before the erase, which invalidates iterators to the erased element but
  // no others. Without it Tick would go on from a dead position.
  if (position == resume_) ++resume_;
  schedule_.erase(position);
}

void TimedCallScheduler::Tick(uint32_t mask) {
  // New calls are stamped with this counter. One scheduled while pass 7 runs carries 7 and is
  // skipped; the next Tick counts 8 and accepts it. One scheduled between passes carries the
  // finished pass's number and is accepted at once.
  ++passCounter_;
  TimedCallClock& clock = GetTimedCallClock();
  const double now = clock.GetCurrentTime();
  const int32_t frameCount = clock.GetFrameCount();
  Schedule::iterator position = schedule_.begin();
  // The order by due time lets the walk stop at the first call that is not due. The time is read
  // once, so slow callbacks do not draw further calls into the pass.
  while (position != schedule_.end() && now >= position->first) {
    // Callbacks may cancel any call, the next one included: the pass goes on where Remove left it.
    resume_ = std::next(position);
    const TimedCall& call = position->second;
    // Calls scheduled during this pass wait for a later one; other due calls stay where they are.
    if ((call.flags & mask) != 0 && call.passStamp != passCounter_ && frameCount >= call.earliestFrame) {
      Handle(position, frameCount);
    }
    position = resume_;
  }
  resume_ = schedule_.end();
}

void TimedCallScheduler::Handle(Schedule::iterator position, int32_t frameCount) {
  // A copy, because Remove destroys the stored call while its callback, user data and free
  // function are still needed.
  TimedCall call = position->second;
  Object* target = FindRegisteredObjectById(call.target);
  if (target == nullptr) {
    Remove(position);
    if (call.freeFunction != nullptr) call.freeFunction(call.userData);
    return;
  }
  if (call.repeats != 0) {
    // The next run is in the schedule before this one leaves it and before the callback runs, so the
    // callback can cancel it like any other call.
    TimedCall next = call;
    // Counted from the old due time, not from now, so late passes do not add up: a call due at 1.0
    // with interval 0.25 that runs at 1.1 is next due at 1.25.
    next.dueTime += call.repeatInterval;
    if ((call.flags & kTimedCallNotThisFrame) != 0) next.earliestFrame = frameCount + 1;
    Insert(next);
    Remove(position);
    // The result is ignored and nothing is freed, since the next run already in the schedule holds
    // the same user data.
    call.callback(target, call.userData);
    return;
  }
  Remove(position);
  const uint32_t result = call.callback(target, call.userData);
  if (call.freeFunction != nullptr && result == 1) call.freeFunction(call.userData);
}

void TimedCallScheduler::Cancel(GlobalObjectId target, TimedCallCallback callback, TimedCallFilter filter,
                                void* filterData) {
  for (Schedule::iterator position = schedule_.begin(); position != schedule_.end();) {
    const TimedCall call = position->second;
    Schedule::iterator next = std::next(position);
    if (call.target == target && call.callback == callback &&
        (filter == nullptr || filter(call.userData, filterData))) {
      // Removed before its free function runs, so a nested cancel from there cannot find the call
      // again and free its data twice.
      Remove(position);
      if (call.freeFunction != nullptr) call.freeFunction(call.userData);
      // The free function may have cancelled more calls; start again from a known position.
      next = schedule_.begin();
    }
    position = next;
  }
}

void TimedCallScheduler::CancelMatching(GlobalObjectId target, TimedCallCallback a, TimedCallCallback b) {
  for (Schedule::iterator position = schedule_.begin(); position != schedule_.end();) {
    const TimedCall call = position->second;
    Schedule::iterator next = std::next(position);
    if (call.target == target && (call.callback == a || call.callback == b)) {
      Remove(position);
      if (call.freeFunction != nullptr) call.freeFunction(call.userData);
      next = schedule_.begin();
    }
    position = next;
  }
}

// A one-shot call has left the schedule when its callback runs and does not find itself here; a
// repeating call finds its next run.
bool TimedCallScheduler::IsScheduled(GlobalObjectId target, TimedCallCallback callback, TimedCallFilter filter,
                                     void* filterData) const {
  for (const auto& [due, call] : schedule_) {
    if (call.target == target && call.callback == callback &&
        (filter == nullptr || filter(call.userData, filterData))) {
      return true;
    }
  }
  return false;
}

void TimedCallScheduler::CancelAll() {
  Schedule calls;
  // The calls move to a local map so that callbacks which schedule or cancel change schedule_ and
  // not the map being walked. A cancel made from there therefore does not reach the calls still
  // waiting in the local map.
  calls.swap(schedule_);
  // The swap carries the elements away, so resume_ is set anew; a Tick that is under way then ends
  // after its current call.
  resume_ = schedule_.end();
  for (auto& [due, call] : calls) {
    if ((call.flags & kTimedCallRunAtTeardown) != 0) {
      if (Object* target = FindRegisteredObjectById(call.target)) call.callback(target, call.userData);
    }
    if (call.freeFunction != nullptr) call.freeFunction(call.userData);
  }
  // Calls scheduled by the teardown callbacks are not run any more, but their user data is freed.
  while (!schedule_.empty()) {
    const TimedCall call = schedule_.begin()->second;
    schedule_.erase(schedule_.begin());
    if (call.freeFunction != nullptr) call.freeFunction(call.userData);
  }
}

TimedCallScheduler* GetTimedCallScheduler() {
  return static_cast<TimedCallScheduler*>(GetGlobalSlot(kSlotTimedCallScheduler));
}

const TimedCall* ScheduleTimedCall(TimedCallCallback callback, GlobalObjectId target, float delay, void* userData,
                                   float interval, TimedCallFreeFunction freeFunction, uint32_t flags) {
  TimedCallScheduler* scheduler = GetTimedCallScheduler();
  if (scheduler == nullptr || callback == nullptr) {
    ENGINE_ERROR("A timed call cannot be scheduled: %s", scheduler == nullptr ? "there is no scheduler" : "no callback");
    return nullptr;
  }
  TimedCallClock& clock = GetTimedCallClock();
  TimedCall call{};
  call.dueTime = static_cast<double>(delay) + TimeBaseOf(flags, clock);
  // Scheduled in frame 41 with the flag set, the call is held back until frame 42, even if it
  // falls due earlier.
  call.earliestFrame = (flags & kTimedCallNotThisFrame) != 0 ? clock.GetFrameCount() + 1 : -1;
  call.repeatInterval = interval;
  call.repeats = interval != 0.0f ? 1 : 0;
  call.userData = userData;
  call.callback = callback;
  call.freeFunction = freeFunction;
  call.target = target;
  call.flags = flags;
  call.passStamp = scheduler->GetPassCounter();
  return scheduler->Insert(call);
}

// The call keeps the object's id, not its pointer, so an object destroyed earlier in another way
// is not found and the call is dropped.
const TimedCall* ScheduleDestroyObject(Object* object, float delay) {
  return ScheduleTimedCall(&DestroyTarget, GetGlobalObjectIdOf(object), delay, nullptr, 0.0f, nullptr,
                           kTimedCallFixedPhase | kTimedCallFramePhase | kTimedCallRunAtTeardown);
}

/*
 * Holds the report counter and manual clock behind the test hooks. Both are created on demand,
 * shared by all callers in the process and dropped by EndTestHooks.
 */
#include "scripting/tests/bindings/test_hook_bodies.h"

#include <memory>

#include "app/frame_clock.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "scripting/components/component_type_queries.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "scripting/tests/runtime/script_manager_fixture.h"
#include "scripting_probe_bindings.gen.h"

namespace {

std::unique_ptr<ReportCounter> gTestReports;
std::unique_ptr<ManualTimedCalls> gTestClock;

}  // namespace

void StartTestReportCount() {
  // Assignment alone would build the new counter while the old one still exists; the reset ends
  // the old one first.
  gTestReports.reset();
  gTestReports = std::make_unique<ReportCounter>();
}

int32_t CountTestReports(uint32_t flags) {
  // Without a started count the answer is 0, not a failure.
  if (gTestReports == nullptr) return 0;
  return flags == 0 ? gTestReports->Total() : gTestReports->Count(flags);
}

int32_t StepTestFrame(double seconds) {
  if (gTestClock == nullptr) {
    gTestClock = std::make_unique<ManualTimedCalls>();
    gTestClock->Install();
  }
  // Time and frame number move before the tick, so calls due by the new time can run in this step.
  gTestClock->now += seconds;
  ++gTestClock->frame;
  // The engine's frame clock, when a test installed one, moves on by its own rules.
  if (FrameClock* clock = GetFrameClock()) clock->Update();
  gTestClock->scheduler->Tick(kTimedCallFixedPhase | kTimedCallFramePhase);
  return gTestClock->frame;
}

void EndTestHooks() {
  gTestReports.reset();
  // The clock is uninstalled while it still exists, then freed.
  if (gTestClock != nullptr) gTestClock->Remove();
  gTestClock.reset();
}

bool Body_TestHooks_DestroyObject(Object* target) {
  if (target == nullptr) return false;
  // Entities take their whole hierarchy with them; other objects are destroyed singly.
  if (IsA(target, &Entity::typeInfo)) {
    DestroyEntityHierarchy(static_cast<Entity*>(target));
  } else {
    DestroyObjectImmediatelyFromScript(target);
  }
  return true;
}

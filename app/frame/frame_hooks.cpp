/*
 * Runs a frame by calling a table of hook pointers in a fixed order, and supplies the shell's own
 * entries for that table. RunFramePipeline notes whether the world runs, calls the frame-start
 * slots, repeats the fixed-step slots while the step query returns true, and then calls the update
 * slots. The shell's hooks are thin adapters that fetch a service and hand it one piece of the
 * frame's work. Slot 0 paces the frame and advances the frame clock, so it has to come before the
 * fixed-step loop, whose default query compares against that clock.
 */
#include "app/frame/frame_hooks.h"

#include "app/content/streamed_archive_load.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/plugins/plugin_event_queue.h"
#include "app/services/shell_graphics_device.h"
#include "app/window/display_manager.h"
#include "foundation/jobs/background_job_queue.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/startup_flags.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/message_service_interface.h"
#include "objects/updates/ordered_update_registries.h"
#include "objects/updates/timed_call_scheduler.h"

// Number order, except that slot 3 runs before slot 2.
const uint8_t kFrameStartOrder[kFrameStartSlotCount] = {0,  1,  3,  2,  4,  5,  6,  7,  8,  9,  10,
                                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
// Number order with two exceptions: 67 and 68 run before 64 to 66, and 99 stands in the place of
// 87, between 86 and 88. Slot 99 is therefore not the end of the frame; the present in slot 97
// comes after it.
const uint8_t kFrameUpdateOrder[kFrameUpdateSlotCount] = {
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 67, 68, 64, 65, 66, 69, 70,
    71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 99, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98};

namespace {

FrameHookTable gTable{};
FrameExtensionHooks gExtensions{};
// Null selects DefaultFixedStep.
FixedStepQuery gFixedStepQuery = nullptr;
uint8_t gInProgress = 0;
// Taken once at the start of a frame, so the hooks of that frame get the same answer even when one
// of them changes the global mode flag.
uint8_t gWorldRunningThisFrame = 0;
uint8_t gRenderingEnabled = 0;
// Not a rate: GetFramePacingRate turns it into the default.
int32_t gTargetFrameRate = -1;
uint32_t gPresentedFrames = 0;

bool DefaultFixedStep() {
  FrameClock* clock = GetFrameClock();
  return clock != nullptr && clock->StepFixedTime();
}

void CallSlot(int32_t slot) {
  // Read at the moment of the call: an earlier hook of this frame may have changed it.
  if (FrameHook hook = gTable.slots[slot]) hook();
}

// The shell's own hook bodies.
void EmptyHook() {}

// Paces the frame, then advances the frame clock once. A synchronised cluster slave is paced by the
// master's snapshots, which also bring it the master's clock: it does not wait here.
void FramePacingHook() {
  FrameClock* clock = GetFrameClock();
  if (clock == nullptr) return;
  MessageServiceInterface* cluster = GetMessageServiceInterface();
  if (cluster == nullptr || cluster->IsMaster() || cluster->IsEndpointIdle()) {
    clock->WaitForFrameInterval(GetFramePacingRate());
  }
  // The clock reads the time after the wait, so the wait counts in this frame's delta. A slave
  // that skipped the wait still updates here.
  clock->Update();
}

void RunBackgroundCallbacksHook() {
  BackgroundJobQueue* queue = GetBackgroundJobQueue();
  if (queue != nullptr && queue->IsStarted()) queue->RunMainThreadCallbacks();
}

// Timed calls of one phase of the frame: 4 at frame start, 1 in each fixed step, 2 in the update.
// The fixed-step ones are simulation work and wait while the world does not run.
template <uint32_t kMask, bool kWorldOnly>
void TimedCallsHook() {
  // A FrameHook takes no arguments, so the mask and the world test are template arguments, and
  // each phase gets a plain function of its own for the table.
  if (kWorldOnly && !IsWorldRunningThisFrame()) return;
  if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) scheduler->Tick(kMask);
}

// The ordered per-frame, fixed-step and late update lists of the enabled components; the fixed-step
// list is simulation work too.
template <OrderedListRegistry* (*kRegistry)(), bool kWorldOnly>
void UpdateListHook() {
  if (kWorldOnly && !IsWorldRunningThisFrame()) return;
  if (OrderedListRegistry* registry = kRegistry()) registry->RunPass();
}

// The end of the frame's display work: the resolution requests of the frame, applied once.
void TrackDisplayChangeHook() {
  if (DisplayManager* display = GetDisplayManager()) display->ApplyPendingChanges();
}

// Main-thread job groups of the job scheduler: one per frame.
void RunMainThreadJobsHook() {
  if (GetJobScheduler() != nullptr) RunMainThreadJobs();
}

void UpdateAxesHook() {
  // Axes stand still while the world does not run; the other input hooks below work in every
  // frame.
  if (!IsWorldRunningThisFrame()) return;
  if (InputConfig* input = GetInputConfig()) input->UpdateAxes();
}

// Sits in slot 45, before the component updates of slot 50, while ResetInputIfNewlyConsumedHook
// sits in slot 92. Input consumed by those updates falls between the two calls.
void RememberInputConsumedHook() {
  if (InputConfig* input = GetInputConfig()) input->RememberInputConsumed();
}

void ResetInputIfNewlyConsumedHook() {
  if (InputConfig* input = GetInputConfig()) input->ResetInputNewlyConsumed();
}

void ResetFrameInputHook() {
  if (InputConfig* input = GetInputConfig()) input->ResetFrameInput();
}

void ExtensionHook6Hook() { CallExtensionHook6(); }
void ExtensionHooks0And1Hook() { CallExtensionHooks0And1(); }
void ExtensionHooks3And2Hook() { CallExtensionHooks3And2(); }

void VrEndOfFrameHook() {
  if (!IsRenderingEnabled()) return;
  // Slot 87 is in neither order table, so the pipeline reaches it through this call alone, and it
  // is skipped while rendering is off.
  CallSlot(kSlotVrEndOfFrame);
}

void MemoryMaintenanceHook() { MemoryFrameMaintenance(false); }

void PresentHook() {
  // The device gets the count before the increment: the first frame presented has index 0, and
  // GetPresentedFrameCount already returns 1 during that call.
  const int32_t frameIndex = static_cast<int32_t>(gPresentedFrames++);
  GetShellGraphicsDevice().PresentFrame(frameIndex);
}

// Batch mode renders without displays: every frame still begins and ends on the device.
void BatchRenderHook() {
  if (!IsRenderingEnabled() || !IsCommandLineModeFlagSet()) return;
  GetShellGraphicsDevice().BeginAndEndFrame();
}

void TextureUploadHook() { GetShellGraphicsDevice().RunTextureUploadStep(); }

}  // namespace

FrameHookTable& GetFrameHookTable() { return gTable; }
FrameExtensionHooks& GetFrameExtensionHooks() { return gExtensions; }

// A null hook empties the slot. A slot outside the table is reported and changes nothing.
void SetFrameHook(int32_t slot, FrameHook hook) {
  if (slot < 0 || slot >= kFrameHookSlotCount) {
    ENGINE_ERROR("Frame hook slot %d does not exist (0-%d)", slot, kFrameHookSlotCount - 1);
    return;
  }
  gTable.slots[slot] = hook;
}

// A slot outside the table reads like an empty one, without a report.
FrameHook GetFrameHook(int32_t slot) {
  return slot >= 0 && slot < kFrameHookSlotCount ? gTable.slots[slot] : nullptr;
}

// The fixed-step query, the target rate and the presented count are not part of the tables and
// keep their values.
void ClearFrameHooks() {
  gTable = FrameHookTable{};
  gExtensions = FrameExtensionHooks{};
}

void CallExtensionHooks0And1() {
  if (gExtensions.plain[0] != nullptr) gExtensions.plain[0]();
  if (gExtensions.plain[1] != nullptr) gExtensions.plain[1]();
}
// Pointer 3 runs before pointer 2.
void CallExtensionHooks3And2() {
  if (gExtensions.plain[3] != nullptr) gExtensions.plain[3]();
  if (gExtensions.plain[2] != nullptr) gExtensions.plain[2]();
}
// The display hooks have an array of their own with the same numbering; plain[4] is not called
// here.
void CallExtensionHook4(int32_t displayIndex) {
  if (gExtensions.perDisplay[4] != nullptr) gExtensions.perDisplay[4](displayIndex);
}
void CallExtensionHook5(int32_t displayIndex) {
  if (gExtensions.perDisplay[5] != nullptr) gExtensions.perDisplay[5](displayIndex);
}
void CallExtensionHook6() {
  if (gExtensions.plain[6] != nullptr) gExtensions.plain[6]();
}

// Tests replace the fixed-step query here; `game` uses the frame clock's.
void SetFixedStepQuery(FixedStepQuery query) { gFixedStepQuery = query; }

void RunFramePipeline() {
  // A nested frame would take the world flag anew and run fixed steps in the middle of the outer
  // frame's hooks.
  if (gInProgress != 0) {
    ENGINE_ERROR("A frame was started while another frame runs; the nested frame is skipped");
    return;
  }
  gInProgress = 1;
  gWorldRunningThisFrame = GetGlobalModeFlag() ? 1 : 0;
  for (uint8_t slot : kFrameStartOrder) CallSlot(slot);
  // Chosen once per frame, so a hook that replaces the query affects the next frame.
  FixedStepQuery step = gFixedStepQuery != nullptr ? gFixedStepQuery : &DefaultFixedStep;
  // The loop has to go on until the query returns false: with the default query that last call
  // also makes the frame time current again for the update slots. A frame can have no pass at all
  // or several.
  while (step()) {
    for (int32_t slot = kFirstFixedStepSlot; slot <= kLastFixedStepSlot; ++slot) CallSlot(slot);
  }
  for (uint8_t slot : kFrameUpdateOrder) CallSlot(slot);
  gInProgress = 0;
}

bool IsWorldRunningThisFrame() { return gWorldRunningThisFrame != 0; }
bool IsRenderingEnabled() { return gRenderingEnabled != 0; }
void SetRenderingEnabled(bool enabled) { gRenderingEnabled = enabled ? 1 : 0; }
int32_t GetTargetFrameRate() { return gTargetFrameRate; }
void SetTargetFrameRate(int32_t rate) { gTargetFrameRate = rate; }
uint32_t GetPresentedFrameCount() { return gPresentedFrames; }

void IntegrateLoadingOperations() {
  if (BackgroundOperationQueue* queue = GetBackgroundOperationQueue()) {
    if (queue->HasWork()) queue->IntegrateWithinBudget();
  }
}

// A rate of -1 gives 60, 30 stays 30, and 1500 gives 1000. The result is above 0, so
// WaitForFrameInterval does not take its path without pacing.
float GetFramePacingRate() {
  int32_t rate = gTargetFrameRate;
  if (rate <= 0) rate = kDefaultFrameRate;
  if (rate > kMaximumFrameRate) rate = kMaximumFrameRate;
  return static_cast<float>(rate);
}

// Writes just the slots named here and leaves the entries of other slots alone. The numbers decide
// when a hook runs, not the order of these lines, so moving a hook means checking it against the
// two order tables.
void InstallFrameHooks() {
  gTable.slots[0] = &FramePacingHook;
  gTable.slots[1] = &TextureUploadHook;
  gTable.slots[7] = &EmptyHook;
  gTable.slots[11] = &RunBackgroundCallbacksHook;
  gTable.slots[14] = &EmptyHook;
  // Runs directly before the integration of slot 18.
  gTable.slots[17] = &PruneFinishedStreamedArchiveLoads;
  gTable.slots[18] = &IntegrateLoadingOperations;
  gTable.slots[23] = &UpdateAxesHook;
  gTable.slots[26] = &TimedCallsHook<4, false>;
  gTable.slots[29] = &DispatchPluginEvents;
  gTable.slots[32] = &EmptyHook;
  // Slots 35 and 42 lie in the fixed-step group, so these two run once per step: first the
  // components' list, then the timed calls.
  gTable.slots[35] = &UpdateListHook<GetFixedStepUpdateRegistry, true>;
  gTable.slots[42] = &TimedCallsHook<1, true>;
  gTable.slots[45] = &RememberInputConsumedHook;
  // In the update, the per-frame list of slot 50 runs first, then the timed calls of slot 52, then
  // the late list of slot 62.
  gTable.slots[50] = &UpdateListHook<GetFrameUpdateRegistry, false>;
  gTable.slots[52] = &TimedCallsHook<2, false>;
  gTable.slots[62] = &UpdateListHook<GetLateUpdateRegistry, false>;
  gTable.slots[63] = &ExtensionHook6Hook;
  gTable.slots[65] = &ExtensionHooks0And1Hook;
  gTable.slots[79] = &RunMainThreadJobsHook;
  gTable.slots[80] = &ExtensionHooks3And2Hook;
  gTable.slots[82] = &BatchRenderHook;
  gTable.slots[88] = &TrackDisplayChangeHook;
  gTable.slots[89] = &ResetFrameInputHook;
  gTable.slots[92] = &ResetInputIfNewlyConsumedHook;
  gTable.slots[95] = &MemoryMaintenanceHook;
  gTable.slots[97] = &PresentHook;
  gTable.slots[kSlotCallsVrEndOfFrame] = &VrEndOfFrameHook;
}

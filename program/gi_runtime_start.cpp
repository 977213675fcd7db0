#include "program/gi_runtime_start.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "objects/interfaces/engine_event_lists.h"

namespace {

constexpr MemoryTag kGiMemoryTag = 79;

// The runtime's blocks in the engine's tagged memory. A failure answers null without the engine's
// out-of-memory report: the runtime reports its own refusals.
class EngineGiAllocator : public GiAllocator {
 public:
  void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char*) override {
    return AllocateTagged(size, alignment < 16 ? 16 : alignment, kGiMemoryTag, kAllocateNoFailureReport, file, line);
  }
  void Free(void* block, uint32_t, const char*, int32_t, const char*) override {
    if (block != nullptr) FreeTagged(block, kGiMemoryTag);
  }
  void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                   const char*) override {
    return ReallocateTagged(block, size, alignment < 16 ? 16 : alignment, kGiMemoryTag, kAllocateNoFailureReport, file,
                            line);
  }
};

// Warnings (8) and errors (16) of the runtime become engine reports; the rest are log lines.
class EngineGiReportSink : public GiReportSink {
 public:
  bool Report(uint32_t severity, const char* text) override {
    if (severity == kGiSeverityError) {
      ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    } else if (severity == kGiSeverityWarning) {
      ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    } else {
      LogFormatted("GI runtime: %s\n", text);
    }
    return true;
  }
};

// One job of the engine's job system per worker, each running the claim loop for its record. The
// count is the job system's at start-up; once the job system is gone there are no workers, and the
// scheduler drains its list on its own thread.
class EngineGiWorkDispatcher : public GiWorkDispatcher {
 public:
  explicit EngineGiWorkDispatcher(int32_t workers) : workers_(workers) {}
  void Destroy() override { GiDestroyAndFree(this); }
  int32_t WorkerCount() override { return GetJobWorkerCount() > 0 ? workers_ : 0; }
  void Dispatch(GiJobRecord* records, const char*) override {
    JobHandle handle;
    ScheduleParallelJob(&handle, &RunRecord, records, workers_, nullptr, 0);
    WaitForJob(&handle);
  }

 private:
  static void RunRecord(void* records, uint32_t index) { RunEngineWorkerJob(static_cast<GiJobRecord*>(records) + index); }
  int32_t workers_;
};

EngineGiAllocator* gAllocator = nullptr;
EngineGiReportSink gReportSink;
GiRuntimeManager* gManager = nullptr;

// Runs inside the quit's event list, which must not change while it is walked: the callback stays
// until StopGiRuntime.
void StopGiRuntimeAtQuit() {
  SetFrameHook(kSlotGlobalIllumination, nullptr);
  StopGiModule();
}

}  // namespace

GiManager* GetGiRuntimeManager() { return gManager; }

void GlobalIlluminationFrameHook() {
  if (gManager != nullptr) gManager->Update();
}

bool StartGiModule() {
  if (gManager != nullptr) return true;
  gAllocator = new EngineGiAllocator();
  GiSetAllocator(gAllocator);
  const int32_t workers = GetJobWorkerCount() > 0 ? GetJobWorkerCount() : 1;
  GiManagerSettings settings;
  void* block = GiAllocate(sizeof(EngineGiWorkDispatcher), alignof(EngineGiWorkDispatcher), __FILE__, __LINE__,
                           "StartGiModule");
  // Without a block the scheduler makes its default dispatcher (one worker on its own thread).
  settings.workDispatcher = block != nullptr ? new (block) EngineGiWorkDispatcher(workers) : nullptr;
  gManager = new GiRuntimeManager(settings, &gReportSink);
  GiRuntimeScheduler* scheduler = gManager->RuntimeScheduler();
  if (scheduler == nullptr) {
    ReportMessage("The GI runtime could not make its scheduler", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    StopGiModule();
    return false;
  }
  scheduler->StartWorker();
  LogFormatted("GI runtime: started, %d workers\n", scheduler->workDispatcher != nullptr
                                                       ? scheduler->workDispatcher->WorkerCount()
                                                       : 0);
  return true;
}

void StopGiModule() {
  if (gManager == nullptr && gAllocator == nullptr) return;
  int32_t updates = 0, cycles = 0;
  uint32_t systems = 0;
  uint64_t busyTicks = 0;
  if (gManager != nullptr) {
    gManager->Sync();
    if (GiRuntimeScheduler* scheduler = gManager->RuntimeScheduler()) {
      scheduler->StopWorker();
      updates = scheduler->updatesRun;
      cycles = scheduler->cyclesCompleted;
      systems = scheduler->keyedTables[0].Size();
      busyTicks = scheduler->drainTicksTotal;
    }
    gManager->Shutdown();
    delete gManager;
    gManager = nullptr;
  }
  GiSetAllocator(nullptr);
  delete gAllocator;
  gAllocator = nullptr;
  LogFormatted("GI runtime: %d updates, %d cycles, %u systems, worker busy %llu ms\n", updates, cycles, systems,
               static_cast<unsigned long long>(busyTicks * 1000 / GiTimerFrequency()));
}

bool StartGiRuntime() {
  if (!StartGiModule()) return false;
  SetFrameHook(kSlotGlobalIllumination, &GlobalIlluminationFrameHook);
  // The quit destroys the job system the workers run on: the runtime stops first.
  AddCallbackOnce(GetEngineEventList(kEventListQuitRequested), &StopGiRuntimeAtQuit);
  return true;
}

void StopGiRuntime() {
  GetEngineEventList(kEventListQuitRequested).Remove(&StopGiRuntimeAtQuit);
  if (gManager == nullptr) return;
  StopGiRuntimeAtQuit();
}

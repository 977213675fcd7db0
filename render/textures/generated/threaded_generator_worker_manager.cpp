/*
 * Runs the texture generation of materials on a worker thread and brings the images back to the
 * main thread. The main thread collects records in requestQueue; once the worker is idle,
 * ProcessMainThread swaps them into workerBatch and posts workerSemaphore. Results come back
 * through returnQueue, which both sides share under returnLock, and Execute handles the records of
 * both directions. Material snapshots and pixel buffers travel inside records, and whoever
 * executes a record takes over that memory. ProcessMainThread has to keep being called, because
 * the worker sleeps until its pixel requests are answered and finished images wait there for
 * upload.
 */
#include "render/textures/generated/threaded_generator_worker_manager.h"

#include <cstring>
#include <new>

#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/textures/generated/generated_material.h"
#include "graphics/pixel_formats/image_view.h"

namespace {

// Stands in for the name in reports when the material's id no longer resolves.
constexpr char kDefaultMaterialName[] = "(destroyed generated material)";
constexpr char kWorkerThreadName[] = "TexGenerator";
constexpr float kZeroFloat = 0.0f;
// Worker slot codes of the render options: a slot that works, and one that idles.
constexpr uint8_t kSlotWorking = 9;
constexpr uint8_t kSlotIdle = 1;

// Looks among registered objects only; an id that is gone or names an object of another type gives
// null.
GeneratedMaterial* LiveMaterial(GlobalObjectId id) {
  Object* object = FindRegisteredObjectById(id);
  return object != nullptr && IsA(object, &GeneratedMaterial::typeInfo) ? static_cast<GeneratedMaterial*>(object)
                                                                         : nullptr;
}

GeneratedMaterial* ResolveMaterial(GlobalObjectId id) {
  // The resolver receives the address of the by-value parameter, so whatever it writes there does
  // not reach the caller's id.
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &GeneratedMaterial::typeInfo) ? static_cast<GeneratedMaterial*>(object)
                                                                         : nullptr;
}

// Clearing the pointer makes a second call on the same descriptor do nothing. Copies of a
// descriptor share the buffer, so just one of them may be freed.
void FreePixels(GeneratorImageDesc& desc) {
  if (desc.pixels != nullptr) FreeTagged(desc.pixels, kMemoryTagGeneration);
  desc.pixels = nullptr;
}

// Null until CreateGlobal has a started manager, and null again after DestroyGlobal; the frame
// hook tests it on each call.
ThreadedGeneratorWorkerManager* gGlobal = nullptr;

// After the particle updates, before the render passes.
constexpr int32_t kGeneratorFrameHookSlot = 72;
// When set, the frame hook blocks until the generation work is finished instead of taking one
// step.
bool gWaitEachFrame = false;
void ProcessGeneratorWorker() {
  if (gGlobal == nullptr) return;
  if (gWaitEachFrame) {
    gGlobal->WaitForAll();
  } else {
    gGlobal->ProcessMainThread(0);
  }
}

}  // namespace

// Shutdown tests or empties what it releases, so the destructor may follow an earlier Shutdown or
// a Start that failed.
ThreadedGeneratorWorkerManager::~ThreadedGeneratorWorkerManager() { Shutdown(); }

void ThreadedGeneratorWorkerManager::CreateGlobal() {
  if (gGlobal != nullptr) return;
  // The manager is built in tagged memory with placement new, so it must end with an explicit
  // destructor call and FreeTagged, never with delete.
  void* memory = AllocateTagged(sizeof(ThreadedGeneratorWorkerManager), 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for the generator worker; generated materials show stored images only");
    return;
  }
  auto* manager = new (memory) ThreadedGeneratorWorkerManager();
  // A failed start leaves gGlobal null and no hook installed, so a later call may try again.
  if (!manager->Start(true)) {
    manager->~ThreadedGeneratorWorkerManager();
    FreeTagged(memory, kMemoryTagGeneration);
    return;
  }
  // Published only now, after the runtime, semaphores and callbacks exist, so the frame hook
  // cannot meet a half-started manager.
  gGlobal = manager;
  SetGeneratorWorkerManager(manager);
  SetFrameHook(kGeneratorFrameHookSlot, &ProcessGeneratorWorker);
}

void ThreadedGeneratorWorkerManager::SetWaitEachFrame(bool wait) { gWaitEachFrame = wait; }

void ThreadedGeneratorWorkerManager::DestroyGlobal() {
  if (gGlobal == nullptr) return;
  // The slot is cleared only if it still holds this hook; one installed there since by other code
  // stays.
  if (GetFrameHook(kGeneratorFrameHookSlot) == &ProcessGeneratorWorker) SetFrameHook(kGeneratorFrameHookSlot, nullptr);
  // Withdrawn before the destructor runs, so that nobody obtains the manager while it is shutting
  // down.
  SetGeneratorWorkerManager(nullptr);
  gGlobal->~ThreadedGeneratorWorkerManager();
  FreeTagged(gGlobal, kMemoryTagGeneration);
  gGlobal = nullptr;
}

// With runThread false no thread is made, and the batches are carried out by calls to
// RunWorkerStep. The thread starts last because it waits on workerSemaphore at once and uses the
// runtime and its callbacks.
bool ThreadedGeneratorWorkerManager::Start(bool runThread) {
  requestQueue.tag = workerBatch.tag = returnQueue.tag = kMemoryTagGeneratorQueues;
  accepting.store(1);
  // Without a runtime nothing can render: the manager stays absent rather than pass a null handle.
  if (RuntimeCreate(&runtime, this, kGenRuntimeVersion, 0) != kGenOk || runtime == nullptr) {
    ENGINE_REPORT(kReportError, "The texture generation runtime could not start; generated materials show stored "
                                "images only");
    runtime = nullptr;
    return false;
  }
  if (!OsSemaphoreInitialize(&workerSemaphore, 0) || !OsSemaphoreInitialize(&mainSemaphore, 0)) {
    ENGINE_REPORT(kReportError, "The generator worker's semaphores could not be made");
    RuntimeRelease(runtime);
    runtime = nullptr;
    return false;
  }
  semaphoresMade = true;
  // The library takes untyped function pointers, so the compiler does not check these casts: each
  // function's parameters must match what the library passes for that callback kind.
  RuntimeSetCallback(runtime, kGenCallbackAllocate, reinterpret_cast<void (*)()>(&Allocate));
  RuntimeSetCallback(runtime, kGenCallbackFree, reinterpret_cast<void (*)()>(&Free));
  RuntimeSetCallback(runtime, kGenCallbackInputImageRequest, reinterpret_cast<void (*)()>(&ServeImageInput));
  RuntimeSetCallback(runtime, kGenCallbackNotify, reinterpret_cast<void (*)()>(&Notify));
  RuntimeSetCallback(runtime, kGenCallbackRenderPassEnd, reinterpret_cast<void (*)()>(&OnRenderPassEnd));
  RuntimeSetCallback(runtime, kGenCallbackOutputReady, reinterpret_cast<void (*)()>(&OnOutputReady));
  if (runThread) {
    thread.name = kWorkerThreadName;
    threadRunning = thread.Run(&ThreadMain, this);
  }
  // Mode 1 goes with the lowest thread priority and a single working slot in SetRenderOptions.
  priorityMode = 1;
  if (threadRunning) thread.SetPriority(kThreadPriorityLowest);
  return true;
}

// The thread is joined before anything is freed, since it uses the runtime, the queues and the
// image maps without a lock of their own. The semaphores go after the join for the same reason.
void ThreadedGeneratorWorkerManager::Shutdown() {
  if (threadRunning) {
    // Quit is signalled before the semaphore is posted: the thread sleeps in that wait and tests
    // the quit request right after waking.
    thread.SignalQuit();
    OsSemaphoreRelease(&workerSemaphore);
    thread.Join();
    threadRunning = false;
  }
  {
    MutexLock guard(imageUsersLock);
    imageUsers.clear();
  }
  if (runtime != nullptr) {
    // The runtime's device objects go at once: the frames that used them finish first.
    if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->FinishGpuWork();
    RuntimeRelease(runtime);
    runtime = nullptr;
  }
  animated.clear();
  // Clearing the map would drop the pixel pointers without freeing the buffers, so they are freed
  // first.
  for (auto& entry : pendingImages) FreePixels(entry.second);
  pendingImages.clear();
  for (auto& entry : readyOutputs) {
    for (auto& output : entry.second) FreePixels(output.second);
  }
  readyOutputs.clear();
  readyRuns.clear();
  // These snapshots had left their records through kQueueBuild and were waiting for a build, so
  // the queue cleanup below does not reach them.
  for (GenerationState* state : pendingBuilds) DestroySnapshot(state);
  pendingBuilds.clear();
  // Records still queued are not executed; the snapshots they carry are destroyed.
  FreeRecordResources(returnQueue);
  FreeRecordResources(workerBatch);
  FreeRecordResources(requestQueue);
  returnQueue.FreeStorage();
  workerBatch.FreeStorage();
  requestQueue.FreeStorage();
  if (semaphoresMade) {
    OsSemaphoreDestroy(&workerSemaphore);
    OsSemaphoreDestroy(&mainSemaphore);
    semaphoresMade = false;
  }
  pendingOutputs.clear();
}

void ThreadedGeneratorWorkerManager::FreeRecordResources(GeneratorQueue& queue) {
  for (GeneratorOperationRecord& record : queue) {
    switch (record.kind) {
      // For these kinds field a holds a snapshot pointer that the record owns. A new kind that
      // carries a snapshot or pixels has to be added here, or its memory is lost at shutdown.
      case GeneratorOperationRecord::kRenderFinal:
      case GeneratorOperationRecord::kRunGeneration:
      case GeneratorOperationRecord::kQueueBuild:
      case GeneratorOperationRecord::kFinishAndRequeue:
      case GeneratorOperationRecord::kFinishGeneration: DestroySnapshot(record.Snapshot()); break;
      case GeneratorOperationRecord::kOutputImage: FreePixels(record.image); break;
      default: break;
    }
  }
  queue.Clear();
}

// Snapshots.

GenerationState* ThreadedGeneratorWorkerManager::NewSnapshot(const GeneratedMaterial& material) {
  void* memory = AllocateTagged(sizeof(GenerationState), 16, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportError, "No memory for a generation request of material '%s'", material.GetName());
    return nullptr;
  }
  auto* snapshot = new (memory) GenerationState();
  // The worker reads this copy, so the main thread can go on changing the material while a
  // generation is under way.
  snapshot->CopyFromMaterial(material);
  return snapshot;
}

// Counterpart of NewSnapshot and accepts null. The destructor is called by hand because the memory
// came from AllocateTagged.
void ThreadedGeneratorWorkerManager::DestroySnapshot(GenerationState* snapshot) {
  if (snapshot == nullptr) return;
  snapshot->~GenerationState();
  FreeTagged(snapshot, kMemoryTagGeneration);
}

// Queues.

void ThreadedGeneratorWorkerManager::AppendRequest(const GeneratorOperationRecord& record) {
  // requestQueue has no lock: it belongs to the main thread, and the worker sees its records only
  // after the swap in ProcessMainThread.
  if (requestQueue.PushBack(record) == nullptr) {
    ENGINE_REPORT(kReportError, "No memory to queue generation work");
    // The caller has already handed the snapshot over, so a record that could not be queued must
    // destroy it here.
    if (record.kind == GeneratorOperationRecord::kRunGeneration || record.kind == GeneratorOperationRecord::kRenderFinal ||
        record.kind == GeneratorOperationRecord::kQueueBuild) {
      DestroySnapshot(record.Snapshot());
    }
    return;
  }
  // Lowered again in ExecuteOperations once the record has been carried out; until then IsBusy
  // stays true.
  pendingOperations.fetch_add(1, std::memory_order_acq_rel);
}

void ThreadedGeneratorWorkerManager::WaitMainSemaphore() { OsSemaphoreWait(&mainSemaphore); }

// Taken by the worker around appends to returnQueue; the main thread only tries the lock and never
// sleeps on it. The lock is not recursive: calling PostError or ImageDelivered while holding it
// would leave the worker waiting for itself.
void ThreadedGeneratorWorkerManager::LockReturnQueue() {
  for (;;) {
    // A failed compare_exchange writes the value it found into expected, so it has to start from 0
    // before each attempt.
    int32_t expected = 0;
    if (returnLock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    returnWaiter.store(1, std::memory_order_release);
    // The main thread may have unlocked between the failed attempt and the waiter word: try again
    // before sleeping, and let the main thread's release wake us otherwise.
    expected = 0;
    if (returnLock.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      int32_t one = 1;
      if (returnWaiter.compare_exchange_strong(one, 0)) return;
      // The main thread took the waiter word and posts once: take that post so it is not left over.
      WaitMainSemaphore();
      return;
    }
    // The waiter word stays 1 while the worker sleeps; ProcessMainThread turns it to 0 after
    // unlocking and posts once, and the loop then competes for the lock afresh.
    WaitMainSemaphore();
  }
}

// No wake-up is needed when the worker unlocks, because the main thread just tries again at its
// next step. The main thread itself looks at the waiter word after calling this.
void ThreadedGeneratorWorkerManager::UnlockReturnQueue() { returnLock.exchange(0, std::memory_order_release); }

// The caller must hold the return lock. The record's snapshot or pixels pass to the queue, so the
// caller must not touch them after the call.
void ThreadedGeneratorWorkerManager::AppendReturn(const GeneratorOperationRecord& record) {
  // Counted before the push, so IsBusy cannot report idle between the two; a failed push takes the
  // count back.
  pendingOperations.fetch_add(1, std::memory_order_acq_rel);
  if (returnQueue.PushBack(record) == nullptr) {
    ENGINE_REPORT(kReportError, "No memory to return generation results");
    pendingOperations.fetch_sub(1, std::memory_order_acq_rel);
    GeneratorOperationRecord dropped = record;
    // A queue of one record lets FreeRecordResources pick what to free by kind, so that knowledge
    // stays in one place.
    GeneratorQueue one;
    one.tag = kMemoryTagGeneratorQueues;
    if (one.PushBack(dropped) != nullptr) FreeRecordResources(one);
    one.FreeStorage();
  }
}

// Shared by the worker for workerBatch and by the main thread for returnQueue, in the order the
// records were appended.
void ThreadedGeneratorWorkerManager::ExecuteOperations(GeneratorQueue& queue) {
  for (size_t i = 0; i < queue.size; ++i) {
    Execute(queue[i]);
    // Lowered after execution, so follow-up work is counted first. With one kFinishAndRequeue
    // left, the count goes 1, 2 for the new run, then 1, and a waiter never sees 0 in between.
    pendingOperations.fetch_sub(1, std::memory_order_acq_rel);
  }
  // An unusually long queue gives its storage back; a shorter one keeps it for the next batch and
  // only resets its size.
  if (queue.size > kGeneratorQueueKeptRecords) {
    queue.FreeStorage();
    queue.data = nullptr;
    queue.capacity = 0;
  }
  queue.size = 0;
}

// Carries out one handed-over batch on the calling thread, like one turn of ThreadMain, and never
// blocks: false means no batch was waiting.
bool ThreadedGeneratorWorkerManager::RunWorkerStep() {
  if (busy.load(std::memory_order_acquire) == 0 || !OsSemaphoreTryWait(&workerSemaphore)) return false;
  ExecuteOperations(workerBatch);
  busy.exchange(0, std::memory_order_acq_rel);
  return true;
}

uint32_t ThreadedGeneratorWorkerManager::ThreadMain(void* data) {
  auto* self = static_cast<ThreadedGeneratorWorkerManager*>(data);
  for (;;) {
    OsSemaphoreWait(&self->workerSemaphore);
    // Shutdown posts the semaphore merely to wake the thread, so quit is tested before the batch
    // is touched. Records left in it are freed by Shutdown.
    if (self->thread.IsQuitRequested()) break;
    self->ExecuteOperations(self->workerBatch);
    // Must follow the emptying of the batch: as soon as busy is 0 the main thread may swap
    // workerBatch for the next requests.
    self->busy.exchange(0, std::memory_order_acq_rel);
    if (self->thread.IsQuitRequested()) break;
  }
  return 0;
}

// Does not check which thread it is on; the queue decides that. Runs, builds, final renders,
// resumes, fence waits and handle releases arrive through requestQueue on the worker, while
// results, errors, image users and uploads arrive through returnQueue on the main thread. A record
// put in the wrong queue would touch the other side's state without a lock.
void ThreadedGeneratorWorkerManager::Execute(const GeneratorOperationRecord& record) {
  using R = GeneratorOperationRecord;
  switch (record.kind) {
    case R::kImageUser: {
      // The return lock held during execution does not cover this map, which ForgetResult,
      // RemoveImageUser and QueueUpdate also reach, so it has a mutex of its own.
      MutexLock guard(imageUsersLock);
      imageUsers[record.a].insert(static_cast<GlobalObjectId>(record.b));
      break;
    }
    case R::kRenderFinal: RenderFinal(record.Snapshot()); break;
    case R::kReportError: {
      // The material may have gone since the worker posted the error; the report then carries
      // object id 0 and the substitute name.
      const auto id = static_cast<GlobalObjectId>(record.a);
      GeneratedMaterial* material = ResolveMaterial(id);
      ReportFormatted(kReportError, __FILE__, __LINE__, material != nullptr ? static_cast<int32_t>(id) : 0,
                      "Texture generation failed while %s for material '%s' (library code %d)",
                      reinterpret_cast<const char*>(record.c),
                      material != nullptr ? material->GetName() : kDefaultMaterialName, static_cast<int32_t>(record.b));
      break;
    }
    case R::kBuildPending: BuildPending(); break;
    case R::kResume: accepting.store(1, std::memory_order_release); break;
    case R::kRunGeneration: RunQueuedGeneration(record.Snapshot()); break;
    case R::kForcedUpdate:
      // Only the id travelled in the record, so a material destroyed in the meantime is simply
      // passed over.
      if (GeneratedMaterial* material = ResolveMaterial(static_cast<GlobalObjectId>(record.a))) {
        QueueUpdate(material, true);
      }
      break;
    // Builds are only gathered here. The kBuildPending record queued behind them then handles them
    // in one go.
    case R::kQueueBuild: pendingBuilds.push_back(record.Snapshot()); break;
    case R::kFinishAndRequeue:
      // Null means the material is gone, in which case no run is queued for it.
      if (GeneratedMaterial* material = FinishGeneration(record.Snapshot())) QueueUpdate(material, false);
      break;
    case R::kReleaseHandle: InstanceRelease(reinterpret_cast<GenInstance*>(record.a)); break;
    case R::kFinishGeneration: FinishGeneration(record.Snapshot()); break;
    case R::kOutputImage:
      // Pixels now belong to readyOutputs, grouped by material id, until UploadReadyOutputs hands
      // them to the textures or frees them.
      readyOutputs[static_cast<GlobalObjectId>(record.a)].push_back({static_cast<GlobalObjectId>(record.b), record.image});
      // The first image of a run: the upload ends that run's request.
      readyRuns[static_cast<GlobalObjectId>(record.a)] += static_cast<int32_t>(record.c);
      waitingOutputs.fetch_add(1, std::memory_order_acq_rel);
      break;
    case R::kWaitFence: {
      // Only a device of this thread's own is waited on: the main device records from the main
      // thread alone, and the uploads it was given are queued there in order anyway.
      if (RenderDevice* device = GetCurrentRenderDevice()) device->WaitForFence(static_cast<uint32_t>(record.a));
      // Raised when the fence was requested in UploadReadyOutputs; lowering it lets IsBusy turn
      // false.
      pendingFences.fetch_sub(1, std::memory_order_acq_rel);
      break;
    }
    case R::kRequestDone:
      if (GeneratedMaterial* material = LiveMaterial(static_cast<GlobalObjectId>(record.a))) {
        if (material->pendingUpdates > 0) --material->pendingUpdates;
      }
      break;
    default: break;
  }
}

// Main-thread entry points.

void ThreadedGeneratorWorkerManager::QueueUpdate(GeneratedMaterial* material, bool forced) {
  using R = GeneratorOperationRecord;
  if (material == nullptr || (material->state.flags & kGenFlagFailed) != 0) return;
  if (material->ThrowIfReleased("QueueUpdate")) return;
  GenerationState& state = material->state;
  const bool modeFlag = GetGlobalModeFlag();
  // Without a library instance there is nothing to run, so a build is requested first and both
  // kinds of update stop here.
  if (state.result == nullptr || state.result->handle == 0) {
    if (modeFlag && (state.loadBehaviour == kGenLoadNoGeneration || state.loadBehaviour == 5)) {
      // BuildPending reads this flag from the snapshot. Without it, such a material would get its
      // build but no run after it.
      state.flags |= kGenFlagGenerateRequested;
    }
    // The build answers with a run of its own (kFinishAndRequeue), which ends the request.
    if (QueueBuild(material) && !(modeFlag && state.loadBehaviour == kGenLoadStoredOnly) &&
        material->pendingUpdates > 0) {
      --material->pendingUpdates;
    }
    return;
  }
  if (forced) {
    // Copied under the lock and walked after releasing it, so the mutex is not held while the
    // users free their images.
    std::set<GlobalObjectId> users;
    {
      MutexLock guard(imageUsersLock);
      auto found = imageUsers.find(state.result->handle);
      if (found != imageUsers.end()) users = found->second;
    }
    for (GlobalObjectId id : users) {
      if (GeneratedMaterial* user = LiveMaterial(id)) user->state.FreeSlotImages();
    }
    for (const R& record : requestQueue) {
      // A final render for this result is already waiting and will cover this call too, so a
      // second one is not queued.
      if (record.kind == R::kRenderFinal && record.Snapshot()->result == state.result) return;
    }
    if (GenerationState* snapshot = NewSnapshot(*material)) {
      R record;
      record.kind = R::kRenderFinal;
      record.a = reinterpret_cast<uintptr_t>(snapshot);
      AppendRequest(record);
    }
    return;
  }
  for (R& record : requestQueue) {
    // Requests of one material that the worker has not taken yet merge: the waiting snapshot gets
    // the newest state. Two updates before a hand-over make one run, so the count drops by one,
    // for instance from 2 to 1, to match the single answer to come.
    if (record.kind == R::kRunGeneration && record.Snapshot()->ownerId == state.ownerId) {
      record.Snapshot()->CopyFromMaterial(*material);
      if (material->pendingUpdates > 0) --material->pendingUpdates;
      return;
    }
  }
  GenerationState* snapshot = NewSnapshot(*material);
  if (snapshot == nullptr) {
    // No run will answer this request, so its count is dropped here; otherwise WaitUntilIdle would
    // go on waiting for it.
    if (material->pendingUpdates > 0) --material->pendingUpdates;
    return;
  }
  R record;
  record.kind = R::kRunGeneration;
  record.a = reinterpret_cast<uintptr_t>(snapshot);
  AppendRequest(record);
}

// True means the request was merged into a waiting build, or that no snapshot could be made, and
// tells the caller to drop its count. False means either that a build was queued or that none was
// needed.
bool ThreadedGeneratorWorkerManager::QueueBuild(GeneratedMaterial* material) {
  using R = GeneratorOperationRecord;
  if ((material->state.flags & kGenFlagFailed) != 0) return false;
  if (material->state.result != nullptr && material->state.result->handle != 0) return false;
  for (const R& record : requestQueue) {
    if (record.kind == R::kQueueBuild && record.Snapshot()->ownerId == material->state.ownerId) return true;
  }
  GenerationState* snapshot = NewSnapshot(*material);
  if (snapshot == nullptr) return true;  // nothing will answer: as if merged, the caller drops its count
  R record;
  record.kind = R::kQueueBuild;
  record.a = reinterpret_cast<uintptr_t>(snapshot);
  AppendRequest(record);
  // Builds are counted, not started: three materials queued in one frame leave 3 here, and the
  // next ProcessMainThread turns that into one kBuildPending record.
  buildTriggers.fetch_add(1, std::memory_order_acq_rel);
  return false;
}

// Runs and final renders that the worker reaches while accepting is 0 are dropped. The resume
// record sits behind everything queued so far, so work requested after this call is carried out
// again. A run that has already begun is not interrupted.
void ThreadedGeneratorWorkerManager::CancelQueued() {
  accepting.exchange(0, std::memory_order_acq_rel);
  GeneratorOperationRecord record;
  record.kind = GeneratorOperationRecord::kResume;
  AppendRequest(record);
}

// Besides the thread's priority, the mode decides how many slots SetRenderOptions lets work, which
// takes effect the next time options are set.
void ThreadedGeneratorWorkerManager::SetPriorityMode(int32_t mode) {
  priorityMode = mode;
  if (threadRunning) thread.SetPriority(mode == 2 || mode == 3 ? kThreadPriorityNormal : kThreadPriorityLowest);
}

// Each material is listed at most once, by id rather than pointer, so ProcessMainThread can notice
// that it has gone and drop the entry.
void ThreadedGeneratorWorkerManager::AddAnimated(GeneratedMaterial* material) {
  if ((material->state.flags & kGenFlagAnimated) == 0) return;
  const GlobalObjectId id = material->GetObjectId();
  for (GlobalObjectId known : animated) {
    if (known == id) return;
  }
  animated.push_back(id);
}

void ThreadedGeneratorWorkerManager::RemoveAnimated(GlobalObjectId id) {
  for (auto it = animated.begin(); it != animated.end(); ++it) {
    if (*it == id) {
      animated.erase(it);
      return;
    }
  }
}

void ThreadedGeneratorWorkerManager::SetLoadedImages(const GeneratedImageMap& images) {
  if (&images == &pendingImages) return;
  // Copies the descriptors, and with them the pixel pointers but not the pixels. What remains in
  // pendingImages is freed at the next run or at shutdown, so the caller must not free those
  // buffers as well.
  pendingImages = images;
}

// Call this while result->handle still holds its value, because the handle is the key of the user
// set.
void ThreadedGeneratorWorkerManager::ForgetResult(GenerationResult* result) {
  {
    MutexLock guard(imageUsersLock);
    imageUsers.erase(result->handle);
  }
  GenerationResult* expected = result;
  // Clears the interactive slot only if it still holds this result; another one set meanwhile
  // stays.
  interactiveResult.compare_exchange_strong(expected, nullptr);
}

void ThreadedGeneratorWorkerManager::RemoveImageUser(uintptr_t handle, GlobalObjectId id) {
  MutexLock guard(imageUsersLock);
  auto found = imageUsers.find(handle);
  if (found != imageUsers.end()) found->second.erase(id);
}

void ThreadedGeneratorWorkerManager::ReleaseHandle(uintptr_t handle) {
  if (handle == 0) return;
  // The batch in progress may be using the instance. The release is therefore queued and reaches
  // the worker with a later batch, after the current one has finished.
  if (IsMainThread() && busy.load(std::memory_order_acquire) > 0) {
    GeneratorOperationRecord record;
    record.kind = GeneratorOperationRecord::kReleaseHandle;
    record.a = handle;
    AppendRequest(record);
    return;
  }
  InstanceRelease(reinterpret_cast<GenInstance*>(handle));
}

// Follows work through its stages: queued records, images received but not uploaded, and the fence
// after the uploads. Each stage is counted before the record leading to it is discounted, so the
// sum does not touch zero halfway.
bool ThreadedGeneratorWorkerManager::IsBusy() const {
  return pendingOperations.load(std::memory_order_acquire) > 0 || waitingOutputs.load(std::memory_order_acquire) > 0 ||
         pendingFences.load(std::memory_order_acquire) > 0;
}

// One main-thread step, which never waits for the worker. Returned results are executed before
// requests are handed over, so a run queued by kFinishAndRequeue can leave in the same step.
void ThreadedGeneratorWorkerManager::ProcessMainThread(uint8_t skipAnimated) {
  using R = GeneratorOperationRecord;
  // Placed before the hand-over so that the trigger lands behind its kQueueBuild records; one
  // record serves however many builds were counted.
  if (buildTriggers.exchange(0, std::memory_order_acq_rel) > 0) {
    R record;
    record.kind = R::kBuildPending;
    AppendRequest(record);
  }
  int32_t unlocked = 0;
  // If the worker holds the lock, the results wait for the next step instead of blocking the
  // frame.
  if (returnLock.compare_exchange_strong(unlocked, 1, std::memory_order_acquire)) {
    // Executing may queue requests (kFinishAndRequeue); the return queue itself is only read here.
    ExecuteOperations(returnQueue);
    UnlockReturnQueue();
    int32_t waiter = 1;
    // Posts only when a waiter had announced itself; a stray post would later end some other wait
    // on mainSemaphore too early.
    if (returnWaiter.compare_exchange_strong(waiter, 0)) OsSemaphoreRelease(&mainSemaphore);
  }
  if (requestQueue.size > 0) {
    int32_t idle = 0;
    // While the worker is busy the requests stay here, where later updates of the same material
    // can still merge into them.
    if (busy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
      // Queues change places, so the emptied batch, with any storage it kept, collects the next
      // requests. The semaphore is posted after the swap, because the worker reads workerBatch as
      // soon as it wakes.
      GeneratorQueue handed = workerBatch;
      workerBatch = requestQueue;
      requestQueue = handed;
      OsSemaphoreRelease(&workerSemaphore);
    }
  }
  ServeTexturePixels();
  // Animated materials are left alone while a wait is running, which polls this same function.
  if (waiting == 0 && skipAnimated == 0 && GetGlobalModeFlag() && GetFrameClock() != nullptr) {
    const auto time = static_cast<float>(GetFrameClock()->GetRealTimeSinceStart());
    for (size_t i = 0; i < animated.size();) {
      GeneratedMaterial* material = ResolveMaterial(animated[i]);
      if (material == nullptr) {
        // The next id moves into position i, so the index advances only for materials that still
        // exist.
        animated.erase(animated.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      material->UpdateTime(time);
      ++i;
    }
  }
  UploadReadyOutputs();
}

void ThreadedGeneratorWorkerManager::UploadReadyOutputs() {
  // Takes at most kMaxMaterialsUploadedPerStep materials per step to bound the time spent in one
  // frame; the rest stay in the map for the next step.
  size_t rounds = readyOutputs.size() < static_cast<size_t>(kMaxMaterialsUploadedPerStep)
                      ? readyOutputs.size()
                      : static_cast<size_t>(kMaxMaterialsUploadedPerStep);
  const bool took = rounds > 0;
  for (; rounds > 0; --rounds) {
    auto entry = readyOutputs.begin();
    auto& outputs = entry->second;
    if (GeneratedMaterial* material = LiveMaterial(entry->first)) {
      std::vector<GeneratorImageDesc> uploaded;
      for (auto& output : outputs) {
        Object* object = FindRegisteredObjectById(output.first);
        if (object != nullptr && IsA(object, &GeneratedTexture::typeInfo)) {
          static_cast<GeneratedTexture*>(object)->ReceiveImage(output.second);
          // The copy carries the pixel pointer to the freeing loop below; the entry in the map is
          // then erased without a second free.
          uploaded.push_back(output.second);
        } else {
          FreePixels(output.second);
        }
        waitingOutputs.fetch_sub(1, std::memory_order_acq_rel);
      }
      // insert reports true only for a new id, so each material is logged at its first upload
      // alone.
      if (loggedMaterials.insert(entry->first).second) {
        LogFormatted("generated material '%s': %zu image(s) made on the generator worker\n", material->GetName(),
                     uploaded.size());
      }
      if ((material->state.flags & kGenFlagLinked) != 0) {
        // The flag is cleared along with the one RemoveUser call, so a later upload does not give
        // up the same use twice.
        material->state.flags &= ~kGenFlagLinked;
        if (material->state.result != nullptr) material->state.result->RemoveUser();
      }
      // Images of several runs may wait together: each run ended one request.
      const int32_t runs = readyRuns[entry->first];
      // With 3 requests pending and images from 2 runs waiting, 1 request remains. The clamp keeps
      // the count at zero or above.
      material->pendingUpdates = material->pendingUpdates > runs ? material->pendingUpdates - runs : 0;
      for (GeneratorImageDesc& desc : uploaded) FreePixels(desc);
    } else {
      // The material is gone: its buffers are freed and the whole group leaves the counter, or
      // IsBusy would stay true.
      for (auto& output : outputs) FreePixels(output.second);
      waitingOutputs.fetch_sub(static_cast<int32_t>(outputs.size()), std::memory_order_acq_rel);
    }
    readyRuns.erase(entry->first);
    readyOutputs.erase(entry);
  }
  // One fence follows the last waiting image. Its counter is raised before the record is queued,
  // so IsBusy covers the time until the worker has executed kWaitFence.
  if (took && waitingOutputs.load(std::memory_order_acquire) == 0) {
    RenderDevice* device = GetCurrentOrMainRenderDevice();
    pendingFences.fetch_add(1, std::memory_order_acq_rel);
    GeneratorOperationRecord record;
    record.kind = GeneratorOperationRecord::kWaitFence;
    record.a = device != nullptr ? device->InsertFence() : 0;
    AppendRequest(record);
  }
}

// Main-thread half of RequestTexturePixels. The worker is asleep until mainSemaphore is posted, so
// the read fields hold still meanwhile, and every path past the first test must post exactly once.
void ThreadedGeneratorWorkerManager::ServeTexturePixels() {
  int32_t pending = 1;
  if (!readRequest.compare_exchange_strong(pending, 0, std::memory_order_acq_rel)) return;
  GlobalObjectId id = readTextureId;
  Object* object = ResolveObjectReference(&id);
  Texture* texture = object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<Texture*>(object) : nullptr;
  if (texture != nullptr) {
    if (texture->ExtractImage(*readView, 2, true, 0)) {
      if (texture->usageMode == 3) readView->DecodeNormalMapXY();
      readView->FlipVertically();
      OsSemaphoreRelease(&mainSemaphore);
      return;
    }
    GeneratedMaterial* material = ResolveMaterial(readMaterialId);
    const char* name = material != nullptr ? material->GetName() : kDefaultMaterialName;
    if (texture->imageData == nullptr) {
      ENGINE_TEXTURE_ERROR(texture, "The texture '%s' given to generated material '%s' keeps no CPU copy of its pixels",
                           texture->GetName(), name);
    } else {
      ENGINE_TEXTURE_ERROR(texture, "The pixels of texture '%s' could not be read for generated material '%s'",
                           texture->GetName(), name);
    }
  }
  // Reached when the texture is missing or unreadable. The view is filled with one flat colour,
  // its middle two components zero, so the worker still gets pixels to go on with.
  const uint8_t full = QuantizeUnitFloat(kDefaultTexelComponent);
  readView->Fill(ColorRGBA32{full, QuantizeUnitFloat(0.0f), QuantizeUnitFloat(0.0f), full}, 3);
  OsSemaphoreRelease(&mainSemaphore);
}

// Polls until IsBusy is false. Off the main thread it merely sleeps between tests, so the main
// thread has to keep calling ProcessMainThread for this to end.
void ThreadedGeneratorWorkerManager::WaitForAll(GeneratorProgress* progress) {
  waiting = 1;
  size_t builds = pendingBuilds.size();
  if (progress != nullptr) progress->total += static_cast<float>(builds);
  while (IsBusy()) {
    if (IsMainThread()) ProcessMainThread(0);
    if (progress != nullptr) {
      const size_t now = pendingBuilds.size();
      const float value = static_cast<float>(builds - now) + progress->done;
      progress->done = value < progress->total ? value : progress->total;
      // A total of zero would make the division meaningless, so a constant is written in that
      // case.
      if (progress->output != nullptr) {
        *progress->output =
            progress->total == kZeroFloat ? kTexelSizeNumerator : progress->scale * progress->done / progress->total;
      }
      builds = now;
    }
    SleepSeconds(kGeneratorWaitPollSeconds);
  }
  waiting = 0;
}

// Watches one material's request count rather than IsBusy, so work for other materials may still
// be under way on return. The count falls on the main thread, which therefore has to keep
// processing when this is called from elsewhere.
void ThreadedGeneratorWorkerManager::WaitUntilIdle(GeneratedMaterial* material) {
  waiting = 1;
  // A failed material has nothing in flight that would ever lower its count.
  while (material->pendingUpdates != 0 && (material->state.flags & kGenFlagFailed) == 0) {
    if (IsMainThread()) ProcessMainThread(0);
    SleepSeconds(kGeneratorWaitPollSeconds);
  }
  waiting = 0;
}

// Worker side.

void ThreadedGeneratorWorkerManager::BuildPending() {
  using R = GeneratorOperationRecord;
  if (pendingBuilds.empty()) return;
  // Done before the return lock is taken, so the main thread can keep draining results during the
  // build.
  GeneratedMaterial::BuildOutputs(*this, pendingBuilds);
  const bool modeFlag = GetGlobalModeFlag();
  bool forceLast = false;
  LockReturnQueue();
  for (GenerationState* state : pendingBuilds) {
    const bool noGeneration = state->loadBehaviour == kGenLoadNoGeneration || state->loadBehaviour == 5;
    R record;
    record.a = reinterpret_cast<uintptr_t>(state);
    // Read before the append, which gives the snapshot away.
    const GlobalObjectId owner = state->ownerId;
    // With the mode flag on, a no-generation material lacking kGenFlagGenerateRequested only gets
    // its state applied and its request ended; the same material with the flag is requeued for a
    // run. A failed build ends its request in either case.
    if ((state->flags & kGenFlagFailed) != 0 || ((state->flags & kGenFlagGenerateRequested) == 0 && modeFlag && noGeneration)) {
      record.kind = R::kFinishGeneration;
      AppendReturn(record);
      // No run follows: the request that asked for the build ends here.
      R done;
      done.kind = R::kRequestDone;
      done.a = owner;
      AppendReturn(done);
    } else {
      record.kind = R::kFinishAndRequeue;
      AppendReturn(record);
      if (!noGeneration) forceLast = true;
    }
  }
  if (forceLast) {
    R record;
    record.kind = R::kForcedUpdate;
    record.a = pendingBuilds.back()->ownerId;
    AppendReturn(record);
  }
  UnlockReturnQueue();
  // The snapshots now belong to the returned records, so the list is emptied without destroying
  // them.
  pendingBuilds.clear();
}

void ThreadedGeneratorWorkerManager::RunQueuedGeneration(GenerationState* snapshot) {
  using R = GeneratorOperationRecord;
  // A cancelled run still has to answer: without kRequestDone the material's pendingUpdates would
  // never fall for it.
  if (accepting.load(std::memory_order_acquire) <= 0) {
    R done;
    done.kind = R::kRequestDone;
    done.a = snapshot->ownerId;
    LockReturnQueue();
    AppendReturn(done);
    UnlockReturnQueue();
    DestroySnapshot(snapshot);
    return;
  }
  // The library callbacks find the run they serve through this pointer, and return without doing
  // anything while it is null.
  currentState = snapshot;
  for (auto& entry : pendingImages) FreePixels(entry.second);
  pendingImages.clear();
  const bool made = GeneratedMaterial::RunGeneration(*this, *snapshot, pendingImages);
  // Kept aside because the snapshot passes to the finish record below and must not be read after
  // that.
  const GlobalObjectId owner = snapshot->ownerId;
  LockReturnQueue();
  R finish;
  finish.kind = R::kFinishGeneration;
  finish.a = reinterpret_cast<uintptr_t>(snapshot);
  // Goes ahead of the images, so the main thread applies the finished state before it uploads
  // them.
  AppendReturn(finish);
  // Each run ends its request once: through its first image if there is one, otherwise through
  // kRequestDone.
  const bool sent = made && PostPendingImages(owner, true);
  // Nothing to upload: the request ends without one.
  if (!sent) {
    R done;
    done.kind = R::kRequestDone;
    done.a = owner;
    AppendReturn(done);
  }
  UnlockReturnQueue();
  // Images already posted have null pixels by now, so this frees only those left behind, such as
  // the ones of a failed run.
  for (auto& entry : pendingImages) FreePixels(entry.second);
  pendingImages.clear();
  // The outputs asked for belong to this run only.
  pendingOutputs.clear();
  currentState = nullptr;
}

// Caller holds the return lock. True means at least one image was posted.
bool ThreadedGeneratorWorkerManager::PostPendingImages(GlobalObjectId owner, bool endsRequest) {
  using R = GeneratorOperationRecord;
  bool sent = false;
  for (auto& entry : pendingImages) {
    // An entry without pixels is an output whose image could not be taken; it is skipped and
    // cannot end the request.
    if (entry.second.pixels == nullptr) continue;
    R image;
    image.kind = R::kOutputImage;
    image.a = owner;
    image.b = entry.first;
    image.image = entry.second;
    // Only the first image carries 1. Three images of one run give 1, 0, 0, so readyRuns grows by
    // one and one request ends.
    image.c = endsRequest && !sent ? 1 : 0;
    AppendReturn(image);
    // The record owns the buffer now; clearing the pointer keeps later clean-up of pendingImages
    // from freeing it again.
    entry.second.pixels = nullptr;
    sent = true;
  }
  return sent;
}

void ThreadedGeneratorWorkerManager::RenderFinal(GenerationState* snapshot) {
  // Dropped without kRequestDone, since a forced update was never counted as a request.
  if (accepting.load(std::memory_order_acquire) <= 0 || snapshot->result == nullptr ||
      snapshot->result->handle == 0) {
    DestroySnapshot(snapshot);
    return;
  }
  // The instance keeps the outputs its last run selected; the output callback finds them here.
  currentState = snapshot;
  for (auto& entry : pendingImages) FreePixels(entry.second);
  pendingImages.clear();
  pendingOutputs.clear();
  for (const GeneratedOutputDesc& output : snapshot->outputs) {
    // Outputs without a texture are left out, so OnOutputReady finds no entry for them and takes
    // no image.
    if (output.textureId != 0) pendingOutputs[static_cast<uint32_t>(output.uid)] = output;
  }
  SubmitRender(snapshot->result, false, false);
  const GlobalObjectId owner = snapshot->ownerId;
  LockReturnQueue();
  PostPendingImages(owner, false);  // a forced update is not counted as a request
  UnlockReturnQueue();
  pendingImages.clear();
  pendingOutputs.clear();
  currentState = nullptr;
  DestroySnapshot(snapshot);
}

// Consumes the snapshot whether or not the material still exists. The result is null when the
// material is gone.
GeneratedMaterial* ThreadedGeneratorWorkerManager::FinishGeneration(GenerationState* snapshot) {
  GeneratedMaterial* material = ResolveMaterial(snapshot->ownerId);
  if (material != nullptr) material->ApplyFinishedState(*snapshot);
  DestroySnapshot(snapshot);
  return material != nullptr ? ResolveMaterial(material->GetObjectId()) : nullptr;
}

// Blocks the worker until the main thread has filled the view, so the view must stay valid for the
// whole call. On the main thread it would wait for itself. There is a single set of read fields,
// so one request can be open at a time.
void ThreadedGeneratorWorkerManager::RequestTexturePixels(GlobalObjectId materialId, GlobalObjectId textureId,
                                                          ImageView* view) {
  readMaterialId = materialId;
  readTextureId = textureId;
  readView = view;
  // Set last: the release order makes the three fields above visible to the main thread once it
  // sees the 1.
  readRequest.exchange(1, std::memory_order_acq_rel);
  WaitMainSemaphore();
}

void ThreadedGeneratorWorkerManager::ImageDelivered(uintptr_t instance, GlobalObjectId materialId) {
  GeneratorOperationRecord record;
  record.kind = GeneratorOperationRecord::kImageUser;
  record.a = instance;
  record.b = materialId;
  LockReturnQueue();
  AppendReturn(record);
  UnlockReturnQueue();
}

// Only the pointer of step is stored and it is read later on the main thread, so pass a string
// literal or other lasting text.
void ThreadedGeneratorWorkerManager::PostError(const char* step, GlobalObjectId materialId, int32_t code) {
  GeneratorOperationRecord record;
  record.kind = GeneratorOperationRecord::kReportError;
  record.a = materialId;
  // Going through uint32_t keeps negative codes intact: -1 travels as 0xFFFFFFFF and becomes -1
  // again when Execute casts it back.
  record.b = static_cast<uintptr_t>(static_cast<uint32_t>(code));
  record.c = reinterpret_cast<uintptr_t>(step);
  LockReturnQueue();
  AppendReturn(record);
  UnlockReturnQueue();
}

void ThreadedGeneratorWorkerManager::SetRenderOptions(GenerationResult* result, bool progressive) {
  GeneratorRenderOptions options;
  // Bytes that are not set below reach the library as zero instead of as stack contents.
  std::memset(&options, 0, sizeof options);
  const int processors = GetProcessorCount() > 1 ? GetProcessorCount() : 1;
  // Half the processors but at least one: 8 give 4, and 1 gives 1.
  const size_t half = processors / 2 > 1 ? static_cast<size_t>(processors / 2) : 1;
  for (size_t slot = 0; slot < kGenOptionsSlotCount; ++slot) {
    // Mode 2 on 8 processors lets slots 0 to 3 work and idles the others; mode 1 leaves slot 0
    // alone working; in other modes all slots work.
    uint8_t code = kSlotWorking;
    if (priorityMode == 2) code = slot < half ? kSlotWorking : kSlotIdle;
    if (priorityMode == 1) code = slot == 0 ? kSlotWorking : kSlotIdle;
    options.bytes[kGenOptionsSlotsOffset + slot] = code;
  }
  uint32_t quality;
  if (progressive) {
    // A progressive render takes its quality from the pass counter that OnRenderPassEnd advances,
    // a plain one from the result's fixed render mode.
    quality = GetRenderQualityFlags(result->renderModeValue);
    if (quality == 1) quality = kGenQualityQuarter;
  } else {
    quality = GetRenderQualityFlags(result->renderMode);
  }
  // Copied bytewise because the options are a byte array and the offset need not suit a uint32_t
  // access.
  std::memcpy(options.bytes + kGenOptionsQualityOffset, &quality, sizeof quality);
  const int32_t code = InstanceSetRenderOptions(reinterpret_cast<GenInstance*>(result->handle), 0, &options, 0, 0);
  if (code != kGenOk) ENGINE_REPORT(kReportError, "The generation render options were refused (library code %d)", code);
}

// Called from the pass-end callback, it moves to the next pass and sets new options only; starting
// another render there would nest it inside the one still running.
void ThreadedGeneratorWorkerManager::SubmitRender(GenerationResult* result, bool progressive, bool fromCallback) {
  if (fromCallback) ++result->renderModeValue;
  SetRenderOptions(result, progressive);
  if (fromCallback) return;
  const int32_t code = InstanceRender(reinterpret_cast<GenInstance*>(result->handle), 0);
  if (code != kGenOk) ENGINE_REPORT(kReportError, "A generation render failed (library code %d)", code);
}

void ThreadedGeneratorWorkerManager::MakeInteractive(GenerationResult* result) {
  // Takes the former result out of the slot in the same atomic step, so only one caller gets to
  // restore its quality.
  GenerationResult* previous = interactiveResult.exchange(nullptr, std::memory_order_acq_rel);
  // The update's own render follows with these options, its passes advanced by the pass-end
  // callback. The library renders every selected output on each call, so no render is made here:
  // one before the inputs are pushed would be wasted. The previous interactive material finishes
  // at its own quality on its next render.
  if (previous != nullptr && previous->handle != result->handle) SetRenderOptions(previous, false);
  SetRenderOptions(result, true);
  // Stores result whatever the slot holds: a failed exchange reloads the current value and tries
  // again.
  GenerationResult* expected = nullptr;
  while (!interactiveResult.compare_exchange_weak(expected, result)) expected = interactiveResult.load();
}

// Library callbacks.

void* ThreadedGeneratorWorkerManager::Allocate(size_t size, size_t alignment) {
  // Raises the alignment to at least 16, so a request for 4 gets 16. The tag must stay the one
  // FreePixels and Free use, as image buffers made here are released through them.
  void* memory = AllocateTagged(size, alignment < 16 ? 16 : alignment, kMemoryTagGeneration, 0, __FILE__, __LINE__);
  if (memory == nullptr) ENGINE_REPORT(kReportError, "No memory for %zu bytes of generated images", size);
  return memory;
}

void ThreadedGeneratorWorkerManager::Free(void* pointer) {
  if (pointer != nullptr) FreeTagged(pointer, kMemoryTagGeneration);
}

void ThreadedGeneratorWorkerManager::ServeImageInput(uintptr_t, uintptr_t userData, uint32_t inputIndex, uintptr_t,
                                                     GeneratorImageRequest* request) {
  auto* self = reinterpret_cast<ThreadedGeneratorWorkerManager*>(userData);
  if (self->currentState == nullptr || request == nullptr) return;
  // The index is resolved against the snapshot of the run in progress, not against the live
  // material, which may have changed since.
  self->currentState->FillImageInput(*self, inputIndex, *request);
}

void ThreadedGeneratorWorkerManager::OnRenderPassEnd(uintptr_t, uintptr_t userData) {
  auto* self = reinterpret_cast<ThreadedGeneratorWorkerManager*>(userData);
  if (self->currentState == nullptr) return;
  GenerationResult* result = self->currentState->result;
  // Each pass end raises renderModeValue by one until it reaches 3: starting from 0, three calls
  // set finer options and the fourth does nothing.
  if (result != nullptr && result->renderModeValue != 3) self->SubmitRender(result, true, true);
}

void ThreadedGeneratorWorkerManager::OnOutputReady(uintptr_t instance, uintptr_t outputIndex, uintptr_t userData) {
  auto* self = reinterpret_cast<ThreadedGeneratorWorkerManager*>(userData);
  uint32_t id = 0;
  // Runs inside a render, so currentState is the snapshot being rendered; outside one, the output
  // is ignored.
  if (self->currentState == nullptr || OutputGetIdentifier(instance, outputIndex, &id) != kGenOk) return;
  auto found = self->pendingOutputs.find(id);
  if (found == self->pendingOutputs.end()) return;
  if (id != static_cast<uint32_t>(found->second.uid)) {
    ENGINE_REPORT(kReportWarning, "A generated output answered as %u, which is not the output asked for", id);
    return;
  }
  // Images are keyed by the receiving texture's id, and the first output for a texture creates its
  // entry.
  GeneratorImageDesc& slot = self->pendingImages[found->second.textureId];
  // A finer progressive pass replaces the coarser image.
  FreePixels(slot);
  slot = GeneratorImageDesc{};
  const int32_t code =
      InstanceGetOutputImage(reinterpret_cast<GenInstance*>(self->currentState->result->handle), 2, id, 1, &slot);
  if (code != kGenOk) {
    // Resetting the descriptor leaves null pixels, which makes PostPendingImages pass over this
    // output.
    slot = GeneratorImageDesc{};
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(self->currentState->ownerId),
                    "The generated image of an output could not be taken (library code %d)", code);
  }
}

// The generator worker: one thread that links and renders generated materials over snapshots of
// their generation state. The main thread queues operation records; a whole queue is handed to the
// worker at once (the busy word says who holds it); results come back through a return queue under
// a spin lock whose waiting worker sleeps on the main semaphore, and are applied and uploaded in the
// main-thread step (frame hook 72, and every wait of this class).
//
// The main semaphore serves two purposes, never both at once: a worker waiting for the return-queue
// lock, and a worker waiting for the pixels of a texture it asked the main thread to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/mutex.h"
#include "foundation/threads/thread.h"
#include "platform/os/os_thread.h"
#include "platform/texture_generation/texture_generation.h"
#include "render/textures/generated/generated_texture.h"
#include "render/textures/generated/generator_worker_manager.h"
#include "objects/core/object.h"

struct GenerationState;
struct ImageView;

constexpr MemoryTag kMemoryTagGeneratorQueues = 68;
// A queue that held more than this many records frees its buffer after execution.
constexpr size_t kGeneratorQueueKeptRecords = 42;
constexpr int32_t kMaxMaterialsUploadedPerStep = 4;
constexpr double kGeneratorWaitPollSeconds = 0.001;

struct GeneratorOperationRecord {
  enum Kind : int32_t {
    kImageUser = 0,
    kRenderFinal = 1,
    kReportError = 2,
    kBuildPending = 3,
    kNoOperation = 4,
    kResume = 5,
    kRunGeneration = 6,
    kForcedUpdate = 7,
    kQueueBuild = 8,
    kFinishAndRequeue = 9,
    kReleaseHandle = 10,
    kFinishGeneration = 11,
    kOutputImage = 12,
    kWaitFence = 13,
    kRequestDone = 14,
  };
  int32_t kind = kNoOperation;
  // Pointer-sized payloads, by kind: a snapshot, an instance handle, object ids, a fence, an error
  // code, a step text; the image description of kOutputImage.
  uintptr_t a = 0, b = 0, c = 0;
  GeneratorImageDesc image{};

  GenerationState* Snapshot() const { return reinterpret_cast<GenerationState*>(a); }
};

using GeneratorQueue = DynamicArray<GeneratorOperationRecord>;

struct GeneratorProgress {
  float* output = nullptr;
  float scale = 1.0f;
  float total = 0.0f;
  float done = 0.0f;
};

class ThreadedGeneratorWorkerManager : public GeneratorWorkerManager {
 public:
  ThreadedGeneratorWorkerManager() = default;
  ~ThreadedGeneratorWorkerManager() override;

  // Made from the generated material's class initialisation: built, started and published. When
  // the library runtime cannot be made the manager stays absent (reported once).
  static void CreateGlobal();
  static void DestroyGlobal();
  // Each frame's step waits until the generation work in flight has arrived (frames captured for
  // comparison show settled generated textures).
  static void SetWaitEachFrame(bool wait);

  // runThread false: no thread; the caller runs the worker's batches with RunWorkerStep (tests).
  bool Start(bool runThread);
  void Shutdown();

  void QueueUpdate(GeneratedMaterial* material, bool forced) override;
  void QueueForcedUpdate(GeneratedMaterial* material) { QueueUpdate(material, true); }
  bool QueueBuild(GeneratedMaterial* material) override;
  void WaitUntilIdle(GeneratedMaterial* material) override;
  void WaitForAll() override { WaitForAll(nullptr); }
  void WaitForAll(GeneratorProgress* progress);
  void CancelQueued() override;
  void SetPriorityMode(int32_t mode) override;
  int32_t GetPriorityMode() const override { return priorityMode; }
  void AddAnimated(GeneratedMaterial* material) override;
  void RemoveAnimated(GlobalObjectId materialId) override;
  void RemoveImageUser(uintptr_t handle, GlobalObjectId materialId) override;
  void ForgetResult(GenerationResult* result) override;
  void ReleaseHandle(uintptr_t handle) override;

  bool IsBusy() const override;
  void ProcessMainThread(uint8_t skipAnimated) override;
  void SetLoadedImages(const GeneratedImageMap& images);

  // Worker side.
  void RequestTexturePixels(GlobalObjectId materialId, GlobalObjectId textureId, ImageView* view);
  void ImageDelivered(uintptr_t instance, GlobalObjectId materialId);
  void PostError(const char* step, GlobalObjectId materialId, int32_t code);
  void SubmitRender(GenerationResult* result, bool progressive, bool fromCallback);
  void MakeInteractive(GenerationResult* result);
  // The single-step harness: executes the batch handed over, on the calling thread. False when
  // none was handed over.
  bool RunWorkerStep();

  GenRuntime* GetRuntime() const { return runtime; }
  const GeneratorQueue& GetRequestQueue() const { return requestQueue; }
  const GeneratorQueue& GetWorkerBatch() const { return workerBatch; }
  int32_t GetPendingOperationCount() const { return pendingOperations.load(std::memory_order_acquire); }
  int32_t GetPendingFenceCount() const { return pendingFences.load(std::memory_order_acquire); }
  std::map<uint32_t, GeneratedOutputDesc>& GetPendingOutputs() { return pendingOutputs; }
  const GeneratedImageMap& GetPendingImages() const { return pendingImages; }

  int32_t loadCounter = 0;

 private:
  static uint32_t ThreadMain(void* data);
  static void* Allocate(size_t size, size_t alignment);
  static void Free(void* pointer);
  static void ServeImageInput(uintptr_t instance, uintptr_t userData, uint32_t inputIndex, uintptr_t unused,
                              GeneratorImageRequest* request);
  static void Notify(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}
  static void OnRenderPassEnd(uintptr_t instance, uintptr_t userData);
  static void OnOutputReady(uintptr_t instance, uintptr_t outputIndex, uintptr_t userData);

  void SetRenderOptions(GenerationResult* result, bool progressive);
  void AppendRequest(const GeneratorOperationRecord& record);
  // Worker: every append to the return queue holds the lock.
  void AppendReturn(const GeneratorOperationRecord& record);
  void LockReturnQueue();
  void UnlockReturnQueue();
  void WaitMainSemaphore();
  void ExecuteOperations(GeneratorQueue& queue);
  void Execute(const GeneratorOperationRecord& record);
  void BuildPending();
  void RunQueuedGeneration(GenerationState* snapshot);
  // The final-quality render of a forced update: its images are delivered as a run's are, and no
  // request ends with them.
  void RenderFinal(GenerationState* snapshot);
  // Under the return-queue lock: one kOutputImage per pending image, the first marked as ending the
  // request when endsRequest; whether any was posted.
  bool PostPendingImages(GlobalObjectId owner, bool endsRequest);
  GeneratedMaterial* FinishGeneration(GenerationState* snapshot);
  void ServeTexturePixels();
  void UploadReadyOutputs();
  void DestroySnapshot(GenerationState* snapshot);
  GenerationState* NewSnapshot(const GeneratedMaterial& material);
  void FreeRecordResources(GeneratorQueue& queue);

  GenRuntime* runtime = nullptr;
  std::map<uint32_t, GeneratedOutputDesc> pendingOutputs;
  OsSemaphore workerSemaphore{};
  OsSemaphore mainSemaphore{};
  bool semaphoresMade = false;
  std::atomic<int32_t> pendingOperations{0};
  std::atomic<int32_t> busy{0};
  GeneratorQueue requestQueue;
  GeneratorQueue workerBatch;
  GeneratorQueue returnQueue;
  std::atomic<int32_t> returnLock{0};
  std::atomic<int32_t> returnWaiter{0};
  std::atomic<int32_t> buildTriggers{0};
  std::vector<GenerationState*> pendingBuilds;
  GenerationState* currentState = nullptr;
  GeneratedImageMap pendingImages;
  std::map<GlobalObjectId, std::vector<std::pair<GlobalObjectId, GeneratorImageDesc>>> readyOutputs;
  std::map<GlobalObjectId, int32_t> readyRuns;  // runs whose images wait in readyOutputs
  std::atomic<int32_t> waitingOutputs{0};
  std::atomic<int32_t> pendingFences{0};
  std::atomic<int32_t> accepting{1};
  GlobalObjectId readMaterialId = 0;
  GlobalObjectId readTextureId = 0;
  ImageView* readView = nullptr;
  std::atomic<int32_t> readRequest{0};
  std::vector<GlobalObjectId> animated;
  std::atomic<GenerationResult*> interactiveResult{nullptr};
  Thread thread;
  bool threadRunning = false;
  int32_t priorityMode = 1;
  uint8_t waiting = 0;
  // A result's last reference may go with a snapshot on the worker (ForgetResult there).
  Mutex imageUsersLock;
  std::map<uintptr_t, std::set<GlobalObjectId>> imageUsers;
  std::set<GlobalObjectId> loggedMaterials;  // materials whose first images the log has named
};

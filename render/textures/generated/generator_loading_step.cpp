/*
 * Puts a services object in front of the background queue's current one, so that the queue's
 * generator calls reach the worker manager and the others are forwarded to the object it replaced.
 */
#include "render/textures/generated/generator_loading_step.h"

#include "foundation/threads/background_operation_queue.h"
#include "render/textures/generated/generator_worker_manager.h"

namespace {

class GeneratorLoadingServices final : public BackgroundQueueServices {
 public:
  void* GetCurrentRuntimeDomain() override { return previous->GetCurrentRuntimeDomain(); }
  void AttachWorkerToRuntime(void* domain) override { previous->AttachWorkerToRuntime(domain); }
  void DetachWorkerFromRuntime() override { previous->DetachWorkerFromRuntime(); }
  void ProcessTextureUploadStep() override { previous->ProcessTextureUploadStep(); }
  bool GeneratorHasPendingWork() override {
    const GeneratorWorkerManager* manager = GetGeneratorWorkerManager();
    return manager != nullptr && manager->IsBusy();
  }
  // The stopping bit of the loading flags: a stopping queue skips the animated materials' updates.
  void ProcessGeneratorMainThread(bool stopping) override {
    if (GeneratorWorkerManager* manager = GetGeneratorWorkerManager()) manager->ProcessMainThread(stopping ? 1 : 0);
  }
  void InvokeWorkerWakeCallbacks() override { previous->InvokeWorkerWakeCallbacks(); }
  void SweepUnreferencedObjects(bool includeManagedReferences) override {
    previous->SweepUnreferencedObjects(includeManagedReferences);
  }

  // Set on installation and used unchecked by the forwarding methods; the object is borrowed and
  // must outlive its use here.
  BackgroundQueueServices* previous = nullptr;
};

GeneratorLoadingServices gServices;

}  // namespace

void InstallGeneratorLoadingStep() {
  // A second installation would make previous point at gServices itself, and forwarded calls would
  // recurse without end.
  if (&GetBackgroundQueueServices() == &gServices) return;
  gServices.previous = &GetBackgroundQueueServices();
  SetBackgroundQueueServices(&gServices);
}

void UninstallGeneratorLoadingStep() {
  // Restores the earlier services only while this object is the current one, so services set later
  // stay in place.
  if (&GetBackgroundQueueServices() == &gServices) SetBackgroundQueueServices(gServices.previous);
}

// The interface through which generated materials hand their work to the generator worker: builds
// and renders run on its thread over snapshots of a material's generation state, and finished
// snapshots come back on the main thread. Until a worker is installed there is none: every request
// of a material then skips its work.
#pragma once

#include <cstdint>

#include "objects/core/object.h"

class GeneratedMaterial;
struct GenerationResult;
struct GeneratorInput;
struct GeneratorInputValue;

class GeneratorWorkerManager {
 public:
  virtual ~GeneratorWorkerManager() = default;
  // A regeneration of the material; inputsOnly: only input values changed.
  virtual void QueueUpdate(GeneratedMaterial* material, bool inputsOnly) = 0;
  // A rebuild of the material; true when one was queued already.
  virtual bool QueueBuild(GeneratedMaterial* material) = 0;
  // Returns when the material has no request in flight.
  virtual void WaitUntilIdle(GeneratedMaterial* material) = 0;
  virtual void WaitForAll() = 0;
  virtual void CancelQueued() = 0;
  virtual void SetPriorityMode(int32_t mode) = 0;
  virtual int32_t GetPriorityMode() const = 0;
  // Time-driven materials (kGenFlagAnimated).
  virtual void AddAnimated(GeneratedMaterial* material) = 0;
  virtual void RemoveAnimated(GlobalObjectId materialId) = 0;
  virtual void RemoveImageUser(uintptr_t handle, GlobalObjectId materialId) = 0;
  // The last reference of a result went: the manager forgets it and its library handle.
  virtual void ForgetResult(GenerationResult* result) = 0;
  virtual void ReleaseHandle(uintptr_t handle) = 0;
  // Work in flight on either side; a manager without a worker has none and no main-thread step.
  virtual bool IsBusy() const { return false; }
  virtual void ProcessMainThread(uint8_t skipAnimated) { (void)skipAnimated; }

  // The input entry of every value setter: a failed material's inputs stay as they are.
  static void SetMaterialInput(GeneratedMaterial& material, GeneratorInput& input, const GeneratorInputValue& value);
};

// Null while no worker is installed.
GeneratorWorkerManager* GetGeneratorWorkerManager();
void SetGeneratorWorkerManager(GeneratorWorkerManager* manager);

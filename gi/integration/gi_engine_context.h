// The engine side's view of the GI runtime: the runtime context it creates per worker count, the
// settings record it pushes, the output texture sets the runtime writes into, and the engine's
// subclass of the runtime's system object. The context is an interface so that the manager drives
// the real runtime in the program and a recording double in its tests.
#pragma once

#include <atomic>
#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/integration/gi_engine_lighting.h"
#include "gi/integration/gi_engine_solvers.h"
#include "gi/integration/gi_output_descriptor.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/objects/gi_output_set.h"
#include "objects/core/object_ids.h"

// The settings record handed to the runtime by address.
struct GiRuntimeSettings {
  int32_t mode = 1;  // 2 once handed over
  float valueA = 0.0f;
  float valueB = 0.0f;
  float valueC = 0.0f;
  float valueD = 0.0f;
  float valueE = 0.0f;
  float valueF = 0.0f;
  uint8_t flags[4] = {0, 0, 1, 1};
  uint8_t flagE = 1;
  uint8_t changed = 0;  // forces the next push; every push clears it
};

// Three textures the runtime writes one system output into. The runtime's threads set the changed
// bytes; the main thread takes them by exchange. One reference per system that uses the set; the
// set may be released once the count and the construction word are both 0.
struct GiOutputTextureSet {
  static constexpr int kTextures = 3;
  GlobalObjectId textures[kTextures] = {0, 0, 0};
  std::atomic<uint8_t> changed[kTextures] = {};
  std::atomic<int32_t> referenceCount{0};
  std::atomic<int32_t> constructing{0};
};

// A runtime system as the engine creates it: it knows the output set that receives its texels and
// holds the output objects attached to it (the last one attached is the current one).
class GiEngineSystem : public GiRuntimeSystem {
 public:
  static constexpr int kMaxOutputs = 4;
  // Joins the published systems whose posted inputs the probe sets read.
  GiEngineSystem();
  // Leaves the published systems, drops this system's reference on its set and releases the outputs
  // it still holds.
  ~GiEngineSystem() override;
  void Release() override;

  // Takes one reference on the new set and drops the one on the old (nothing for the same set).
  void AssignOutputSet(GiOutputTextureSet* set);
  GiOutputTextureSet* OutputSet() const { return outputSet_; }
  // Called by the runtime (also on its worker) after a step: when the output's query says there is
  // new output, the output is updated once and the first two textures of the set are marked
  // changed. False (nothing marked) when there is none.
  bool CollectOutput();
  // The output's query: a step produced output since the last update.
  virtual bool HasNewOutput() const { return (changeFlags & kGiSystemUpdated) != 0; }
  // The output's update: the new output is taken.
  virtual void UpdateOutput() { changeFlags &= ~kGiSystemUpdated; }

  // Appends an output and makes it current; false (nothing kept) when the list is full.
  bool AttachOutput(GiRuntimeObject* output);
  // Forgets the output (it is not released); false when the system does not hold it.
  bool DetachOutput(const GiRuntimeObject* output);
  // The entry at the current index, null when the index lies outside the list.
  GiRuntimeObject* CurrentOutput() const {
    return currentOutput >= 0 && currentOutput < outputCount ? outputs[currentOutput] : nullptr;
  }
  GiRuntimeObject* outputs[kMaxOutputs] = {};
  int32_t outputCount = 0;
  // Outputs collected so far (the first is the first solve's); written by the runtime's worker.
  std::atomic<uint32_t> collectedOutputs{0};
  int32_t currentOutput = -1;

  // Makes the system solvable: its one input writes the target (the pinned pixel memory of its
  // output texture) from the transfer blob (blobBytes long) and the gather buffers posted later.
  // Both stay the caller's and must outlive the system's solves. False (nothing changed) when the
  // runtime refused the input.
  bool BindSolve(const uint8_t* transferBlob, int32_t blobBytes, const GiSolveTarget& target);
  // Keeps the posted word and pair gather outputs for the solves, then requests a full solve.
  void SetInputBuffers(const void* firstInput, const void* secondInput, bool replace) override;
  // BindSolve over a transfer blob whose texels land in rows of pitch texels from mainOutput, with
  // the blocks' change accumulators owned by the system; false (reported) when they cannot be had.
  bool BindTransfer(const uint8_t* transferBlob, int32_t blobBytes, void* mainOutput, int32_t pitch, int32_t format);
  // Gives the system direct light from the runtime's lights over the points of its QXIW object,
  // added to the pair input of pairBytes bytes at each solve; false (reported, the system keeps
  // solving without direct light) when the object has no points or the blocks cannot be had. Only
  // while the worker is idle.
  bool BindLighting(const GiIwObject* iwObject, int64_t pairBytes);
  GiEngineSystemInput solveInput;
  GiEngineSolveData solveData;
  GiEngineLighting engineLighting;
  // The element and group light of the system's QXIW points, built by the engine's output-buffer
  // builders when the lighting is bound.
  GiOutputSet pointOutputs;

  // The active id the update cycle collects: the system's id among the published systems.
  uint32_t Operation2() override { return publishedId; }
  uint32_t publishedId = 0;
  GiEngineSystem* publishedNext = nullptr;  // the published list's link, under its lock

 private:
  GiOutputTextureSet* outputSet_ = nullptr;
  float* blockChange_ = nullptr;
};

// A GiEngineSystem in a block of the runtime's allocator (alignment 8); null when refused.
GiEngineSystem* NewGiEngineSystem();

// The runtime context operations the manager uses.
class GiEngineContext {
 public:
  // Ends the context and frees it.
  virtual void Destroy() = 0;
  // One runtime step (posted to the worker when it runs on its own thread).
  virtual void Update() = 0;
  // Returns once the worker has finished everything it was given.
  virtual void Synchronize() = 0;
  virtual void StopWorkers() = 0;
  // The worker still works on the previous step.
  virtual bool IsBusy() = 0;
  virtual void SetSettings(const GiRuntimeSettings& settings) = 0;
  virtual void RequestRefresh(int32_t value) = 0;
  // Whether commands go to a worker thread.
  virtual bool IsThreaded() = 0;
  // A system over its two data blocks (the QXIW object, whose key it takes, and the system's blob),
  // not yet in the runtime; null when refused. flag is 1.
  virtual GiSystem* CreateSystem(const GiIwObject* iwObject, const void* blob, int32_t flag) = 0;
  // False leaves the system the caller's, to be ended with DestroySystem (it never was in the
  // runtime, so it cannot be removed by its key).
  virtual bool AddSystem(GiSystem* system) = 0;
  virtual void DestroySystem(GiSystem* system) = 0;
  // Takes the system of the key out of the runtime and destroys it (mode 0).
  virtual void RemoveSystem(const GiHashKey& key, int32_t mode) = 0;
  // The output object of a system over its scene geometry (whose size it takes) and the two wrapped
  // output descriptors, which it owns from then on; null when refused (the descriptors stay the
  // caller's). flags is 6.
  virtual GiRuntimeObject* CreateSystemOutput(const GiSgObject* sgObject,
                                              GiOutputDescriptorHolder* const (&descriptors)[2], int32_t flags) = 0;
  // Gives the system the output; the system owns it from then on.
  virtual void AttachSystemOutput(GiSystem* system, GiRuntimeObject* output) = 0;
  // Takes each output from the system that holds it and releases it; null entries are skipped. The
  // array is read during the call only.
  virtual void ReleaseSystemOutputs(GiRuntimeObject* const* outputs, int32_t count) = 0;
  // Posts ApplySkyKeyIfChanged with the two words to the system of the key, ApplySkyKey to the
  // probe set of the key; false when the post found no room.
  virtual bool PostSystemSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) = 0;
  virtual bool PostProbeSetSkyKey(const GiHashKey& key, uint64_t first, uint64_t second) = 0;
  // Posts a shape (added, or replacing the one of its key) or its removal; false when the post found
  // no room.
  virtual bool PostShape(const GiRuntimeShape& shape) = 0;
  virtual bool PostShapeRemoval(const GiHashKey& key) = 0;
  // Posts the system's SetInputs with its two gather outputs (word, pair); false when the post found
  // no room or no worker.
  virtual bool PostSystemInputs(const GiHashKey& key, const void* wordOutput, const void* pairOutput) = 0;
  // The sky under the two key words: a cube of six faces of faceSize squared RGBA float texels (read
  // during the call), or no sky; CommitSky hands the change to the systems.
  virtual void SetSky(uint64_t first, uint64_t second, int32_t faceSize, const float* cube) = 0;
  virtual void ClearSky(uint64_t first, uint64_t second) = 0;
  virtual void CommitSky() = 0;
  // A probe set keyed by *key whose probeCount probes write coefficients values per colour channel
  // into the records from firstRecord on, lit by its probe data (the store's, or null: nothing to
  // solve); not yet in the runtime; null when refused.
  virtual GiVolume* CreateProbeSet(const GiHashKey* key, const GiShObject* data, int32_t probeCount,
                                   int32_t coefficients, float* firstRecord) = 0;
  // False leaves the probe set the caller's (its Release destroys it).
  virtual bool AddProbeSet(GiVolume* probeSet) = 0;
  virtual void RemoveProbeSet(const GiHashKey& key) = 0;
  // The records of the probe set of the key when a solve updated them since the last call (the
  // updated flag is taken), with the floats from one probe's record to the next in *stride; null
  // when nothing new or no such probe set.
  virtual float* TakeProbeSetOutput(const GiHashKey& key, int32_t* stride) = 0;
  // Takes the light of the key out of the runtime (absent: nothing).
  virtual void RemoveLight(const GiHashKey& key) = 0;
  // The worker light commands are posted to; null when there is none.
  virtual GiScheduler* LightWorker() = 0;
  virtual void SetRunToCompletion(GiSystem* system, int32_t value) = 0;
  virtual int32_t PendingWork(const GiSystem* system) = 0;
  // A cube map whose every update runs its sampling pass; the runtime owns it once added (false:
  // it stays the caller's). The removal releases it once the worker has let it go.
  virtual bool AddCubeMap(GiRuntimeTable3Object* cubeMap) {
    (void)cubeMap;
    return false;
  }
  virtual void RemoveCubeMap(const GiHashKey& key) { (void)key; }
  // Sampling passes that wrote their faces, over every cube map so far; only while the worker is idle.
  virtual int32_t CubeMapPassCount() { return 0; }

 protected:
  virtual ~GiEngineContext() = default;
};

// Takes the probe set's updated flag (exchanged with 0).
inline bool GiTakeUpdatedFlag(GiVolume* probeSet) { return GiAtomicExchange(&probeSet->updated, 0) != 0; }

// The real runtime over the creation record: a runtime manager with its scheduler, whose reports go
// to ReportMessage, and its worker started. Allocated through GiAllocate; null (reported) when the
// runtime could not be made.
GiEngineContext* CreateGiRuntimeContext(const GiManagerSettings& params);
// The runtime manager under a context made by CreateGiRuntimeContext (null for null).
GiRuntimeManager* GiContextRuntimeManager(GiEngineContext* context);

/*
 * Runs one cycle step for a system, a volume or a table-3 object, and times the lights applied to
 * systems and table-3 objects. A volume or table-3 step grows the worker's block, resolves its
 * sources to the block's front, tests whether they are stale, then solves or defers; a system step
 * does the same per input without a source list. Solvers are reached through one shared table of
 * function pointers that starts out with refusing entries. A counter on each object, taken modulo
 * its cycle length, decides the step: 0 is the full solve, the others accumulate or defer. A
 * worker's block is reused from call to call, so nothing in it outlives the step.
 */
#include "gi/runtime/scheduler/gi_executors.h"

#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/data/probes/gi_probe_set_update.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

// The refusing defaults leave their out parameters untouched. The executors therefore set elapsed
// times, texel counts, results and the fallback pointer to zero before each call.
bool RefuseSolve(const GiSystemSolveRecord&, void*, int32_t*, int32_t*) { return false; }
bool NotCurrent(const GiSystemSolveRecord&) { return false; }
bool RefuseResolve(const GiShObject*, bool, const uint32_t*, int32_t, const uint8_t**, int32_t, const uint8_t**) {
  return false;
}
bool SourcesNotCurrent(const uint8_t* const*, int32_t, const void*) { return false; }
bool RefuseVolumeSolve(const GiVolumeSolveRecord&, void*, int32_t*) { return false; }
// With no scratch and no sources the size for a table-3 object comes to 0. GrowWorkerScratch still
// answers a block for that, and the update then ends at the refused resolve.
uint32_t NoScratch(const void*) { return 0; }
int32_t NoSources(const void*) { return 0; }
bool RefuseTable3Resolve(const void*, const uint32_t*, int32_t, const uint8_t**, int32_t) { return false; }
bool RefuseTable3Solve(const GiTable3SolveRecord&, void*, int32_t*, uint8_t*) { return false; }
bool NotValid(const void*) { return false; }

// The entries are matched by position to the members of GiSolverServices. Several members share a
// signature, such as the full and incremental solves, so two swapped entries would still compile.
// No entry is null, which lets the executors call through the table without testing.
constexpr GiSolverServices kRefusingSolvers = {
    RefuseSolve,       RefuseSolve,       NotCurrent, RefuseResolve,       SourcesNotCurrent, RefuseVolumeSolve,
    RefuseVolumeSolve, NoScratch,         NoSources,  RefuseTable3Resolve, RefuseTable3Solve, NotValid};

template <typename T>
void Keep(T* target, T value) {
  // A null entry leaves the target alone, so the refusing default written just before stays in
  // force.
  if (value != nullptr) *target = value;
}
// Copied from a constant, so it holds the defaults before any dynamic initialization runs. The
// executors read it without a lock.
GiSolverServices installedSolvers = kRefusingSolvers;

}  // namespace

const GiSolverServices& GiGetSolverServices() { return installedSolvers; }

void GiInstallSolverServices(const GiSolverServices* services) {
  // The reset comes first so that a null entry falls back to its default and not to the solver of
  // an earlier install. For the same reason services must not point to the installed table itself,
  // which this line overwrites.
  installedSolvers = kRefusingSolvers;
  if (services == nullptr) return;
  Keep(&installedSolvers.solveSystemInputFull, services->solveSystemInputFull);
  Keep(&installedSolvers.solveSystemInputIncremental, services->solveSystemInputIncremental);
  Keep(&installedSolvers.areInputsCurrent, services->areInputsCurrent);
  Keep(&installedSolvers.resolveVolumeSources, services->resolveVolumeSources);
  Keep(&installedSolvers.areSourcesCurrent, services->areSourcesCurrent);
  Keep(&installedSolvers.solveVolumeFull, services->solveVolumeFull);
  Keep(&installedSolvers.solveVolumeContinue, services->solveVolumeContinue);
  Keep(&installedSolvers.table3ScratchBytes, services->table3ScratchBytes);
  Keep(&installedSolvers.table3SourceCount, services->table3SourceCount);
  Keep(&installedSolvers.resolveTable3Sources, services->resolveTable3Sources);
  Keep(&installedSolvers.solveTable3Object, services->solveTable3Object);
  Keep(&installedSolvers.isDataRecordValid, services->isDataRecordValid);
}

// Without a record SolveSystemInputs calls no solver but still advances its cycle, whereas
// UpdateVolume and UpdateTable3Object return before advancing theirs.
GiUpdateScheduler::ScratchRecord* WorkerScratch(GiUpdateScheduler& scheduler, int32_t workerIndex) {
  return workerIndex >= 0 && static_cast<size_t>(workerIndex) < scheduler.scratchRecords.Size()
             ? scheduler.scratchRecords.begin[workerIndex]
             : nullptr;
}

void* GrowWorkerScratch(GiUpdateScheduler::ScratchRecord* scratch, uint32_t bytes) {
  // Growing does not keep the contents: the old block is freed first, so pointers from an earlier
  // call are dead after a larger request. With capacity 4096, a request of 1000 answers the same
  // block, and one of 5000 replaces it.
  if (scratch->block != nullptr && scratch->capacity >= bytes) return scratch->block;
  GiFree(scratch->block, __FILE__, 70, "GrowWorkerScratch");
  // Cleared before the allocation, so that a failure leaves no pointer to the freed block.
  scratch->block = nullptr;
  scratch->capacity = 0;
  // At least one byte, so that a request of 0 still gives a block to hand to the solver.
  void* block = GiAllocate(bytes != 0 ? bytes : 1, 16, __FILE__, 71, "GrowWorkerScratch");
  if (block == nullptr) return nullptr;  // capacity stays 0: the next request tries again
  scratch->block = block;
  // Records the size asked for. After a request of 0 the capacity is 0, and a second request of 0
  // still reuses the block because the block is not null.
  scratch->capacity = bytes;
  return block;
}

// Takes the system one step through its cycle. With cycleLength 4 the counter runs 0, 1, 2, 3: the
// inputs that need work are solved in full at 0 and incrementally at 1 to 3.
void SolveSystemInputs(GiUpdateScheduler& scheduler, GiSystem* system, int32_t workerIndex) {
  // A length of 0 or less counts as 1. This avoids a modulo by zero and makes each step a full
  // one, since the counter then stays at 0.
  const int32_t length = system->cycleLength > 0 ? system->cycleLength : 1;
  if (system->inputCount <= 0) {
    system->cycleCounter = (system->cycleCounter + 1) % length;
    return;
  }
  // A system that is not ready returns without advancing the counter, so the same step is tried
  // again later and a full step is not skipped.
  if (!system->IsReadyAgainst(scheduler.activeSystemIds.begin, static_cast<int32_t>(scheduler.activeSystemIds.Size())))
    return;
  const GiExecutorParameters& p = scheduler.executorParameters;
  const GiSolverServices& solvers = GiGetSolverServices();
  GiUpdateScheduler::ScratchRecord* scratch = WorkerScratch(scheduler, workerIndex);
  const float modeScale = p.scaleMode == 2 || p.scaleMode == 6 ? p.scaleParameter : kGiModeScale;
  const float intensity = system->intensity == kGiUnsetIntensity ? p.defaultIntensity : system->intensity;
  // The loop never runs past the fixed number of input places, whatever the count says.
  const int32_t count = system->inputCount < kGiMaxSystemInputs ? system->inputCount : kGiMaxSystemInputs;
  uint32_t fullElapsed = 0, incrementalElapsed = 0;
  int64_t recomputed = 0, samples = 0;
  for (int32_t i = 0; i < count; ++i) {
    GiSystemInput* input = system->inputs[i];
    const GiInputDescriptor* descriptor = input != nullptr ? input->Descriptor() : nullptr;
    // Counted before the test below, so an input that needs no solve still weighs in the
    // recomputed share reported at the end.
    if (descriptor != nullptr) samples += descriptor->sampleCount;
    if (descriptor == nullptr || descriptor->needsSolve <= 0) continue;
    // Asked for again for each input, because a larger input may replace the block that the
    // previous one used.
    void* block = scratch != nullptr ? GrowWorkerScratch(scratch, static_cast<uint32_t>(descriptor->scratchBytes))
                                     : nullptr;
    // Both the parameters and the input's descriptor must ask for directional output. Otherwise
    // the three directional pointers stay null in the record.
    const bool directional = (p.directionalMode == 1 || p.directionalMode == 2) && descriptor->directional != 0;
    GiSystemSolveRecord record;
    record.descriptor = descriptor;
    record.sharedData = system->sharedData;
    if (scheduler.useOverrides != 0) record.override = scheduler.keyedTables[1].Find(system->overrideKey);
    record.scaleMode = p.scaleMode;
    record.solveOption = p.solveOption;
    record.scale = p.baseScale * modeScale;
    // A changed input takes the fixed factor, an unchanged one its intensity: at intensity 0.25
    // the factor is 0.25 x 1 = 0.25, and after a change it is 1.
    record.secondFactor = input->changed != 0 || (system->changeFlags & kGiSystemFullRequested) != 0
                              ? kGiChangedSecondFactor
                              : intensity * kGiIntensityFactor;
    record.outputs[0] = input->GetOutput(0);
    for (int o = 1; o < 4; ++o) record.outputs[o] = directional ? input->GetOutput(o) : nullptr;
    record.auxiliaryWord = input->auxiliaryWord;
    record.secondWord = input->secondWord;
    // The flags are tested first, and the solver's currency check runs only when none of them
    // settles the matter. It reads the record, so the record must be filled in by here. A partial
    // step earlier in the cycle counts as work, which makes the full step follow even if the
    // sources look current by then.
    const bool needsWork = (system->changeFlags & (kGiSystemPartialDone | kGiSystemFullRequested)) != 0 ||
                           input->changed != 0 || !solvers.areInputsCurrent(record);
    if (!needsWork) continue;
    int32_t elapsed = 0, texels = 0;
    if (system->cycleCounter != 0) {
      if (block != nullptr) solvers.solveSystemInputIncremental(record, block, &elapsed, &texels);
      incrementalElapsed += static_cast<uint32_t>(elapsed);
      recomputed += texels;
      // Set even when there was no scratch to solve with. The input's changed flag also stays as
      // it is, so the step at counter 0 still sees the change.
      system->changeFlags |= kGiSystemPartialDone;
      continue;
    }
    // Without scratch (its allocation failed) this input's solve fails.
    const bool solved = block != nullptr && solvers.solveSystemInputFull(record, block, &elapsed, &texels);
    fullElapsed += static_cast<uint32_t>(elapsed);
    recomputed += texels;
    // Output flags are touched only after a successful solve; a failure leaves them as they were.
    // The second and third directional outputs also need a buffer to count as valid.
    if (solved) {
      input->SetOutputValid(0, true);
      input->SetOutputValid(1, directional);
      input->SetOutputValid(2, directional && record.outputs[2] != nullptr);
      input->SetOutputValid(3, directional && record.outputs[3] != nullptr);
      // The scheduler is told only about the system's current input, not about the other inputs
      // solved in the same step.
      if (i == system->currentInput) scheduler.OnSystemInputsApplied(system);
    }
    input->changed = 0;
    system->changeFlags = (system->changeFlags & ~(kGiSystemPartialDone | kGiSystemFullRequested)) | kGiSystemUpdated;
  }
  // Advanced once after the loop, so that all inputs of a step see the same counter.
  system->cycleCounter = (system->cycleCounter + 1) % length;
  GiSystemInput* current = system->CurrentInput();
  const GiInputDescriptor* currentDescriptor = current != nullptr ? current->Descriptor() : nullptr;
  // The sums cover all the inputs of the step but are recorded under the current input's key.
  // Channel 0 takes the full time, 4 the incremental time and 5 the recomputed share: 1500
  // microseconds give 1.5, and 200 texels out of 800 samples give 0.25. Without samples the share
  // is 0.
  if (scheduler.statisticsSink != nullptr && currentDescriptor != nullptr) {
    GiStatistics& sink = *scheduler.statisticsSink;
    sink.RecordKeyed8(currentDescriptor->key, 0, double(fullElapsed) * kGiExecutorTimeFactor);
    sink.RecordKeyed8(currentDescriptor->key, 4, double(incrementalElapsed) * kGiExecutorTimeFactor);
    sink.RecordKeyed8(currentDescriptor->key, 5, samples > 0 ? double(recomputed) / double(samples) : 0.0);
  }
}

namespace {

// The probe kernels over every probe of the volume, with the job's arrays in the worker's scratch.
bool SolveVolumeProbes(const GiShObject* data, GiVolume* volume, const uint8_t* const* sources,
                       const uint8_t* fallback, float scale, void* arrays, int32_t* elapsed) {
  const int32_t count = volume->probeCount;
  auto* indices = static_cast<int32_t*>(arrays);
  // The pointer arrays start after the indices, rounded up to 16 bytes so that they are aligned.
  // For 5 probes the indices take 20 bytes, the float pointers start at 32 and the byte pointers
  // at 72, ending at 112. UpdateVolume computes the same size, so both places must change
  // together.
  auto* floatOut = reinterpret_cast<float**>(static_cast<uint8_t*>(arrays) + 16 * ((4 * size_t(count) + 15) / 16));
  uint8_t** byteOut = reinterpret_cast<uint8_t**>(floatOut + count);
  for (int32_t k = 0; k < count; ++k) {
    indices[k] = k;
    // The stride counts floats, not bytes: with stride 27, probe 2 writes from float 54. The byte
    // output has a fixed 12 bytes per probe.
    floatOut[k] = volume->floatOutput != nullptr ? volume->floatOutput + size_t(k) * size_t(volume->stride) : nullptr;
    byteOut[k] = volume->byteOutput != nullptr ? volume->byteOutput + 12 * size_t(k) : nullptr;
  }
  ProbeKernelJob job;
  ProbeKernelJob::Init(&job);
  job.system = data;
  job.sources = sources;
  job.fallbackSource = fallback;
  job.count = count;
  job.probeIndex = indices;
  // When the volume lacks an output the job gets no array at all, instead of an array of null
  // pointers.
  job.floatOut = volume->floatOutput != nullptr ? floatOut : nullptr;
  job.scale = scale;
  job.byteOut = volume->byteOutput != nullptr ? byteOut : nullptr;
  return GiProbeDataKind(*data) == kGiProbeKindOrder1 ? SolveProbesOrder1(&job, elapsed)
                                                      : SolveProbesOrder2(&job, elapsed);
}

// Zeroed accumulators of the probe set's size, kept by the volume; a refused allocation leaves it
// without (its solves then solve every group) and is tried again on its next update.
void AllocateVolumeAccumulators(const GiShObject* data, GiVolume* volume) {
  const uint64_t bytes = ProbeSetChangeAccumulatorBytes(data);
  // A size of 0 means there is nothing to accumulate; the upper bound keeps the request within 32
  // bits.
  if (bytes == 0 || bytes > 0xFFFFFFF0u) return;
  void* block = GiAllocate(size_t(bytes), 16, __FILE__, __LINE__, "UpdateVolume");
  if (block == nullptr) return;
  std::memset(block, 0, size_t(bytes));
  // The owned pointer remembers the block made here, next to the pointer in use. UpdateVolume
  // tests the pointer in use, so accumulators that are already set are not replaced.
  volume->ownedAccumulators = static_cast<float*>(block);
  volume->changeAccumulators = volume->ownedAccumulators;
}

// The summed ticks of the apply calls, in seconds. The counter frequency is read once.
template <typename Target>
double TimeLights(GiUpdateScheduler& scheduler, Target* target) {
  // Each target type has its own copy of this static, so the frequency is read once per type. C++
  // makes its first initialization safe between threads.
  static const double frequency = static_cast<double>(GiTimerFrequency());
  const GuidObjectTable& lights = scheduler.keyedTables[5];
  alignas(16) uint8_t record[kGiLightRecordBytes];
  uint64_t ticks = 0;
  for (uint32_t i = 0; i < lights.Size(); ++i) {
    auto* light = static_cast<GiRuntimeObject*>(lights.objects.begin[i]);
    // Cleared for each light, so that fields the converter leaves alone do not carry over from the
    // light before.
    std::memset(record, 0, sizeof record);
    scheduler.ConvertLight(light, record);
    const uint64_t start = GiTimerTicks();
    target->ApplyLight(record, static_cast<int32_t>(i));
    ticks += GiTimerTicks() - start;
  }
  return static_cast<double>(ticks) / frequency;
}

}  // namespace

void ApplyTable5LightsToSystem(GiUpdateScheduler& scheduler, GiSystem* system) {
  if (system->sharedData == nullptr) return;
  const double seconds = TimeLights(scheduler, system);
  if (scheduler.statisticsSink != nullptr)
    scheduler.statisticsSink->RecordKeyed8(system->key, 6, seconds * kGiLightSecondsFactor);
}

void ApplyTable5LightsToObject(GiUpdateScheduler& scheduler, GiTable3Object* object) {
  if (object->dataRecord == nullptr || !GiGetSolverServices().isDataRecordValid(object->dataRecord)) return;
  const double seconds = TimeLights(scheduler, object);
  if (scheduler.statisticsSink != nullptr)
    scheduler.statisticsSink->RecordKeyed4(*static_cast<const GiHashKey*>(object->dataRecord), 3,
                                           seconds * kGiLightSecondsFactor);
}

// Takes the volume one step through its cycle in one of two modes. Each early return happens
// before the phase counter moves, so a volume with a missing source or no scratch repeats the same
// step next time.
void UpdateVolume(GiUpdateScheduler& scheduler, GiVolume* volume, int32_t workerIndex) {
  const auto* data = static_cast<const GiShObject*>(volume->data);
  if (data == nullptr) return;
  const GiExecutorParameters& p = scheduler.executorParameters;
  const GiSolverServices& solvers = GiGetSolverServices();
  const bool second = p.gatherFromSecondSection != 0;
  // The source count bounds the array; the sources sit in front of the job's arrays (the probe
  // kernels) or of the solve's working memory (the probe-set payload of the second section, whose
  // input list gives the whole size). A blob too small for its header has no sources (the checks
  // of the probe entries refuse it).
  const uint8_t* blob = GiProbeBlob(*data);
  const bool hasHeader = blob != nullptr && data->slots[0].byteSize >= int32_t{kGiProbeRecordBytes};
  const uint32_t payloadSources = second ? ProbeSetInputCount(data) : 0;
  // The count must fit a signed 32-bit integer before the cast below.
  if (payloadSources > uint32_t{INT32_MAX}) return;
  const int32_t sourceCount = second      ? static_cast<int32_t>(payloadSources)
                              : hasHeader ? static_cast<int32_t>(LayProbeBlob(blob).sourceCount)
                                          : 0;
  if (!second && !hasHeader) return;
  const int32_t probes = volume->probeCount > 0 ? volume->probeCount : 0;
  // Eight bytes per source pointer, rounded up to 16: 3 sources take 24 bytes and reserve 32. With
  // 5 probes the kernels' arrays add 32 + 80 = 112, so the block needs 144.
  const uint64_t sourceBytes = 16 * ((8 * uint64_t(sourceCount) + 15) / 16);
  const uint64_t arrayBytes = 16 * ((4 * uint64_t(probes) + 15) / 16) + 16 * uint64_t(probes);
  const uint64_t need = second ? ProbeSetInputListBytes(data) : sourceBytes + arrayBytes;
  if (need == 0) return;  // the second section without its payload: nothing to solve
  GiUpdateScheduler::ScratchRecord* scratch = WorkerScratch(scheduler, workerIndex);
  // The size is checked in 64 bits before it is narrowed, so an oversized need gives no block
  // instead of a small one.
  void* block = scratch != nullptr && need <= 0xFFFFFFF0u ? GrowWorkerScratch(scratch, uint32_t(need)) : nullptr;
  if (block == nullptr) return;
  const uint8_t** sources = static_cast<const uint8_t**>(block);
  const uint8_t* fallback = nullptr;
  if (!solvers.resolveVolumeSources(data, second, scheduler.activeSystemIds.begin,
                                    static_cast<int32_t>(scheduler.activeSystemIds.Size()), sources, sourceCount,
                                    &fallback))
    return;
  const void* override = scheduler.useOverrides != 0 ? scheduler.keyedTables[1].Find(volume->key) : nullptr;
  // The kernels get the reciprocal of the volume scale, 0.25 for a scale of 4. A scale of 0 is
  // read as 1 to avoid a division by zero.
  const float scale = kGiIntensityFactor / (scheduler.volumeScale != 0.0f ? scheduler.volumeScale : 1.0f);
  const bool stale = !solvers.areSourcesCurrent(sources, sourceCount, override);
  uint8_t* rest = static_cast<uint8_t*>(block) + sourceBytes;
  const int32_t length = volume->cycleLength > 0 ? volume->cycleLength : 1;
  if (second) {
    const float intensity = volume->intensity == kGiUnsetIntensity ? p.defaultIntensity : volume->intensity;
    // Allocated before the solve, so that this step's record already carries them. An intensity of
    // exactly 0 does not qualify.
    if (intensity * kGiIntensityFactor > kGiVolumeAccumulatorIntensity && volume->changeAccumulators == nullptr)
      AllocateVolumeAccumulators(data, volume);
    GiVolumeSolveRecord record;
    record.data = data;
    record.sources = sources;
    record.fallback = fallback;
    record.override = override;
    record.volume = volume;
    record.scale = scale;
    record.secondFactor = volume->changed != 0 ? kGiChangedSecondFactor : intensity * kGiIntensityFactor;
    // A pending continuation forces the full solve at phase 0 even if the volume is neither
    // changed nor stale by then, so accumulated steps do not remain without their full solve.
    if (volume->changed != 0 || volume->pendingContinuation != 0 || stale) {
      int32_t result = 0;
      const int32_t channel = volume->phaseCounter != 0 ? 1 : 0;
      if (volume->phaseCounter != 0) {
        solvers.solveVolumeContinue(record, rest, &result);
        // The changed flag is left alone here, since only the full step clears it.
        volume->pendingContinuation = 1;
      } else {
        solvers.solveVolumeFull(record, rest, &result);
        volume->changed = 0;
        volume->pendingContinuation = 0;
        volume->updated.store(1);
      }
      if (scheduler.statisticsSink != nullptr)
        scheduler.statisticsSink->RecordKeyed2(volume->key, channel, double(static_cast<uint32_t>(result)));
    }
  } else if (volume->changed != 0 || stale) {
    // The probe kernels have no partial step. Staleness found off phase 0 is stored as a change,
    // so it lasts until phase 0 even if the sources look current by then. With length 3, a volume
    // stale at phase 1 is solved two steps later.
    if (volume->phaseCounter != 0) {
      volume->changed = 1;  // deferred to the cycle's full step
    } else {
      int32_t elapsed = 0;
      SolveVolumeProbes(data, volume, sources, fallback, scale, rest, &elapsed);
      volume->changed = 0;
      volume->updated.store(1);
      if (scheduler.statisticsSink != nullptr)
        scheduler.statisticsSink->RecordKeyed2(volume->key, 0, double(static_cast<uint32_t>(elapsed)));
    }
  }
  volume->phaseCounter = (volume->phaseCounter + 1) % length;
}

// Follows the volume's pattern: size the block, resolve the sources, fill the record, then solve
// at counter 0 or defer. The early returns leave the counter where it was.
void UpdateTable3Object(GiUpdateScheduler& scheduler, GiTable3Object* object,
                        GiUpdateScheduler::ScratchRecord* scratch) {
  const GiSolverServices& solvers = GiGetSolverServices();
  const GiExecutorParameters& p = scheduler.executorParameters;
  const int32_t sourceCount = object->dataRecord != nullptr ? solvers.table3SourceCount(object->dataRecord) : 0;
  // A negative source count is taken as 0 for the size. The solver's working memory begins at this
  // offset, right after the rounded source list.
  const uint64_t sourceBytes = 16 * ((8 * uint64_t(sourceCount > 0 ? sourceCount : 0) + 15) / 16);
  const uint64_t need = sourceBytes + (object->dataRecord != nullptr ? solvers.table3ScratchBytes(object->dataRecord) : 0);
  void* block = scratch != nullptr && need <= 0xFFFFFFF0u ? GrowWorkerScratch(scratch, uint32_t(need)) : nullptr;
  if (block == nullptr) return;
  const uint8_t** sources = static_cast<const uint8_t**>(block);
  if (!solvers.resolveTable3Sources(object->dataRecord, scheduler.activeSystemIds.begin,
                                    static_cast<int32_t>(scheduler.activeSystemIds.Size()), sources, sourceCount))
    return;
  const float modeScale = p.scaleMode == 2 || p.scaleMode == 6 ? p.scaleParameter : kGiModeScale;
  GiTable3SolveRecord record;
  record.data = object->dataRecord;
  record.sources = sources;
  // The object's own word and the table-1 override never go into the record together: the first
  // needs overridesExclusive to be set, the second needs it to be 0.
  record.auxiliaryWord = scheduler.overridesExclusive != 0 ? object->auxiliaryWord : nullptr;
  record.scaleMode = p.scaleMode;
  record.solveOption = p.solveOption;
  record.scale = p.baseScale * modeScale;
  record.flag = object->SolveFlag();
  for (int32_t i = 0; i < 6; ++i) record.values[i] = object->SolveValue(i);
  // The override of keyed table 1 only when the object does not bring its own.
  if (scheduler.useOverrides != 0 && scheduler.overridesExclusive == 0) {
    GiHashKey key;
    if (const auto* keyed = static_cast<const GiHashKey*>(object->dataRecord)) key = *keyed;
    record.override = scheduler.keyedTables[1].Find(key);
  }
  // A marked object is due without asking the solver. Otherwise the sources and the override just
  // looked up are checked together.
  if ((object->flags & kGiObjectFlagMarked) != 0 || !solvers.areSourcesCurrent(sources, sourceCount, record.override)) {
    if (object->cycleCounter != 0) {
      object->flags |= kGiObjectFlagMarked;  // deferred to the cycle's solve step
    } else {
      int32_t value = 0;
      uint8_t byte = 0;
      // The object hears of the solve only when it succeeded. Value is also its time in
      // microseconds, scaled to milliseconds for the statistics below.
      if (solvers.solveTable3Object(record, static_cast<uint8_t*>(block) + sourceBytes, &value, &byte))
        object->OnSolved(1);
      object->flags &= ~kGiObjectFlagMarked;
      if (scheduler.statisticsSink != nullptr && object->dataRecord != nullptr)
        scheduler.statisticsSink->RecordKeyed4(*static_cast<const GiHashKey*>(object->dataRecord), 0,
                                               double(value) * kGiExecutorTimeFactor);
    }
  }
  const int32_t length = object->cycleLength > 0 ? object->cycleLength : 1;
  object->cycleCounter = (object->cycleCounter + 1) % length;
}



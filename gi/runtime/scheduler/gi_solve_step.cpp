/*
 * Runs the per-object work of a lighting update: direct light into input buffers, composition of a
 * system's results, and cube map passes, plus the insertion of objects into the scheduler's keyed
 * tables. A solve gathers the lights of three tables into one temporary block, builds a record
 * pointing into that block and into the object's lighting state, and runs the timed pass in the
 * worker's scratch memory. Systems then refresh output descriptors and compose, while table-3
 * objects stop after the direct light. The table-5 lights must be applied to an object before its
 * lights are gathered. Failures are reported and not returned to the scheduler.
 */
#include "gi/runtime/scheduler/gi_solve_step.h"

#include <algorithm>
#include <cstring>

#include "gi/data/gi_data_queries.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/kernels/cube_sampling_pass.h"
#include "gi/runtime/objects/gi_cube_map_pass.h"
#include "gi/runtime/lights/gi_light_tables.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_executors.h"
#include "gi/runtime/scheduler/gi_removal.h"

namespace {

// The lights of tables 5, 6 and 7 for one object: their data blocks (null where a block is not a
// light description), skip words from the object's light flags and the per-light visibility.
struct GatheredLights {
  // The three arrays point into block and hold one entry per light, in table order; with no lights
  // they stay null and count stays 0.
  const GiLightSource** lights = nullptr;
  uint32_t* skipWords = nullptr;
  const uint8_t** visibility = nullptr;
  int32_t count = 0;
  void* block = nullptr;

  // One release covers all the arrays, so the record must outlive every solve record built from
  // it. Pass it by reference: a copy would release the same block a second time.
  ~GatheredLights() { GiFreeCountedArray(block, __FILE__, __LINE__, "SolveSystem"); }
};

// Returns false only when the block cannot be allocated; having no lights is a success that leaves
// out untouched. Pass a fresh out, since an earlier block would be overwritten without being
// released. flagsOf must write one value per light, in the order of the tables and of the entries
// within them, because the loop below matches flags to lights by position alone.
template <typename Object, typename Flags>
bool GatherLights(const GiUpdateScheduler& scheduler, const Object* object, int32_t group, Flags flagsOf,
                  GatheredLights& out) {
  uint32_t total = 0;
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) total += scheduler.keyedTables[table].Size();
  if (total == 0) return true;
  // One counted block: the flags (pointer-sized), the light pointers, the visibility, the skip words.
  const size_t perLight = 3 * sizeof(void*) + sizeof(uint32_t);
  // With 8-byte pointers a light takes 3 * 8 + 4 = 28 bytes, so ten lights need 280.
  out.block = GiAllocateCountedArray(total, static_cast<uint32_t>(perLight), 16, __FILE__, __LINE__, "SolveSystem");
  if (out.block == nullptr) return false;
  // The pointer-sized arrays come first and the 4-byte words last, so no padding is needed between
  // them. For ten lights with 8-byte pointers the flags start at byte 0, the lights at 80, the
  // visibility at 160 and the skip words at 240.
  auto* flags = static_cast<uintptr_t*>(out.block);
  out.lights = reinterpret_cast<const GiLightSource**>(flags + total);
  out.visibility = reinterpret_cast<const uint8_t**>(out.lights + total);
  out.skipWords = reinterpret_cast<uint32_t*>(out.visibility + total);
  flagsOf(scheduler, object, group, flags);
  uint32_t i = 0;
  // The index i runs on across the tables while k restarts in each, so a light's slot is the size
  // of the tables before it plus its own place. With sizes 3, 2 and 4, entry 1 of the last table
  // is slot 6.
  for (int table = kGiTableFirstLights; table <= kGiTableThirdLights; ++table) {
    const GuidObjectTable& lights = scheduler.keyedTables[table];
    for (uint32_t k = 0; k < lights.Size(); ++k, ++i) {
      const auto* holder = static_cast<const GiKeyedDataHolder*>(lights.objects.begin[k]);
      // The capacity test keeps a block too small for a light description from being read as one.
      // Such a light keeps its slot with a null pointer, so the later slots still match their
      // flags.
      const bool described = holder != nullptr && holder->copy != nullptr && holder->capacity >= sizeof(GiLightSource);
      out.lights[i] = described ? reinterpret_cast<const GiLightSource*>(holder->copy) : nullptr;
      // A flag holds either the marker 1, meaning skip this light, or the address of its
      // visibility bytes. The marker must never be passed on as an address, so a skipped light
      // gets a null visibility pointer; a flag of 0 also gives null, but with a skip word of 0.
      out.skipWords[i] = flags[i] == 1 ? 1u : 0u;
      out.visibility[i] = flags[i] == 1 ? nullptr : reinterpret_cast<const uint8_t*>(flags[i]);
    }
  }
  out.count = static_cast<int32_t>(total);
  return true;
}

// The record borrows nearly everything: only the bounds, the light count and the hash seed are
// copied as values. Both lighting and lights must stay alive and in place until the pass returns,
// and input must be a valid position for the buffers and the list hashes.
GiDirectLightSolveRecord MakeRecord(GiObjectLighting& lighting, const GatheredLights& lights, int32_t input) {
  uint32_t* buffer = lighting.inputBuffers[input];
  GiDirectLightSolveRecord record{};
  record.lights = lights.lights;
  record.lightCount = lights.count;
  record.skipWords = lights.skipWords;
  record.lightVisibility = lights.visibility;
  record.buffer = buffer;
  record.samples = &lighting.samples;
  std::copy(lighting.boundsMin, lighting.boundsMin + 4, record.boundsMin);
  std::copy(lighting.boundsMax, lighting.boundsMax + 4, record.boundsMax);
  record.transform = lighting.transform;
  record.hashSeed = lighting.hashSeed;
  record.listHash = &lighting.listHashes[input];
  return record;
}

// The direct light of one object into one input buffer; the milliseconds, or a negative value when
// the pass failed.
float SolveDirectLight(GiUpdateScheduler::ScratchRecord* scratch, GiObjectLighting& lighting,
                       const GatheredLights& lights, int32_t input, uint32_t scratchBytes) {
  // The scratch has to satisfy both the caller's figure and the size the light count calls for, so
  // the larger one wins. A caller with no figure of its own passes 0.
  const size_t need = std::max<size_t>(scratchBytes, GiDirectLightScratchBytes(lights.count));
  // The limit is tested before the cast, as a larger size would be cut to 32 bits and yield a
  // block smaller than the pass is told it has.
  void* block = scratch != nullptr && need <= 0xFFFFFFF0u ? GrowWorkerScratch(scratch, static_cast<uint32_t>(need))
                                                          : nullptr;
  if (block == nullptr) {
    GiReport(kGiSeverityError, "GI solve: no scratch of %zu bytes", need);
    return -1.0f;
  }
  const GiDirectLightSolveRecord record = MakeRecord(lighting, lights, input);
  float milliseconds = 0.0f;
  // The time is held at 0 or above so that a negative result can only mean failure.
  return TimedSolve(&record, block, need, &milliseconds) ? std::max(milliseconds, 0.0f) : -1.0f;
}

// The input map's countdowns by input position (0 where the map holds no entry for it). Copied
// once per step: the map belongs to the worker and changes only between the cycle's phases.
void CopyInputCountdowns(const GiUpdateScheduler& scheduler, int32_t (&countdowns)[kGiMaxSystemInputs]) {
  std::fill(countdowns, countdowns + kGiMaxSystemInputs, 0);
  for (const auto& entry : scheduler.countdownMap) {
    // Keys beyond the fixed array are dropped. A position left at 0 is held back by SolveSystem,
    // so an input without an entry is not solved.
    if (entry.first < static_cast<uint32_t>(kGiMaxSystemInputs)) countdowns[entry.first] = entry.second;
  }
}

}  // namespace

// Adds a fixed size per input kind to the header. Kinds 0 and 2 give the header plus 1024 + 80 =
// 1104 bytes; a kind outside 0 to 5 adds nothing.
uint32_t ComposeScratchBytes(const int32_t* kinds, int32_t count) {
  static constexpr uint32_t kBytes[6] = {1024, 416, 80, 128, 512, 1120};
  uint32_t total = kGiSolveScratchHeader;
  for (int32_t i = 0; i < count; ++i) total += kinds[i] >= 0 && kinds[i] < 6 ? kBytes[kinds[i]] : 0;
  return total;
}

// The per-input share counts all the inputs, even those of an unknown kind. Kinds 3 and 9 give the
// compose header, 128 bytes for kind 3, nothing for kind 9, the base and two per-input shares.
uint32_t SolveScratchBytes(const int32_t* kinds, int32_t count) {
  return ComposeScratchBytes(kinds, count) + kGiSolveScratchBase + kGiSolveScratchPerInput * static_cast<uint32_t>(count);
}

// A result of 0 marks a kind outside 0 to 5; the known kinds all have a size above zero.
uint32_t InputKindRecordBytes(int32_t kind) {
  switch (kind) {
    case 0: return 96;
    case 1:
    case 2: return 64;
    case 3: return 112;
    case 4: return 128;
    case 5: return 144;
    default: return 0;
  }
}

// When the record, its buffer or the scratch is missing, milliseconds is left unwritten, so
// callers should initialise it.
bool TimedSolve(const GiDirectLightSolveRecord* record, void* scratch, size_t scratchBytes, float* milliseconds) {
  if (record == nullptr || record->buffer == nullptr || scratch == nullptr) {
    GiReport(kGiSeverityError, "GI solve: the solve record, its buffer or the scratch is missing");
    return false;
  }
  const uint64_t start = GiTimerTicks();
  // The presence of a transform alone selects the two-input pass.
  const bool ok = record->transform != nullptr ? DirectLightInputPassTwoInputs(*record, scratch, scratchBytes)
                                               : DirectLightInputPass(*record, scratch, scratchBytes);
  // The time is written for a failed pass as well, so only the return value tells whether the
  // buffer was solved.
  if (milliseconds != nullptr) *milliseconds = GiTicksToSolveMilliseconds(GiTimerTicks() - start);
  return ok;
}

// Works in a fixed order: collect the change marks, solve the admitted inputs, record statistics,
// refresh descriptors, then compose. Systems of another class, or without lighting state, are left
// alone.
void SolveSystem(GiUpdateScheduler& scheduler, GiSystem* system, int32_t workerIndex) {
  auto* runtime = dynamic_cast<GiRuntimeSystem*>(system);
  if (runtime == nullptr || runtime->lighting == nullptr) return;
  GiObjectLighting& lighting = *runtime->lighting;
  GiStatistics* sink = scheduler.statisticsSink;
  // This return comes before pendingChange is cleared, so a change noted while the system is
  // driven from outside is still there when it is solved here again.
  if (lighting.externallyDriven != 0) {
    if (sink != nullptr) sink->RecordKeyed8(system->key, kGiSystemStatisticCompose, 0.0);
    return;
  }
  // The pending mark must be read before the next line clears it. A changed input revision or a
  // new descriptor generation can still add to the reasons for a refresh further down.
  bool changed = (system->flags & (kGiSystemFlagChanged | kGiSystemFlagInserted)) != 0 || lighting.pendingChange;
  lighting.pendingChange = 0;

  int32_t kinds[kGiMaxSystemInputs];
  const GiInputDescriptor* descriptors[kGiMaxSystemInputs] = {};
  // The clamp protects the fixed-size arrays here and the countdowns, which are all indexed by
  // input position.
  const int32_t inputCount = std::clamp(system->inputCount, 0, kGiMaxSystemInputs);
  int32_t described = 0;
  for (int32_t i = 0; i < inputCount; ++i) {
    descriptors[i] = system->inputs[i] != nullptr ? system->inputs[i]->Descriptor() : nullptr;
    // The kinds are packed while the descriptors keep their input position. If only inputs 0 and 2
    // of three have descriptors, described ends at 2 and descriptors[1] stays null. The packed
    // list serves only to size the scratch.
    if (descriptors[i] != nullptr) kinds[described++] = descriptors[i]->kind;
  }
  // The system's own light operation sees every table-5 light before the direct light is evaluated.
  ApplyTable5LightsToSystem(scheduler, system);
  GatheredLights lights;
  float total = 0.0f;
  // A failed allocation skips the solves but not the step: total stays 0, and the statistics,
  // descriptors and composition below still run.
  if (!GatherLights(scheduler, system, lighting.lightGroup, GetSystemLightFlags, lights)) {
    GiReport(kGiSeverityError, "GI solve: no memory for the light list of a system");
  } else {
    const uint32_t scratchBytes = SolveScratchBytes(kinds, described);
    GiUpdateScheduler::ScratchRecord* scratch = WorkerScratch(scheduler, workerIndex);
    int32_t countdowns[kGiMaxSystemInputs];
    CopyInputCountdowns(scheduler, countdowns);
    // Whether the input position, which asks for a solve, is let through by the input map.
    auto admitted = [&](int32_t position) {
      // Each call counts the position as solved or held, so ask only once per step and only after
      // every other condition for a solve has passed.
      GiAtomicIncrement(countdowns[position] != 0 ? &scheduler.inputSolves : &scheduler.heldInputs);
      return countdowns[position] != 0;
    };
    // A system without inputs still gets direct light, into buffer 0 and under the countdown of
    // position 0.
    if (inputCount == 0 && lighting.inputBuffers[0] != nullptr && admitted(0)) {
      total += std::max(SolveDirectLight(scratch, lighting, lights, 0, scratchBytes), 0.0f);
    }
    for (int32_t i = 0; i < inputCount; ++i) {
      // Inputs that want no solve are passed over before admitted is asked, which keeps them out
      // of the held count.
      if (descriptors[i] == nullptr || descriptors[i]->needsSolve <= 0 || lighting.inputBuffers[i] == nullptr) continue;
      if (!admitted(i)) continue;
      // A failed solve returns a negative value; the clamp keeps it from reducing the sum.
      total += std::max(SolveDirectLight(scratch, lighting, lights, i, scratchBytes), 0.0f);
      // Compared only after the input was let through. A held input keeps its old stored revision,
      // so the difference is still noticed in a later step that admits it.
      if (system->inputs[i]->revision != lighting.revisions[i]) {
        lighting.revisions[i] = system->inputs[i]->revision;
        changed = true;
      }
    }
  }
  if (sink != nullptr) {
    sink->RecordKeyed8(system->key, kGiSystemStatisticSolve, double(std::max(total, 0.0f)) * kGiSolveStatisticScale);
    GiSystemInput* input = system->CurrentInput();
    const uint32_t estimate = GiGetEngineServices().estimateSystemWork(
        runtime->data, input != nullptr ? input->Descriptor() : nullptr, runtime->parameters);
    sink->RecordKeyed8(system->key, kGiSystemStatisticWorkEstimate, double(estimate));
  }

  // Compare before storing, or a new generation would never be seen. The generation forces a
  // refresh even for a system that did not change itself.
  const bool generationChanged = lighting.descriptorGeneration != scheduler.descriptorGeneration;
  lighting.descriptorGeneration = scheduler.descriptorGeneration;
  if ((generationChanged || changed) && lighting.outputTarget != nullptr && scheduler.volumeDescriptors.Size() != 0) {
    GiGetEngineServices().refreshOutputDescriptors(
        runtime->data, lighting.outputTarget, scheduler.volumeDescriptors.begin, scheduler.descriptorListener,
        static_cast<int32_t>(scheduler.volumeDescriptors.Size()),
        generationChanged || (system->changeFlags & kGiSystemFullRequested) != 0);
  }
  if (changed) {
    // In GiRuntimeScheduler this sets the inserted mark, which is cleared again after the
    // composition below. The call therefore has to come before that clearing.
    scheduler.OnSystemInputsApplied(system);
  } else if (lighting.composition == nullptr) {
    return;
  }
  // Past this point changed no longer matters: a system with a composition composes in every step
  // that gets here.
  if (lighting.composition == nullptr) return;
  float composeMilliseconds = 0.0f;
  // The two results trade places only after a successful composition, so a failed one leaves both
  // where they were.
  if (ComposeOutputs(*lighting.composition, &composeMilliseconds)) std::swap(lighting.results[0], lighting.results[1]);
  system->flags &= ~kGiSystemFlagInserted;
  if (sink != nullptr) sink->RecordKeyed8(system->key, kGiSystemStatisticCompose, composeMilliseconds);
}

// Takes the direct-light path only when the runtime path is enabled and the object carries
// lighting state; otherwise UpdateTable3Object does the work with the same worker's scratch.
void ChooseObjectExecutor(GiUpdateScheduler& scheduler, GiTable3Object* object, int32_t workerIndex) {
  auto* runtime = dynamic_cast<GiRuntimeTable3Object*>(object);
  if (scheduler.runtimePathEnabled == 0 || runtime == nullptr || runtime->lighting == nullptr) {
    UpdateTable3Object(scheduler, object, WorkerScratch(scheduler, workerIndex));
    return;
  }
  GiObjectLighting& lighting = *runtime->lighting;
  if (lighting.inputBuffers[0] == nullptr) return;
  ApplyTable5LightsToObject(scheduler, object);
  GatheredLights lights;
  if (!GatherLights(scheduler, object, lighting.lightGroup, GetTable3LightFlags, lights)) {
    GiReport(kGiSeverityError, "GI solve: no memory for the light list of a table-3 object");
    return;
  }
  // There is no composition here, so 0 leaves the light count alone to decide the scratch size.
  // The returned time is not recorded.
  SolveDirectLight(WorkerScratch(scheduler, workerIndex), lighting, lights, 0, 0);
}

namespace {

// Where the QXSI blob keeps its item keys: after the samples and the uncovered entries, padded to
// four entries (the blob was checked when it loaded).
constexpr uint32_t kQxsiSamplesOffset = 80;
// The blob is a header of 80 bytes, samples of 16 bytes, uncovered entries of 4 bytes and then
// item keys of 16 bytes.
constexpr uint32_t kQxsiSampleBytes = 16;
constexpr int kQxsiSampleCountOffset = 48;
constexpr int kQxsiUncoveredCountOffset = 52;

uint32_t QxsiWord(const uint8_t* blob, int offset) {
  uint32_t word;
  // Copying the bytes avoids any demand on the alignment of the blob.
  std::memcpy(&word, blob + offset, 4);
  return word;
}

// The point state of the item's system, when it holds the texels the item's samples see through.
const GiIwPointState* ItemPointState(const GiUpdateScheduler& scheduler, const uint8_t* qxsi, int32_t item,
                                     int32_t neededTexels) {
  // Rounds the uncovered count up to a multiple of four, in 64 bits so that adding 3 cannot wrap.
  // With 10 samples and 5 uncovered entries the count becomes 8, the keys start at 80 + 160 + 32 =
  // 272, and the key of item 2 is at 304.
  const uint64_t uncovered = (uint64_t(QxsiWord(qxsi, kQxsiUncoveredCountOffset)) + 3) / 4 * 4;
  const uint64_t keys = kQxsiSamplesOffset + kQxsiSampleBytes * uint64_t(QxsiWord(qxsi, kQxsiSampleCountOffset)) +
                        4 * uncovered;
  GiHashKey key;
  std::memcpy(key.bytes, qxsi + keys + 16ull * uint64_t(item), 16);
  auto* system = dynamic_cast<GiRuntimeSystem*>(static_cast<GiSystem*>(scheduler.keyedTables[kGiTableSystems].Find(key)));
  const auto* state = system != nullptr ? static_cast<const GiIwPointState*>(system->compiledData) : nullptr;
  // A state with too few texels is treated like a missing one, so the pass is never handed a state
  // smaller than the item's samples need.
  return state != nullptr && state->texelCount >= neededTexels ? state : nullptr;
}

}  // namespace

// Refills the request kept in the pass, then runs it. The pass's arrays must hold itemCount
// entries, and the counters move only after a successful run.
void RunCubeMapPass(GiUpdateScheduler& scheduler, GiTable3Object* object, int32_t workerIndex) {
  auto* runtime = dynamic_cast<GiRuntimeTable3Object*>(object);
  GiCubeMapPass* pass = runtime != nullptr ? runtime->cubeMap : nullptr;
  if (pass == nullptr || runtime->data == nullptr) return;
  CubeMapUpdateRequest& request = pass->request;
  request.scObject = static_cast<const GiScObject*>(runtime->data);
  const auto* qxsi = static_cast<const uint8_t*>(request.scObject->slots[1].blob);
  if (qxsi == nullptr) return;
  // The states are looked up by key on every run instead of being kept, so a system that has left
  // the table gives null and not an old pointer.
  for (int32_t i = 0; i < pass->itemCount; ++i) {
    pass->pointStates[i] = ItemPointState(scheduler, qxsi, i, pass->neededTexels[i]);
  }
  request.transparencySources = pass->pointStates;
  request.transparencyBytes = static_cast<uint8_t*>(runtime->compiledData);
  // The half-size level's accumulators: (o / 2)^2 vectors of four floats for each of the six faces.
  const uint64_t half = QxsiWord(qxsi, kGiQxsiFaceSizeOffset) >> 1;
  // The 96 bytes are 6 faces times 4 floats of 4 bytes. A face size of 128 gives half = 64 and 64
  // * 64 * 96 = 393216 bytes; without the half-size level no scratch is taken and the pass gets
  // null.
  const uint64_t scratchBytes = request.buildHalfLevel != 0 ? half * half * 96 : 0;
  void* scratch = nullptr;
  if (scratchBytes != 0) {
    GiUpdateScheduler::ScratchRecord* record = WorkerScratch(scheduler, workerIndex);
    scratch = record != nullptr && scratchBytes <= 0xFFFFFFF0u ? GrowWorkerScratch(record, uint32_t(scratchBytes))
                                                               : nullptr;
    if (scratch == nullptr) {
      GiReport(kGiSeverityError, "GI cube map: no scratch of %llu bytes for its half-size level",
               static_cast<unsigned long long>(scratchBytes));
      return;
    }
  }
  int32_t elapsed = 0;
  if (!RunCubeSamplingPass(&request, static_cast<float*>(scratch), &elapsed)) return;
  pass->passes.fetch_add(1, std::memory_order_relaxed);
  // The release store comes after the pass has filled the bytes, so a thread that reads 1 here
  // with acquire order also sees them. The count above needs no such ordering.
  pass->written.store(1, std::memory_order_release);
  GiAtomicIncrement(&scheduler.cubeMapPasses);
  if (scheduler.statisticsSink != nullptr) {
    scheduler.statisticsSink->RecordKeyed4(runtime->key, kGiCubeMapStatisticPass, double(elapsed));
  }
}

void GiRuntimeScheduler::RunSystemWork(GiSystem* system, int32_t workerIndex) { SolveSystem(*this, system, workerIndex); }

void GiRuntimeScheduler::RunTable3Work(GiTable3Object* object, int32_t workerIndex) {
  ChooseObjectExecutor(*this, object, workerIndex);
}

void GiRuntimeScheduler::RunCubeMapWork(GiTable3Object* object, int32_t workerIndex) {
  RunCubeMapPass(*this, object, workerIndex);
}

void GiRuntimeScheduler::PrepareWork() { GatherLightIds(*this); }

// SolveSystem reads this mark as a change at the start of a step.
void GiRuntimeScheduler::OnSystemInputsApplied(GiSystem* system) { system->flags |= kGiSystemFlagInserted; }

void GiRuntimeScheduler::InsertVolume(GiVolume*& volume) {
  if (volume == nullptr) return;
  GiLinkTables tables;
  tables.tables = keyedTables;
  bool inserted = false;
  // A runtime volume goes through AddGiVolume, which is handed the dirty mark; for another class
  // the mark is set here directly.
  if (auto* runtime = dynamic_cast<GiRuntimeVolume*>(volume)) {
    inserted = AddGiVolume(tables, runtime, &descriptorsDirty);
  } else {
    // A key already in the table counts as success, and the entry stored under it is not replaced.
    inserted = keyedTables[kGiTableVolumes].Find(volume->key) != nullptr ||
               keyedTables[kGiTableVolumes].Insert(volume->key, volume);
    descriptorsDirty = 1;
  }
  if (!inserted) GiReport(kGiSeverityError, "GI scheduler: the volume could not be inserted or its arrays allocated");
}

void GiRuntimeScheduler::InsertTable3Object(GiTable3Object*& object) {
  if (object == nullptr) return;
  auto* runtime = dynamic_cast<GiRuntimeTable3Object*>(object);
  if (runtime == nullptr) {
    GiReport(kGiSeverityError, "GI scheduler: a table-3 object of a class without a key was refused");
    return;
  }
  GiLinkTables tables;
  tables.tables = keyedTables;
  // The counts are those at the moment of insertion, so lights added afterwards are not included
  // in them.
  tables.firstLightCount = keyedTables[kGiTableFirstLights].Size();
  tables.secondLightCount = keyedTables[kGiTableSecondLights].Size();
  if (!PrepareGiTable3Object(tables, runtime)) {
    GiReport(kGiSeverityError, "GI scheduler: the table-3 object could not be inserted or its arrays allocated");
  }
  // Its sample bytes take the shapes at the next update.
  shapes.dirty = 1;
}

void GiRuntimeScheduler::InsertGrid(GiCellGrid*& grid) {
  if (grid == nullptr) return;
  auto* sampled = dynamic_cast<GiTable4Object*>(static_cast<GiRuntimeObject*>(grid));
  if (sampled == nullptr) {
    GiReport(kGiSeverityError, "GI scheduler: a grid that is not a table-4 object was refused");
    return;
  }
  // Unlike systems and table-3 objects, a grid is linked without any light counts being filled in.
  GiLinkTables tables;
  tables.tables = keyedTables;
  if (!InsertGiTable4Object(tables, sampled)) GiReport(kGiSeverityError, "GI scheduler: the grid could not be inserted");
}

void GiRuntimeScheduler::RemoveGridRequest(GiKeyModeRecord& request) { RemoveTable4ObjectDuringUpdate(*this, request); }

void GiRuntimeScheduler::StoreProbeBlock(GiProbeBlockRecord& record) {
  // Refused before the store is called, so StoreGiProbeBlock can rely on a face size of at least 1
  // and on texels being present.
  if (record.faceSize < 1 || record.texels == nullptr) {
    GiReport(kGiSeverityError, "GI scheduler: a probe block of face size %d was refused", record.faceSize);
    return;
  }
  if (!StoreGiProbeBlock(keyedTables[kGiTableAuxiliary], record.key, record.faceSize, record.texels)) {
    GiReport(kGiSeverityError, "GI scheduler: no buffer for a probe block of face size %d", record.faceSize);
  }
}

void GiRuntimeScheduler::InsertSystem(GiSystem*& system) {
  if (system == nullptr) return;
  // Runs for every class of system and ahead of the insertion, so the positions are added whether
  // or not that succeeds.
  AddInputPositions(system->inputCount);
  GiLinkTables tables;
  tables.tables = keyedTables;
  tables.firstLightCount = keyedTables[kGiTableFirstLights].Size();
  tables.secondLightCount = keyedTables[kGiTableSecondLights].Size();
  bool inserted = false;
  if (auto* runtime = dynamic_cast<GiRuntimeSystem*>(system)) {
    inserted = PrepareGiSystem(tables, runtime, systemScale);
    // Its point state takes the shapes at the next update.
    shapes.dirty = 1;
  } else {
    // A system of another class has no per-light state: only its place in the table and the mark.
    inserted = keyedTables[kGiTableSystems].Find(system->key) != nullptr ||
               keyedTables[kGiTableSystems].Insert(system->key, system);
    // Marks the system so that its next step treats it as changed; the runtime branch leaves its
    // preparation to PrepareGiSystem.
    if (inserted) system->flags |= kGiSystemFlagInserted;
  }
  if (!inserted) GiReport(kGiSeverityError, "GI scheduler: the system could not be inserted or its inputs linked");
}

// The concrete scheduler's per-system solve step: the system's direct light through one of the two
// direct-light input passes with a scratch sized by its input kinds, the timing statistics and the
// work estimate, the output-descriptor refresh, and the composition of the output maps. Runs on a
// worker thread, one system per worker at a time, with that worker's scratch record.
#pragma once
#include <cstdint>

#include "gi/runtime/kernels/output_composition.h"
#include "gi/runtime/lights/gi_direct_light_pass.h"
#include "gi/runtime/scheduler/gi_scheduler.h"

// What the engine side sets up for an object's direct light and composition.
struct GiObjectLighting {
  GiLightSampleTable samples;
  float boundsMin[4];
  float boundsMax[4];
  const float* transform;   // set: the two-input pass with this transform
  // The input lighting buffer the pass fills for each input (a system without inputs: buffer 0),
  // and the input revisions seen by the last step.
  uint32_t* inputBuffers[kGiMaxSystemInputs];
  uint32_t revisions[kGiMaxSystemInputs];
  // Per input buffer, the hash of the light list its elements were last written from.
  uint32_t listHashes[kGiMaxSystemInputs];
  int32_t lightGroup;
  uint8_t externallyDriven;  // only its statistic is recorded
  uint8_t pendingChange;
  int32_t descriptorGeneration;
  void* outputTarget;                 // handed the volume descriptors when they change
  GiCompositionRecord* composition;   // null: nothing to compose
  void* results[2];                   // swapped after each composition
  uint32_t hashSeed;
};

constexpr uint32_t kGiSolveScratchHeader = 16;
constexpr uint32_t kGiSolveScratchBase = 252;
constexpr uint32_t kGiSolveScratchPerInput = 24;
// The system flag bit that asks for a solve; bit 4 (set at insertion) asks for a composition.
constexpr uint32_t kGiSystemFlagChanged = 0x4;
// Keyed statistic channels of a system (kind-1 records).
constexpr int kGiSystemStatisticSolve = 1;
constexpr int kGiSystemStatisticWorkEstimate = 2;
constexpr int kGiSystemStatisticCompose = 3;
constexpr double kGiSolveStatisticScale = 1.0;

// 16 + the bytes of each input kind (0: 1024, 1: 416, 2: 80, 3: 128, 4: 512, 5: 1120, other 0).
uint32_t ComposeScratchBytes(const int32_t* kinds, int32_t count);
// The solve's scratch: ComposeScratchBytes + 252 + 24 per input.
uint32_t SolveScratchBytes(const int32_t* kinds, int32_t count);
// 1, 2: 64; 3: 112; 4: 128; 5: 144; 0: 96; other 0.
// Entry point for callers sizing an input record by kind: game's solve step sizes its scratch with
// SolveScratchBytes.
uint32_t InputKindRecordBytes(int32_t kind);

// Runs the two-input pass when the record has a transform, else the one-input pass, and stores its
// time in milliseconds (-1 above the limit). False (reported) without a record, buffer or scratch.
bool TimedSolve(const GiDirectLightSolveRecord* record, void* scratch, size_t scratchBytes, float* milliseconds);

// One solve step of a system on the worker's scratch record: every input whose position the input
// map (the countdown map) holds with a non-zero value, whose descriptor asks for a solve and that has
// a buffer gets its direct light; an input whose revision moved counts as a change.
void SolveSystem(GiUpdateScheduler& scheduler, GiSystem* system, int32_t workerIndex);
// The runtime's direct-light path for a table-3 object when the scheduler's runtime path flag is set
// and the object has lighting; the standard executor otherwise.
void ChooseObjectExecutor(GiUpdateScheduler& scheduler, GiTable3Object* object, int32_t workerIndex);
// A cube map's sampling pass, every update once the object work has finished: each item's point state is
// the compiled data of the system of the item's key (none when no such system holds one with the
// texels the item's samples see through), the per-sample bytes are the object's compiled data, and
// the half-size level's accumulators the worker's scratch. A pass that wrote the faces is counted on
// the cube map and on the scheduler, marks the faces written and records its time (table-3 channel
// 1). Nothing for an object without a cube map or data.
void RunCubeMapPass(GiUpdateScheduler& scheduler, GiTable3Object* object, int32_t workerIndex);

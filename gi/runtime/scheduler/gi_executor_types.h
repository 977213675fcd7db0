// What the work executors read of the scheduler, the solve record of a system input, and the solver
// operations of the integration side that the executors call. Until the integration installs its
// solvers, the defaults refuse: every solve fails and no input counts as current.
#pragma once
#include <cstdint>

#include "gi/runtime/manager/gi_runtime_objects.h"

struct GiExecutorParameters {
  float defaultIntensity = 1.0f;  // for objects whose intensity holds kGiUnsetIntensity
  int32_t scaleMode = 0;          // modes 2 and 6 take scaleParameter, the others kGiModeScale
  float scaleParameter = 1.0f;
  int32_t directionalMode = 0;  // 1 and 2 enable the three directional outputs
  int32_t solveOption = 0;
  float baseScale = 1.0f;
  uint8_t gatherFromSecondSection = 0;  // volumes: the solve record's mode instead of the probe kernels
};

struct GiShObject;

// Fixed factors of the executors.
constexpr float kGiModeScale = 1.0f;
constexpr float kGiChangedSecondFactor = 1.0f;  // an input that changed, or a full update asked for
constexpr float kGiIntensityFactor = 1.0f;
// A second-section volume lit above this (its intensity times kGiIntensityFactor) is given change
// accumulators when it has none, so that its unchanged groups can be skipped.
constexpr float kGiVolumeAccumulatorIntensity = 0.0f;
// The light routines' local record, and their seconds to the statistics' milliseconds.
constexpr uint32_t kGiLightRecordBytes = 256;
constexpr double kGiLightSecondsFactor = 1.0e3;
// Elapsed microseconds to the statistics' milliseconds.
constexpr double kGiExecutorTimeFactor = 1.0e-3;

struct GiSystemSolveRecord {
  const GiInputDescriptor* descriptor = nullptr;
  const void* sharedData = nullptr;
  const void* override = nullptr;
  int32_t scaleMode = 0;
  int32_t solveOption = 0;
  float scale = 1.0f;
  float secondFactor = 1.0f;
  void* outputs[4] = {};  // main, then the directional ones when asked for
  const void* auxiliaryWord = nullptr;
  const void* secondWord = nullptr;
};

// The sources are the input list at the start of the worker's block, in the data's key order; the
// solve's working memory follows them at the next 16-byte boundary.
struct GiVolumeSolveRecord {
  const GiShObject* data = nullptr;
  const uint8_t** sources = nullptr;
  const uint8_t* fallback = nullptr;  // the input of the wildcard key, or null
  const void* override = nullptr;
  GiVolume* volume = nullptr;
  float scale = 1.0f;
  float secondFactor = 1.0f;
};

struct GiTable3SolveRecord {
  const void* data = nullptr;
  const uint8_t* const* sources = nullptr;
  const void* auxiliaryWord = nullptr;
  const void* override = nullptr;
  int32_t scaleMode = 0;
  int32_t solveOption = 0;
  float scale = 1.0f;
  uint32_t flag = 0;
  float values[6] = {};
};

struct GiSolverServices {
  // (record, worker scratch, elapsed microseconds out (-1 above the limit), recomputed texels out).
  bool (*solveSystemInputFull)(const GiSystemSolveRecord& record, void* scratch, int32_t* elapsed, int32_t* texels);
  bool (*solveSystemInputIncremental)(const GiSystemSolveRecord& record, void* scratch, int32_t* elapsed,
                                      int32_t* texels);
  // Whether every source of the record and its override hold current data.
  bool (*areInputsCurrent)(const GiSystemSolveRecord& record);
  // The sources a volume's data record needs, resolved against the active systems into sources
  // (sourceCapacity entries; the fallback into *fallback); false when one is missing.
  bool (*resolveVolumeSources)(const GiShObject* data, bool secondSection, const uint32_t* activeIds, int32_t count,
                               const uint8_t** sources, int32_t sourceCapacity, const uint8_t** fallback);
  bool (*areSourcesCurrent)(const uint8_t* const* sources, int32_t count, const void* override);
  // The second-section volume solves (record, worker scratch, result out): the full solve and the
  // change accumulation of the cycle's other steps. Their sources are the data's probe-set payload
  // keys, and the worker's block is sized by that payload's input list (ProbeSetInputListBytes).
  bool (*solveVolumeFull)(const GiVolumeSolveRecord& record, void* scratch, int32_t* result);
  bool (*solveVolumeContinue)(const GiVolumeSolveRecord& record, void* scratch, int32_t* result);
  // Table-3 objects: the scratch bytes their data record needs, their sources (as for volumes) and
  // their solve (record, worker scratch, first value out, byte out).
  uint32_t (*table3ScratchBytes)(const void* data);
  int32_t (*table3SourceCount)(const void* data);
  bool (*resolveTable3Sources)(const void* data, const uint32_t* activeIds, int32_t count, const uint8_t** sources,
                               int32_t sourceCapacity);
  bool (*solveTable3Object)(const GiTable3SolveRecord& record, void* scratch, int32_t* value, uint8_t* byte);
  // Whether a data record is present and of the expected kind.
  bool (*isDataRecordValid)(const void* data);
};

const GiSolverServices& GiGetSolverServices();
// Copies the table; null entries keep their refusing defaults. Null restores the defaults. Called
// while no runtime thread runs.
void GiInstallSolverServices(const GiSolverServices* services);

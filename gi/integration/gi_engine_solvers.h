// The engine's solves of its systems' inputs: a system input whose solve target is the memory of an
// output texture, the data a system's solve reads (its transfer blob and the two posted gather
// buffers), and the solver table the runtime's update cycle calls. Until the table is installed the
// runtime refuses every solve.
#pragma once

#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/scheduler/gi_executor_types.h"

// What a system's solve reads, pointed at by the system's sharedData: the transfer blob (checked
// when it was loaded) as the payload of a lightmap system the solve entry takes (slot 0, kind 1,
// the compact-weight kernels), and the word and pair gather outputs the engine last posted, which
// the entry matches against the blob's key table. Both buffers are the poster's and stay alive
// while the system may solve.
struct GiEngineLighting;

struct GiEngineSolveData {
  GiSgObject system{};
  const uint8_t* inputs[2] = {nullptr, nullptr};
  // With direct light: the runtime's direct-light buffer and the pair input that adds it (the
  // transfer then reads the lit pair in the posted pair's place). Null: the posted pair as it is.
  uint32_t* directLight = nullptr;
  uint8_t* litPair = nullptr;
  // Whose group light takes the direct light after each solve that read it.
  GiEngineLighting* lighting = nullptr;
  // The solves that read the lit pair (counted by the worker, read once it is idle).
  mutable int32_t litSolves = 0;

  // Makes system the payload's holder (width and height from the blob); null: no payload.
  void SetTransferBlob(const uint8_t* transferBlob, int32_t byteSize);
  const uint8_t* TransferBlob() const { return static_cast<const uint8_t*>(system.slots[0].blob); }
};

// The one input of an engine system: its solve writes target.mainOutput (the pinned pixel memory of
// the output texture the system's texels live in).
class GiEngineSystemInput : public GiSystemInput {
 public:
  // The input solves once a payload and a target are given; scratchBytes sized for the entry's
  // input list over that payload.
  void SetTarget(const GiSgObject& system, const GiSolveTarget& newTarget);
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  void SetOutputValid(int32_t outputIndex, bool valid) override {
    if (outputIndex == 0) mainValid = valid;
  }
  void* GetOutput(int32_t outputIndex) override { return outputIndex == 0 ? &target : nullptr; }
  int32_t OutputElementCount(int32_t outputIndex) override { return outputIndex == 0 ? 1 : 0; }
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}

  GiInputDescriptor descriptor;
  GiSolveTarget target;
  bool mainValid = false;
};

// The engine's solver table: system inputs are solved by the lightmap solve entry over their
// system's GiEngineSolveData (its payload, the posted buffers bound by key) into the target their
// output 0 names. A solve with no payload, a missing gather buffer or a refused binding is refused
// (the output keeps its texels). A volume's sources are current while each present texel buffer's
// status texel says it did not change.
const GiSolverServices& GiEngineSolverServices();

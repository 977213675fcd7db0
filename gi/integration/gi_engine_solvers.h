// The engine's solves of its systems' inputs: a system input whose solve target is the memory of an
// output texture, the data a system's solve reads (its transfer blob and the two posted gather
// buffers), and the solver table the runtime's update cycle calls. Until the table is installed the
// runtime refuses every solve.
#pragma once

#include <cstdint>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/scheduler/gi_executor_types.h"

// What a system's solve reads, pointed at by the system's sharedData: the transfer blob (checked
// when it was loaded) and the word and pair gather outputs the engine last posted. Both buffers
// are the poster's and stay alive while the system may solve.
struct GiEngineSolveData {
  const uint8_t* transferBlob = nullptr;
  const uint8_t* inputs[2] = {nullptr, nullptr};
};

// The one input of an engine system: its solve writes target.mainOutput (the pinned pixel memory of
// the output texture the system's texels live in).
class GiEngineSystemInput : public GiSystemInput {
 public:
  // The input solves once a blob and a target are given; scratchBytes sized for the blob.
  void SetTarget(const uint8_t* transferBlob, const GiSolveTarget& newTarget);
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

// The engine's solver table: system inputs are solved by the compact-weight solve over their
// system's GiEngineSolveData into the target their output 0 names. A solve with no blob or a
// missing gather buffer is refused (the output keeps its texels).
const GiSolverServices& GiEngineSolverServices();

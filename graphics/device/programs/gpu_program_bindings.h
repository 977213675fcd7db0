// GpuProgramBindings: the base of every back-end's GPU program object, as
// RenderDevice::CreateGpuProgram returns it. The back-end's constructor sets the program's stage and
// marks it failed when its native program could not be created; the eight slots keep the bindings
// the back-end resolved for it.
#pragma once

#include <cstdint>

class GpuProgramParameters;

constexpr int kProgramBindingSlotCount = 8;
// The stage numbers every back-end answers RenderDevice::HasProgramForStage in (0 has no graphics
// program).
constexpr int32_t kProgramStageVertex = 1;
constexpr int32_t kProgramStageFragment = 2;
constexpr int32_t kProgramStageGeometry = 3;
constexpr int32_t kProgramStageHull = 4;
constexpr int32_t kProgramStageDomain = 5;

class GpuProgramBindings {
 public:
  GpuProgramBindings() = default;
  virtual ~GpuProgramBindings() = default;
  GpuProgramBindings(const GpuProgramBindings&) = delete;
  GpuProgramBindings& operator=(const GpuProgramBindings&) = delete;

  virtual bool IsValid() const { return failed == 0; }
  int32_t* GetSlots() { return slots; }

  int32_t stage = -1;
  uint8_t failed = 0;
  uint8_t secondByte = 0;
  int32_t count = 1;
  int32_t slots[kProgramBindingSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // What the back-end learned of the program while creating it: its parameter lists (kept by the
  // back-end as long as the program lives; null when it reports none) and the vertex inputs it reads.
  const GpuProgramParameters* reportedParameters = nullptr;
  uint32_t inputChannelMask = 0;
};

// GpuProgram: the device-side object of one compiled GPU program, as RenderDevice::CreateGpuProgram
// returns it. Each back-end derives its program class from it; the parameter bindings a program
// resolves are added by the program-binding code.
#pragma once

#include <cstdint>

class GpuProgram {
 public:
  GpuProgram() = default;
  virtual ~GpuProgram() = default;
  GpuProgram(const GpuProgram&) = delete;
  GpuProgram& operator=(const GpuProgram&) = delete;

  // The back-end's per-draw step for the program (binding its values).
  virtual void ApplyBindings() = 0;

  // False once the back-end failed to compile or create the program.
  bool IsValid() const { return !failed; }

  bool failed = false;
};

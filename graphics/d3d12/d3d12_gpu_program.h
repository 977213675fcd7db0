// A GPU program of the Direct3D 12 back-end as the pipeline caches know it: one stage's bytecode
// record, whose address names the stage in the pipeline keys. When the program goes, the pipeline
// states made with that address go with it.
#pragma once

#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/device/programs/gpu_program_bindings.h"

class D3D12GpuProgram : public GpuProgramBindings {
 public:
  D3D12ShaderBytecode bytecode{nullptr, 0};
};

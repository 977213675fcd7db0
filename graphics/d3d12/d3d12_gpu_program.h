// A GPU program of the Direct3D 12 back-end as the pipeline caches know it: one stage's bytecode
// record, whose address names the stage in the pipeline keys. When the program goes, the pipeline
// states made with that address go with it. Its resource counts size the stage's descriptor tables
// in the root signature.
#pragma once

#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/device/programs/gpu_program_bindings.h"

class D3D12GpuProgram : public GpuProgramBindings {
 public:
  D3D12ShaderBytecode bytecode{nullptr, 0};
  uint8_t srvCount = 0;
  uint8_t cbvCount = 0;
  uint8_t samplerCount = 0;
  uint8_t uavCount = 0;
  // The D3D_PRIMITIVE_TOPOLOGY list class a geometry or tessellation input needs; 0 takes any.
  int32_t inputTopologyClass = 0;
};

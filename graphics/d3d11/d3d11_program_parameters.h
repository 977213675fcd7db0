// The values of a Direct3D 11 GPU program: its value stream written into the shadows of the
// program's constant buffers (each bound at the program's slot for its stage), then its texture
// bindings submitted for the stage.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/d3d11/d3d11_constant_buffers.h"
#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/device/programs/gpu_program_parameters.h"

class RenderDevice;

// Writes the stream (at most the parameters' stream size long) and appends the program's buffers to
// list when given. False when the stream is cut short or names an unknown parameter (reported);
// what was written before stays.
bool ApplyD3D11ProgramParameters(RenderDevice& device, ConstantBufferManager& manager,
                                 const D3D11ShaderProgram& program, const GpuProgramParameters& parameters,
                                 const uint8_t* stream, DynamicArray<ConstantBufferRecord*>* list);

// Reflection of a linked GLSL program: what the driver reports of its uniforms, uniform blocks,
// samplers, images, storage blocks and atomic counters, written into the program's parameter record
// under the engine's property name ids, with texture units and block bindings assigned here so that
// value upload never asks the driver again.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/dynamic_array.h"
#include "graphics/gl/gl_types.h"
#include "graphics/device/programs/compute_kernel.h"

class GLApi;
class GLSLGpuProgram;
class GpuProgramParameters;
class OpenGLRenderDevice;

// The engine's name for a GLSL uniform: the renamed partners, else without the default block prefix.
std::string NormalizeUniformName(const std::string& name);

// Reflects into parameters (and the program's own lists of buffers, images and its texture count
// when program is given); the program must be current.
void ReflectGLSLProgram(GLApi& api, GLuint glProgram, GpuProgramParameters& parameters,
                        DynamicArray<int32_t>* usedNames, GLSLGpuProgram* program);
// Reflects the program into its parameters (it is current for the reflection, and the program bound
// before is current again after) and registers its uniform blocks with the device's uniform-block
// staging (when a device is given).
void RegisterProgramParameters(GLApi& api, OpenGLRenderDevice* device, GLSLGpuProgram& program,
                               DynamicArray<int32_t>* usedNames);

// Fills a compute kernel's binding lists, its thread-group size, the variant's constant buffers
// (found by name or appended with their members) and the values set directly on the program, from
// what the driver reports of glProgram. updateOnly keeps the kernel's texture, buffer and output
// lists and only gives them the units and bindings the program has now (buffers it lost are removed).
void ReflectComputeProgram(GLApi& api, GLuint glProgram, ComputeKernel& kernel,
                           DynamicArray<ComputeConstantBuffer>& constantBuffers,
                           DynamicArray<ComputeUniformEntry>& values, bool updateOnly);

// The sample's compute program: one kernel, "ScaleValues", that writes target[i] = source[i] x scale
// + offset over 64-thread groups, for OpenGL (GLSL source, core profile, both level bands) and for
// Vulkan (SPIR-V compiled at build time). The program reflects the OpenGL variant's bindings from
// the source; the Vulkan variant stores its bindings and its constant buffer "KernelConstants"
// (scale at byte 0, offset at byte 4). `game` dispatches it and checks the output with a plain loop.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// Stores the program under localId; false when its Vulkan code cannot be read.
bool AddSampleComputeKernel(ObjectFileWriter& writer, int64_t localId, bool bigEndian);

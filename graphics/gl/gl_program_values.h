// Value upload of GLSL programs: the device layer's value stream of a pass (its plain uniforms, then
// each uniform block's members, then its texture and storage-buffer bindings) applied to the current
// program. Plain uniforms go out with glUniform calls, skipping values equal to the last ones sent
// to this program (up to 64 words); block members are gathered in the device's uniform-block
// staging with the std140 layout. Nothing is allocated for values below the stack limit.
#pragma once

#include <cstddef>
#include <cstdint>

class GLSLGpuProgram;
class GpuProgramParameters;
class OpenGLRenderDevice;

// Values up to this many words are compared with the last ones sent.
constexpr uint32_t kGLValueCacheWordLimit = 64;

// Applies a stream of streamSize bytes; nothing for a program without an OpenGL program. A stream
// that names a parameter the program does not have is reported and its remainder ignored.
void ApplyProgramValues(OpenGLRenderDevice& device, GLSLGpuProgram& program, const GpuProgramParameters& parameters,
                        const uint8_t* stream, size_t streamSize);


// Copies words into the cache at the parameter's offset and answers whether they differ from what
// it held (always true above the word limit).
bool StoreIfChanged(GLSLGpuProgram& program, int32_t parameterIndex, const void* values, uint32_t wordCount);

// Values of compute programs go out with glProgramUniform calls, which need no bound program. The
// adapters give every vector and matrix shape one call form, chosen from three tables by value type
// (float, signed, unsigned), component count and matrix column count.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_types.h"

class GLApi;

using GLProgramUniformAdapter = void (*)(GLApi& api, GLuint program, GLint location, GLsizei count,
                                         GLboolean transpose, const void* values);

// Value types of a compute value.
constexpr int32_t kGLComputeValueFloat = 0;
constexpr int32_t kGLComputeValueInt = 1;
constexpr int32_t kGLComputeValueUint = 2;

// The adapter for the shape: components 1 to 4, columns 0 or 1 for vectors, 2 to 4 for matrices
// (integers have vectors only); null for a shape no call takes.
GLProgramUniformAdapter GetProgramUniformAdapter(int32_t valueType, int32_t components, int32_t columns);

// A compute program's value: its type, uniform location, array count and shape.
struct GLComputeValueParameter {
  int32_t valueType;
  int32_t location;
  int32_t count;
  int32_t components;
  int32_t columns;
};

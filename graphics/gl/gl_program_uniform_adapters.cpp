// The glProgramUniform adapters and their selection tables.
#include "graphics/gl/gl_program_uniform_adapters.h"

#include "graphics/gl/gl_api.h"

namespace {

// The unnamed GLboolean keeps the signature equal to the matrix form, so both fit one function
// pointer type. An entry point the driver lacks makes the adapter do nothing. The count is in
// array elements, not in scalars.
#define ENGINE_GL_VECTOR_ADAPTER(name, function, type)                                                  \
  void name(GLApi& api, GLuint program, GLint location, GLsizei count, GLboolean, const void* values) { \
    if (api.function != nullptr) api.function(program, location, count, static_cast<const type*>(values)); \
  }
// Matrix values are floats in every shape, so no type parameter is needed; transpose goes through
// to the driver unchanged.
#define ENGINE_GL_MATRIX_ADAPTER(name, function)                                                       \
  void name(GLApi& api, GLuint program, GLint location, GLsizei count, GLboolean transpose,            \
            const void* values) {                                                                      \
    if (api.function != nullptr) api.function(program, location, count, transpose, static_cast<const GLfloat*>(values)); \
  }

ENGINE_GL_VECTOR_ADAPTER(Float1, glProgramUniform1fv, GLfloat)
ENGINE_GL_VECTOR_ADAPTER(Float2, glProgramUniform2fv, GLfloat)
ENGINE_GL_VECTOR_ADAPTER(Float3, glProgramUniform3fv, GLfloat)
ENGINE_GL_VECTOR_ADAPTER(Float4, glProgramUniform4fv, GLfloat)
ENGINE_GL_VECTOR_ADAPTER(Int1, glProgramUniform1iv, GLint)
ENGINE_GL_VECTOR_ADAPTER(Int2, glProgramUniform2iv, GLint)
ENGINE_GL_VECTOR_ADAPTER(Int3, glProgramUniform3iv, GLint)
ENGINE_GL_VECTOR_ADAPTER(Int4, glProgramUniform4iv, GLint)
ENGINE_GL_VECTOR_ADAPTER(Uint1, glProgramUniform1uiv, GLuint)
ENGINE_GL_VECTOR_ADAPTER(Uint2, glProgramUniform2uiv, GLuint)
ENGINE_GL_VECTOR_ADAPTER(Uint3, glProgramUniform3uiv, GLuint)
ENGINE_GL_VECTOR_ADAPTER(Uint4, glProgramUniform4uiv, GLuint)
ENGINE_GL_MATRIX_ADAPTER(Matrix2, glProgramUniformMatrix2fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix3, glProgramUniformMatrix3fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix4, glProgramUniformMatrix4fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix2x3, glProgramUniformMatrix2x3fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix3x2, glProgramUniformMatrix3x2fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix2x4, glProgramUniformMatrix2x4fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix4x2, glProgramUniformMatrix4x2fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix3x4, glProgramUniformMatrix3x4fv)
ENGINE_GL_MATRIX_ADAPTER(Matrix4x3, glProgramUniformMatrix4x3fv)

#undef ENGINE_GL_VECTOR_ADAPTER
#undef ENGINE_GL_MATRIX_ADAPTER

// Vectors by component count.
constexpr GLProgramUniformAdapter kFloatAdapters[5] = {nullptr, Float1, Float2, Float3, Float4};
// Slot 0 is null so that the component count indexes the table directly, without subtracting one.
constexpr GLProgramUniformAdapter kIntAdapters[5] = {nullptr, Int1, Int2, Int3, Int4};
constexpr GLProgramUniformAdapter kUintAdapters[5] = {nullptr, Uint1, Uint2, Uint3, Uint4};

// Matrices by columns (2 to 4) and components (rows, 2 to 4): glProgramUniformMatrix{columns}x{rows}.
constexpr GLProgramUniformAdapter kMatrixAdapters[3][3] = {
    {Matrix2, Matrix2x3, Matrix2x4},
    {Matrix3x2, Matrix3, Matrix3x4},
    {Matrix4x2, Matrix4x3, Matrix4},
};

}  // namespace

// Checks the range before each table access, so a bad shape gives null and never reads outside a
// table. A float shape of 3 components and 4 columns picks kMatrixAdapters[2][1], which is
// Matrix4x3.
GLProgramUniformAdapter GetProgramUniformAdapter(int32_t valueType, int32_t components, int32_t columns) {
  if (components < 1 || components > 4) return nullptr;
  switch (valueType) {
    case kGLComputeValueFloat:
      // Columns 0 and 1 both mean a vector; a negative count is refused here because it would also
      // pass the <= 1 test.
      if (columns <= 1) return columns < 0 ? nullptr : kFloatAdapters[components];
      // A matrix needs at least 2 rows; with 1 component the row index below would be -1.
      if (columns > 4 || components < 2) return nullptr;
      return kMatrixAdapters[columns - 2][components - 2];
    // Two or more columns give null, as there are no integer matrix calls.
    case kGLComputeValueInt: return columns <= 1 && columns >= 0 ? kIntAdapters[components] : nullptr;
    case kGLComputeValueUint: return columns <= 1 && columns >= 0 ? kUintAdapters[components] : nullptr;
    default: return nullptr;
  }
}

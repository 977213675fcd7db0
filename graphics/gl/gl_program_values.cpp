// Value upload of GLSL programs.
#include "graphics/gl/gl_program_values.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

constexpr MemoryTag kMemoryTagTemporary = 1;
// In bytes. With the 3 added in the test, requests up to 1996 bytes stay on the stack and 1997
// goes to the heap.
constexpr size_t kStackLimit = 2000;
constexpr int32_t kBaseFloat = 0;
constexpr int32_t kBaseUnsigned = 5;
constexpr uint8_t kColumnVectors = 2;

// The engine's temporary rule: on the stack while size + 3 stays below the limit, else tag 1.
class TemporaryBuffer {
 public:
  // A failed heap allocation is reported and leaves Data() null, so each user must test it before
  // writing.
  explicit TemporaryBuffer(size_t size) {
    if (size + 3 < kStackLimit) {
      data_ = stack_;
    } else {
      heap_ = ENGINE_ALLOCATE(size, kMemoryTagTemporary);
      data_ = static_cast<uint8_t*>(heap_);
      if (data_ == nullptr) ENGINE_REPORT(kReportMemoryError, "Out of memory for %zu bytes of program values", size);
    }
  }
  ~TemporaryBuffer() {
    if (heap_ != nullptr) ENGINE_FREE(heap_, kMemoryTagTemporary);
  }
  // data_ may point into this object's own stack_, and heap_ is freed by the destructor; a copy
  // would point into the wrong object or free the block twice.
  TemporaryBuffer(const TemporaryBuffer&) = delete;
  TemporaryBuffer& operator=(const TemporaryBuffer&) = delete;
  uint8_t* Data() const { return data_; }
  int32_t* Words() const { return reinterpret_cast<int32_t*>(data_); }
  float* Floats() const { return reinterpret_cast<float*>(data_); }

 private:
  // Left uninitialised; a user that does not write each byte it passes on has to clear the buffer
  // first.
  alignas(16) uint8_t stack_[kStackLimit];
  void* heap_ = nullptr;
  uint8_t* data_ = nullptr;
};

// Truncation toward zero; values outside the 32-bit range (and NaN) are clamped rather than left
// to the conversion's undefined result.
int32_t ToInteger(float value) {
  // The negated comparison is also true for NaN, which fails every ordering test; value != value
  // then separates NaN, giving 0, from values that are too small.
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  // 2147483648.0f is 2^31, the first value past INT32_MAX. The largest float below it, 2147483520,
  // still converts.
  if (!(value < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The index counts 4-byte words. Copying avoids a float access at an address in the byte stream
// that may not be aligned.
float ReadFloat(const uint8_t* values, size_t index) {
  float value;
  std::memcpy(&value, values + index * 4, 4);
  return value;
}

// Word loops: the values are a few words, where a library compare and copy cost more than the
// words themselves.
inline bool StoreWordsIfChanged(GLSLGpuProgram& program, int32_t parameterIndex, const void* values,
                                uint32_t wordCount) {
  // A negative index becomes a huge size_t and fails this test too. Returning true without a cache
  // slot means the value is sent each time.
  if (static_cast<size_t>(parameterIndex) >= program.valueOffsets.size) return true;
  const size_t offset = static_cast<size_t>(program.valueOffsets.data[parameterIndex]);
  // Offset, word count and cache size are all counted in words; a value that would run past the
  // end is sent but not remembered.
  if (offset + wordCount > program.valueCache.size) return true;
  auto* cached = reinterpret_cast<uint32_t*>(program.valueCache.data + offset);
  const auto* incoming = static_cast<const uint8_t*>(values);
  uint32_t i = 0;
  // Above the limit i stays 0, so the comparison is skipped but the copy below still keeps the
  // cache current.
  if (wordCount <= kGLValueCacheWordLimit) {
    for (; i < wordCount; ++i) {
      uint32_t word;
      std::memcpy(&word, incoming + i * 4, 4);
      if (word != cached[i]) break;
    }
    if (i == wordCount) return false;
  }
  // Copying starts at the first differing word, since those before it are equal. If the third of 4
  // words differs, i is 2 and only words 2 and 3 are copied.
  for (; i < wordCount; ++i) std::memcpy(&cached[i], incoming + i * 4, 4);
  return true;
}

// What the setters share while a stream is applied. list and blockHandle are switched for each
// uniform block; firstIndex plus the parameter's index addresses the change cache, which only
// plain uniforms use.
struct UploadContext {
  OpenGLRenderDevice& device;
  GLApi& api;
  GLSLGpuProgram& program;
  const ValueParameterList* list;
  int32_t firstIndex;
  int32_t blockHandle;  // -1 for plain uniforms
};

// For a block member registerOrOffset is the byte offset inside the block; for a plain uniform the
// same field is the uniform location.
void WriteMember(UploadContext& context, const ValueParameter& parameter, const void* data, uint32_t length) {
  context.device.GetStateCache().uniformStaging.SetValue(context.blockHandle,
                                                         static_cast<uint32_t>(parameter.registerOrOffset), data, length);
}

// Values arrive as floats whatever the parameter's type, so integer parameters are converted here.
// Plain uniforms go to the driver, block members to the staging.
void SetScalarValues(UploadContext& context, int32_t index, const ValueParameter& parameter, const uint8_t* values,
                     int32_t count) {
  const bool isFloat = parameter.fourth == kBaseFloat;
  if (context.blockHandle < 0) {
    // The cache holds the incoming floats, before conversion, so an unchanged integer value skips
    // the conversion as well.
    if (!StoreWordsIfChanged(context.program, context.firstIndex + index, values, static_cast<uint32_t>(count))) return;
    if (isFloat) {
      context.api.glUniform1fv(parameter.registerOrOffset, count, reinterpret_cast<const GLfloat*>(values));
      return;
    }
    if (count == 1) {
      const GLint integer = ToInteger(ReadFloat(values, 0));
      if (parameter.fourth == kBaseUnsigned) {
        // A negative value wraps: -1.0 becomes -1 and then 4294967295.
        const GLuint word = static_cast<GLuint>(integer);
        context.api.glProgramUniform1uiv(context.program.glProgram, parameter.registerOrOffset, 1, &word);
      } else {
        context.api.glUniform1iv(parameter.registerOrOffset, 1, &integer);
      }
      return;
    }
    TemporaryBuffer converted(static_cast<size_t>(count) * 4);
    if (converted.Data() == nullptr) return;
    for (int32_t i = 0; i < count; ++i) converted.Words()[i] = ToInteger(ReadFloat(values, static_cast<size_t>(i)));
    if (parameter.fourth == kBaseUnsigned) {
      context.api.glProgramUniform1uiv(context.program.glProgram, parameter.registerOrOffset, count,
                                       reinterpret_cast<const GLuint*>(converted.Words()));
    } else {
      context.api.glUniform1iv(parameter.registerOrOffset, count, converted.Words());
    }
    return;
  }
  if (count == 1) {
    int32_t word;
    if (isFloat) {
      std::memcpy(&word, values, 4);
    } else {
      word = ToInteger(ReadFloat(values, 0));
    }
    // A single scalar writes only its 4 bytes, because std140 may place another member directly
    // behind it.
    WriteMember(context, parameter, &word, 4);
    return;
  }
  // Array elements of a block take 16 bytes each.
  TemporaryBuffer padded(static_cast<size_t>(count) * 16);
  if (padded.Data() == nullptr) return;
  // Clears the 12 padding bytes behind each value. Three elements take 48 bytes, with values at
  // bytes 0, 16 and 32.
  std::memset(padded.Data(), 0, static_cast<size_t>(count) * 16);
  for (int32_t i = 0; i < count; ++i) {
    if (isFloat) {
      std::memcpy(padded.Data() + i * 16, values + i * 4, 4);
    } else {
      padded.Words()[i * 4] = ToInteger(ReadFloat(values, static_cast<size_t>(i)));
    }
  }
  WriteMember(context, parameter, padded.Data(), static_cast<uint32_t>(count) * 16);
}

// Each incoming element takes four floats whatever the column count, so a vector of 2 or 3 has
// unused words behind it. Blocks keep that spacing; plain uniforms need it squeezed out.
void SetVectorValues(UploadContext& context, int32_t index, const ValueParameter& parameter, const uint8_t* values,
                     int32_t count) {
  const bool isFloat = parameter.fourth == kBaseFloat;
  const int32_t columns = parameter.columns;
  if (context.blockHandle >= 0) {
    if (isFloat) {
      // The 16-byte spacing of the stream is already the std140 array layout, so no copy is
      // needed. A single vector writes just its columns, 12 bytes for three, since another member
      // may occupy the fourth word.
      WriteMember(context, parameter, values, count == 1 ? static_cast<uint32_t>(columns) * 4 : static_cast<uint32_t>(count) * 16);
      return;
    }
    TemporaryBuffer converted(static_cast<size_t>(count) * 16);
    if (converted.Data() == nullptr) return;
    std::memset(converted.Data(), 0, static_cast<size_t>(count) * 16);
    for (int32_t i = 0; i < count; ++i) {
      for (int32_t c = 0; c < columns; ++c) {
        converted.Words()[i * 4 + c] = ToInteger(ReadFloat(values, static_cast<size_t>(i * 4 + c)));
      }
    }
    WriteMember(context, parameter, converted.Data(), count == 1 ? static_cast<uint32_t>(columns) * 4 : static_cast<uint32_t>(count) * 16);
    return;
  }
  const GLint location = parameter.registerOrOffset;
  if (isFloat && columns == 4) {
    // Four columns leave no unused words, so the stream itself can be compared and sent.
    if (!StoreWordsIfChanged(context.program, context.firstIndex + index, values, static_cast<uint32_t>(count) * 4)) return;
    context.api.glUniform4fv(location, count, reinterpret_cast<const GLfloat*>(values));
    return;
  }
  // One float element is already tightly packed: its first columns words.
  if (isFloat && count == 1) {
    if (!StoreWordsIfChanged(context.program, context.firstIndex + index, values, static_cast<uint32_t>(columns))) return;
    const GLfloat* floats = reinterpret_cast<const GLfloat*>(values);
    // Only 2 and 3 can occur: four columns returned above, and one column is sent to
    // SetScalarValues.
    if (columns == 2) context.api.glUniform2fv(location, 1, floats);
    if (columns == 3) context.api.glUniform3fv(location, 1, floats);
    return;
  }
  // Tightly packed elements of columns words.
  TemporaryBuffer packed(static_cast<size_t>(count) * static_cast<size_t>(columns) * 4);
  if (packed.Data() == nullptr) return;
  // Two elements of 3 columns need 24 bytes: the second is read from byte 16 and written at byte
  // 12.
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t c = 0; c < columns; ++c) {
      if (isFloat) {
        std::memcpy(packed.Data() + (i * columns + c) * 4, values + (i * 4 + c) * 4, 4);
      } else {
        packed.Words()[i * columns + c] = ToInteger(ReadFloat(values, static_cast<size_t>(i * 4 + c)));
      }
    }
  }
  // Comparing after packing keeps the unused words out of it, so a change there causes no driver
  // call. Integer vectors are cached in converted form, unlike integer scalars.
  if (!StoreWordsIfChanged(context.program, context.firstIndex + index, packed.Data(), static_cast<uint32_t>(count * columns))) {
    return;
  }
  if (isFloat) {
    if (columns == 2) context.api.glUniform2fv(location, count, packed.Floats());
    if (columns == 3) context.api.glUniform3fv(location, count, packed.Floats());
    return;
  }
  const GLuint program = context.program.glProgram;
  const bool isUnsigned = parameter.fourth == kBaseUnsigned;
  const GLuint* unsignedWords = reinterpret_cast<const GLuint*>(packed.Words());
  // The signed calls act on the current program, while the unsigned ones name theirs;
  // ApplyProgramValues makes the program current first, so both reach the same one.
  switch (columns) {
    case 2:
      isUnsigned ? context.api.glProgramUniform2uiv(program, location, count, unsignedWords)
                 : context.api.glUniform2iv(location, count, packed.Words());
      break;
    case 3:
      isUnsigned ? context.api.glProgramUniform3uiv(program, location, count, unsignedWords)
                 : context.api.glUniform3iv(location, count, packed.Words());
      break;
    case 4:
      isUnsigned ? context.api.glProgramUniform4uiv(program, location, count, unsignedWords)
                 : context.api.glUniform4iv(location, count, packed.Words());
      break;
    default:
      break;
  }
}

// The stream holds each matrix as 16 floats, 64 bytes, even when the program wants 3 x 3. Shapes
// other than 4 x 4 and 3 x 3 are ignored.
void SetMatrixValues(UploadContext& context, int32_t index, const ValueParameter& parameter, const uint8_t* values,
                     int32_t count) {
  const bool columnVectors = (parameter.flags & kColumnVectors) != 0;
  const GLint location = parameter.registerOrOffset;
  // Plain matrices take the change cache too (their words are in the layout): an unchanged matrix
  // costs a compare instead of a driver call.
  const bool plain = context.blockHandle < 0;
  if (parameter.rows == 4 && parameter.columns == 4) {
    if (!plain) {
      // A std140 4 x 4 matrix is four columns of 16 bytes, which is the stream's own form, so it
      // is written unchanged.
      WriteMember(context, parameter, values, static_cast<uint32_t>(count) * 64);
    } else if (!StoreWordsIfChanged(context.program, context.firstIndex + index, values, static_cast<uint32_t>(count) * 16)) {
      return;
    } else if (columnVectors) {
      // With this flag the matrices go out as an array of vectors, four for each: 2 matrices are 8
      // vectors.
      context.api.glUniform4fv(location, 4 * count, reinterpret_cast<const GLfloat*>(values));
    } else {
      // GL_FALSE because the values already lie column by column.
      context.api.glUniformMatrix4fv(location, count, GL_FALSE, reinterpret_cast<const GLfloat*>(values));
    }
    return;
  }
  if (parameter.rows != 3 || parameter.columns != 3) return;
  if (context.blockHandle >= 0) {
    // std140 lays a 3 x 3 matrix out as three columns of 16 bytes: the first three columns of the
    // 4 x 4 value with their fourth word cleared.
    TemporaryBuffer columns(static_cast<size_t>(count) * 48);
    if (columns.Data() == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
      // The second matrix is copied from bytes 64 to 111 into bytes 48 to 95.
      std::memcpy(columns.Data() + i * 48, values + i * 64, 48);
      for (int c = 0; c < 3; ++c) columns.Words()[i * 12 + c * 4 + 3] = 0;
    }
    WriteMember(context, parameter, columns.Data(), static_cast<uint32_t>(count) * 48);
    return;
  }
  TemporaryBuffer reduced(static_cast<size_t>(count) * 36);
  if (reduced.Data() == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    // Drops the fourth word of each column, leaving 9 tight floats: column 2 moves from byte 32 to
    // byte 24 of its matrix.
    for (int c = 0; c < 3; ++c) std::memcpy(reduced.Data() + i * 36 + c * 12, values + i * 64 + c * 16, 12);
  }
  if (!StoreWordsIfChanged(context.program, context.firstIndex + index, reduced.Data(), static_cast<uint32_t>(count) * 9)) return;
  if (columnVectors) {
    context.api.glUniform3fv(location, 3 * count, reduced.Floats());
  } else {
    context.api.glUniformMatrix3fv(location, count, GL_FALSE, reduced.Floats());
  }
}

// The position after the list's end marker, or null when the stream is cut short or names a
// parameter the list does not have.
const uint8_t* ApplyValueList(UploadContext& context, const uint8_t* position, const uint8_t* end) {
  return ReadValueList(*context.list, position, end,
                       [&](uint32_t index, const ValueParameter& parameter, const uint8_t* values, int32_t count) {
                         // The matrix flag is tested before the column count, because a matrix has
                         // a column count too and would otherwise be taken for a vector.
                         if ((parameter.flags & kValueParameterMatrix) != 0) {
                           SetMatrixValues(context, static_cast<int32_t>(index), parameter, values, count);
                         } else if (parameter.columns == 1) {
                           SetScalarValues(context, static_cast<int32_t>(index), parameter, values, count);
                         } else {
                           SetVectorValues(context, static_cast<int32_t>(index), parameter, values, count);
                         }
                       });
}

}  // namespace


// Gives code outside this file access to the same cache rule; the uploads here call the inline
// form directly.
bool StoreIfChanged(GLSLGpuProgram& program, int32_t parameterIndex, const void* values, uint32_t wordCount) {
  return StoreWordsIfChanged(program, parameterIndex, values, wordCount);
}

// Walks the stream once from front to back. No section stores its own offset, so each starts where
// the one before ended, and a null position from a list stops everything after it. Steps in order:
// make the program current, plain uniforms, one list for each block, texture bindings, buffer
// pairs.
void ApplyProgramValues(OpenGLRenderDevice& device, GLSLGpuProgram& program, const GpuProgramParameters& parameters,
                        const uint8_t* stream, size_t streamSize) {
  if (program.glProgram == 0 || stream == nullptr) return;
  GLApi& api = device.GetApi();
  // 1 and 2
  SetDeviceProgram(api, program.glProgram, program.UsesPatches(), program.patchVertexCount);
  UniformBlockStaging& staging = device.GetStateCache().uniformStaging;
  staging.ResetBindings();
  const uint8_t* const end = stream + streamSize;
  // 3
  UploadContext context{device, api, program, &parameters.GetLooseList(), 0, -1};
  // Block handle -1 sends these values to the plain uniform paths, which write to the program made
  // current above.
  const uint8_t* position = ApplyValueList(context, stream, end);
  // 4: blocks in index order, each bound at its index.
  for (int32_t b = 0; position != nullptr && b < parameters.GetConstantBufferCount(); ++b) {
    // A block the program does not have still gets its list read, with size 0, because the next
    // block's values can only be found behind it.
    const bool known = static_cast<size_t>(b) < program.blocks.size;
    const int32_t name = known ? program.blocks[static_cast<size_t>(b)].name : -1;
    const int32_t size = known ? program.blocks[static_cast<size_t>(b)].size : 0;
    context.list = &parameters.GetConstantBufferList(b);
    context.blockHandle = staging.Find(static_cast<uint16_t>(name), b, static_cast<uint32_t>(size));
    position = ApplyValueList(context, position, end);
  }
  if (position == nullptr || position + 4 > end) return;
  // 5: the texture bindings, then the storage buffers.
  uint32_t textureCount;
  std::memcpy(&textureCount, position, 4);
  // Dividing the remaining bytes avoids the overflow that multiplying a huge count from the stream
  // could cause.
  if (static_cast<size_t>(end - position - 4) / sizeof(TextureBinding) < textureCount) return;
  position = SubmitProgramBindingList(position, device, 2);
  // Pairs of buffer index and handle, 4 bytes each, until a negative index or the end of the
  // stream.
  while (position != nullptr && position + 4 <= end) {
    int32_t index;
    std::memcpy(&index, position, 4);
    position += 4;
    if (index < 0 || position + 4 > end) break;
    int32_t handle;
    std::memcpy(&handle, position, 4);
    position += 4;
    // Both words have been consumed, so skipping a zero handle or an unknown index leaves the
    // position at the next pair.
    if (handle == 0 || static_cast<size_t>(index) >= program.buffers.size) continue;
    const GLSLBufferBinding& buffer = program.buffers[static_cast<size_t>(index)];
    device.BindComputeBuffer(handle, buffer.binding, buffer.counterBinding, buffer.counterOffset, true, false);
  }
}

// GLSL program reflection.
#include "graphics/gl/glsl_program_reflection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_compute_buffers.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/glsl_program_texts.h"
#include "objects/interfaces/shader_property_names.h"
#include "graphics/device/programs/compute_kernel.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Turns a linked GL program into engine records by querying its active blocks, uniforms, images,
// counters and storage buffers. ReflectGLSLProgram does the queries and fills a parameter record
// plus, when given, the lists of a GLSLGpuProgram. Two entry points wrap it:
// RegisterProgramParameters for a program object, which then hands its uniform blocks to the
// device's staging, and ReflectComputeProgram, which translates the same results into a kernel's
// binding lists. Both hold a ReflectionBinding meanwhile, because sampler units are set on the
// current program. Blocks are read before uniforms, and uniforms before storage blocks, since each
// later step looks up earlier results.
constexpr GLsizei kNameBuffer = 1024;
// Marks a matrix that the program declares as an array of column vectors instead of a GL matrix
// type.
constexpr uint8_t kColumnVectors = 2;

// Selects the branch a uniform takes in the reflection loop. A type that Describe does not list
// stays kSkip and reaches no list.
enum class UniformKind { kSkip, kValue, kTexture, kImage, kCounter };

struct UniformType {
  UniformKind kind = UniformKind::kSkip;
  int32_t baseType = 0;  // 0 float, 1 integer, 2 boolean, 5 unsigned
  uint8_t rows = 1, columns = 1;
  bool matrix = false;
  // Set for textures only: 2 flat, 3 volume, 4 cube, 5 flat array, 6 cube array.
  int32_t dimension = 0;
};

UniformType Describe(GLenum type) {
  UniformType t;
  // Leaves rows at 1, so a vector is one row: a vec3 becomes 1 row by 3 columns.
  auto value = [&](int32_t base, uint8_t columns) {
    t.kind = UniformKind::kValue;
    t.baseType = base;
    t.columns = columns;
  };
  auto matrix = [&](uint8_t rows, uint8_t columns) {
    t.kind = UniformKind::kValue;
    t.rows = rows;
    t.columns = columns;
    t.matrix = true;
  };
  auto texture = [&](int32_t dimension) {
    t.kind = UniformKind::kTexture;
    t.dimension = dimension;
  };
  switch (type) {
    case GL_FLOAT: value(0, 1); break;
    case GL_FLOAT_VEC2: value(0, 2); break;
    case GL_FLOAT_VEC3: value(0, 3); break;
    case GL_FLOAT_VEC4: value(0, 4); break;
    case GL_INT: value(1, 1); break;
    case GL_INT_VEC2: value(1, 2); break;
    case GL_INT_VEC3: value(1, 3); break;
    case GL_INT_VEC4: value(1, 4); break;
    case GL_UNSIGNED_INT: value(5, 1); break;
    case GL_UNSIGNED_INT_VEC2: value(5, 2); break;
    case GL_UNSIGNED_INT_VEC3: value(5, 3); break;
    case GL_UNSIGNED_INT_VEC4: value(5, 4); break;
    case GL_BOOL: value(2, 1); break;
    case GL_BOOL_VEC2: value(2, 2); break;
    case GL_BOOL_VEC3: value(2, 3); break;
    case GL_BOOL_VEC4: value(2, 4); break;
    case GL_FLOAT_MAT2: matrix(2, 2); break;
    case GL_FLOAT_MAT3: matrix(3, 3); break;
    case GL_FLOAT_MAT4: matrix(4, 4); break;
    // GL names the columns first, while the lambda takes the rows first. GL_FLOAT_MAT2x3 has 2
    // columns of 3 components, hence rows 3 and columns 2.
    case GL_FLOAT_MAT2x3: matrix(3, 2); break;
    case GL_FLOAT_MAT2x4: matrix(4, 2); break;
    case GL_FLOAT_MAT3x2: matrix(2, 3); break;
    case GL_FLOAT_MAT3x4: matrix(4, 3); break;
    case GL_FLOAT_MAT4x2: matrix(2, 4); break;
    case GL_FLOAT_MAT4x3: matrix(3, 4); break;
    // A multisampled render texture is two-dimensional to the engine.
    case GL_SAMPLER_2D: case GL_SAMPLER_2D_SHADOW: case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_SAMPLER_2D_MULTISAMPLE: case GL_INT_SAMPLER_2D_MULTISAMPLE: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
      texture(2);
      break;
    case GL_SAMPLER_3D: case GL_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_3D: texture(3); break;
    case GL_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW: case GL_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_CUBE:
      texture(4);
      break;
    case GL_SAMPLER_2D_ARRAY: texture(5); break;
    case GL_SAMPLER_CUBE_MAP_ARRAY: texture(6); break;
    case GL_IMAGE_2D: case GL_IMAGE_3D: case GL_IMAGE_CUBE: case GL_IMAGE_2D_ARRAY:
    case GL_INT_IMAGE_2D: case GL_INT_IMAGE_3D: case GL_INT_IMAGE_CUBE: case GL_INT_IMAGE_2D_ARRAY:
    case GL_UNSIGNED_INT_IMAGE_2D: case GL_UNSIGNED_INT_IMAGE_3D: case GL_UNSIGNED_INT_IMAGE_CUBE:
    case GL_UNSIGNED_INT_IMAGE_2D_ARRAY:
      t.kind = UniformKind::kImage;
      break;
    case GL_UNSIGNED_INT_ATOMIC_COUNTER: t.kind = UniformKind::kCounter; break;
    default: break;
  }
  return t;
}

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  // The length test must come first: for a text shorter than the suffix the unsigned subtraction
  // would wrap and compare would throw.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

int32_t NameId(const std::string& name) { return ShaderPropertyIdFromString(name.c_str()); }

// An atomic counter waiting for its storage block. The name is the counter's with its suffix
// removed, so it equals the id of the block it belongs to. The offset is the counter's byte
// position in its atomic counter buffer, and binding is -1 when that buffer could not be found.
struct CounterRecord {
  int32_t name;
  int32_t binding;
  int32_t offset;
};

// A built-in matrix goes into the program's table instead of its value parameters.
bool RecordBuiltinMatrix(GLSLGpuProgram& program, const std::string& uniform, GLenum type, GLint location,
                         GLint block) {
  // Both the default block prefix and the array suffix are stripped before the comparison, so a
  // matrix is recognised whether it is declared plain, as a default block member or as an array of
  // vectors.
  std::string bare = StartsWith(uniform, kGLSLDefaultBlockPrefix) ? uniform.substr(std::strlen(kGLSLDefaultBlockPrefix))
                                                                  : uniform;
  if (EndsWith(bare, kArrayUniformSuffix)) bare.resize(bare.size() - std::strlen(kArrayUniformSuffix));
  for (int entry = 0; entry < kGLSLBuiltinMatrixCount; ++entry) {
    if (bare != kGLSLBuiltinMatrixNames[entry]) continue;
    GLSLBuiltinMatrix& matrix = program.builtinMatrices[entry];
    matrix.location = location;
    matrix.vectorArray = type != GL_FLOAT_MAT4 ? 1 : 0;
    // The stored index is one higher than GL's so that 0 can mean a plain uniform: a member of
    // block 2 gets blockIndex 3. Size and name come from program.blocks, which therefore has to be
    // filled before the first uniform is examined.
    if (block >= 0 && static_cast<size_t>(block) < program.blocks.size) {
      matrix.blockIndex = block + 1;
      matrix.blockSize = program.blocks[static_cast<size_t>(block)].size;
      matrix.blockKey = program.blocks[static_cast<size_t>(block)].name;
    }
    return true;
  }
  return false;
}

}  // namespace

// The rename table is searched with the whole name, prefix included, and a hit there wins. Only a
// name missing from the table has the default block prefix cut off; one without the prefix comes
// back unchanged.
std::string NormalizeUniformName(const std::string& name) {
  for (const GLSLNamePair& pair : kGLSLRenamedUniforms) {
    if (name == pair.glslName) return pair.engineName;
  }
  if (StartsWith(name, kGLSLDefaultBlockPrefix)) return name.substr(std::strlen(kGLSLDefaultBlockPrefix));
  return name;
}

// Expects a linked program that is also current, because glUniform1i below writes to the current
// program. Both usedNames and program may be null: the parameter record is filled either way, but
// built-in matrices are set apart, and blocks, images and buffers listed, only when a program is
// given.
void ReflectGLSLProgram(GLApi& api, GLuint glProgram, GpuProgramParameters& parameters,
                        DynamicArray<int32_t>* usedNames, GLSLGpuProgram* program) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  const bool compute = api.GetCapabilities().supportsCompute != 0;
  char name[kNameBuffer];
  // Used for images alone, as they get no entry in the parameter record; values, textures and
  // buffers pass usedNames to the record's own add methods.
  auto note = [&](int32_t id) {
    if (usedNames != nullptr && id != kNoShaderPropertyId) usedNames->PushBack(id);
  };
  // 1: blocks are bound at their own index.
  if (gl.glHasUniformBuffers) {
    GLint blocks = 0;
    api.glGetProgramiv(glProgram, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
      GLsizei length = 0;
      // The buffer is emptied before each name query so that a query that writes nothing yields an
      // empty name and not the one left from the previous round.
      name[0] = '\0';
      api.glGetActiveUniformBlockName(glProgram, static_cast<GLuint>(i), kNameBuffer, &length, name);
      GLint size = 0;
      api.glGetActiveUniformBlockiv(glProgram, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
      const std::string blockName(name);
      const bool builtin = StartsWith(blockName, kGLSLBuiltinBlockPrefix);
      api.glUniformBlockBinding(glProgram, static_cast<GLuint>(i), static_cast<GLuint>(i));
      const int32_t id = NameId(blockName);
      // Added in GL index order, without gaps, because the block index later passed to AddValueEx
      // refers to this order. Block 2, for example, is added third and bound at point 2.
      parameters.AddConstantBuffer(id, size, builtin ? 1 : 0);
      if (program != nullptr) program->blocks.PushBack({id, size, builtin});
    }
  }
  // 2
  std::vector<GLint> counterBindings;
  if (compute) {
    GLint count = 0;
    api.glGetProgramInterfaceiv(glProgram, GL_ATOMIC_COUNTER_BUFFER, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
      const GLenum property = GL_BUFFER_BINDING;
      GLint binding = 0;
      api.glGetProgramResourceiv(glProgram, GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 1, &property, 1, nullptr,
                                 &binding);
      // Position i holds the binding point of atomic counter buffer i. A counter uniform reports
      // only the buffer's index, which is translated through this list.
      counterBindings.push_back(binding);
    }
  }
  // 3 to 6
  std::vector<CounterRecord> counters;
  int32_t textureUnits = 0;
  GLint uniforms = 0;
  api.glGetProgramiv(glProgram, GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint index = 0; index < uniforms; ++index) {
    GLsizei length = 0;
    GLint arraySize = 0;
    GLenum type = 0;
    name[0] = '\0';
    api.glGetActiveUniform(glProgram, static_cast<GLuint>(index), kNameBuffer, &length, &arraySize, &type, name);
    std::string uniform(name);
    if (StartsWith(uniform, kGLSLBuiltinPrefix)) continue;
    GLint location = api.glGetUniformLocation(glProgram, name);
    GLint block = -1;
    GLint counterBuffer = -1;
    // GL gives no location to members of uniform blocks or to atomic counters. For these, location
    // is reused for the byte offset, and block tells the cases apart: it is a block index for a
    // member and stays -1 for a counter, whose buffer index is then asked for separately.
    if (location == -1 && gl.glHasUniformBuffers) {
      const GLuint uniformIndex = static_cast<GLuint>(index);
      api.glGetActiveUniformsiv(glProgram, 1, &uniformIndex, GL_UNIFORM_OFFSET, &location);
      api.glGetActiveUniformsiv(glProgram, 1, &uniformIndex, GL_UNIFORM_BLOCK_INDEX, &block);
      if (block < 0 && compute) {
        const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
        api.glGetProgramResourceiv(glProgram, GL_UNIFORM, uniformIndex, 1, &property, 1, nullptr, &counterBuffer);
      }
    }
    // Has to come before the value branch: a recorded matrix skips the rest of the loop and so
    // never becomes a value parameter as well.
    if (program != nullptr && RecordBuiltinMatrix(*program, uniform, type, location, block)) continue;
    UniformType described = Describe(type);
    uint8_t flags = 0;
    // 4
    if (StartsWith(uniform, kGLSLPackedMatrixPrefix) && uniform.size() > static_cast<size_t>(kGLSLPackedMatrixHead)) {
      // The digits at positions 10 and 12 give the matrix shape. If either lies outside 2 to 4,
      // the uniform keeps its name and the type GL reported.
      const int rows = uniform[10] - '0';
      const int columns = uniform[12] - '0';
      if (rows >= 2 && rows <= 4 && columns >= 2 && columns <= 4) {
        described.kind = UniformKind::kValue;
        described.baseType = 0;
        described.rows = static_cast<uint8_t>(rows);
        described.columns = static_cast<uint8_t>(columns);
        described.matrix = true;
        // GL counts column vectors, the engine counts matrices. A 4 by 4 matrix arrives as 4
        // vectors and becomes size 1; an array of two such matrices arrives as 8 and becomes size
        // 2.
        arraySize /= columns;
        uniform = uniform.substr(kGLSLPackedMatrixHead);
        flags |= kColumnVectors;
        // A single matrix loses its element suffix here so that the array test below does not see
        // it as an array. With more than one matrix the suffix stays, and that test removes it.
        if (arraySize == 1 && EndsWith(uniform, kArrayUniformSuffix)) uniform.resize(uniform.size() - 3);
      }
    }
    // 5
    bool hasSuffix = false;
    if (IsArrayUniformName(uniform.c_str(), static_cast<int32_t>(uniform.size()), arraySize, &hasSuffix)) {
      if (!hasSuffix) {
        ENGINE_ERROR("The array uniform %s has no element suffix and is left out", uniform.c_str());
        continue;
      }
      uniform.resize(uniform.size() - 3);
    } else {
      uniform = NormalizeUniformName(uniform);
    }
    // 6
    const int32_t id = NameId(uniform);
    switch (described.kind) {
      case UniformKind::kValue:
        if (described.matrix) flags |= kValueParameterMatrix;
        parameters.AddValueEx(id, location, arraySize, described.baseType, described.rows, described.columns,
                              block, flags, usedNames);
        break;
      case UniformKind::kTexture: {
        // Units are handed out in the order GL lists the samplers, starting at 0. Writing the unit
        // into the program now means the device only has to bind each texture at the recorded
        // unit.
        const int32_t unit = textureUnits++;
        api.glUniform1i(location, unit);
        parameters.AddTexture(id, unit, -1, described.dimension, usedNames);
        break;
      }
      case UniformKind::kImage: {
        GLint unit = 0;
        // Unlike a sampler's unit, an image's unit is read back from the program and not assigned.
        api.glGetUniformiv(glProgram, location, &unit);
        if (program != nullptr) program->images.PushBack({id, unit});
        note(id);
        break;
      }
      case UniformKind::kCounter:
        // A counter without the suffix cannot be tied to a storage block by name and is left out.
        if (compute && uniform.size() > std::strlen(kGLSLCounterSuffix) && EndsWith(uniform, kGLSLCounterSuffix)) {
          uniform.resize(uniform.size() - std::strlen(kGLSLCounterSuffix));
          const int32_t binding = counterBuffer >= 0 && static_cast<size_t>(counterBuffer) < counterBindings.size()
                                      ? counterBindings[static_cast<size_t>(counterBuffer)]
                                      : -1;
          counters.push_back({NameId(uniform), binding, location});
        }
        break;
      case UniformKind::kSkip:
        break;
    }
  }
  // 7 and 8: storage blocks at their bindings, joined with their counters.
  std::vector<GLSLBufferBinding> table;
  if (compute) {
    GLint blocks = 0;
    api.glGetProgramInterfaceiv(glProgram, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
      GLsizei length = 0;
      name[0] = '\0';
      api.glGetProgramResourceName(glProgram, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), kNameBuffer, &length,
                                   name);
      const GLenum property = GL_BUFFER_BINDING;
      GLint binding = 0;
      api.glGetProgramResourceiv(glProgram, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(i), 1, &property, 1, nullptr,
                                 &binding);
      // The binding becomes an index into the table, so this range check also limits the table to
      // 4097 entries.
      if (binding < 0 || binding > 4096) continue;
      GLSLBufferBinding entry{NameId(name), binding, -1, -1};
      for (size_t c = 0; c < counters.size(); ++c) {
        if (counters[c].name != entry.name) continue;
        entry.counterBinding = counters[c].binding;
        entry.counterOffset = counters[c].offset;
        // A matched counter is removed, so that what remains after the loop is exactly the
        // counters without a storage block.
        counters.erase(counters.begin() + static_cast<std::ptrdiff_t>(c));
        break;
      }
      // The table is indexed by binding, and gaps are filled with unnamed entries. A first block
      // at binding 3 makes four entries, with 0 to 2 unnamed. If two blocks share a binding, the
      // later one replaces the earlier.
      if (table.size() < static_cast<size_t>(binding) + 1) table.resize(static_cast<size_t>(binding) + 1, {kNoShaderPropertyId, 0, -1, -1});
      table[static_cast<size_t>(binding)] = entry;
    }
  }
  // Counters left without a block go behind the indexed part with buffer binding -1, so their
  // position in the table says nothing about a binding.
  for (const CounterRecord& counter : counters) table.push_back({counter.name, -1, counter.binding, counter.offset});
  for (const GLSLBufferBinding& entry : table) {
    parameters.AddBuffer(entry.name, entry.binding, entry.counterBinding, entry.counterOffset, usedNames);
    if (program != nullptr) program->buffers.PushBack(entry);
  }
  if (program != nullptr) program->textureParameterCount = textureUnits;
  // 9
  parameters.Finalize();
}

namespace {

// The program being reflected is current for the span of its reflection (its samplers take their
// units on the current program); then the program bound before is current again. A program is made
// between any two records of the render worker (it serves the program requests of other threads
// there), also between a draw's program binding and the draw itself: that draw must still run with
// the program its records bound, and the patch size they set stays as it was.
class ReflectionBinding {
 public:
  // The current program and its patch flag are read in the initialiser list, before UseProgram in
  // the body replaces them.
  ReflectionBinding(GLApi& api, GLuint program, bool usesPatches)
      : api_(api), bound_(api.GetCurrentProgram()), boundUsesPatches_(api.CurrentProgramUsesPatches()) {
    api_.UseProgram(program, usesPatches);
  }
  ~ReflectionBinding() { api_.UseProgram(bound_, boundUsesPatches_); }
  ReflectionBinding(const ReflectionBinding&) = delete;
  ReflectionBinding& operator=(const ReflectionBinding&) = delete;

 private:
  GLApi& api_;
  GLuint bound_;
  bool boundUsesPatches_;
};

}  // namespace

// Does nothing for a program that failed to link or has no parameter record. With a null device
// the program is still reflected, but its blocks are not added to the uniform staging.
void RegisterProgramParameters(GLApi& api, OpenGLRenderDevice* device, GLSLGpuProgram& program,
                               DynamicArray<int32_t>* usedNames) {
  if (program.glProgram == 0 || program.parameters == nullptr) return;
  {
    const ReflectionBinding binding(api, program.glProgram, program.UsesPatches());
    ReflectGLSLProgram(api, program.glProgram, *program.parameters, usedNames, &program);
  }
  if (device == nullptr) return;
  for (const GLSLUniformBlock& block : program.blocks) {
    device->GetStateCache().uniformStaging.AddBlock(static_cast<uint16_t>(block.name), static_cast<uint32_t>(block.size),
                                                    nullptr);
  }
}

namespace {

// Appends to a kernel list unless it is full; a full list is reported once per kernel.
template <typename T>
bool AppendBinding(DynamicArray<T>& list, const T& entry, const ComputeKernel& kernel, bool* reported) {
  // Tested before the append, so a list holds at most kComputeBindingLimit entries. The caller
  // passes one reported flag for all lists of a kernel, which keeps the message to one per
  // reflection.
  if (list.size >= static_cast<size_t>(kComputeBindingLimit)) {
    if (!*reported) {
      ENGINE_ERROR("Compute kernel %s binds more than %d resources of one kind; the rest are left out",
                   kernel.name.ToString(), kComputeBindingLimit);
      *reported = true;
    }
    return false;
  }
  if (list.PushBack(entry) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the bindings of compute kernel %s", kernel.name.ToString());
    return false;
  }
  return true;
}

ComputeResourceBinding MakeBinding(int32_t name, int32_t bindPoint, ComputeBindingAux aux) {
  ComputeResourceBinding binding;
  binding.name.id = name;
  binding.secondaryName.id = kShaderPropertyNone;
  binding.bindPoint = bindPoint;
  binding.aux = aux;
  return binding;
}

// Value types of the device's compute uniforms: 0 float, 1 integer, 2 boolean, 5 unsigned.
ComputeUniformEntry MakeUniformEntry(const ValueParameter& value) {
  ComputeUniformEntry entry;
  entry.words[0] = value.name;
  entry.words[1] = value.fourth;
  entry.words[2] = value.registerOrOffset;
  // A size of 0 or less is stored as 1, so a value that is not an array counts as one element.
  entry.words[3] = value.arraySize > 0 ? value.arraySize : 1;
  entry.words[4] = value.rows;
  entry.words[5] = value.columns;
  return entry;
}

}  // namespace

// With updateOnly false the kernel's lists are rebuilt from the program. With it true, the buffer,
// texture and output entries keep their order, and only their binding data is refreshed by name;
// names the kernel does not list are not added. Constant buffer bindings are rebuilt in both
// cases, and loose values are appended to whatever the caller's array already holds.
void ReflectComputeProgram(GLApi& api, GLuint glProgram, ComputeKernel& kernel,
                           DynamicArray<ComputeConstantBuffer>& constantBuffers,
                           DynamicArray<ComputeUniformEntry>& values, bool updateOnly) {
  // 1
  if (glProgram == 0) return;
  if (!updateOnly) {
    kernel.bufferBindings.Clear();
    kernel.textureBindings.Clear();
    kernel.outputBindings.Clear();
  }
  kernel.constantBufferBindings.Clear();
  // 2
  GLSLProgramDescription description{};
  // Made from an empty source, it compiles nothing and only serves to collect the blocks, images
  // and buffers found by the reflection.
  GLSLGpuProgram lists(nullptr, "", description);
  GpuProgramParameters parameters;
  {
    const ReflectionBinding binding(api, glProgram, false);
    ReflectGLSLProgram(api, glProgram, parameters, nullptr, &lists);
  }
  GLint groupSize[3] = {0, 0, 0};
  api.glGetProgramiv(glProgram, GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
  // Negative results are raised to 0 first, since the cast to unsigned would turn them into huge
  // group sizes.
  for (int axis = 0; axis < 3; ++axis) kernel.threadGroupSize[axis] = static_cast<uint32_t>(std::max(groupSize[axis], 0));
  bool full = false;
  // 3
  for (const ValueParameter& value : parameters.GetLooseList().values) {
    if (values.PushBack(MakeUniformEntry(value)) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the values of compute kernel %s", kernel.name.ToString());
      return;
    }
  }
  // 4
  for (int32_t block = 0; block < parameters.GetConstantBufferCount(); ++block) {
    const ConstantBufferParameters& reflected = parameters.GetConstantBuffer(block);
    ComputeConstantBuffer* entry = nullptr;
    // The constantBuffers array can already hold buffers from earlier calls, so a buffer is looked
    // up by name first. A known one keeps the size and members it was first given; only a new one
    // has its members copied.
    for (ComputeConstantBuffer& known : constantBuffers) {
      if (known.name.id == reflected.name) entry = &known;
    }
    if (entry == nullptr) {
      if (constantBuffers.size >= static_cast<size_t>(kComputeBindingLimit)) {
        ENGINE_ERROR("Compute kernel %s would give its program more than %d constant buffers; %s is left out",
                     kernel.name.ToString(), kComputeBindingLimit, ShaderPropertyName{reflected.name}.ToString());
        continue;
      }
      ComputeConstantBuffer fresh;
      fresh.name.id = reflected.name;
      fresh.byteSize = reflected.size;
      // The pointer refers to an element of the array and is used only until the next append,
      // which may move the elements.
      entry = constantBuffers.PushBack(fresh);
      if (entry == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "Out of memory for the constant buffers of compute kernel %s",
                      kernel.name.ToString());
        return;
      }
      for (const ValueParameter& member : reflected.list.values) {
        ComputeConstantParameter parameter;
        parameter.name.id = member.name;
        parameter.type = member.fourth;
        parameter.offset = member.registerOrOffset;
        parameter.arraySize = member.arraySize;
        parameter.rowCount = member.rows;
        parameter.columnCount = member.columns;
        if (entry->parameters.PushBack(parameter) == nullptr) {
          ENGINE_REPORT(kReportMemoryError, "Out of memory for the members of constant buffer %s",
                        entry->name.ToString());
          return;
        }
      }
    }
    // The block's index serves as its bind point because the reflection bound each uniform block
    // at its own index.
    AppendBinding(kernel.constantBufferBindings, MakeBinding(reflected.name, block, {}), kernel, &full);
  }
  // 5: a texture keeps its sampler and dimension in the binding's aux.
  for (size_t t = 0; t < parameters.GetTextureCount(); ++t) {
    const TextureParameter& texture = parameters.GetTexture(t);
    const bool sampled = texture.sampler >= 0;
    if (!updateOnly) {
      AppendBinding(kernel.textureBindings,
                    MakeBinding(texture.name, texture.registerIndex, {texture.sampler, texture.dimension}), kernel,
                    &full);
      continue;
    }
    // A name may stand in the texture list, the output list or both, so both are searched and each
    // match is updated.
    for (DynamicArray<ComputeResourceBinding>* list : {&kernel.textureBindings, &kernel.outputBindings}) {
      for (ComputeResourceBinding& binding : *list) {
        if (binding.name.id != texture.name) continue;
        binding.bindPoint = texture.registerIndex;
        binding.aux = {sampled ? texture.sampler : -1, sampled ? texture.dimension : -1};
      }
    }
  }
  // 6
  if (!updateOnly) {
    for (const GLSLBufferBinding& buffer : lists.buffers) {
      AppendBinding(kernel.bufferBindings,
                    MakeBinding(buffer.name, buffer.binding,
                                {kComputeStorageBufferKind, PackComputeCounter(buffer.counterBinding, buffer.counterOffset)}),
                    kernel, &full);
    }
  } else {
    // Runs from the end so that removing an entry only shifts entries already visited. Going
    // forward, the entry moved into the freed place would be skipped.
    for (size_t i = kernel.bufferBindings.size; i-- > 0;) {
      ComputeResourceBinding& binding = kernel.bufferBindings[i];
      // An unnamed entry stands for an empty slot and binds nothing.
      if (binding.name.id == kShaderPropertyNone) continue;
      const GLSLBufferBinding* still = nullptr;
      for (const GLSLBufferBinding& buffer : lists.buffers) {
        if (buffer.name == binding.name.id) {
          still = &buffer;
          break;
        }
      }
      if (still != nullptr) {
        // Only the low 16 bits carry the binding; the upper half is kept. An entry of 0x20003
        // whose buffer now sits at 5 becomes 0x20005.
        binding.bindPoint = (binding.bindPoint & ~0xFFFF) | (still->binding & 0xFFFF);
        binding.aux = {kComputeStorageBufferKind, PackComputeCounter(still->counterBinding, still->counterOffset)};
        continue;
      }
      // The buffer is no longer in the program. Later entries move down one place, which keeps the
      // order of those that remain.
      for (size_t j = i; j + 1 < kernel.bufferBindings.size; ++j) kernel.bufferBindings[j] = kernel.bufferBindings[j + 1];
      --kernel.bufferBindings.size;
    }
  }
  // 7
  for (const GLSLImageBinding& image : lists.images) {
    if (!updateOnly) {
      AppendBinding(kernel.outputBindings, MakeBinding(image.name, image.unit, {}), kernel, &full);
      continue;
    }
    for (ComputeResourceBinding& binding : kernel.outputBindings) {
      if (binding.name.id == image.name) binding.bindPoint = image.unit;
    }
  }
}

// GLSL program reflection.
#include "graphics/gl/glsl_program_reflection.h"

#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/glsl_program_texts.h"
#include "objects/interfaces/shader_property_names.h"
#include "render/pipeline/shaders/gpu_program_parameters.h"

namespace {

constexpr GLsizei kNameBuffer = 1024;
constexpr uint8_t kColumnVectors = 2;

enum class UniformKind { kSkip, kValue, kTexture, kImage, kCounter };

struct UniformType {
  UniformKind kind = UniformKind::kSkip;
  int32_t baseType = 0;  // 0 float, 1 integer, 2 boolean, 5 unsigned
  uint8_t rows = 1, columns = 1;
  bool matrix = false;
  int32_t dimension = 0;
};

UniformType Describe(GLenum type) {
  UniformType t;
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
    case GL_FLOAT_MAT2x3: matrix(3, 2); break;
    case GL_FLOAT_MAT2x4: matrix(4, 2); break;
    case GL_FLOAT_MAT3x2: matrix(2, 3); break;
    case GL_FLOAT_MAT3x4: matrix(4, 3); break;
    case GL_FLOAT_MAT4x2: matrix(2, 4); break;
    case GL_FLOAT_MAT4x3: matrix(3, 4); break;
    case GL_SAMPLER_2D: case GL_SAMPLER_2D_SHADOW: case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D:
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

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

int32_t NameId(const std::string& name) { return ShaderPropertyIdFromString(name.c_str()); }

struct CounterRecord {
  int32_t name;
  int32_t binding;
  int32_t offset;
};

// A built-in matrix goes into the program's table instead of its value parameters.
bool RecordBuiltinMatrix(GLSLGpuProgram& program, const std::string& uniform, GLenum type, GLint location,
                         GLint block) {
  std::string bare = StartsWith(uniform, kGLSLDefaultBlockPrefix) ? uniform.substr(std::strlen(kGLSLDefaultBlockPrefix))
                                                                  : uniform;
  if (EndsWith(bare, kArrayUniformSuffix)) bare.resize(bare.size() - std::strlen(kArrayUniformSuffix));
  for (int entry = 0; entry < kGLSLBuiltinMatrixCount; ++entry) {
    if (bare != kGLSLBuiltinMatrixNames[entry]) continue;
    GLSLBuiltinMatrix& matrix = program.builtinMatrices[entry];
    matrix.location = location;
    matrix.vectorArray = type != GL_FLOAT_MAT4 ? 1 : 0;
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

std::string NormalizeUniformName(const std::string& name) {
  for (const GLSLNamePair& pair : kGLSLRenamedUniforms) {
    if (name == pair.glslName) return pair.engineName;
  }
  if (StartsWith(name, kGLSLDefaultBlockPrefix)) return name.substr(std::strlen(kGLSLDefaultBlockPrefix));
  return name;
}

void ReflectGLSLProgram(GLApi& api, GLuint glProgram, GpuProgramParameters& parameters,
                        DynamicArray<int32_t>* usedNames, GLSLGpuProgram* program) {
  const GLCapabilities& gl = api.GetGLCapabilitiesRecord();
  const bool compute = api.GetCapabilities().supportsCompute != 0;
  char name[kNameBuffer];
  auto note = [&](int32_t id) {
    if (usedNames != nullptr && id != kNoShaderPropertyId) usedNames->PushBack(id);
  };
  // 1: blocks are bound at their own index.
  if (gl.glHasUniformBuffers) {
    GLint blocks = 0;
    api.glGetProgramiv(glProgram, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
      GLsizei length = 0;
      name[0] = '\0';
      api.glGetActiveUniformBlockName(glProgram, static_cast<GLuint>(i), kNameBuffer, &length, name);
      GLint size = 0;
      api.glGetActiveUniformBlockiv(glProgram, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
      const std::string blockName(name);
      const bool builtin = StartsWith(blockName, kGLSLBuiltinBlockPrefix);
      api.glUniformBlockBinding(glProgram, static_cast<GLuint>(i), static_cast<GLuint>(i));
      const int32_t id = NameId(blockName);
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
    if (location == -1 && gl.glHasUniformBuffers) {
      const GLuint uniformIndex = static_cast<GLuint>(index);
      api.glGetActiveUniformsiv(glProgram, 1, &uniformIndex, GL_UNIFORM_OFFSET, &location);
      api.glGetActiveUniformsiv(glProgram, 1, &uniformIndex, GL_UNIFORM_BLOCK_INDEX, &block);
      if (block < 0 && compute) {
        const GLenum property = GL_ATOMIC_COUNTER_BUFFER_INDEX;
        api.glGetProgramResourceiv(glProgram, GL_UNIFORM, uniformIndex, 1, &property, 1, nullptr, &counterBuffer);
      }
    }
    if (program != nullptr && RecordBuiltinMatrix(*program, uniform, type, location, block)) continue;
    UniformType described = Describe(type);
    uint8_t flags = 0;
    // 4
    if (StartsWith(uniform, kGLSLPackedMatrixPrefix) && uniform.size() > static_cast<size_t>(kGLSLPackedMatrixHead)) {
      const int rows = uniform[10] - '0';
      const int columns = uniform[12] - '0';
      if (rows >= 2 && rows <= 4 && columns >= 2 && columns <= 4) {
        described.kind = UniformKind::kValue;
        described.baseType = 0;
        described.rows = static_cast<uint8_t>(rows);
        described.columns = static_cast<uint8_t>(columns);
        described.matrix = true;
        arraySize /= columns;
        uniform = uniform.substr(kGLSLPackedMatrixHead);
        flags |= kColumnVectors;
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
        const int32_t unit = textureUnits++;
        api.glUniform1i(location, unit);
        parameters.AddTexture(id, unit, -1, described.dimension, usedNames);
        break;
      }
      case UniformKind::kImage: {
        GLint unit = 0;
        api.glGetUniformiv(glProgram, location, &unit);
        if (program != nullptr) program->images.PushBack({id, unit});
        note(id);
        break;
      }
      case UniformKind::kCounter:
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
      if (binding < 0 || binding > 4096) continue;
      GLSLBufferBinding entry{NameId(name), binding, -1, -1};
      for (size_t c = 0; c < counters.size(); ++c) {
        if (counters[c].name != entry.name) continue;
        entry.counterBinding = counters[c].binding;
        entry.counterOffset = counters[c].offset;
        counters.erase(counters.begin() + static_cast<std::ptrdiff_t>(c));
        break;
      }
      if (table.size() < static_cast<size_t>(binding) + 1) table.resize(static_cast<size_t>(binding) + 1, {kNoShaderPropertyId, 0, -1, -1});
      table[static_cast<size_t>(binding)] = entry;
    }
  }
  for (const CounterRecord& counter : counters) table.push_back({counter.name, -1, counter.binding, counter.offset});
  for (const GLSLBufferBinding& entry : table) {
    parameters.AddBuffer(entry.name, entry.binding, entry.counterBinding, entry.counterOffset, usedNames);
    if (program != nullptr) program->buffers.PushBack(entry);
  }
  if (program != nullptr) program->textureParameterCount = textureUnits;
  // 9
  parameters.Finalize();
}

void RegisterProgramParameters(GLApi& api, OpenGLRenderDevice* device, GLSLGpuProgram& program,
                               DynamicArray<int32_t>* usedNames) {
  if (program.glProgram == 0 || program.parameters == nullptr) return;
  SetDeviceProgram(api, program.glProgram, program.UsesPatches(), program.patchVertexCount);
  ReflectGLSLProgram(api, program.glProgram, *program.parameters, usedNames, &program);
  if (device == nullptr) return;
  for (const GLSLUniformBlock& block : program.blocks) {
    device->GetStateCache().uniformStaging.AddBlock(static_cast<uint16_t>(block.name), static_cast<uint32_t>(block.size),
                                                    nullptr);
  }
}

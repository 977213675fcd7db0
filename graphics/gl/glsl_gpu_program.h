// GLSLGpuProgram: a shader pass's combined GLSL text made into a linked OpenGL program. The text is
// cut into its stages, each stage is patched for the context (version header, default precision,
// driver work-arounds, extension directives), compiled and linked with the engine's vertex
// attributes at fixed locations, and the linked program is reflected into its parameter record, from
// which the value layout of its plain uniforms is built. The device binds it and streams values to
// it (ApplyProgramValues). Context thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/gl/gl_types.h"

class GLApi;
class GpuProgramParameters;
class OpenGLRenderDevice;

constexpr int32_t kGLSLProgramKind = 6;
// Slots of shadersByStage.
constexpr int kGLSLStageSlotCount = 6;
constexpr int kGLSLSlotVertex = 1;
constexpr int kGLSLSlotFragment = 2;
constexpr int kGLSLSlotGeometry = 3;
constexpr int kGLSLSlotHull = 4;
constexpr int kGLSLSlotDomain = 5;

// Who asks for the program: its name for log lines and the set that receives the ids of the names
// it uses (either may be null).
struct GLSLProgramDescription {
  const char* name = nullptr;
  DynamicArray<int32_t>* usedNames = nullptr;
};

// The five stage texts of a combined program; the optional stages are empty when their section has
// two characters or fewer.
struct GLSLProgramStages {
  std::string vertex, fragment, geometry, hull, domain;
};
GLSLProgramStages SplitProgramStages(const char* source);

// The preamble (leading white space, #version and #extension lines) and the rest of a stage.
void SplitGLSLPreamble(const std::string& text, std::string* preamble, std::string* body);
std::string InsertAfterPreamble(const std::string& text, const char* insert);
std::string RewriteExtensionDirectives(const std::string& text);

// A storage buffer the program binds, with its counter; an image and its unit.
struct GLSLBufferBinding {
  int32_t name;
  int32_t binding;
  int32_t counterBinding;
  int32_t counterOffset;
};
struct GLSLUniformBlock {
  int32_t name;
  int32_t size;  // GL_UNIFORM_BLOCK_DATA_SIZE
  bool builtin;
};
struct GLSLImageBinding {
  int32_t name;
  int32_t unit;
};

// Where a program reads one of its built-in matrices: a plain uniform (block 0) at location, or the
// member at byte offset location of uniform block blockIndex - 1 (blockSize bytes, name blockKey).
// A negative location: the program does not read it. Arrays of vectors take the matrix as four
// vec4 (vectorArray).
struct GLSLBuiltinMatrix {
  int32_t location = -1;
  int32_t blockIndex = 0;
  int32_t blockSize = 0;
  int32_t blockKey = 0;
  uint8_t vectorArray = 0;
};

class GLSLGpuProgram : public GpuProgramBindings {
 public:
  // An empty source leaves an empty, supported object.
  GLSLGpuProgram(OpenGLRenderDevice* device, const char* source, const GLSLProgramDescription& description);
  ~GLSLGpuProgram() override;

  bool IsValid() const override { return notSupported == 0 && glProgram != 0; }
  GpuProgramParameters* GetParameters() const { return parameters; }
  bool UsesPatches() const { return hasHullStage || hasDomainStage; }
  // One word offset per value parameter into the cache of last-sent values (built from the
  // parameters, loose list first).
  bool BuildValueLayout();

  int32_t programKind = kGLSLProgramKind;
  uint8_t notSupported = 0;
  DynamicArray<int32_t> valueOffsets;
  DynamicArray<float> valueCache;
  GLuint shadersByStage[kGLSLStageSlotCount] = {};
  uint8_t built = 0;
  uint8_t linked = 0;
  uint8_t hasGeometryStage = 0, hasHullStage = 0, hasDomainStage = 0;
  GLuint glProgram = 0;
  int32_t geometryInputTopology = -1;
  int32_t patchVertexCount = 0;
  uint32_t attributeMask = 0;
  int32_t textureParameterCount = 0;
  DynamicArray<GLSLBufferBinding> buffers;
  DynamicArray<GLSLImageBinding> images;
  DynamicArray<GLSLUniformBlock> blocks;  // in block index order, which is also their binding
  GLSLBuiltinMatrix builtinMatrices[6];
  GpuProgramParameters* parameters = nullptr;

 private:
  bool Build(const GLSLProgramStages& stages, const char* name);
  bool CompileAndLink(const GLSLProgramStages& stages, const std::string& vertex, const std::string& fragment);
  GLuint CompileVertexStage(const std::string& text);
  GLuint CompileFragmentStage(const std::string& text, bool retry);
  std::string PrepareFragmentSource(const std::string& text, bool retry) const;
  bool BindVertexAttributeLocations(const std::string& vertex);

  OpenGLRenderDevice* device_;
  GLApi* api_;
};

// The program factory of the OpenGL renderer kinds (the device layer's program factory slot).
GpuProgramBindings* CreateGLSLProgramForType(int32_t type, const DynamicArray<uint8_t, 4>& source, int32_t extra);

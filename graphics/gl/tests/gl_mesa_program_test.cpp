// GLSL programs on Mesa: building from a combined text, reflection into the parameters and value
// upload read back from the driver and from the uniform-block staging.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/gl/gl_program_values.h"
#include "graphics/gl/glsl_gpu_program.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_mesa_fixture.h"
#include "objects/interfaces/shader_property_names.h"
#include "graphics/device/programs/compute_kernel.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

std::map<std::string, int32_t>& Names() {
  static std::map<std::string, int32_t> names;
  return names;
}
int32_t LookUpName(const char* name) {
  auto& names = Names();
  const auto found = names.find(name);
  if (found != names.end()) return found->second;
  const int32_t id = static_cast<int32_t>(names.size()) + 1;
  names.emplace(name, id);
  return id;
}

class GLMesaProgramTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    SetShaderPropertyNameLookup(&LookUpName);
  }
  void TearDown() override {
    SetShaderPropertyNameLookup(nullptr);
    GLMesaDeviceTest::TearDown();
  }
  // The index of a named parameter in a list, -1 when absent.
  static int32_t IndexOf(const ValueParameterList& list, const char* name) {
    for (size_t i = 0; i < list.values.size; ++i) {
      if (list.values[i].name == LookUpName(name)) return static_cast<int32_t>(i);
    }
    return -1;
  }
};

// A stream writer for hand-made value streams.
struct Stream {
  std::vector<uint8_t> bytes;
  void Word(uint32_t word) {
    const auto* p = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), p, p + 4);
  }
  void Floats(const std::vector<float>& values) {
    for (float value : values) {
      uint32_t word;
      std::memcpy(&word, &value, 4);
      Word(word);
    }
  }
  void Value(int32_t index, int32_t count, const std::vector<float>& values) {
    Word(static_cast<uint32_t>(index) | static_cast<uint32_t>(count) << 16);
    Floats(values);
  }
  void End() { Word(0xFFFF); }
  void Bindings() {
    Word(0);            // no textures
    Word(0xFFFFFFFFu);  // no buffers
  }
};

// The vertex stage of the test programs: the position as it is.
#define QUAD_VERTEX_STAGE                                         \
  "#version 330 core\n"                                           \
  "#ifdef VERTEX\n"                                               \
  "layout(location = 0) in vec2 in_Position;\n"                   \
  "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); }\n"  \
  "#endif\n"

constexpr const char* kProgram =
    QUAD_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform int count;\n"
    "uniform vec4 tint;\n"
    "uniform usampler2D lookup;\n"
    "layout(std140) uniform Block { float weights[3]; mat3 rotation; vec4 after; };\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  color = tint * float(count) + vec4(weights[0] + weights[1] + weights[2]) + rotation[1].xyzx + after +\n"
    "          vec4(texture(lookup, vec2(0.5)));\n"
    "}\n"
    "#endif\n"
    "#ifdef GEOMETRY\n"
    "\n"
    "#endif\n";

TEST_F(GLMesaProgramTest, AProgramIsReflectedAndItsValuesReachTheDriverAndTheStaging) {
  GLSLProgramDescription description;
  description.name = "test program";
  GLSLGpuProgram program(device, kProgram, description);
  ASSERT_TRUE(program.IsValid());
  EXPECT_EQ(program.hasGeometryStage, 0);
  ASSERT_NE(program.parameters, nullptr);
  const GpuProgramParameters& parameters = *program.parameters;
  const ValueParameterList& loose = parameters.GetLooseList();
  const int32_t count = IndexOf(loose, "count");
  const int32_t tint = IndexOf(loose, "tint");
  ASSERT_GE(count, 0);
  ASSERT_GE(tint, 0);
  EXPECT_EQ(loose.values[static_cast<size_t>(count)].fourth, 1);
  EXPECT_EQ(program.textureParameterCount, 1);
  ASSERT_EQ(parameters.GetConstantBufferCount(), 1);
  ASSERT_EQ(program.blocks.size, 1u);
  const ValueParameterList& block = parameters.GetConstantBufferList(0);
  const int32_t weights = IndexOf(block, "weights");
  const int32_t rotation = IndexOf(block, "rotation");
  const int32_t after = IndexOf(block, "after");
  ASSERT_GE(weights, 0);
  ASSERT_GE(rotation, 0);
  ASSERT_GE(after, 0);
  // Block members keep their byte offsets; std140 puts the matrix after three 16-byte elements.
  EXPECT_EQ(block.values[static_cast<size_t>(weights)].registerOrOffset, 0);
  EXPECT_EQ(block.values[static_cast<size_t>(rotation)].registerOrOffset, 48);
  EXPECT_EQ(block.values[static_cast<size_t>(after)].registerOrOffset, 96);
  EXPECT_EQ(block.values[static_cast<size_t>(weights)].arraySize, 3);

  for (float value : {2.7f, -2.7f}) {
    Stream stream;
    stream.Value(count, 1, {value});
    stream.Value(tint, 1, {0.25f, 0.5f, 0.75f, 1.0f});
    stream.End();
    stream.Value(weights, 3, {1, 2, 3});
    std::vector<float> matrix(16);
    for (int i = 0; i < 16; ++i) matrix[static_cast<size_t>(i)] = static_cast<float>(10 + i);
    stream.Value(rotation, 1, matrix);
    stream.End();
    stream.Bindings();
    ApplyProgramValues(*device, program, parameters, stream.bytes.data(), stream.bytes.size());
    GLint sent = 0;
    device->GetApi().glGetUniformiv(program.glProgram, loose.values[static_cast<size_t>(count)].registerOrOffset, &sent);
    EXPECT_EQ(sent, value > 0 ? 2 : -2);
  }
  UniformBlockStaging& staging = device->GetStateCache().uniformStaging;
  const int32_t handle = staging.Find(static_cast<uint16_t>(LookUpName("Block")), -1, 112);
  ASSERT_GE(handle, 0);
  float words[28];
  std::memcpy(words, staging.GetEntry(handle).copy, sizeof words);
  // float[3]: 16 bytes an element.
  const float expectedWeights[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(words, expectedWeights, 48), 0);
  // float3x3: three columns of 16 bytes, ending where the next member begins.
  const float expectedRotation[12] = {10, 11, 12, 0, 14, 15, 16, 0, 18, 19, 20, 0};
  EXPECT_EQ(std::memcmp(words + 12, expectedRotation, 48), 0);
  for (int i = 24; i < 28; ++i) EXPECT_EQ(words[i], 0.0f);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "program test"));
}

// The mesh draws ask for the hull and domain stages to choose strip or list ranges: a bound program
// without tessellation answers only for the vertex and fragment stages, in the interface's numbers.
TEST_F(GLMesaProgramTest, ABoundProgramAnswersForItsOwnStagesInTheInterfacesNumbering) {
  GLSLProgramDescription description;
  description.name = "stage program";
  GLSLGpuProgram program(device, kProgram, description);
  ASSERT_TRUE(program.IsValid());
  EXPECT_FALSE(device->HasProgramForStage(kProgramStageVertex));
  GpuProgramBindings* programs[6] = {&program};
  GpuProgramParameters* parameters[6] = {program.parameters};
  device->SetGpuPrograms(programs, parameters, 0);
  EXPECT_TRUE(device->HasProgramForStage(kProgramStageVertex));
  EXPECT_TRUE(device->HasProgramForStage(kProgramStageFragment));
  for (int32_t stage : {0, kProgramStageGeometry, kProgramStageHull, kProgramStageDomain, 6}) {
    EXPECT_FALSE(device->HasProgramForStage(stage)) << stage;
  }
  GpuProgramBindings* none[6] = {};
  device->SetGpuPrograms(none, nullptr, 0);
}

constexpr const char* kTwoSamplerProgram =
    QUAD_VERTEX_STAGE
    "#ifdef FRAGMENT\n"
    "uniform sampler2D first;\n"
    "uniform sampler2D second;\n"
    "out vec4 color;\n"
    "void main() { color = texture(first, vec2(0.5)) + texture(second, vec2(0.5)); }\n"
    "#endif\n";

constexpr const char* kKernel =
    "#version 430\n"
    "layout(local_size_x = 8, local_size_y = 4) in;\n"
    "uniform float scale;\n"
    "uniform sampler2D source;\n"
    "layout(rgba8, binding = 2) uniform writeonly image2D target;\n"
    "layout(std140, binding = 0) uniform Settings { vec4 tint; float gain; };\n"
    "layout(std430, binding = 1) buffer Input { float inputs[]; };\n"
    "layout(std430, binding = 3) buffer Output { float outputs[]; };\n"
    "void main() {\n"
    "  uint i = gl_GlobalInvocationID.x;\n"
    "  outputs[i] = inputs[i] * scale * gain + tint.x + texture(source, vec2(0.5)).x;\n"
    "  imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(1.0));\n"
    "}\n";

struct KernelFixture {
  ComputeKernel kernel;
  DynamicArray<ComputeConstantBuffer> buffers;
  DynamicArray<ComputeUniformEntry> values;
  ~KernelFixture() {
    for (ComputeConstantBuffer& buffer : buffers) buffer.FreeStorage();
    buffers.FreeStorage();
    values.FreeStorage();
    kernel.FreeStorage();
  }
};

TEST_F(GLMesaProgramTest, AComputeKernelIsReflectedIntoItsDescriptionAndUpdatedInPlace) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  DeviceHandleCell cell = {nullptr};
  ASSERT_EQ(device->CreateComputeProgram(&cell, kKernel, static_cast<int32_t>(std::strlen(kKernel))), &cell);
  KernelFixture f;
  device->ResolveComputeKernel(&cell, &f.kernel, &f.buffers, &f.values, 0);
  EXPECT_EQ(f.kernel.threadGroupSize[0], 8u);
  EXPECT_EQ(f.kernel.threadGroupSize[1], 4u);
  EXPECT_EQ(f.kernel.threadGroupSize[2], 1u);
  // The loose value is set directly on the program at its location.
  ASSERT_EQ(f.values.size, 1u);
  EXPECT_EQ(f.values[0].words[0], LookUpName("scale"));
  const GLuint program = static_cast<GLuint>(reinterpret_cast<uintptr_t>(cell.handle));
  EXPECT_EQ(f.values[0].words[2], device->GetApi().glGetUniformLocation(program, "scale"));
  // The block becomes a constant buffer of the variant with its members, bound at its index.
  ASSERT_EQ(f.buffers.size, 1u);
  EXPECT_EQ(f.buffers[0].name.id, LookUpName("Settings"));
  EXPECT_EQ(f.buffers[0].byteSize, 32);
  ASSERT_EQ(f.buffers[0].parameters.size, 2u);
  std::map<int32_t, int32_t> offsets;
  for (const ComputeConstantParameter& member : f.buffers[0].parameters) offsets[member.name.id] = member.offset;
  EXPECT_EQ(offsets[LookUpName("tint")], 0);
  EXPECT_EQ(offsets[LookUpName("gain")], 16);
  ASSERT_EQ(f.kernel.constantBufferBindings.size, 1u);
  EXPECT_EQ(f.kernel.constantBufferBindings[0].name.id, LookUpName("Settings"));
  EXPECT_EQ(f.kernel.constantBufferBindings[0].secondaryName.id, -1);
  EXPECT_EQ(f.kernel.constantBufferBindings[0].bindPoint, 0);
  // The sampler takes unit 0 with its dimension; the image its unit as an output.
  ASSERT_EQ(f.kernel.textureBindings.size, 1u);
  EXPECT_EQ(f.kernel.textureBindings[0].name.id, LookUpName("source"));
  EXPECT_EQ(f.kernel.textureBindings[0].bindPoint, 0);
  EXPECT_EQ(f.kernel.textureBindings[0].aux.offset, 2);
  ASSERT_EQ(f.kernel.outputBindings.size, 1u);
  EXPECT_EQ(f.kernel.outputBindings[0].name.id, LookUpName("target"));
  EXPECT_EQ(f.kernel.outputBindings[0].bindPoint, 2);
  // Storage blocks at bindings 1 and 3 give four buffer entries, 0 and 2 empty.
  ASSERT_EQ(f.kernel.bufferBindings.size, 4u);
  const int32_t expectedNames[4] = {-1, LookUpName("Input"), -1, LookUpName("Output")};
  for (int32_t b = 0; b < 4; ++b) {
    EXPECT_EQ(f.kernel.bufferBindings[static_cast<size_t>(b)].name.id, expectedNames[b]) << b;
    EXPECT_EQ(f.kernel.bufferBindings[static_cast<size_t>(b)].aux.index, kComputeStorageBufferKind);
  }
  EXPECT_EQ(f.kernel.bufferBindings[3].bindPoint, 3);

  // A second resolve finds the variant's buffer by name instead of adding one.
  device->ResolveComputeKernel(&cell, &f.kernel, &f.buffers, &f.values, 0);
  EXPECT_EQ(f.buffers.size, 1u);
  EXPECT_EQ(f.values.size, 1u);
  EXPECT_EQ(f.kernel.bufferBindings.size, 4u);

  // Updating keeps the kernel's lists: a buffer the program no longer has is removed, the others
  // take the program's bindings in their low half.
  ComputeResourceBinding stale;
  stale.name.id = LookUpName("Gone");
  stale.bindPoint = 7;
  ASSERT_NE(f.kernel.bufferBindings.PushBack(stale), nullptr);
  f.kernel.bufferBindings[3].bindPoint = 0x50000;
  f.kernel.textureBindings[0].bindPoint = 9;
  device->ResolveComputeKernel(&cell, &f.kernel, &f.buffers, &f.values, 1);
  ASSERT_EQ(f.kernel.bufferBindings.size, 4u);
  EXPECT_EQ(f.kernel.bufferBindings[3].name.id, LookUpName("Output"));
  EXPECT_EQ(f.kernel.bufferBindings[3].bindPoint, 0x50003);
  EXPECT_EQ(f.kernel.textureBindings.size, 1u);
  EXPECT_EQ(f.kernel.textureBindings[0].bindPoint, 0);
  EXPECT_EQ(f.kernel.outputBindings.size, 1u);
  device->DestroyComputeProgram(&cell);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(device->GetApi(), "compute kernel test"));
}

// The render worker makes the programs other threads ask for between any two of its records, also
// between a draw's program binding and the draw. Making a program (its reflection sets its samplers'
// units on it while it is current) and resolving a compute kernel leave the program the draw bound
// current, in the driver and in the cache; otherwise that draw runs with the new program.
TEST_F(GLMesaProgramTest, MakingAProgramBetweenABindingAndItsDrawLeavesTheBoundProgramCurrent) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  GLApi& api = device->GetApi();
  const auto driverProgram = [&api] {
    GLint name = 0;
    api.glGetIntegerv(GL_CURRENT_PROGRAM, &name);
    return static_cast<GLuint>(name);
  };
  GLSLProgramDescription description;
  description.name = "bound program";
  GLSLGpuProgram bound(device, kProgram, description);
  ASSERT_TRUE(bound.IsValid());
  GpuProgramBindings* programs[6] = {&bound};
  GpuProgramParameters* parameters[6] = {bound.parameters};
  device->SetGpuPrograms(programs, parameters, 0);
  ASSERT_EQ(driverProgram(), bound.glProgram);

  description.name = "made program";
  GLSLGpuProgram made(device, kTwoSamplerProgram, description);
  ASSERT_TRUE(made.IsValid());
  EXPECT_EQ(driverProgram(), bound.glProgram);
  EXPECT_EQ(api.GetCurrentProgram(), bound.glProgram);
  // The units reached the made program, not the bound one.
  GLint units[2] = {-1, -1};
  api.glGetUniformiv(made.glProgram, api.glGetUniformLocation(made.glProgram, "first"), &units[0]);
  api.glGetUniformiv(made.glProgram, api.glGetUniformLocation(made.glProgram, "second"), &units[1]);
  EXPECT_EQ(units[0] + units[1], 1) << units[0] << " " << units[1];
  EXPECT_NE(units[0], units[1]);

  DeviceHandleCell cell = {nullptr};
  ASSERT_EQ(device->CreateComputeProgram(&cell, kKernel, static_cast<int32_t>(std::strlen(kKernel))), &cell);
  KernelFixture f;
  device->ResolveComputeKernel(&cell, &f.kernel, &f.buffers, &f.values, 0);
  EXPECT_EQ(f.kernel.textureBindings.size, 1u);
  EXPECT_EQ(driverProgram(), bound.glProgram);
  EXPECT_EQ(api.GetCurrentProgram(), bound.glProgram);
  device->DestroyComputeProgram(&cell);
  GpuProgramBindings* none[6] = {};
  device->SetGpuPrograms(none, nullptr, 0);
  EXPECT_TRUE(ENGINE_CHECK_GL_ERRORS(api, "program made between a binding and its draw"));
}

TEST_F(GLMesaProgramTest, AGeometryStageWithAdjacencyInputFailsTheBuildWithAReport) {
  const char* source =
      "#version 330 core\n"
      "#ifdef VERTEX\n"
      "void main() { gl_Position = vec4(0.0); }\n"
      "#endif\n"
      "#ifdef FRAGMENT\n"
      "out vec4 color;\n"
      "void main() { color = vec4(1.0); }\n"
      "#endif\n"
      "#ifdef GEOMETRY\n"
      "layout(triangles_adjacency) in;\n"
      "layout(triangle_strip, max_vertices = 3) out;\n"
      "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i * 2].gl_Position; EmitVertex(); } }\n"
      "#endif\n";
  ReportCapture reports;
  GLSLGpuProgram program(device, source, GLSLProgramDescription{});
  EXPECT_FALSE(program.IsValid());
  EXPECT_EQ(program.glProgram, 0u);
  EXPECT_EQ(program.notSupported, 1);
  EXPECT_EQ(reports.Count(), 1u);
  // Points in are accepted and give the points topology.
  std::string points = source;
  points.replace(points.find("triangles_adjacency"), std::strlen("triangles_adjacency"), "points");
  points.replace(points.find("i * 2"), 5, "0");
  GLSLGpuProgram accepted(device, points.c_str(), GLSLProgramDescription{});
  EXPECT_TRUE(accepted.IsValid());
  EXPECT_EQ(accepted.geometryInputTopology, kTopologyPoints);
}

// On the ES levels a stage without a version directive gets the ES header, and a fragment stage
// without a default precision gets one; the program builds and is reflected without a device.
TEST_P(GLMesaTest, AnESProgramWithoutHeaderOrPrecisionIsPatchedAndBuilt) {
  const MesaCase& c = GetParam();
  if (c.api == OsGLApi::kDesktop) GTEST_SKIP() << "the patches are for ES levels";
  GLApi api;
  int32_t level = c.level;
  ASSERT_TRUE(api.Initialize(&level));
  api.ResetState();
  SetShaderPropertyNameLookup(&LookUpName);
  const char* source =
      "#ifdef VERTEX\n"
      "attribute vec2 in_Position;\n"
      "void main() { gl_Position = vec4(in_Position, 0.0, 1.0); }\n"
      "#endif\n"
      "#ifdef FRAGMENT\n"
      "uniform vec4 tint;\n"
      "void main() { gl_FragColor = tint; }\n"
      "#endif\n";
  {
    GLSLGpuProgram program(nullptr, source, GLSLProgramDescription{});
    EXPECT_TRUE(program.IsValid());
    ASSERT_NE(program.parameters, nullptr);
    const ValueParameterList& loose = program.parameters->GetLooseList();
    ASSERT_EQ(loose.values.size, 1u);
    EXPECT_EQ(loose.values[0].name, LookUpName("tint"));
    EXPECT_EQ(loose.values[0].columns, 4);
    // The position attribute is bound at location 0 and marks the position channel.
    EXPECT_EQ(program.attributeMask, 1u);
  }
  SetShaderPropertyNameLookup(nullptr);
  EXPECT_TRUE(CheckGLErrors(api, "ES program", __FILE__, __LINE__));
}

}  // namespace

// A compute program on the OpenGL device over Mesa's software rasteriser: a kernel writes
// out[i] = i x 2 into a compute buffer, read back through the buffer; a kernel reads a value of its
// uniform block and appends through the counter of its storage block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/pipeline/compute/compute_program.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

constexpr const char* kDoubling =
    "#version 430\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) buffer Results { uint results[]; };\n"
    "void main() {\n"
    "  uint i = gl_GlobalInvocationID.x;\n"
    "  results[i] = i * 2u;\n"
    "}\n";

// Each invocation takes the next slot of the block's counter and writes its index plus a value of
// the uniform block there.
constexpr const char* kAppending =
    "#version 430\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std140) uniform Constants { uint add; };\n"
    "layout(std430, binding = 0) buffer Appended { uint appended[]; };\n"
    "layout(binding = 1, offset = 8) uniform atomic_uint Appended_counter;\n"
    "void main() {\n"
    "  uint slot = atomicCounterIncrement(Appended_counter);\n"
    "  appended[slot] = gl_GlobalInvocationID.x + add;\n"
    "}\n";

class ComputeProgramGLTest : public GLMesaDeviceTest {
 protected:
  void SetUp() override {
    GLMesaDeviceTest::SetUp();
    if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
    DefineComputeProgramClass();
    ASSERT_TRUE(StartObjectSystem());
    SetMainRenderDevice(device);
  }
  void TearDown() override {
    if (program != nullptr) DestroyObjectNow(program);
    StopObjectSystem();
    UndefineComputeProgramClass();
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    GLMesaDeviceTest::TearDown();
  }
  // A program with one kernel of the source, built for the device; with a stored constant buffer
  // of the name given.
  void BuildKernel(const char* source, const char* name, const char* storedBuffer = nullptr) {
    program = static_cast<ComputeProgram*>(CreateObjectOfType(&ComputeProgram::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(program, nullptr);
    ComputeProgramVariant variant;
    variant.rendererKind = kRendererOpenGLCore;
    variant.level = GetGraphicsCapabilities()->gl.glLevel;
    ComputeKernel kernel;
    kernel.name.id = ShaderPropertyName::IdFromString(name);
    for (const char* c = source; *c != '\0'; ++c) kernel.code.PushBack(static_cast<uint8_t>(*c));
    if (storedBuffer != nullptr) {
      ComputeConstantBuffer stored;
      stored.name.id = ShaderPropertyName::IdFromString(storedBuffer);
      stored.byteSize = 16;
      variant.constantBuffers.PushBack(stored);
    }
    variant.kernels.PushBack(kernel);
    program->GetVariants().PushBack(variant);
    program->CompleteSetup(0);
  }
  ComputeProgram* program = nullptr;
};

TEST_F(ComputeProgramGLTest, AKernelDoublesIndicesIntoABufferThatReadsBack) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  // A stored constant buffer that the OpenGL family does without.
  BuildKernel(kDoubling, "Double", "Unused");
  EXPECT_EQ(program->FindVariant(kRendererKindCurrent, 0).constantBuffers.size, 0u);
  const int32_t index = program->FindKernel(ShaderPropertyName{ShaderPropertyName::IdFromString("Double")});
  ASSERT_EQ(index, 0);
  uint32_t x = 0, y = 0, z = 0;
  ASSERT_TRUE(program->GetKernelThreadGroupSize(0, &x, &y, &z));
  EXPECT_EQ(x, 64u);

  ComputeDataBuffer results;
  ASSERT_TRUE(results.Construct(256, 4, 0));
  std::vector<uint32_t> zeros(256, 0xFFFFFFFFu);
  results.SetData(zeros.data(), 1024);
  ShaderPropertyName name;
  name.id = ShaderPropertyName::IdFromString("Results");
  ASSERT_TRUE(program->SetBuffer(0, name, results.handle));
  ASSERT_TRUE(program->Dispatch(0, 4, 1, 1));
  std::vector<uint32_t> read(256, 0);
  results.GetData(read.data(), 1024);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(read[i], i * 2) << i;
  results.Release();
}

// The uniform block is a constant buffer of the program, uploaded at the dispatch; the storage block's
// counter moves into the shared counter store at its binding and offset, starting from the value set
// on the buffer, and is copied out after the dispatch.
TEST_F(ComputeProgramGLTest, AKernelReadsItsUniformBlockAndAppendsThroughItsBuffersCounter) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  BuildKernel(kAppending, "Append");
  ASSERT_EQ(program->FindVariant(kRendererKindCurrent, 0).constantBuffers.size, 1u);
  const uint32_t add = 1000;
  ASSERT_TRUE(program->SetValue(ShaderPropertyName{ShaderPropertyName::IdFromString("add")}, 4, &add));
  constexpr uint32_t kStart = 5, kInvocations = 64, kCapacity = 80;
  ComputeDataBuffer appended, count;
  ASSERT_TRUE(appended.Construct(kCapacity, 4, 2));
  ASSERT_TRUE(count.Construct(4, 4, 1));
  std::vector<uint32_t> fill(kCapacity, 0xFFFFFFFFu);
  appended.SetData(fill.data(), kCapacity * 4);
  appended.SetCounterValue(kStart);
  ASSERT_TRUE(program->SetBuffer(0, ShaderPropertyName{ShaderPropertyName::IdFromString("Appended")}, appended.handle));
  ASSERT_TRUE(program->Dispatch(0, 1, 1, 1));
  std::vector<uint32_t> read(kCapacity, 0);
  appended.GetData(read.data(), kCapacity * 4);
  // A plain loop: the slots below the start and past the last are untouched, the others hold every
  // index plus the value once, in whatever order the invocations ran.
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < kInvocations; ++i) expected.push_back(i + add);
  for (uint32_t i = 0; i < kStart; ++i) EXPECT_EQ(read[i], 0xFFFFFFFFu) << i;
  for (uint32_t i = kStart + kInvocations; i < kCapacity; ++i) EXPECT_EQ(read[i], 0xFFFFFFFFu) << i;
  std::vector<uint32_t> written(read.begin() + kStart, read.begin() + kStart + kInvocations);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  ComputeDataBuffer::CopyCount(&appended, &count, 4);
  uint32_t counted[4] = {};
  count.GetData(counted, sizeof counted);
  EXPECT_EQ(counted[1], kStart + kInvocations);
  appended.Release();
  count.Release();
}

}  // namespace

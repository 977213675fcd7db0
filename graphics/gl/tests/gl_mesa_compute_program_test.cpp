// A compute program on the OpenGL device over Mesa's software rasteriser: a kernel writes
// out[i] = i x 2 into a compute buffer, read back through the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/pipeline/compute/compute_data_buffer.h"
#include "render/pipeline/compute/compute_program.h"
#include "render/pipeline/shaders/shader_property_name.h"

namespace {

constexpr const char* kDoubling =
    "#version 430\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) buffer Results { uint results[]; };\n"
    "void main() {\n"
    "  uint i = gl_GlobalInvocationID.x;\n"
    "  results[i] = i * 2u;\n"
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
  ComputeProgram* program = nullptr;
};

TEST_F(ComputeProgramGLTest, AKernelDoublesIndicesIntoABufferThatReadsBack) {
  ASSERT_TRUE(GetGraphicsCapabilities()->supportsCompute);
  program = static_cast<ComputeProgram*>(CreateObjectOfType(&ComputeProgram::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(program, nullptr);
  ComputeProgramVariant variant;
  variant.rendererKind = kRendererOpenGLCore;
  variant.level = GetGraphicsCapabilities()->gl.glLevel;
  ComputeKernel kernel;
  kernel.name.id = ShaderPropertyName::IdFromString("Double");
  for (const char* c = kDoubling; *c != '\0'; ++c) kernel.code.PushBack(static_cast<uint8_t>(*c));
  // A stored constant buffer that the OpenGL family does without.
  ComputeConstantBuffer unused;
  unused.name.id = ShaderPropertyName::IdFromString("Unused");
  unused.byteSize = 16;
  variant.constantBuffers.PushBack(unused);
  variant.kernels.PushBack(kernel);
  program->GetVariants().PushBack(variant);
  program->CompleteSetup(0);

  EXPECT_EQ(program->FindVariant(kRendererKindCurrent, 0).constantBuffers.size, 0u);
  const int32_t index = program->FindKernel(kernel.name);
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

}  // namespace

// The assembled main device on the software driver, without a window: what construction makes,
// frame recycling of semaphores and command-buffer sets, the flush-and-wait, and compute kernels
// dispatched through the device's operations, read back and compared with values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/tests/vulkan_call_recorder.h"
#include "graphics/vulkan/tests/vulkan_main_device_fixture.h"
#include "graphics/vulkan/tests/vulkan_program_blob.h"
#include "graphics/vulkan/vulkan_buffer.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_command_buffers.h"
#include "graphics/vulkan/vulkan_render_device.h"
#include "graphics/vulkan/vulkan_compute_program.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_entry_points.h"
#include "graphics/vulkan/vulkan_constant_buffers.h"
#include "graphics/vulkan/vulkan_draw_recording.h"
#include "graphics/vulkan/vulkan_frame_fences.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_image.h"
#include "graphics/vulkan/vulkan_image_manager.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_render_surface.h"
#include "graphics/vulkan/vulkan_render_target_binder.h"
#include "graphics/vulkan/vulkan_sampler.h"
#include "graphics/vulkan/vulkan_texture.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "graphics/vulkan/vulkan_stage_code.h"
#include "graphics/device/programs/compute_kernel.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

std::vector<uint8_t> Fixture(const char* name) { return ReadSpirvFixture(SPIRV_FIXTURE_DIR, name); }

// Binding first, then set: Word(0, 2) is binding 0 of set 2. The last argument, where the
// random-write test below passes a stage, is 0 here.
uint32_t Word(uint32_t binding, uint32_t set) { return MakeBindingWord(binding, set, 0); }

// Programs made by a test stay in cells_ until DestroyPrograms, which the tests call at their end
// while device_ is still alive. device_ and context_ come from the base fixture.
class LavapipeMainDevice : public LavapipeMainDeviceTest {
 protected:
  // A compute program whose cell the device filled; null when it was refused.
  DeviceHandleCell* Program(const char* name) {
    const std::vector<uint8_t> code = Fixture(name);
    // The cell is allocated on its own because the device is handed its address, which has to stay
    // the same while cells_ grows. It is stored before the program is made, so DestroyPrograms
    // also frees the cell of a program that was refused.
    cells_.push_back(new DeviceHandleCell{nullptr});
    return device_->CreateComputeProgram(cells_.back(), code.data(), static_cast<int32_t>(code.size()));
  }
  void DestroyPrograms() {
    for (DeviceHandleCell* cell : cells_) {
      device_->DestroyComputeProgram(cell);
      delete cell;
    }
    cells_.clear();
  }
  // Returns count 32-bit words of the buffer. They start as 0xFFFFFFFF, a value none of the
  // kernels here is expected to write, so a read that delivers nothing fails the comparison
  // instead of passing by luck.
  std::vector<uint32_t> Read(int32_t id, size_t count) {
    std::vector<uint32_t> values(count, 0xFFFFFFFFu);
    device_->ReadComputeBufferData(id, values.data(), static_cast<int32_t>(count * 4));
    return values;
  }

  std::vector<DeviceHandleCell*> cells_;
};

// Elements of the kernels' buffers. The tests dispatch kCount / 64 = 4 groups and expect all 256
// elements written, so the count has to stay a multiple of 64; the division would otherwise drop
// the remainder.
constexpr uint32_t kCount = 256;

// The binding tables of a kernel with one output (a buffer, or a texture when the bind point has
// kComputeOutputTextureBit) and at most one texture read at its register.
struct KernelOutputTables {
  // The tables hold pointers into this object's own arrays. The arrays are declared before tables
  // and are filled by the initialiser list before the body takes their addresses. The object has
  // to stay alive while the device may read the tables; the tests keep it until after the
  // dispatch.
  KernelOutputTables(uint32_t bindPoint, uint32_t buffer, int32_t texture)
      : bind{bindPoint}, bufferId{buffer}, textureId{texture} {
    tables.outputCount = 1;
    tables.outputBindPoints = bind;
    tables.outputBufferHandles = bufferId;
    tables.outputTextureIds = textureId;
    tables.outputTextureDimensions = dimension;
    tables.outputAux = aux;
  }
  // A copy would carry tables that still point at the arrays of the object it was copied from.
  KernelOutputTables(const KernelOutputTables&) = delete;
  // Adds the single texture read. The bind word differs by use: 0xFFFF0000 where the texture
  // brings its own sampler at binding 0, 2u << 16 where the sampler has a binding of its own. The
  // dimension array is shared with the output, so texture and output have the same dimension.
  void ReadTexture(int32_t texture, int32_t textureRegister) {
    readId[0] = texture;
    readRegister[0] = textureRegister;
    tables.textureCount = 1;
    tables.textureIds = readId;
    tables.textureDimensions = dimension;
    tables.textureBindPoints = readRegister;
  }
  uint32_t bind[1];
  uint32_t bufferId[1];
  int32_t textureId[1];
  int32_t dimension[1] = {2};
  int32_t aux[2] = {0, 0};
  int32_t readId[1] = {0};
  int32_t readRegister[1] = {0};
  ComputeResourceTables tables;
};

TEST_F(LavapipeMainDevice, ConstructionMakesTheDefaultValuesAndTheFourBuiltinSamplers) {
  ASSERT_NE(device_->defaultVertexBuffer, nullptr);
  // Waits for the GPU before the buffer is mapped, so the values read are finished ones.
  device_->FinishGpuWork();
  float values[4] = {};
  std::memcpy(values, device_->defaultVertexBuffer->Map(kVulkanMapRead), sizeof values);
  device_->defaultVertexBuffer->Unmap(kVulkanMapRead);
  for (float value : values) EXPECT_EQ(value, 1.0f);
  struct Expected {
    VkFilter filter;
    VkSamplerAddressMode address;
  };
  // The order is part of what is checked, since built-in samplers are addressed by index: the
  // index is 2 for repeat plus 1 for linear, so index 3 is linear with repeat.
  const Expected expected[kVulkanBuiltinSamplerCount] = {
      {VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
      {VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
      {VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT},
      {VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT}};
  for (int i = 0; i < kVulkanBuiltinSamplerCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(device_->builtinSamplers[i], nullptr);
    // The create info is rebuilt from the sampler's key, so the test looks at the description the
    // sampler was made from rather than at the Vulkan object.
    const VkSamplerCreateInfo info = BuildSamplerCreateInfo(device_->builtinSamplers[i]->key);
    EXPECT_EQ(info.magFilter, expected[i].filter);
    EXPECT_EQ(info.addressModeU, expected[i].address);
    EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
    EXPECT_EQ(info.compareEnable, VK_FALSE);
    EXPECT_EQ(info.mipLodBias, 0.0f);
  }
  EXPECT_EQ(GetCurrentMainVulkanDevice(), device_);
  EXPECT_NE(device_->currentCommandBuffer, nullptr);
}

TEST_F(LavapipeMainDevice, TheBuiltInMatricesOfTheDescriptionsTableLandInTheirConstantBuffer) {
  // The parameter scan moved two built-in matrices out of the value lists into the table.
  GpuProgramParameters parameters;
  // The buffer is 160 bytes: the product matrix takes bytes 32 to 95 and the world matrix 96 to
  // 159, which ends exactly at the buffer's size. The same key and size find the record again
  // below.
  const int32_t buffer = parameters.AddConstantBuffer(0x00030009, 160, 0);
  parameters.AddValueEx(500, 0, 1, 0, 1, 4, buffer, 0, nullptr);
  parameters.Finalize();
  parameters.GetBuiltinMatrixBindings().entries[0] = {32, 4, 4, 1, 0, buffer};  // projection x model-view
  parameters.GetBuiltinMatrixBindings().entries[2] = {96, 4, 4, 1, 0, buffer};  // world
  Matrix44 world, view, projection;
  for (int i = 0; i < 16; ++i) {
    // The indices divisible by 5 (0, 5, 10, 15) are the diagonal of a 4 x 4 matrix, so all three
    // matrices start as the identity.
    world.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    view.m[i] = world.m[i];
    projection.m[i] = world.m[i];
  }
  world.m[12] = 3.0f;  // a translation by (3, -2, 5), column-major
  world.m[13] = -2.0f;
  world.m[14] = 5.0f;
  // With these numbers a wrong order of multiplication shows. World then view moves by (3, -2, 5 -
  // 4 = 1); the projection scales that to (4.5, -4, 1), so the float at 32 / 4 + 12 = 20 must be
  // 4.5. Applying the projection first would leave 3 there.
  view.m[14] = -4.0f;
  projection.m[0] = 1.5f;
  projection.m[5] = 2.0f;
  device_->worldMatrix = world;
  device_->builtins.matrices[kBuiltinMatrixView] = view;
  device_->builtins.matrices[kBuiltinMatrixDeviceProjection] = projection;
  // The matrices were written straight into the device's members, so the dirty bits are raised by
  // hand for BeforeDraw to act on.
  device_->transformDirty |= kTransformWorldDirty | kTransformViewDirty;
  VulkanGpuProgram program;
  GpuProgramBindings* programs[2] = {&program, nullptr};
  GpuProgramParameters* sets[2] = {&parameters, nullptr};
  device_->SetGpuPrograms(programs, sets, 0);
  // Does the work that precedes a draw without drawing anything; the constant buffer is filled as
  // part of it.
  device_->drawRecorder->BeforeDraw();
  // The program and its parameters are locals of this test, so they are unbound before they go out
  // of scope and the device is not left pointing at them.
  GpuProgramBindings* none[2] = {nullptr, nullptr};
  device_->SetGpuPrograms(none, nullptr, 0);
  const VulkanConstantBuffer* record = device_->constantBuffers.Find(ConstantBufferKey(0x00030009, 160));
  ASSERT_NE(record, nullptr);
  // The check reads the buffer's copy in CPU memory, so no submit or wait is needed.
  const float* values = reinterpret_cast<const float*>(record->shadow->data);
  // Element (column c, row r) of a * b, with both matrices stored column by column: index c * 4 +
  // r.
  auto product = [](const Matrix44& a, const Matrix44& b, int c, int r) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + r] * b.m[c * 4 + k];
    return sum;
  };
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      Matrix44 modelView;
      for (int cc = 0; cc < 4; ++cc) {
        for (int rr = 0; rr < 4; ++rr) modelView.m[cc * 4 + rr] = product(view, world, cc, rr);
      }
      // The product is computed in floating point on both sides and gets a tolerance; the world
      // matrix is passed on unchanged and has to match exactly.
      EXPECT_NEAR(values[32 / 4 + c * 4 + r], product(projection, modelView, c, r), 1e-5f) << c << "," << r;
      EXPECT_EQ(values[96 / 4 + c * 4 + r], world.m[c * 4 + r]) << c << "," << r;
    }
  }
}

TEST_F(LavapipeMainDevice, ARecordingDeviceWritesACopyOfTheMainConstantBufferTable) {
  VulkanConstantBuffer* main = device_->constantBuffers.FindOrCreate(ConstantBufferKey(0x00040002, 32), 32);
  ASSERT_NE(main, nullptr);
  // Gives the main table known bytes before the recording device takes its copy, so the copy can
  // be told from a buffer that was merely created.
  const float before[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  ConstantBufferWriteContext context = device_->constantBuffers.OpenWriteContext(main, false);
  ASSERT_TRUE(device_->constantBuffers.WriteValues(context, before, sizeof before, 0));
  device_->constantBuffers.CloseWriteContext(context);
  VulkanRenderDevice recording(context_);
  // Two sets take part: one acquired from the main device and given to the job, and the one the
  // recording device then gets as its current set. Both have to be submitted by the main device
  // afterwards.
  VulkanCommandBufferSet* sets[2] = {device_->AcquireCommandBuffer(), nullptr};
  ASSERT_TRUE(recording.PrepareRecordingJob(*device_, sets[0]));
  // Kept in a local because EndRecordingJob leaves the recording device without a current set.
  sets[1] = recording.currentCommandBuffer;
  ASSERT_NE(sets[1], nullptr) << "the main device's pool gave the recording device its current set";
  VulkanConstantBuffer* copy = recording.constantBuffers.Find(ConstantBufferKey(0x00040002, 32));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy->shadow->data, before, sizeof before), 0);
  // What the job writes stays in its copy; the main table keeps its bytes.
  const float after[4] = {9.0f, 8.0f, 7.0f, 6.0f};
  context = recording.constantBuffers.OpenWriteContext(copy, false);
  ASSERT_TRUE(recording.constantBuffers.WriteValues(context, after, sizeof after, 0));
  recording.constantBuffers.CloseWriteContext(context);
  EXPECT_EQ(std::memcmp(copy->shadow->data, after, sizeof after), 0);
  EXPECT_EQ(std::memcmp(main->shadow->data, before, sizeof before), 0);
  recording.EndRecordingJob();
  device_->SubmitCommandBuffers(sets, 2, VK_NULL_HANDLE);
  // Waits for both sets before the recording device, a local, is destroyed.
  device_->FinishGpuWork();
}

// Declared here because the next test uses it ahead of its definition.
RenderSurface* BindClearedTarget(VulkanMainRenderDevice& device, int32_t samples, const float (&colour)[4]);

// A recording device starts without sets and without an image; handed out again after a job it
// keeps its binder and takes the main binder's targets and a new set.
TEST_F(LavapipeMainDevice, ARecordingDeviceIsHandedOutFromTheMainDeviceAndKeepsItsBinder) {
  VulkanRenderDevice recording(context_);
  EXPECT_EQ(recording.GetRendererKind(), kRendererVulkan);
  EXPECT_EQ(recording.currentCommandBuffer, nullptr);
  EXPECT_EQ(recording.uploadCommandBuffer, nullptr);
  EXPECT_EQ(recording.swapChainImageIndex, -1);
  EXPECT_FALSE(recording.IsDeviceReady());
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  RenderSurface* target = BindClearedTarget(*device_, 1, grey);
  // Submits the clear of the target first, so it goes to the queue ahead of the sets the jobs hand
  // back.
  device_->FlushCommandBuffers(VK_NULL_HANDLE);
  VulkanRenderTargetBinder* binder = nullptr;
  // The first round shows the device being set up, the second the same device handed out again.
  // The binder pointer remembered in round 0 has to come back in round 1, while the command-buffer
  // set is given anew each time.
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE(job);
    recording.CopyStateFrom(device_);
    ASSERT_NE(recording.currentCommandBuffer, nullptr);
    ASSERT_NE(recording.renderTargetBinder, nullptr);
    if (job == 0) binder = recording.renderTargetBinder;
    EXPECT_EQ(recording.renderTargetBinder, binder) << "a recycled device keeps its binder";
    EXPECT_NE(recording.renderTargetBinder, device_->renderTargetBinder);
    EXPECT_EQ(recording.renderTargetBinder->setup.color[0], target);
    EXPECT_EQ(recording.stateTracker.requested.renderTargets.color[0], target);
    // State caches, default vertex buffer and samplers are the main device's own objects, shared
    // by pointer; the binder compared above is separate. The main device therefore has to outlive
    // the use of them here.
    EXPECT_EQ(recording.stateCaches, device_->stateCaches);
    EXPECT_EQ(recording.defaultVertexBuffer, device_->defaultVertexBuffer);
    EXPECT_EQ(recording.builtinSamplers[3], device_->builtinSamplers[3]);
    // Saved before EndRecordingJob clears the member: the caller takes the set over from the
    // recording device and passes it to the main device for submission.
    VulkanCommandBufferSet* set = recording.currentCommandBuffer;
    recording.EndRecordingJob();
    EXPECT_EQ(recording.currentCommandBuffer, nullptr);
    device_->SubmitCommandBuffers(&set, 1, VK_NULL_HANDLE);
  }
  device_->FinishGpuWork();
  device_->DestroyRenderSurface(target);
}

TEST_F(LavapipeMainDevice, FinishGpuWorkCompletesTheCurrentFrameAndFreesEveryBusyItem) {
  for (int frame = 0; frame < 3; ++frame) device_->PresentFrame(nullptr);
  // Puts a semaphore of the running frame on the busy list, so the checks below see at least one
  // semaphore being freed even if the presents left none there.
  device_->busySemaphores.PushBack({GetCurrentFrame(), device_->AcquireSemaphore()});
  // Read before the wait, because the frame that was current at this point is the one that has to
  // be completed afterwards.
  const uint64_t before = GetCurrentFrame();
  device_->FinishGpuWork();
  EXPECT_EQ(GetCompletedFrame(), before);
  EXPECT_EQ(device_->busySemaphores.size, 0u);
  EXPECT_EQ(device_->busyCommandBufferSets.size, 0u);
  EXPECT_GE(device_->freeSemaphores.size, 1u);
  EXPECT_GE(device_->freeCommandBufferSets.size, 1u);
  // The device is ready to record again straight after the wait, unlike after a plain flush, which
  // leaves no current set.
  EXPECT_NE(device_->currentCommandBuffer, nullptr);
}

TEST_F(LavapipeMainDevice, ASemaphoreOfTheCompletedFrameIsRecycledAndOneAboveStaysBusy) {
  const VkSemaphore done = device_->AcquireSemaphore();
  const VkSemaphore later = device_->AcquireSemaphore();
  // Counted after both acquires, since acquiring may itself take semaphores from the free list.
  const size_t freeBefore = device_->freeSemaphores.size;
  // The frame numbers 10 and 11 are chosen freely; the test hands RecycleSemaphores the completed
  // frame itself and needs no GPU work. An entry is freed when its frame is not above that number.
  device_->busySemaphores.PushBack({10, done});
  device_->busySemaphores.PushBack({11, later});
  device_->RecycleSemaphores(10);
  ASSERT_EQ(device_->busySemaphores.size, 1u);
  EXPECT_EQ(device_->busySemaphores[0].semaphore, later);
  ASSERT_EQ(device_->freeSemaphores.size, freeBefore + 1);
  // A recycled semaphore is appended at the end of the free list.
  EXPECT_EQ(device_->freeSemaphores[device_->freeSemaphores.size - 1], done);
  device_->RecycleSemaphores(11);
  EXPECT_EQ(device_->busySemaphores.size, 0u);
}

TEST_F(LavapipeMainDevice, SubmittingTheCurrentSetLeavesNoneAndTheNextOperationTakesAFreshOne) {
  VulkanCommandBufferSet* first = device_->currentCommandBuffer;
  ASSERT_NE(first, nullptr);
  device_->FlushCommandBuffers(VK_NULL_HANDLE);
  EXPECT_EQ(device_->currentCommandBuffer, nullptr);
  ASSERT_EQ(device_->busyCommandBufferSets.size, 1u);
  EXPECT_EQ(device_->busyCommandBufferSets[0].set, first);
  const float color[4] = {0, 0, 0, 1};
  // Any operation that records would do; the clear finds no current set and makes the device take
  // one.
  device_->Clear(1, color, 1.0f, 0);
  EXPECT_NE(device_->currentCommandBuffer, nullptr);
  // The submitted set is still on the busy list, so it cannot be the one handed out again.
  EXPECT_NE(device_->currentCommandBuffer, first);
  device_->FinishGpuWork();
}

TEST_F(LavapipeMainDevice, AKernelWritingTwiceItsIndexReadsBackEvenNumbers) {
  DeviceHandleCell* program = Program("double.comp");
  ASSERT_NE(program, nullptr);
  // 256 elements of 4 bytes under the id 7. The tests pick their own ids, and the same id is used
  // to bind, read and destroy.
  device_->CreateComputeBuffer(7, kCount, 4, 0);
  device_->BindComputeBuffer(Word(0, 0), 7);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  const std::vector<uint32_t> values = Read(7, kCount);
  // Element 255, the last one of the fourth group, has to hold 510. ASSERT stops at the first
  // wrong element instead of reporting all 256.
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 2) << i;
  device_->DestroyComputeBuffer(7);
  DestroyPrograms();
}

TEST_F(LavapipeMainDevice, AKernelsBindingTablesBindItsOutputBuffer) {
  DeviceHandleCell* program = Program("double.comp");
  ASSERT_NE(program, nullptr);
  device_->CreateComputeBuffer(8, kCount, 4, 0);
  // The same kernel as in the test above, with its buffer bound through the tables instead of
  // BindComputeBuffer; the result has to be the same.
  const KernelOutputTables output(Word(0, 0), 8, 0);
  device_->SetComputeResources(&output.tables);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  const std::vector<uint32_t> values = Read(8, kCount);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 2) << i;
  device_->DestroyComputeBuffer(8);
  DestroyPrograms();
}

TEST_F(LavapipeMainDevice, AProgramKeepsTheLayoutsOfItsFirstDispatch) {
  DeviceHandleCell* program = Program("double.comp");
  ASSERT_NE(program, nullptr);
  device_->CreateComputeBuffer(1, kCount, 4, 0);
  device_->CreateComputeBuffer(2, kCount, 4, 0);
  device_->CreateComputeBuffer(3, kCount, 4, 0);
  device_->BindComputeBuffer(Word(0, 0), 1);
  // The second buffer goes into set 1, so the first dispatch builds layouts for two sets.
  device_->BindComputeBuffer(Word(0, 1), 2);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  // A reference to the live program, so the checks after the second dispatch see any change made
  // to it.
  const VulkanComputeProgram& compute = *static_cast<VulkanComputeProgram*>(program->handle);
  EXPECT_EQ(compute.setCount, 2u);
  EXPECT_NE(compute.setLayouts[0], VK_NULL_HANDLE);
  EXPECT_NE(compute.setLayouts[1], VK_NULL_HANDLE);
  const VkPipelineLayout layout = compute.pipelineLayout;
  // A buffer in set 2 comes after the layouts were built. The second dispatch has to leave it out:
  // two sets as before, no third layout and the same pipeline layout handle.
  device_->BindComputeBuffer(Word(0, 2), 3);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  EXPECT_EQ(compute.setCount, 2u);
  EXPECT_EQ(compute.setLayouts[2], VK_NULL_HANDLE);
  EXPECT_EQ(compute.pipelineLayout, layout);
  const std::vector<uint32_t> values = Read(1, kCount);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 2) << i;
  for (int32_t id : {1, 2, 3}) device_->DestroyComputeBuffer(id);
  DestroyPrograms();
}

// Sets 0 and 2 bound, set 1 empty: the gap gets the shared empty layout, never a null handle.
TEST_F(LavapipeMainDevice, ASetGapGetsTheSharedEmptyLayout) {
  DeviceHandleCell* program = Program("gap.comp");
  ASSERT_NE(program, nullptr);
  std::vector<uint32_t> source(kCount);
  // The kernel adds 1 to each source element, so element 10 goes in as 30 and comes out as 31. The
  // result depends on both sets, which shows that set 2 kept its number across the gap.
  for (uint32_t i = 0; i < kCount; ++i) source[i] = i * 3;
  device_->CreateComputeBuffer(4, kCount, 4, 0);
  device_->CreateComputeBuffer(5, kCount, 4, 0);
  device_->SetComputeBufferData(4, source.data(), static_cast<int32_t>(kCount * 4));
  device_->BindComputeBuffer(Word(0, 0), 4);
  device_->BindComputeBuffer(Word(0, 2), 5);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  const VulkanComputeProgram& compute = *static_cast<VulkanComputeProgram*>(program->handle);
  // The count reaches up to the highest set in use, not the number of sets that have something
  // bound: sets 0 and 2 give 3.
  EXPECT_EQ(compute.setCount, 3u);
  EXPECT_EQ(compute.setLayouts[1], GetSharedEmptySetLayout(context_->device));
  EXPECT_NE(compute.setLayouts[1], VK_NULL_HANDLE);
  const std::vector<uint32_t> values = Read(5, kCount);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 3 + 1) << i;
  for (int32_t id : {4, 5}) device_->DestroyComputeBuffer(id);
  DestroyPrograms();
}

TEST_F(LavapipeMainDevice, UnknownComputeBufferIdsRecordAndChangeNothing) {
  DeviceHandleCell* program = Program("double.comp");
  ASSERT_NE(program, nullptr);
  // The program and its output buffer are valid, so the unknown argument buffer is the one reason
  // left for the indirect dispatch to record nothing.
  device_->CreateComputeBuffer(9, kCount, 4, 0);
  device_->BindComputeBuffer(Word(0, 0), 9);
  {
    // Lives in its own scope so that it covers just the two calls with the unknown id.
    VulkanCallRecorder recorder;
    device_->DispatchComputeIndirect(program, 12345, 0);
    device_->DestroyComputeBuffer(12345);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdDispatchIndirect), 0u);
    EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBindPipeline), 0u);
  }
  // Destroying an unknown id must not touch the buffer that does exist.
  EXPECT_NE(device_->resourceTable->FindComputeBuffer(9), nullptr);
  device_->DestroyComputeBuffer(9);
  EXPECT_EQ(device_->resourceTable->FindComputeBuffer(9), nullptr);
  DestroyPrograms();
}

// A colour target of the device's own (format 0, RGBA8), bound alone and cleared to colour.
RenderSurface* BindClearedTarget(VulkanMainRenderDevice& device, int32_t samples, const float (&colour)[4]) {
  RenderSurface* target = nullptr;
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and does not compile
  // in a function that returns one.
  EXPECT_TRUE(device.CreateColorSurface(&target, 0, 32, 32, samples, 1, 2, 0, 0));
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.color[0] = target;
  setup.colorCount = 1;
  device.ApplyRenderTargets(&setup);
  device.SetViewport({0, 0, 32, 32});
  // No pass is open yet, so this clear becomes part of the load of the pass to come. A test that
  // wants a second clear of just a part of the target has to call BeginIfPending first, so that
  // the full clear is carried out before it.
  device.Clear(kVulkanClearColor, colour, 1.0f, 0);
  return target;
}

// How many of the pixels are opaque red and opaque blue (RGBA8 words).
std::pair<size_t, size_t> CountRedAndBlue(const std::vector<uint32_t>& pixels) {
  std::pair<size_t, size_t> counts{0, 0};
  for (uint32_t pixel : pixels) {
    counts.first += pixel == 0xFF0000FFu ? 1 : 0;
    counts.second += pixel == 0xFFFF0000u ? 1 : 0;
  }
  return counts;
}

TEST_F(LavapipeMainDevice, ANewTextureUploadsBesideAnOpenPassAndAReuploadEndsIt) {
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  RenderSurface* target = BindClearedTarget(*device_, 1, grey);
  VulkanRenderTargetBinder& binder = *device_->renderTargetBinder;
  // Opens the pass with the grey clear as its load, so the two uploads can be told apart by
  // whether the pass stays open.
  binder.BeginIfPending(*device_->currentCommandBuffer);
  ASSERT_EQ(binder.open, 1);
  // 4 x 4 texels of 4 bytes: 64 bytes.
  const std::vector<uint8_t> texels(4 * 4 * 4, 0x80);
  TextureId id = 0;
  device_->CreateTextureId(&id);
  device_->UploadTexture2D(id, 2, texels.data(), static_cast<int32_t>(texels.size()), 4, 4, 4, 1, 0, 0, 0);
  EXPECT_EQ(binder.open, 1) << "a new texture went into the upload set; the pass stays open";
  ASSERT_NE(device_->resourceTable->FindTexture(id), nullptr);
  ASSERT_NE(device_->resourceTable->FindTexture(id)->image, nullptr);
  // The same call as before; the difference is that the texture now has an image, which earlier
  // commands may use, so the upload has to keep its place among them.
  device_->UploadTexture2D(id, 2, texels.data(), static_cast<int32_t>(texels.size()), 4, 4, 4, 1, 0, 0, 0);
  EXPECT_EQ(binder.open, 0) << "a texture with an image is uploaded outside the pass";
  EXPECT_EQ(binder.pending, 1);
  EXPECT_EQ(binder.setup.colorPendingFirst[0], kVulkanLoadActionLoad) << "the next draw reopens it keeping its contents";
  // The contents are kept: the clear survives the re-opened pass.
  binder.BeginIfPending(*device_->currentCommandBuffer);
  uint32_t pixel = 0;
  ASSERT_TRUE(device_->ReadPixelsRGBA32(16, 16, 1, 1, &pixel));
  // The grey of 0.5 is 127.5 of 255, stored as 0x80 in red, green and blue, with full alpha.
  // Another value would mean that the interrupted pass lost its contents.
  EXPECT_EQ(pixel, 0xFF808080u);
  device_->DeleteTexture(id);
  device_->DestroyRenderSurface(target);
}

// A grab of the bound target into a surface: from a 4-sample target the grabbed pixels are those of
// the target resolved. The target is blue with a red quarter (a clear of a quarter viewport), so the
// grabbed rectangle spans both colours.
TEST_F(LavapipeMainDevice, AGrabFromAFourSampleTargetGivesTheResolvedPixels) {
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  RenderSurface* source = BindClearedTarget(*device_, 4, blue);
  ASSERT_EQ(source->samples, 4);
  // Starts the pass, and with it the clear to blue, so the next clear is recorded inside the pass
  // and limited to the 16 x 16 viewport.
  device_->renderTargetBinder->BeginIfPending(*device_->currentCommandBuffer);
  device_->SetViewport({0, 0, 16, 16});
  device_->Clear(kVulkanClearColor, red, 1.0f, 0);
  device_->SetViewport({0, 0, 32, 32});
  RenderSurface* resolved = nullptr;
  RenderSurface* fromSamples = nullptr;
  RenderSurface* fromResolved = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&resolved, 0, 32, 32, 1, 1, 2, 0, 0));
  ASSERT_TRUE(device_->CreateColorSurface(&fromSamples, 0, 16, 16, 1, 1, 2, 0, 0));
  ASSERT_TRUE(device_->CreateColorSurface(&fromResolved, 0, 16, 16, 1, 1, 2, 0, 0));
  // Takes the 16 x 16 rectangle at (8, 8) of the bound target, which is still the 4-sample one,
  // without resolving it first.
  device_->GrabIntoRenderSurface(fromSamples, nullptr, 8, 8, 16, 16);
  device_->ResolveRenderSurface(source, resolved);
  // Binds the surface alone and reads all of it. The surface stays bound afterwards, which the
  // second grab relies on.
  auto read = [&](RenderSurface* surface) {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = surface;
    setup.colorCount = 1;
    device_->ApplyRenderTargets(&setup);
    std::vector<uint32_t> pixels(static_cast<size_t>(surface->width) * surface->height, 0);
    EXPECT_TRUE(device_->ReadPixelsRGBA32(0, 0, surface->width, surface->height, pixels.data()));
    return pixels;
  };
  const std::vector<uint32_t> grabbed = read(fromSamples);
  // Called for its side effect: it makes the resolved surface the bound target, from which the
  // next grab takes its pixels.
  read(resolved);
  device_->GrabIntoRenderSurface(fromResolved, nullptr, 8, 8, 16, 16);
  const std::vector<uint32_t> expected = read(fromResolved);
  EXPECT_EQ(grabbed, expected);
  // The rectangle spans 8 to 24 and the red quarter 0 to 16, so they share 8 x 8 = 64 pixels, and
  // 256 - 64 = 192 stay blue. The rectangle is centred in the 32-wide target, so the counts are
  // the same whichever way rows are numbered.
  EXPECT_EQ(CountRedAndBlue(grabbed), std::make_pair(size_t{64}, size_t{192}));
  for (RenderSurface* surface : {fromResolved, fromSamples, resolved, source}) device_->DestroyRenderSurface(surface);
}

// A 4-sample target resolved into a mipmapped texture: level 0 is resolved and, when the texture
// makes its mips itself, each further level is blitted from the one above (a 32-wide chain: 5 blits).
TEST_F(LavapipeMainDevice, AResolveIntoATextureThatMakesItsMipsMakesThemAgain) {
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  // Both textures have a mip chain; just the second makes its mips itself. The first shows that a
  // chain alone causes no blits.
  for (const uint32_t flags : {kVulkanSurfaceMipMapped, kVulkanSurfaceMipMapped | kVulkanSurfaceAutoMips}) {
    RenderSurface* source = BindClearedTarget(*device_, 4, red);
    TextureId id = 0;
    device_->CreateTextureId(&id);
    RenderSurface* chain = nullptr;
    ASSERT_TRUE(device_->CreateColorSurface(&chain, id, 32, 32, 1, 1, 2, 0, flags));
    // Made after the surfaces, so that nothing recorded while creating them enters the sequence.
    VulkanCallRecorder recorder;
    device_->ResolveRenderSurface(source, chain);
    const std::vector<VulkanEntryPointIndex> expected =
        (flags & kVulkanSurfaceAutoMips) != 0
            ? std::vector<VulkanEntryPointIndex>{kVulkanEntry_vkCmdResolveImage, kVulkanEntry_vkCmdBlitImage,
                                                 kVulkanEntry_vkCmdBlitImage, kVulkanEntry_vkCmdBlitImage,
                                                 kVulkanEntry_vkCmdBlitImage, kVulkanEntry_vkCmdBlitImage}
            : std::vector<VulkanEntryPointIndex>{kVulkanEntry_vkCmdResolveImage};
    // The sequence is narrowed to resolves and blits, so barriers and other calls in between do
    // not matter, while the resolve still has to come before the blits. The blits go to the levels
    // 16, 8, 4, 2 and 1 wide.
    EXPECT_EQ(recorder.Sequence({kVulkanEntry_vkCmdResolveImage, kVulkanEntry_vkCmdBlitImage}), expected) << flags;
    device_->DestroyRenderSurface(chain);
    device_->DeleteTexture(id);
    device_->DestroyRenderSurface(source);
  }
}

// One item of a parallel render step: a clear of a column range of the bound target.
struct ColumnClear {
  int32_t x;
  int32_t width;  // 32: the whole target, a clear folded into the pass's load
  float colour[4];
};
// Shared by all items of one parallel step. The counter is atomic because items may run on several
// job threads at once.
struct ParallelRun {
  RenderDevice* main;
  std::atomic<int> onOtherDevice{0};
};

void ClearColumns(void* item, void* userData) {
  const auto& clear = *static_cast<const ColumnClear*>(item);
  auto& run = *static_cast<ParallelRun*>(userData);
  // Draws through whatever device is current where the item runs: the main device when items run
  // directly, a recording device when they run as jobs. Using run.main here would defeat the test.
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != run.main) run.onOtherDevice.fetch_add(1);
  device->SetViewport({clear.x, 0, clear.width, 32});
  device->Clear(kVulkanClearColor, clear.colour, 1.0f, 0);
}

// The picture of four column clears run as one parallel step over a cleared target, on a device
// with graphics jobs on or off; later items overlap earlier ones, so their order shows.
std::vector<uint32_t> DrawColumns(VulkanMainRenderDevice& device, ParallelRun& run) {
  // Item by item: black everywhere, red on columns 0 to 15, green on 8 to 23, blue on 24 to 27.
  // Columns 8 to 15 are written by both red and green and end green when the order of the items is
  // kept.
  static ColumnClear clears[4] = {{0, 32, {0.0f, 0.0f, 0.0f, 1.0f}},
                                  {0, 16, {1.0f, 0.0f, 0.0f, 1.0f}},
                                  {8, 16, {0.0f, 1.0f, 0.0f, 1.0f}},
                                  {24, 4, {0.0f, 0.0f, 1.0f, 1.0f}}};
  void* items[4] = {&clears[0], &clears[1], &clears[2], &clears[3]};
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  RenderSurface* target = BindClearedTarget(device, 1, grey);
  run.main = &device;
  // Items executed directly find their device through this setting. It is cleared again at the
  // end, since the caller may delete the device afterwards.
  SetCurrentRenderDevice(&device);
  device.RunParallelCallbacks(4, &ClearColumns, items, &run, nullptr);
  // The main device draws on after the step: the right columns, over what the jobs left.
  device.SetViewport({28, 0, 4, 32});
  device.Clear(kVulkanClearColor, grey, 1.0f, 0);
  std::vector<uint32_t> pixels(32 * 32, 0);
  EXPECT_TRUE(device.ReadPixelsRGBA32(0, 0, 32, 32, pixels.data()));
  device.DestroyRenderSurface(target);
  SetCurrentRenderDevice(nullptr);
  return pixels;
}

TEST_F(LavapipeMainDevice, ItemsRecordedOnJobThreadsGiveThePictureOfTheDirectDevice) {
  ParallelRun direct;
  // The picture of the direct device is checked first against the computed columns, so the runs
  // with jobs can be compared with the computed ones.
  const std::vector<uint32_t> expected = DrawColumns(*device_, direct);
  EXPECT_EQ(direct.onOtherDevice.load(), 0);
  // The columns computed here: red, green, blue, then the grey the main device drew last.
  std::vector<uint32_t> columns(32 * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The colour depends on x alone: 0 to 7 red, 8 to 23 green, 24 to 27 blue, 28 to 31 grey.
      columns[y * 32 + x] = x < 8 ? 0xFF0000FFu : x < 24 ? 0xFF00FF00u : x < 28 ? 0xFFFF0000u : 0xFF808080u;
    }
  }
  EXPECT_EQ(expected, columns);

  // Replaces the fixture's device by one with graphics jobs. The scheduler is started before that
  // device is made and stopped after it is deleted, so the device has it for its whole life.
  delete device_;
  ASSERT_TRUE(CreateGlobalJobScheduler("vkjobs", "vkjobs.worker", 3));
  device_ = new VulkanMainRenderDevice(context_, true);
  ASSERT_TRUE(device_->worker->IsThreaded());
  // The first call has to make recording devices; the later ones show that devices from the pool
  // give the same picture.
  for (int call = 0; call < 3; ++call) {
    // A new run for each call, so the counter has to reach 4 again from 0.
    ParallelRun jobs;
    EXPECT_EQ(DrawColumns(*device_, jobs), columns) << "call " << call;
    EXPECT_EQ(jobs.onOtherDevice.load(), 4) << "every item recorded into a device of its own";
    // Once the worker has passed its hand-backs the recording devices are pooled again.
    device_->FinishGpuWork();
    // Empties the pool in order to count it. The devices are pushed back below, so the next call
    // can use them and they belong to the main device again.
    std::vector<VulkanRenderDevice*> pooled;
    while (VulkanRenderDevice* recording = device_->PopRecordingDevice()) pooled.push_back(recording);
    EXPECT_FALSE(pooled.empty());
    // Four items need at most four devices at a time. Without reuse the pool would have grown to
    // as many as 12 after the third call.
    EXPECT_LE(pooled.size(), 4u) << "devices handed back are reused";
    for (VulkanRenderDevice* recording : pooled) device_->PushRecordingDevice(recording);
  }
  delete device_;
  device_ = nullptr;
  DestroyGlobalJobScheduler();
  // The fixture gets back a device without jobs, as it had at the start.
  device_ = new VulkanMainRenderDevice(context_, false);
}

// On the vendor whose copies go wrong the read-back blits the rectangle into an image of its own
// first (the flag forced here); the pixels are the same.
TEST_F(LavapipeMainDevice, TheReadBackBlitsFirstOnTheVendorThatNeedsItAndReadsTheSamePixels) {
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  RenderSurface* target = BindClearedTarget(*device_, 1, blue);
  device_->renderTargetBinder->BeginIfPending(*device_->currentCommandBuffer);
  device_->SetViewport({0, 0, 16, 16});
  device_->Clear(kVulkanClearColor, red, 1.0f, 0);
  std::vector<uint32_t> plain(24 * 24, 0), blitted(24 * 24, 0);
  // The reference is read before the flag is touched, through the ordinary path.
  ASSERT_TRUE(device_->ReadPixelsRGBA32(4, 4, 24, 24, plain.data()));
  // A reference into the capabilities that the whole process shares, so a changed value would
  // reach every later test.
  uint8_t& vendor = GetGraphicsCapabilities()->backend.vulkan.vulkanIsVendor104A;
  const uint8_t saved = vendor;
  vendor = 1;
  VulkanCallRecorder recorder;
  const bool read = device_->ReadPixelsRGBA32(4, 4, 24, 24, blitted.data());
  // Restored before the result is asserted: a failing ASSERT leaves the test at once and would
  // skip the restore.
  vendor = saved;
  ASSERT_TRUE(read);
  EXPECT_EQ(recorder.Count(kVulkanEntry_vkCmdBlitImage), 1u);
  EXPECT_EQ(blitted, plain);
  // The rectangle overlaps the red quarter by 12 x 12 texels.
  EXPECT_EQ(CountRedAndBlue(blitted), std::make_pair(size_t{144}, size_t{24 * 24 - 144}));
  // A rectangle past the image is refused before anything is recorded.
  EXPECT_FALSE(device_->ReadPixelsRGBA32(20, 20, 24, 24, blitted.data()));
  device_->DestroyRenderSurface(target);
}

// The 32-bit words of mip 0 of an image (one aspect; 4 bytes a texel), copied out after the GPU is
// done.
std::vector<uint32_t> ReadImageWords(VulkanMainRenderDevice& device, VulkanImage& image, VkImageAspectFlags aspect) {
  // One 32-bit word for each texel, so the image format has to use exactly 4 bytes per texel in
  // the chosen aspect.
  const uint32_t texels = image.extent.width * image.extent.height;
  VulkanBuffer* target = device.bufferFactory->CreateBuffer(texels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true);
  EXPECT_NE(target, nullptr);
  // The function returns a value, so it cannot use ASSERT; it reports the failure above and
  // returns an empty list, which the callers' size or content checks then meet.
  if (target == nullptr) return {};
  // Vulkan allows the copy outside a render pass only, so a caller whose pass may be open has to
  // end it first, as ReadDepth does.
  const VkCommandBuffer commands = device.EnsureCurrentCommandBuffer()->current;
  // Row length and image height stay 0, which tells Vulkan that rows are tightly packed. The
  // buffer of texels * 4 bytes is then exactly filled.
  VkBufferImageCopy region = {};
  region.imageSubresource = {aspect, 0, 0, 1};
  region.imageExtent = {image.extent.width, image.extent.height, 1};
  {
    // The scope ends right after the copy, so the layout object is gone, along with anything its
    // end records, before the commands are submitted.
    ScopedLayout layout(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    gVulkan.vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target->buffer, 1,
                                   &region);
  }
  // Buffer and image are both marked before the submit, since the recorded copy uses both.
  target->MarkUsed();
  image.MarkUsed();
  device.FinishGpuWork();
  const auto* mapped = static_cast<const uint32_t*>(target->Map(kVulkanMapRead));
  // Copied out while the buffer is still mapped; the pointer is no longer valid after Unmap.
  std::vector<uint32_t> words(mapped, mapped + texels);
  target->Unmap(kVulkanMapRead);
  ReleaseResource(target);
  return words;
}

// The RGBA8 texels of mip 0 of a square texture.
std::vector<uint32_t> ReadTexture(VulkanMainRenderDevice& device, TextureId id, uint32_t side) {
  // The id has to name a texture that already has an image: both pointers are followed unchecked.
  // Of the size, just the width is compared with side.
  VulkanImage& image = *device.resourceTable->FindTexture(id)->image;
  EXPECT_EQ(image.extent.width, side);
  return ReadImageWords(device, image, VK_IMAGE_ASPECT_COLOR_BIT);
}

// The depth words of a depth surface's image, its pass ended first.
std::vector<uint32_t> ReadDepth(VulkanMainRenderDevice& device, RenderSurface* surface) {
  // The pass is ended with its contents kept, because the copy below cannot be recorded inside it.
  // The device needs a current command-buffer set at this point; the wait inside ReadImageWords
  // leaves one for the next call.
  device.renderTargetBinder->EndPass(*device.currentCommandBuffer, kVulkanNoDepthStore, kVulkanPassEndKeep);
  return ReadImageWords(device, *GetSurfaceImage(*AsVulkanSurface(surface), 0), VK_IMAGE_ASPECT_DEPTH_BIT);
}

// A depth target cleared in a quarter is copied whole into a second depth surface; a multisampled
// source, or one of another size, is refused and leaves the destination as it was.
TEST_F(LavapipeMainDevice, ADepthResolveCopiesTheBoundDepthAndRefusesAMultisampledOne) {
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  RenderSurface* color = nullptr;
  RenderSurface* depth = nullptr;
  RenderSurface* copy = nullptr;
  RenderSurface* samples = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&color, 0, 16, 16, 1, 1, 2, 0, 0));
  ASSERT_TRUE(device_->CreateDepthSurface(&depth, 0, 16, 16, 1, kVulkanImage2D, 2, 0));
  ASSERT_TRUE(device_->CreateDepthSurface(&copy, 0, 16, 16, 1, kVulkanImage2D, 2, 0));
  ASSERT_TRUE(device_->CreateDepthSurface(&samples, 0, 16, 16, 4, kVulkanImage2D, 2, 0));
  RenderTargetSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.color[0] = color;
  setup.colorCount = 1;
  setup.depth = depth;
  device_->ApplyRenderTargets(&setup);
  device_->SetViewport({0, 0, 16, 16});
  device_->Clear(kVulkanClearColor | kVulkanClearDepth, black, 0.25f, 0);
  // Carries out the full clear to 0.25, so that the clear to 0.75 affects just the 8 x 8 viewport.
  device_->renderTargetBinder->BeginIfPending(*device_->currentCommandBuffer);
  device_->SetViewport({0, 0, 8, 8});
  device_->Clear(kVulkanClearDepth, black, 0.75f, 0);
  device_->SetViewport({0, 0, 16, 16});
  // A null source stands for the depth surface that is bound.
  device_->ResolveDepthToTexture(nullptr, copy);
  const std::vector<uint32_t> source = ReadDepth(*device_, depth);
  ASSERT_EQ(source.size(), 256u);
  // Collects the different words instead of decoding them, so the test does not depend on the
  // depth format. Exactly two must appear; with a single depth everywhere, the comparison with the
  // copy would say little about position.
  std::vector<uint32_t> distinct;
  for (uint32_t word : source) {
    if (std::find(distinct.begin(), distinct.end(), word) == distinct.end()) distinct.push_back(word);
  }
  ASSERT_EQ(distinct.size(), 2u) << "the two clears left two depths";
  EXPECT_EQ(ReadDepth(*device_, copy), source);
  device_->ResolveDepthToTexture(samples, copy);
  device_->ResolveDepthToTexture(samples, depth);
  EXPECT_EQ(ReadDepth(*device_, copy), source) << "a multisampled source changes nothing";
  for (RenderSurface* surface : {samples, copy, depth, color}) device_->DestroyRenderSurface(surface);
}

// One kernel writes an image from its constant buffer; a second reads that image as a texture and a
// constant of its own set and writes a buffer. Both outputs are compared with plain loops; a second
// painting through the current program with new constants shows the dirty buffer uploaded, and a
// clean one keeps what the buffer held.
TEST_F(LavapipeMainDevice, KernelsReadConstantBuffersAndTexturesAndWriteImages) {
  constexpr int32_t kSide = 8;
  DeviceHandleCell* paint = Program("paint.comp");
  DeviceHandleCell* sample = Program("sample.comp");
  ASSERT_NE(paint, nullptr);
  ASSERT_NE(sample, nullptr);
  TextureId image = 0;
  device_->CreateTextureId(&image);
  RenderSurface* surface = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&surface, image, kSide, kSide, 1, 1, kVulkanImage2D, 0,
                                          kVulkanSurfaceRandomWrite));
  DeviceHandleCell constants[2] = {{nullptr}, {nullptr}};
  DeviceHandleCell* cells[2] = {&constants[0], &constants[1]};
  // Cuts the 32-byte block into two buffers of 16 bytes: words 0 to 3 go to the first and words 4
  // to 7, beginning with 40, to the second.
  const int32_t sizes[2] = {16, 16}, offsets[2] = {0, 16};
  device_->CreateComputeConstantBuffers(2, cells, sizes);
  ASSERT_NE(constants[0].handle, nullptr);
  uint32_t block[8] = {3, 5, 7, 0, 40, 0, 0, 0};
  // What paint.comp has to write at (x, y). With base 3, 5, 7 the texel (2, 1) is 2 + 3 = 5 in the
  // low byte, 1 + 5 = 6 in the next, then 7 and full alpha: 0xFF070605.
  const auto expectedTexel = [](uint32_t x, uint32_t y, const uint32_t* base) {
    return (x + base[0]) | (y + base[1]) << 8 | base[2] << 16 | 0xFFu << 24;
  };
  // Runs the painting kernel. Each bit of dirty marks one constant buffer for upload, and the bind
  // point -1 leaves the second buffer unbound. A null program means the current one, which is why
  // paint is made current first.
  const auto paintWith = [&](DeviceHandleCell* program, uint32_t dirty) {
    device_->SetComputeProgram(paint);
    const int32_t bindPoints[2] = {static_cast<int32_t>(Word(0, 0)), -1};
    device_->SetComputeConstantBuffers(2, cells, dirty, 32, block, sizes, offsets, bindPoints);
    // With the texture bit set the output is the image; the buffer handle 0 beside it is not used.
    const KernelOutputTables output(Word(1, 0) | kComputeOutputTextureBit, 0, image);
    device_->SetComputeResources(&output.tables);
    device_->DispatchCompute(program, 1, 1, 1);
  };
  paintWith(paint, 1u);
  std::vector<uint32_t> texels = ReadTexture(*device_, image, kSide);
  for (uint32_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], expectedTexel(i % kSide, i / kSide, block)) << i;

  // The reading kernel: the texture with its own sampler at binding 0, its constant in set 1.
  device_->CreateComputeBuffer(12, kSide * kSide, 4, 0);
  device_->SetComputeProgram(sample);
  const int32_t sampleBinds[2] = {-1, static_cast<int32_t>(Word(0, 1))};
  // Now the other way round: the first buffer is left unbound, and the mask 2 uploads the second,
  // which no painting has uploaded so far.
  device_->SetComputeConstantBuffers(2, cells, 2u, 32, block, sizes, offsets, sampleBinds);
  KernelOutputTables output(Word(1, 0), 12, 0);
  output.ReadTexture(image, static_cast<int32_t>(0xFFFF0000u));
  device_->SetComputeResources(&output.tables);
  device_->DispatchCompute(sample, 1, 1, 1);
  const std::vector<uint32_t> values = Read(12, kSide * kSide);
  for (uint32_t i = 0; i < values.size(); ++i) {
    // The kernel adds the 40 from word 4 of the block to the texel: texel (0, 0) is 0xFF070503 and
    // comes out as 0xFF07052B. A wrong buffer or offset would add another number.
    ASSERT_EQ(values[i], expectedTexel(i % kSide, i / kSide, block) + 40u) << i;
  }

  // The same texture with its sampler at a binding of its own, and through a fixed sampler (nearest,
  // clamped) at texel centres.
  DeviceHandleCell* split = Program("sample_split.comp");
  ASSERT_NE(split, nullptr);
  // Twice the 64 texels, because the kernel reads the texture through two samplers and writes one
  // set of results after the other.
  device_->CreateComputeBuffer(14, 2 * kSide * kSide, 4, 0);
  device_->SetComputeProgram(split);
  KernelOutputTables splitOutput(Word(1, 0), 14, 0);
  splitOutput.ReadTexture(image, static_cast<int32_t>(2u << 16));
  const uint32_t fixedSamplers[1] = {0u << 16 | 3u};
  splitOutput.tables.samplerCount = 1;
  splitOutput.tables.samplerWords = fixedSamplers;
  device_->SetComputeResources(&splitOutput.tables);
  device_->DispatchCompute(split, 1, 1, 1);
  const std::vector<uint32_t> both = Read(14, 2 * kSide * kSide);
  for (uint32_t i = 0; i < both.size(); ++i) {
    // Both halves have to hold the same texels: element 70 is texel 6 of the second half.
    const uint32_t texel = i % (kSide * kSide);
    ASSERT_EQ(both[i], expectedTexel(texel % kSide, texel / kSide, block)) << i;
  }
  device_->DestroyComputeBuffer(14);

  // New constants through the current program: uploaded when dirty, kept when clean.
  const uint32_t first[3] = {block[0], block[1], block[2]};
  block[0] = 100;
  block[2] = 9;
  // The block already holds 100 and 9, but no buffer is marked dirty, so the picture has to stay
  // as it was.
  paintWith(nullptr, 0u);
  texels = ReadTexture(*device_, image, kSide);
  for (uint32_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], expectedTexel(i % kSide, i / kSide, first)) << i;
  // The same call marked dirty: texel (0, 0) now has to become 0xFF090564.
  paintWith(nullptr, 1u);
  texels = ReadTexture(*device_, image, kSide);
  for (uint32_t i = 0; i < texels.size(); ++i) ASSERT_EQ(texels[i], expectedTexel(i % kSide, i / kSide, block)) << i;

  device_->DestroyComputeConstantBuffers(2, cells);
  EXPECT_EQ(constants[0].handle, nullptr);
  device_->DestroyComputeBuffer(12);
  device_->DestroyRenderSurface(surface);
  DestroyPrograms();
  // The painting program was current when it was destroyed, so the device has to drop its pointer
  // to it.
  EXPECT_EQ(device_->currentComputeProgram, nullptr);
}

// A kernel's "KernelValues" members are its named values: resolving the kernel lists them with
// their offsets and sizes, values set by entry reach the dispatch, and a value past its member's
// size is cut to it.
TEST_F(LavapipeMainDevice, AKernelsNamedValuesAreSetThroughItsUniformEntries) {
  // The registry is shared by the process and another test may have started it already, so it is
  // started just when needed.
  if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
  DeviceHandleCell* program = Program("values.comp");
  ASSERT_NE(program, nullptr);
  ComputeKernel kernel;
  DynamicArray<ComputeConstantBuffer> buffers;
  DynamicArray<ComputeUniformEntry> entries;
  device_->ResolveComputeKernel(program, &kernel, &buffers, &entries, 0);
  ASSERT_EQ(entries.size, 2u);
  const int32_t add = ShaderPropertyName::IdFromString("add"), more = ShaderPropertyName::IdFromString("more");
  // An entry's words are the name's id, the binding word, the offset in bytes and the size in
  // bytes. "add" takes 4 bytes at offset 0; "more" takes 16 bytes at offset 16.
  EXPECT_EQ(entries[0].words[0], add);
  EXPECT_EQ(entries[0].words[1], static_cast<int32_t>(Word(1, 0)));
  EXPECT_EQ(entries[0].words[2], 0);
  EXPECT_EQ(entries[0].words[3], 4);
  EXPECT_EQ(entries[1].words[0], more);
  EXPECT_EQ(entries[1].words[2], 16);
  EXPECT_EQ(entries[1].words[3], 16);
  const uint32_t addValue[2] = {1000, 0xDEAD};  // 8 bytes for a 4-byte member: only the first goes
  const uint32_t moreValue[4] = {0, 20, 0, 0};
  device_->SetComputeProgram(program);
  device_->SetComputeUniform(program, &entries[0], 8, addValue);
  device_->SetComputeUniform(program, &entries[1], 16, moreValue);
  device_->CreateComputeBuffer(13, kCount, 4, 0);
  device_->BindComputeBuffer(Word(0, 0), 13);
  device_->DispatchCompute(program, kCount / 64, 1, 1);
  const std::vector<uint32_t> values = Read(13, kCount);
  // Each element is its index plus 1000 from "add" plus 20 from the second component of "more", so
  // element 5 is 1025.
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i + 1020) << i;
  device_->DestroyComputeBuffer(13);
  DestroyPrograms();
  entries.FreeStorage();
}

// A surface made for random writes waits in the GENERAL layout and binds for storage at the
// program's target slot; one made without them is refused, and a null target empties the slot.
TEST_F(LavapipeMainDevice, ARandomWriteSurfaceBindsItsImageForStorageAtTheTargetSlot) {
  RenderSurface* writable = nullptr;
  RenderSurface* plain = nullptr;
  ASSERT_TRUE(device_->CreateColorSurface(&writable, 0, 8, 8, 1, 1, kVulkanImage2D, 0, kVulkanSurfaceRandomWrite));
  ASSERT_TRUE(device_->CreateColorSurface(&plain, 0, 8, 8, 1, 1, kVulkanImage2D, 0, 0));
  VulkanImage* image = GetSurfaceImage(*AsVulkanSurface(writable), 0);
  ASSERT_NE(image, nullptr);
  // The slot is empty before this call, so having no targets afterwards shows the refusal.
  device_->SetRandomWriteTexture(1, plain);
  EXPECT_FALSE(device_->HasRandomWriteTargets());
  device_->SetRandomWriteTexture(1, writable);
  EXPECT_TRUE(device_->HasRandomWriteTargets());
  EXPECT_EQ(image->layout, VK_IMAGE_LAYOUT_GENERAL);
  // Indexed by the target slot; each entry is the program's binding word for that slot. Slot 1
  // goes to binding 3 of set 0 for the fragment stage.
  int32_t slots[kVulkanExtraBindingCount] = {};
  slots[1] = static_cast<int32_t>(MakeBindingWord(3, 0, kEngineStageFragment));
  DrawStateRecord& requested = device_->stateTracker.requested;
  // Called directly, so the descriptor can be examined without a program or a draw.
  ApplyExtraBindings(requested, slots);
  const DescriptorSetBlock& set = requested.bindings.sets[0];
  ASSERT_NE(set.bindingMask & (1u << 3), 0u);
  EXPECT_EQ(set.bindings[3].type, static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE));
  EXPECT_EQ(set.bindings[3].image.imageView, image->defaultView);
  EXPECT_EQ(set.bindings[3].image.imageLayout, VK_IMAGE_LAYOUT_GENERAL);
  device_->SetRandomWriteTexture(1, nullptr);
  EXPECT_EQ(requested.extraBindings[1].image, nullptr);
  // The device lets go of its targets before the surfaces behind them are destroyed.
  device_->ClearRandomWriteTargets();
  device_->DestroyRenderSurface(plain);
  device_->DestroyRenderSurface(writable);
}

TEST_F(LavapipeMainDevice, ARectangleOfOneTextureIsCopiedIntoAnotherAndOneOutsideIsRefused) {
  constexpr uint32_t kSideTexels = 8;
  // The destination starts as opaque black, not as zero bytes, so outside the copied rectangle
  // each texel has a known value with full alpha. In the pattern each texel carries its own index.
  std::vector<uint32_t> pattern(kSideTexels * kSideTexels), zeros(kSideTexels * kSideTexels, 0xFF000000u);
  for (uint32_t i = 0; i < pattern.size(); ++i) pattern[i] = 0xFF000000u | i;
  TextureId source = 0, destination = 0;
  device_->CreateTextureId(&source);
  device_->CreateTextureId(&destination);
  const int32_t bytes = static_cast<int32_t>(pattern.size() * 4);
  device_->UploadTexture2D(source, 2, pattern.data(), bytes, 8, 8, 4, 1, 0, 0, 0);
  device_->UploadTexture2D(destination, 2, zeros.data(), bytes, 8, 8, 4, 1, 0, 0, 0);
  // Copies 4 x 2 texels from (2, 3) to (1, 5). The destination texel (1, 5) then holds the source
  // texel 3 * 8 + 2 = 26, which is 0xFF00001A.
  device_->CopyTextureRect(source, 0, 0, 2, 3, 4, 2, destination, 0, 0, 1, 5, 0, 0);
  // Past the destination's mip: refused whole.
  device_->CopyTextureRect(source, 0, 0, 0, 0, 4, 4, destination, 0, 0, 6, 6, 0, 0);
  const std::vector<uint32_t> texels = ReadTexture(*device_, destination, kSideTexels);
  ASSERT_EQ(texels.size(), pattern.size());
  for (uint32_t y = 0; y < kSideTexels; ++y) {
    for (uint32_t x = 0; x < kSideTexels; ++x) {
      const bool copied = x >= 1 && x < 5 && y >= 5 && y < 7;
      const uint32_t expected = copied ? pattern[(y - 5 + 3) * kSideTexels + (x - 1 + 2)] : 0xFF000000u;
      ASSERT_EQ(texels[y * kSideTexels + x], expected) << x << ", " << y;
    }
  }
  // Copies the whole level, so the destination has to equal the pattern, including the places
  // where the first copy had put other texels.
  device_->CopyTextureRegion(source, 0, 0, 1, destination, 0, 0, 0);
  EXPECT_EQ(ReadTexture(*device_, destination, kSideTexels), pattern);
  device_->DeleteTexture(source);
  device_->DeleteTexture(destination);
}

// The counts follow what the device makes, and a device that goes leaves none of its objects.
TEST_F(LavapipeMainDevice, TheDeviceCountsItsLiveObjectsAndLeavesNoneBehind) {
  device_->CreateComputeBuffer(11, kCount, 4, 0);
  const VulkanLiveObjectCounts running = GetVulkanLiveObjectCounts();
  EXPECT_GT(running.buffers, 0);
  device_->PresentFrame(nullptr);
  // Destroyed after a present, so the buffer belongs to an earlier frame than the one now running;
  // deleting the device has to free it all the same.
  device_->DestroyComputeBuffer(11);
  delete device_;
  // Cleared so that the fixture does not delete the device a second time.
  device_ = nullptr;
  // Compared with default-made counts. This covers what the constructor made as well as the buffer
  // of this test.
  EXPECT_EQ(GetVulkanLiveObjectCounts(), VulkanLiveObjectCounts{});
}

// Every operation the OpenGL device overrides is overridden by the Vulkan devices too, or is in the
// table of operations that answer as the base does, with the reason beside it.
TEST(VulkanDeviceOperations, EveryOperationOfTheOpenGLDeviceIsServedOrAnsweredAsTheBaseWithAReason) {
  // A file that cannot be opened gives an empty string, which the ASSERT_FALSE checks below catch
  // for the device headers.
  auto read = [](const char* path) {
    std::ifstream file(std::string(ENGINE_SOURCE_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  // A device declares a group of the operation list with ENGINE_RENDER_DEVICE_OVERRIDES(group): each
  // operation of the group (a row X(kind, result, name, ...) of its definition) counts as written out.
  const std::string list = read("graphics/device/render_device_operations.h");
  // Returns the text with one line "name() override;" added for each operation of each group it
  // uses, so the search below treats grouped and written-out operations alike.
  auto withGroups = [&list](const std::string& text) {
    const std::string use = "ENGINE_RENDER_DEVICE_OVERRIDES(";
    std::string declared;
    for (size_t at = text.find(use); at != std::string::npos; at = text.find(use, at + 1)) {
      const size_t begin = at + use.size();
      const size_t definition = list.find("#define " + text.substr(begin, text.find(')', begin) - begin) + "(X)");
      // A use whose group has no definition in the list adds nothing, and the search goes on with
      // the next use.
      if (definition == std::string::npos) continue;
      // The rows of a group have to follow the #define line directly, each starting with two
      // spaces and X(. The first line of another shape ends the group.
      for (size_t line = list.find('\n', definition); line != std::string::npos && list.compare(line, 5, "\n  X(") == 0;
           line = list.find('\n', line + 1)) {
        // The name is the third argument, found by skipping two occurrences of a comma and a
        // space. The kind and the result type therefore must not contain that pair themselves.
        const size_t name = list.find(", ", list.find(", ", line) + 2) + 2;
        declared += list.substr(name, list.find(',', name) - name) + "() override;\n";
      }
    }
    return text + declared;
  };
  const std::string gl = withGroups(read("graphics/gl/gl_render_device.h"));
  const std::string vulkan = withGroups(read("graphics/vulkan/vulkan_render_device.h") +
                                        read("graphics/vulkan/vulkan_main_render_device.h"));
  ASSERT_FALSE(gl.empty());
  ASSERT_FALSE(vulkan.empty());
  // Whether text declares name(...) [const] override: the name at a word start, its parameter list
  // and the specifiers before the declaration's ';' or '{'.
  auto overrides = [](const std::string& text, const char* name) {
    const std::string call = std::string(name) + "(";
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
      // Skips a match in the middle of a longer word, so "Clear(" is not found inside
      // "FastClear(".
      if (at > 0 && isWord(text[at - 1])) continue;
      // Looks no further than this declaration, so an override in the next one is not credited to
      // it. Without a ';' or '{' the end of the text is the limit.
      const size_t end = std::min(text.find_first_of(";{", at), text.size());
      // Tries each closing parenthesis, since parameter types may contain parentheses of their
      // own; the one that ends the list is followed by override, with const allowed between.
      for (size_t close = text.find(')', at); close < end; close = text.find(')', close + 1)) {
        size_t i = close + 1;
        while (i < end && isSpace(text[i])) ++i;
        if (text.compare(i, 5, "const") == 0) {
          i += 5;
          while (i < end && isSpace(text[i])) ++i;
        }
        if (i + 8 <= end && text.compare(i, 8, "override") == 0) return true;
      }
    }
    return false;
  };
  int servedByBoth = 0;
  for (int op = 0; op < kRenderDeviceOperationCount; ++op) {
    const char* name = kRenderDeviceOperationNames[op];
    // An operation the OpenGL device leaves to the base asks nothing of the Vulkan devices.
    if (!overrides(gl, name)) continue;
    bool listed = false;
    for (int i = 0; i < kVulkanBaseAnswerCount; ++i) {
      if (std::strcmp(kVulkanBaseAnswers[i].operation, name) != 0) continue;
      listed = true;
      EXPECT_GT(std::strlen(kVulkanBaseAnswers[i].reason), 10u) << name;
    }
    const bool served = overrides(vulkan, name);
    // Exactly one of the two has to hold. Being in neither means an operation was forgotten; being
    // in both means its entry in the table is out of date.
    EXPECT_NE(served, listed) << name << (served ? " is overridden and listed as a base answer"
                                                  : " is neither overridden nor listed with a reason");
    servedByBoth += served ? 1 : 0;
  }
  // Guards the test itself: if the text search stopped finding overrides, the loop would skip each
  // operation and pass without checking anything.
  EXPECT_GT(servedByBoth, 60);
}

// Without a driver the factory answers null and keeps nothing; in a child process, since the
// context of the process is made once.
TEST(VulkanDeviceFactory, WithoutADriverTheFactoryAnswersNull) {
  // In this style gtest starts the test program afresh for the child instead of just forking, so
  // the child does not inherit a Vulkan context that an earlier test made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both variables point the Vulkan loader at a driver manifest that does not exist; loaders
  // differ in which one they read. The child exits with 0 when device, current main device and
  // context are all null, and the empty pattern accepts whatever it prints.
  EXPECT_EXIT(
      {
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        RenderDevice* device = CreateVulkanDevice();
        std::exit(device == nullptr && GetCurrentMainVulkanDevice() == nullptr && GetVulkanContext() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

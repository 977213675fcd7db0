// Recording jobs of the Vulkan main device on the software driver, recording at the same time: every
// item of a parallel step draws a textured rectangle through the device's operations (its own blend
// and raster objects, sampler state, constant values and program), over the rectangles of the items
// before it. The picture is compared with one painted here by a plain loop and, byte for byte, with
// the same step recorded serially. The rounds of the second test make pipelines, state objects,
// samplers and program layouts from several jobs at once; the test script runs this program under
// ThreadSanitizer as well. The same rectangles drawn serially over two passes also show that the
// constant values of an earlier pass survive the constant-buffer ring filling in a later one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/vulkan/tests/vulkan_main_device_fixture.h"
#include "graphics/vulkan/tests/vulkan_program_blob.h"
#include "graphics/vulkan/vulkan_capabilities.h"
#include "graphics/vulkan/vulkan_context.h"
#include "graphics/vulkan/vulkan_gpu_program.h"
#include "graphics/vulkan/vulkan_main_render_device.h"
#include "graphics/vulkan/vulkan_render_pass.h"
#include "graphics/vulkan/vulkan_worker.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

constexpr int32_t kSide = 64;
constexpr int kItems = 8;
constexpr uint32_t kBackground = 0xFF404040u;
constexpr int32_t kPlacementBuffer = 701;
constexpr int32_t kImageName = 702;
const uint32_t kImageWord = MakeBindingWord(0, 1, kEngineStageFragment);

// One item: a rectangle in pixels (x from the left, y from the bottom, ends excluded), drawn with a
// texture of one colour (an RGBA8 word), through state objects of its own variant.
struct PlacedRect {
  int32_t x0, y0, x1, y1;
  uint32_t colour;
  TextureId texture;
  int32_t variant;
  int32_t index;
};

// What every item of a step shares.
struct RectStep {
  VulkanGpuProgram* program = nullptr;
  GpuProgramParameters parameters;
  uint32_t cornersIndex = 0;
  uint32_t tintIndex = 0;
  // The first two items wait for each other (for a long while at most): they meet only when they
  // record at the same time.
  bool meet = false;
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  std::atomic<int> onJobDevices{0};
  RenderDevice* main = nullptr;
};

void PutStreamWord(std::vector<uint8_t>& stream, uint32_t word) {
  const size_t at = stream.size();
  stream.resize(at + 4);
  std::memcpy(stream.data() + at, &word, 4);
}

void PutStreamVector(std::vector<uint8_t>& stream, uint32_t index, const float (&values)[4]) {
  PutStreamWord(stream, index | 1u << 16);
  const size_t at = stream.size();
  stream.resize(at + sizeof values);
  std::memcpy(stream.data() + at, values, sizeof values);
}

void WaitForPartner(RectStep& step) {
  step.arrived.fetch_add(1);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (step.arrived.load() < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  if (step.arrived.load() >= 2) step.met.fetch_add(1);
}

void DrawPlacedRect(void* item, void* userData) {
  const PlacedRect& rect = *static_cast<const PlacedRect*>(item);
  RectStep& step = *static_cast<RectStep*>(userData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != step.main) step.onJobDevices.fetch_add(1);
  if (step.meet && rect.index < 2) WaitForPartner(step);
  // State objects of the item's own: new pipelines for every variant, made while other jobs make
  // theirs. Each blend gives the opaque source unchanged: one and zero, or the source alpha and one
  // minus it, for colour and alpha.
  BlendStateDesc blend;
  std::memset(&blend, 0, sizeof blend);
  const bool alphaColour = rect.variant % 2 != 0;
  const bool alphaAlpha = (rect.variant / 2) % 2 != 0;
  for (TargetBlendDesc& target : blend.targets) {
    target = {0xF, static_cast<uint8_t>(alphaColour ? 5 : 1), static_cast<uint8_t>(alphaColour ? 10 : 0),
              static_cast<uint8_t>(alphaAlpha ? 5 : 1), static_cast<uint8_t>(alphaAlpha ? 10 : 0), 0, 0, 0};
  }
  device->SetBlendState(device->CreateBlendState(&blend));
  const RasterStateDesc raster = {0, rect.variant, 0.0f};
  device->SetRasterState(device->CreateRasterState(&raster));
  // A sampler of the variant's filter, without depth comparison; the texture has one colour, so
  // any filter reads it exactly.
  device->SetTextureParameters(rect.texture, 2, rect.variant % 2, 1, 1, 1, 1, 0.0f, 1);
  device->SetViewport({0, 0, kSide, kSide});
  const float corners[4] = {-1.0f + 2.0f * static_cast<float>(rect.x0) / kSide,
                            -1.0f + 2.0f * static_cast<float>(rect.y0) / kSide,
                            -1.0f + 2.0f * static_cast<float>(rect.x1) / kSide,
                            -1.0f + 2.0f * static_cast<float>(rect.y1) / kSide};
  const float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<uint8_t> stream;
  PutStreamWord(stream, 0xFFFF);  // no loose values
  PutStreamVector(stream, step.cornersIndex, corners);
  PutStreamVector(stream, step.tintIndex, tint);
  PutStreamWord(stream, 0xFFFF);
  PutStreamWord(stream, 1);
  const TextureBinding binding = {static_cast<int32_t>(kImageWord), 0, rect.texture};
  stream.resize(stream.size() + sizeof binding);
  std::memcpy(stream.data() + stream.size() - sizeof binding, &binding, sizeof binding);
  PutStreamWord(stream, 0xFFFFFFFFu);  // no buffers
  GpuProgramBindings* programs[8] = {step.program};
  GpuProgramParameters* parameters[8] = {&step.parameters};
  const uint8_t* blocks[8] = {stream.data()};
  device->ApplyGpuPrograms(programs, parameters, blocks);
  device->DrawProcedural(kTopologyTriangleStrip, 4, 1);
}

// The picture painted here: the background, then each rectangle over those before it.
std::vector<uint32_t> PaintRects(const std::vector<PlacedRect>& rects) {
  std::vector<uint32_t> pixels(kSide * kSide, kBackground);
  for (const PlacedRect& rect : rects) {
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
      for (int32_t x = rect.x0; x < rect.x1; ++x) pixels[y * kSide + x] = rect.colour;
    }
  }
  return pixels;
}

// Overlapping rectangles in eight colours; the variants start at firstVariant.
std::vector<PlacedRect> MakeRects(int32_t firstVariant) {
  static const uint32_t kColours[kItems] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu,
                                            0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFFFFu, 0xFF000000u};
  std::vector<PlacedRect> rects(kItems);
  for (int i = 0; i < kItems; ++i) {
    const int32_t x0 = 2 + 6 * i;
    const int32_t y0 = (i * 13) % 36;
    rects[i] = {x0, y0, x0 + 14, y0 + 12 + 2 * i, kColours[i], 0, firstVariant + i, i};
  }
  return rects;
}

class RecordingJobsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = OpenLavapipeContext(); }
  // The driver's threads end with the context, before the program's exit frees what they touched.
  static void TearDownTestSuite() {
    if (context_ != nullptr) DestroyVulkanContext(context_);
    context_ = nullptr;
  }
  void SetUp() override {
    if (context_ == nullptr) GTEST_SKIP() << "no Vulkan device";
    ASSERT_TRUE(TextureHandleMap::Create());
    ASSERT_TRUE(CreateGlobalJobScheduler("vkrecord", "vkrecord.worker", 3));
  }
  void TearDown() override {
    delete device_;
    device_ = nullptr;
    SetCurrentRenderDevice(nullptr);
    DestroyGlobalJobScheduler();
    TextureHandleMap::Destroy();
  }

  void MakeDevice(bool graphicsJobs) {
    delete device_;
    device_ = new VulkanMainRenderDevice(context_, graphicsJobs);
    ASSERT_EQ(device_->worker->IsThreaded(), graphicsJobs);
    SetCurrentRenderDevice(device_);
  }

  // A program of the step's own, whose layouts its first draw builds; its constant buffer holds
  // bufferSize bytes, of which the shaders read the first 32.
  void MakeProgram(RectStep& step, int32_t bufferSize = 32) {
    const std::string directory = SPIRV_FIXTURE_DIR;
    const std::vector<uint8_t> blob = MakeProgramBlob(
        {ReadSpirvFixture(directory, "placed_rect.vert"), ReadSpirvFixture(directory, "tinted.frag")});
    step.program = CreateVulkanGpuProgram(blob.data(), blob.size());
    ASSERT_NE(step.program, nullptr);
    const int32_t buffer = step.parameters.AddConstantBuffer(kPlacementBuffer, bufferSize, 0);
    step.parameters.AddValueEx(801, 0, 1, 0, 1, 4, buffer, 0, nullptr);
    step.parameters.AddValueEx(802, 16, 1, 0, 1, 4, buffer, 0, nullptr);
    step.parameters.SetConstantBufferBindIndex(buffer, static_cast<int32_t>(MakeBindingWord(0, 0, kEngineStageVertex)));
    step.parameters.AddTexture(kImageName, static_cast<int32_t>(kImageWord), 0, 2, nullptr);
    step.parameters.Finalize();
    const ValueParameterList& values = step.parameters.GetConstantBufferList(0);
    for (uint32_t k = 0; k < values.values.size; ++k) {
      if (values.values[k].name == 801) step.cornersIndex = k;
      if (values.values[k].name == 802) step.tintIndex = k;
    }
  }

  void Bind(RenderSurface* target) {
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.color[0] = target;
    setup.colorCount = 1;
    device_->ApplyRenderTargets(&setup);
    device_->SetViewport({0, 0, kSide, kSide});
  }
  RenderSurface* MakeTarget() {
    RenderSurface* target = nullptr;
    EXPECT_TRUE(device_->CreateColorSurface(&target, 0, kSide, kSide, 1, 1, 2, 0, 0));
    return target;
  }
  // The target (a new one of the test's side when null), bound and cleared to the background.
  RenderSurface* BindClearedTarget(RenderSurface* target = nullptr) {
    if (target == nullptr) target = MakeTarget();
    Bind(target);
    float background[4];
    for (int c = 0; c < 4; ++c) background[c] = static_cast<float>((kBackground >> (8 * c)) & 0xFF) / 255.0f;
    device_->Clear(kVulkanClearColor, background, 1.0f, 0);
    return target;
  }
  // The bound target's pixels, read back.
  std::vector<uint32_t> ReadBound() {
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    EXPECT_TRUE(device_->ReadPixelsRGBA32(0, 0, kSide, kSide, pixels.data()));
    return pixels;
  }

  // The step's picture: each rectangle's texture uploaded here, the items run as one parallel step
  // over the cleared target, the target read back.
  std::vector<uint32_t> DrawStep(RectStep& step, std::vector<PlacedRect>& rects) {
    RenderSurface* target = BindClearedTarget();
    std::vector<void*> items;
    for (PlacedRect& rect : rects) {
      device_->CreateTextureId(&rect.texture);
      const std::vector<uint32_t> texels(4 * 4, rect.colour);
      device_->UploadTexture2D(rect.texture, 2, texels.data(), static_cast<int32_t>(texels.size() * 4), 4, 4, 4, 1, 0,
                               0, 0);
      items.push_back(&rect);
    }
    step.main = device_;
    device_->RunParallelCallbacks(static_cast<int32_t>(items.size()), &DrawPlacedRect, items.data(), &step, nullptr);
    const std::vector<uint32_t> pixels = ReadBound();
    device_->DestroyRenderSurface(target);
    for (PlacedRect& rect : rects) device_->DeleteTexture(rect.texture);
    device_->DestroyGpuProgram(step.program);
    step.program = nullptr;
    return pixels;
  }

  static inline VulkanContext* context_ = nullptr;
  VulkanMainRenderDevice* device_ = nullptr;
};

// Mismatching pixels, for a short failure message.
size_t CountDifferences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t count = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST_F(RecordingJobsTest, JobsRecordAtTheSameTimeAndGiveTheSerialPictureByteForByte) {
  std::vector<PlacedRect> rects = MakeRects(0);
  const std::vector<uint32_t> painted = PaintRects(rects);
  MakeDevice(false);
  RectStep serialStep;
  MakeProgram(serialStep);
  const std::vector<uint32_t> serial = DrawStep(serialStep, rects);
  EXPECT_EQ(serialStep.onJobDevices.load(), 0);
  EXPECT_EQ(CountDifferences(serial, painted), 0u);

  MakeDevice(true);
  RectStep parallelStep;
  parallelStep.meet = true;
  MakeProgram(parallelStep);
  const std::vector<uint32_t> parallel = DrawStep(parallelStep, rects);
  EXPECT_EQ(parallelStep.onJobDevices.load(), kItems) << "every item records into a device of its own";
  EXPECT_EQ(parallelStep.met.load(), 2) << "the first two items recorded at the same time";
  EXPECT_EQ(CountDifferences(parallel, painted), 0u);
  ASSERT_EQ(parallel.size(), serial.size());
  EXPECT_EQ(std::memcmp(parallel.data(), serial.data(), parallel.size() * sizeof(uint32_t)), 0);
}

// Rounds of steps whose jobs each make new pipelines, state objects and samplers, and build a fresh
// program's layouts from the first draws of several jobs at once; the frames between them recycle
// the recording devices and their sets.
TEST_F(RecordingJobsTest, RoundsOfJobsMakingSharedObjectsTogetherKeepThePicture) {
  MakeDevice(true);
  for (int round = 0; round < 6; ++round) {
    std::vector<PlacedRect> rects = MakeRects(round * kItems);
    RectStep step;
    MakeProgram(step);
    const std::vector<uint32_t> pixels = DrawStep(step, rects);
    EXPECT_EQ(step.onJobDevices.load(), kItems) << "round " << round;
    EXPECT_EQ(CountDifferences(pixels, PaintRects(rects)), 0u) << "round " << round;
    device_->PresentFrame(nullptr);
  }
}

// The constant-buffer ring fills while a later pass records, with the values of an earlier pass's
// draw not yet copied to the device's copy of the ring: the copy that goes with the ring's growth
// must run ahead of that earlier draw as well. (In a frame with no upload set open it was recorded
// into the frame's own commands, after the earlier pass had already run, which read the ring's device
// copy before the values were there: the deferred path's directional light went missing in the
// frames where the ring happened to fill within its light pass.)
TEST_F(RecordingJobsTest, ARingThatFillsInALaterPassLeavesTheEarlierPassesValuesInPlace) {
  MakeDevice(false);
  RectStep step;
  // 16 KiB of constants a draw: the ring fills within 16 draws.
  MakeProgram(step, 16384);
  step.main = device_;
  TextureId blue = 0, green = 0;
  for (auto [id, colour] : {std::pair{&blue, 0xFFFF0000u}, std::pair{&green, 0xFF00FF00u}}) {
    device_->CreateTextureId(id);
    const std::vector<uint32_t> texels(4 * 4, colour);
    device_->UploadTexture2D(*id, 2, texels.data(), static_cast<int32_t>(texels.size() * 4), 4, 4, 4, 1, 0, 0, 0);
  }
  std::vector<PlacedRect> first = {{8, 8, 40, 30, 0xFFFF0000u, blue, 0, 0}};
  std::vector<PlacedRect> later;
  for (int i = 0; i < 24; ++i) {
    const int32_t x0 = 2 + (i % 6) * 10, y0 = 2 + (i / 6) * 10;
    later.push_back({x0, y0, x0 + 8, y0 + 8, 0xFF00FF00u, green, 0, 0});
  }
  RenderSurface* earlier = MakeTarget();
  RenderSurface* target = MakeTarget();
  // The textures' and targets' uploads are submitted: the draws begin with no upload set open.
  ASSERT_TRUE(device_->FlushAndWait());
  ASSERT_EQ(device_->uploadCommandBuffer, nullptr);
  BindClearedTarget(earlier);
  DrawPlacedRect(&first[0], &step);
  BindClearedTarget(target);
  for (PlacedRect& rect : later) DrawPlacedRect(&rect, &step);
  EXPECT_EQ(CountDifferences(ReadBound(), PaintRects(later)), 0u);
  Bind(earlier);
  EXPECT_EQ(CountDifferences(ReadBound(), PaintRects(first)), 0u) << "the earlier pass's rectangle";
  device_->DestroyRenderSurface(target);
  device_->DestroyRenderSurface(earlier);
  device_->DestroyGpuProgram(step.program);
  device_->DeleteTexture(blue);
  device_->DeleteTexture(green);
}

}  // namespace

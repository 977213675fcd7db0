// The main Direct3D 12 device in both threading modes: its creation and shutdown with their device
// events, the frame fence and slots it starts with, a GPU wait with nothing recorded, deferred
// program destruction two frames later, the poisoning of retired upload pages, and the transient
// upload buffer's failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_compute_shader.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_swap_chain.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/programs/gpu_program_bindings.h"

namespace {

// Runs the same device tests twice, once with a worker thread and once in direct mode, against a
// device built over a test layer whose `control` logs calls and injects failures. Each test calls
// the fixture's Create, drives frames with PresentFrame, and reads the results from the frame
// fence, the call log or the device's own records. Creation leaves the fence at 3 and each present
// signals one more, so the expected values count up from there. Device events arrive through a
// plugin callback that fills a global list, and teardown destroys the device before the base
// fixture is torn down.
struct DeviceEvent {
  int32_t rendererKind;
  int32_t event;
  bool deviceReachable;  // GetD3D12RenderDevice answered a device when the event came
};
// Global because the callback is a plain function and outlives each fixture; SetUp empties it, and
// the two-round test empties it again so that indices 0 and 1 are that round's events.
std::vector<DeviceEvent> gEvents;

// Reachability is sampled while the event is being delivered, since a check made after Destroy
// returns would find no device in either case.
void RecordDeviceEvent(void*, int rendererKind, int event) {
  gEvents.push_back({rendererKind, event, GetD3D12RenderDevice() != nullptr});
}

// A program whose destruction records the frame fence's completed value.
class WatchedProgram : public GpuProgramBindings {
 public:
  // The pointer is borrowed: the value it names must outlive the program, which is destroyed
  // frames after it was handed over.
  explicit WatchedProgram(uint64_t* completedAtDestruction) : completed_(completedAtDestruction) {}
  // Reads the fence through the global device, so the program has to die while that device is
  // still reachable.
  ~WatchedProgram() override { *completed_ = GetD3D12RenderDevice()->GetFrameFence().GetCompletedValue(); }

 private:
  uint64_t* completed_;
};

class D3D12RenderDevices : public D3D12Test, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    // A static initialiser runs once per process, although SetUp runs for each test and mode. The
    // plugin is therefore added a single time, which the exact event counts below count on.
    static bool registered = [] {
      NativePluginRecord record{};
      record.module = GetD3D12TestLayer();  // a real library: the loader looks its exports up
      record.onDeviceEvent = RecordDeviceEvent;
      AddNativePlugin(record.module, record);
      return true;
    }();
    (void)registered;
    gEvents.clear();
    // Has to be in place before a test calls Create, which is why no device is made in SetUp
    // itself.
    GetGraphicsOptions().threadingMode = GetParam();
    control->SetRecording(true);
  }
  // The device goes first, while the layer and its control still exist. The threading mode is a
  // process-wide option, so it is put back for whatever test runs next.
  void TearDown() override {
    Destroy();
    GetGraphicsOptions().threadingMode = kThreadingAutomatic;
    D3D12Test::TearDown();
  }

  // Keeps the device in the fixture as well as returning it, so TearDown frees it even when a
  // fatal assertion ends the test early. A failed creation returns null, and callers assert on
  // that.
  D3D12RenderDevice* Create() {
    RenderDevice* made = CreateD3D12Device();
    EXPECT_NE(made, nullptr);
    device = static_cast<D3D12RenderDevice*>(made);
    return device;
  }
  // Can be called repeatedly: a test may destroy the device itself, and the cleared pointer turns
  // TearDown's second call into nothing.
  void Destroy() {
    if (device == nullptr) return;
    DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
  }

  D3D12RenderDevice* device = nullptr;
};

// The second round shows that shutdown leaves nothing behind that stops a new device from starting
// in the same state as the first.
TEST_P(D3D12RenderDevices, CreationAndShutdownRunTheirWholeSequenceEachTime) {
  for (int round = 0; round < 2; ++round) {
    gEvents.clear();
    ASSERT_NE(Create(), nullptr);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].rendererKind, 18);
    EXPECT_EQ(gEvents[0].event, 0);
    EXPECT_EQ(GetD3D12RenderDevice(), device);
    EXPECT_EQ(device->GetRendererKind(), 18);
    // Fence and slots all begin at 3, the base for the later tests: the first signal after
    // creation is 4.
    EXPECT_EQ(device->GetFrameFence().GetCompletedValue(), 3u);
    EXPECT_EQ(device->GetFrameFence().nextValue, 3u);
    for (int32_t slot = 0; slot < kD3D12FrameSlotCount; ++slot) EXPECT_EQ(device->GetFrameSlot(slot).fenceValue, 3u);
    EXPECT_NE(device->currentContext, nullptr);
    EXPECT_EQ(device->GetWorker().HasThread(), GetParam() != kThreadingDirect);
    for (int32_t i = 0; i < 4; ++i) EXPECT_NE(device->GetNullDescriptor(i).record, nullptr) << i;
    EXPECT_EQ(device->ShouldFlushAtFrameEnd(), device->UsesGraphicsJobs());

    Destroy();
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].rendererKind, 18);
    EXPECT_EQ(gEvents[1].event, 1);
    // The shutdown event must come while plugins can still reach the device; only once Destroy has
    // returned does the global answer null.
    EXPECT_TRUE(gEvents[1].deviceReachable);
    EXPECT_EQ(GetD3D12RenderDevice(), nullptr);
    ExpectAllReleased();
  }
}

TEST_P(D3D12RenderDevices, TheDynamicVertexBufferIsMadeOnceAndSharedWithContextDevices) {
  ASSERT_NE(Create(), nullptr);
  DynamicVertexBuffer* first = device->GetDynamicVertexBuffer();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(device->GetDynamicVertexBuffer(), first);
  // Asked directly the factory answers the same buffer (a second one would be lost).
  EXPECT_EQ(device->CreateDynamicVertexBuffer(), first);
  {
    // The inner scope ends the context device while the main device, whose buffer it shares, is
    // still alive.
    D3D12ContextDevice context;
    EXPECT_EQ(context.GetDynamicVertexBuffer(), first);
    EXPECT_EQ(context.ShouldFlushAtFrameEnd(), device->UsesGraphicsJobs());
    context.dynamicVertexBuffer = nullptr;  // the main device's, freed with it
  }
  device->SetActiveDisplay(1);
  EXPECT_EQ(device->GetActiveDisplay(), 1);
}

TEST_P(D3D12RenderDevices, AGpuWaitWithNothingRecordedSubmitsOneEmptyList) {
  ASSERT_NE(Create(), nullptr);
  // Drops the calls made by creation, so that the list found below belongs to the wait alone.
  control->ClearLog();
  device->FinishGpuWork();
  std::vector<std::string> executed;
  // FindCall answers a negative index when there is no further match; starting again at i + 1
  // steps past the entry just found.
  for (int32_t i = control->FindCall("ExecuteCommandLists", 0); i >= 0;
       i = control->FindCall("ExecuteCommandLists", i + 1)) {
    executed.push_back(control->GetLogEntry(i));
  }
  ASSERT_EQ(executed.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test: one list was
  // passed. The next check looks for empty braces closing the entry, meaning the list held no
  // commands.
  EXPECT_EQ(executed[0].rfind("ExecuteCommandLists(1, [list:", 0), 0u) << executed[0];
  EXPECT_NE(executed[0].find(" {}])"), std::string::npos) << executed[0];
  const int32_t signal = control->FindCall("Signal", 0);
  ASSERT_GE(signal, 0);
  EXPECT_EQ(std::string(control->GetLogEntry(signal)), "Signal(ptr, 4)");
  EXPECT_EQ(device->GetFrameFence().nextValue, 4u);
  // The completed value already equals the signalled 4 when FinishGpuWork returns, so the call has
  // waited and not merely submitted.
  EXPECT_EQ(device->GetFrameFence().GetCompletedValue(), 4u);
}

TEST_P(D3D12RenderDevices, AProgramDestroyedInFrameFiveGoesAtFrameSevensEndAfterItsValue) {
  ASSERT_NE(Create(), nullptr);
  // Four presents signal 4 to 7, which makes the next one frame 5 with value 8.
  for (int frame = 1; frame <= 4; ++frame) device->PresentFrame(nullptr);
  uint64_t completedAtDestruction = 0;
  device->DestroyGpuProgram(new WatchedProgram(&completedAtDestruction));
  device->PresentFrame(nullptr);  // frame 5 signals 3 + 5
  const uint64_t frameFiveValue = device->GetFrameFence().nextValue;
  EXPECT_EQ(frameFiveValue, 8u);
  device->PresentFrame(nullptr);
  // Zero can stand for "not destroyed yet" because the fence never reads below 3 here. Frame 6 has
  // signalled 9 by now, and the program is still alive.
  EXPECT_EQ(completedAtDestruction, 0u);
  device->PresentFrame(nullptr);
  // At least 8, not exactly 8: the GPU may have completed later frames by the time the program is
  // destroyed.
  EXPECT_GE(completedAtDestruction, frameFiveValue);
}

TEST_P(D3D12RenderDevices, AComputeShaderReleasedInFrameFiveGoesAtFrameSevensEnd) {
  ASSERT_NE(Create(), nullptr);
  // Counted relative to a baseline, since other compute shaders may be alive already.
  const int32_t before = CountLiveD3D12ComputeShaders();
  const uint8_t bytecode[8] = {'D', 'X', 'B', 'C', 1, 2, 3, 4};
  D3D12ComputeShader* shader = CreateD3D12ComputeShader(bytecode, sizeof bytecode);
  ASSERT_NE(shader, nullptr);
  // The shader holds a copy of the bytecode: a different address with equal bytes, so the caller's
  // array need not outlive it.
  EXPECT_NE(shader->bytecode, bytecode);
  EXPECT_EQ(memcmp(shader->bytecode, bytecode, sizeof bytecode), 0);
  for (int frame = 1; frame <= 4; ++frame) device->PresentFrame(nullptr);
  D3D12ComputeShader* holder = shader;
  // Takes the address of the holder so that it can clear it; the caller loses its pointer at once,
  // though the shader lives on until its frame retires.
  device->DestroyComputeShaderWhenRetired(&holder);
  EXPECT_EQ(holder, nullptr);
  device->DestroyComputeShaderWhenRetired(&holder);  // an empty holder: nothing
  device->DestroyComputeShaderWhenRetired(nullptr);
  device->PresentFrame(nullptr);
  device->PresentFrame(nullptr);
  EXPECT_EQ(CountLiveD3D12ComputeShaders(), before + 1);
  device->PresentFrame(nullptr);
  EXPECT_EQ(CountLiveD3D12ComputeShaders(), before);
  EXPECT_EQ(CreateD3D12ComputeShader(bytecode, 0), nullptr);
}

TEST_P(D3D12RenderDevices, TheDeviceKeepsItsOwnBackBufferRecordsAndSkinningTable) {
  ASSERT_NE(Create(), nullptr);
  // Bone group g (1, 2, 4 bones) and combination k (position; + normal; + normal and tangent;
  // + tangent) at 4g + k, from built-in shader 3k + g.
  const uint32_t strides[4] = {12, 24, 40, 28};
  // For example, entry 6 is group 1 and combination 2: its stride is strides[2] = 40, and its
  // shader is 3 * 2 + 1 = 7 places after the first skinning one.
  for (int32_t entry = 0; entry < kD3D12SkinningShaderCount; ++entry) {
    EXPECT_EQ(device->skinningShaders[entry].stride, strides[entry % 4]) << entry;
    const D3D12ShaderBytecode* builtin =
        GetBuiltinShaderBytecode(kD3D12BuiltinSkinningFirst + 3 * (entry % 4) + entry / 4);
    ASSERT_NE(builtin, nullptr) << entry;
    // Compares addresses, not contents: the table points at the built-in bytecode and makes no
    // copy.
    EXPECT_EQ(device->skinningShaders[entry].bytecode, builtin->bytecode) << entry;
  }
  ASSERT_NE(device->backBufferColor, nullptr);
  ASSERT_NE(device->backBufferDepth, nullptr);
  D3D12SwapChain* chain = device->GetMainSwapChain();
  ASSERT_NE(chain, nullptr);
  EXPECT_NE(device->backBufferColor, &chain->colorSurfaces[0]);
  EXPECT_EQ(device->backBufferColor->color, 1);
  EXPECT_EQ(device->backBufferColor->backBuffer, 1);
  EXPECT_EQ(device->backBufferDepth->color, 0);
  EXPECT_EQ(device->backBufferDepth->backBuffer, 1);
  EXPECT_EQ(device->backBufferDepthKind, 2);
  EXPECT_EQ(device->GetRenderSurfaceRecordSize(true), static_cast<int32_t>(sizeof(D3D12ColorSurface)));
  EXPECT_EQ(device->GetRenderSurfaceRecordSize(false), static_cast<int32_t>(sizeof(D3D12DepthSurface)));
}

TEST_P(D3D12RenderDevices, ConstantBlocksAreKeptByIdAndSizeAndUploadedAgainAfterEachFrame) {
  ASSERT_NE(Create(), nullptr);
  ConstantBlockMap* blocks = device->constantBlocks;
  ASSERT_NE(blocks, nullptr);
  EXPECT_EQ(blocks->Count(), 0u);
  const uint8_t bytes[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // With a 32-bit key id | size << 16 these two would be one block (0x120001).
  auto* wide = static_cast<uint8_t*>(device->GetConstantBuffer(0x20001, 16, bytes));
  // Worked out, 0x20001 | 16 << 16 and 1 | 18 << 16 both give 0x120001, so these arguments fail
  // under any such packed key. Passing null for the bytes must also give a zeroed block.
  auto* narrow = static_cast<uint8_t*>(device->GetConstantBuffer(1, 18, nullptr));
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_NE(wide, narrow);
  EXPECT_EQ(blocks->Count(), 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 16, 0u);
  EXPECT_EQ(memcmp(wide, bytes, 16), 0);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(narrow[i], 0) << i;
  EXPECT_EQ(device->GetConstantBuffer(0x20001, 16, nullptr), wide);
  // Asking again with bytes writes them into the existing block and keeps its address, so pointers
  // handed out earlier stay good.
  EXPECT_EQ(device->GetConstantBuffer(1, 18, bytes), narrow);
  EXPECT_EQ(memcmp(narrow, bytes, 18), 0);

  // An uploaded block is uploaded again in the next frame: its last placement goes with the frame.
  D3D12ConstantBlock* block = blocks->Find(1, 18);
  ASSERT_NE(block, nullptr);
  // Sets by hand the state an upload would leave, so that the reset made by PresentFrame can be
  // seen.
  block->dirty = 0;
  block->gpuAddress = 0x10000;
  device->PresentFrame(nullptr);
  EXPECT_EQ(block->dirty, 1);
  EXPECT_EQ(block->gpuAddress, 0u);

  // A recording device's copy holds the same bytes in blocks of its own.
  ConstantBlockMap copy;
  copy.Construct();
  copy.CopyFrom(*blocks);
  ASSERT_EQ(copy.Count(), 2u);
  D3D12ConstantBlock* copied = copy.Find(1, 18);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->data, narrow);
  EXPECT_EQ(memcmp(copied->data, bytes, 18), 0);
  copy.Destroy();
  EXPECT_EQ(copy.Count(), 0u);
}

TEST_P(D3D12RenderDevices, ARetiredUploadPageIsPoisonedWhenItsSlotComesRound) {
  ASSERT_NE(Create(), nullptr);
  device->SetPoisonRetiredPages(true);
  const D3D12UploadAllocation upload = device->currentContext->AllocateUpload(256, 16);
  ASSERT_NE(upload.cpuAddress, nullptr);
  memset(upload.cpuAddress, 0x5A, 256);
  // Two presents leave the bytes alone and the third overwrites them. The CPU address is read
  // again after that, so the page has to stay mapped when it retires.
  device->PresentFrame(nullptr);
  device->PresentFrame(nullptr);
  EXPECT_EQ(upload.cpuAddress[0], 0x5A);  // still the frame's own
  device->PresentFrame(nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(upload.cpuAddress[i], kD3D12RetiredPagePoison) << i;
}

TEST_P(D3D12RenderDevices, ATransientUploadBufferThatCannotBeMadeAnswersNull) {
  ASSERT_NE(Create(), nullptr);
  const D3D12UploadAllocation made = device->CreateTransientUploadBuffer(0x200000);
  EXPECT_NE(made.cpuAddress, nullptr);
  EXPECT_NE(made.resource, nullptr);
  // Makes the next resource creation fail once; the identical request just above succeeded, so the
  // null answer comes from the failure and not from the size.
  ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 1, E_OUTOFMEMORY));
  const D3D12UploadAllocation failed = device->CreateTransientUploadBuffer(0x200000);
  control->InjectFailure("", 0, S_OK);
  EXPECT_EQ(failed.cpuAddress, nullptr);
  EXPECT_EQ(failed.resource, nullptr);
}

// Wireframe is the fill mode of the pipeline states the next draws take, said to nobody; the one
// operation refused is said once, as a whole line, however often it is asked for.
TEST_P(D3D12RenderDevices, WireframeReachesThePipelineKeyAndARefusalIsOneLine) {
  ASSERT_NE(Create(), nullptr);
  LogLineCapture lines;
  // On, off and on again, so that clearing the key's flag is checked as well as setting it.
  for (bool on : {true, false, true}) {
    device->SetWireframe(on);
    EXPECT_EQ(device->GetWireframe(), on);
    EXPECT_EQ((device->binding.desired.pipelineKey.flags & kD3D12KeyWireframe) != 0, on);
  }
  device->SetWireframe(false);
  EXPECT_EQ(lines.CountContaining("wireframe"), 0u);
  for (int i = 0; i < 4; ++i) device->LinkConstantBufferVariants(1, 2, 3, 16);
  ASSERT_EQ(lines.CountContaining("linked constant buffers are not supported"), 1u);
  for (const std::string& line : LogLineCapture::Lines()) EXPECT_EQ(line.back(), '\n') << line;
}

INSTANTIATE_TEST_SUITE_P(BothModes, D3D12RenderDevices, ::testing::Values(kThreadingWorker, kThreadingDirect),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           // Gives each instance a readable suffix in place of a parameter index.
                           return info.param == kThreadingDirect ? "Direct" : "Worker";
                         });

}  // namespace

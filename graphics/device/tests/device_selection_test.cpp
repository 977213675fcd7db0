// Device selection through fake back-end factories and a fake recording-device creator, the
// command-line options, the threading flags, and the registry with its per-thread current device.
#include "graphics/device/device_selection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/system/command_line.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
// One request to the recording-device creator. The defaulted comparison lets a test check a whole
// sequence of requests, order and flags included, with a single EXPECT_EQ.
struct Attempt {
  int32_t kind;
  uint32_t flags;  // recording requests only
  bool operator==(const Attempt&) const = default;
};

// The fakes are plain functions and lambdas without captures, so whatever they record or answer
// has to live in these globals. SetUp puts them back to their defaults before each test of the
// fixture.
std::vector<int32_t> gFactoryCalls;
std::vector<Attempt> gRecordingCalls;
std::vector<int32_t> gAllowed;
bool gHasPlatformSettings = true;
// No factory is registered for -1, so by default every fake factory call fails. A test names the
// one kind that may succeed.
int32_t gSucceedingKind = -1;
int gProcessors = 2;
bool gInteractive = true;
std::vector<int32_t> gHookSlots;
std::vector<void (*)()> gHooks;
int gErrorDetails = 0;

// The kind is recorded before the outcome is decided, so failed attempts appear in the list in the
// order they were made. A device that is made uses the device-object tag, and the tests that
// delete one themselves must pass the same tag.
RenderDevice* FakeFactory(int32_t kind, bool) {
  gFactoryCalls.push_back(kind);
  if (kind != gSucceedingKind) return nullptr;
  return NewTagged<RecordingRenderDevice>(kMemoryTagDeviceObject, kind);
}
std::vector<int32_t> gThreadingStates;
// Refuses every request, which pushes the selection on to its next candidate. The threading state
// is sampled here because it is only visible during the call: it reads 1 now and is back to 0 once
// the attempt has failed.
RenderDevice* FakeRecordingCreator(int32_t kind, uint32_t flags) {
  gRecordingCalls.push_back({kind, flags});
  gThreadingStates.push_back(GetDeviceThreadingState());
  return nullptr;
}
// Hands out a pointer into gAllowed, which stays good only while that vector is left unchanged.
// The return value is separate from the list: false means there are no platform settings, which is
// not the same as an empty list.
bool FakeAllowed(const int32_t** kinds, int32_t* count) {
  *kinds = gAllowed.data();
  *count = static_cast<int32_t>(gAllowed.size());
  return gHasPlatformSettings;
}

class DeviceSelection : public testing::Test {
 protected:
  void SetUp() override {
    gFactoryCalls.clear();
    gRecordingCalls.clear();
    gThreadingStates.clear();
    gAllowed.clear();
    gHasPlatformSettings = true;
    gSucceedingKind = -1;
    gProcessors = 2;
    gInteractive = true;
    gHookSlots.clear();
    gHooks.clear();
    gErrorDetails = 0;
    // The null kind, 4, gets the fake factory too, so the last-resort attempt is recorded and can
    // be made to fail like the others.
    for (int32_t kind : {1, 2, 4, 8, 11, 17, 18, 21}) SetBackendDeviceFactory(kind, &FakeFactory);
    SetRecordingDeviceCreator(&FakeRecordingCreator);
    DeviceSelectionHooks& hooks = GetDeviceSelectionHooks();
    hooks.processorCount = [] { return gProcessors; };
    hooks.interactiveSession = [] { return gInteractive; };
    hooks.allowedKinds = &FakeAllowed;
    hooks.installFrameHook = [](int32_t slot, void (*hook)()) {
      gHookSlots.push_back(slot);
      gHooks.push_back(hook);
    };
    hooks.appendErrorDetail = [](const char*) { ++gErrorDetails; };
    GetGraphicsOptions() = GraphicsOptions{};
  }
  // The main device, the factories, the hooks and the options are all process-wide, so anything
  // left here would carry over into the next test.
  void TearDown() override {
    DestroyMainRenderDevice();
    ResetBackendDeviceFactories();
    SetRecordingDeviceCreator(nullptr);
    ResetDeviceSelectionHooks();
    GetGraphicsOptions() = GraphicsOptions{};
  }
};

// Each fake factory would fail here anyway, so a null result alone proves little. The empty call
// lists show that the forced kind was refused before any device was attempted.
TEST_F(DeviceSelection, ForcedKindOutsideTheAllowedListFailsWithoutAnyAttempt) {
  GetGraphicsOptions().forcedKind = kRendererVulkan;
  gAllowed = {kRendererDirect3D11};
  EXPECT_EQ(CreateMainRenderDevice(0), nullptr);
  EXPECT_TRUE(gFactoryCalls.empty());
  EXPECT_TRUE(gRecordingCalls.empty());
  EXPECT_FALSE(HasRenderDevice());

  // Without the platform settings a forced kind cannot be checked and counts as not allowed.
  gHasPlatformSettings = false;
  GetGraphicsOptions().forcedKind = kRendererDirect3D11;
  EXPECT_EQ(CreateMainRenderDevice(0), nullptr);
  EXPECT_TRUE(gFactoryCalls.empty());
}

TEST_F(DeviceSelection, TheOverrideOptionTriesADisallowedKindAndGraphicsJobsReachTheSettings) {
  // Static, so that the hook's lambda can write to it without a capture.
  static bool graphicsJobs = false;
  GetDeviceSelectionHooks().setGraphicsJobs = [](bool enabled) { graphicsJobs = enabled; };
  const char* argv[] = {"game", "-renderer-vulkan", "-renderer-allow-any", "-graphics-jobs", "-graphics-threading-off"};
  StoreCommandLine(5, argv);
  ParseGraphicsOptions();
  gAllowed = {kRendererDirect3D11};
  gSucceedingKind = kRendererVulkan;
  RenderDevice* device = CreateMainRenderDevice(0);
  // The command line is cleared and parsed again before the first ASSERT, because a failing ASSERT
  // returns from the test at once and would leave these options stored for later tests.
  StoreCommandLine(0, nullptr);
  ParseGraphicsOptions();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetRendererKind(), kRendererVulkan);
  // With threading off the Vulkan back-end itself is made.
  EXPECT_EQ(gFactoryCalls, (std::vector<int32_t>{21}));
  EXPECT_TRUE(gRecordingCalls.empty());
  EXPECT_TRUE(graphicsJobs);
}

// The expected order is the forced kind 18, then 2 from the allowed list, then 17 and 4, which are
// tried although the list does not name them. Only 4 succeeds, so the whole chain is walked.
TEST_F(DeviceSelection, ForcedDirect3D12FallsBackThroughTheAllowedListAllCreatedDirectly) {
  GetGraphicsOptions().forcedKind = kRendererDirect3D12;
  gAllowed = {kRendererDirect3D11};
  gSucceedingKind = kRendererNull;
  // The subscribers of device creation (a headset choosing its adapter) run once, before any attempt.
  static std::vector<size_t> attemptsBeforeHook;
  // The vector is static and would keep its entry if the test were repeated in the same process. A
  // single element of 0 then proves two things: the hook ran once, and no factory had been called
  // by that time.
  attemptsBeforeHook.clear();
  GetDeviceSelectionHooks().beforeDeviceCreation = [] { attemptsBeforeHook.push_back(gFactoryCalls.size()); };
  RenderDevice* device = CreateMainRenderDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(attemptsBeforeHook, (std::vector<size_t>{0}));
  // Direct3D 12 is accepted through Direct3D 11; every attempt keeps the direct flag, so no
  // recording device is ever asked for.
  EXPECT_EQ(gFactoryCalls, (std::vector<int32_t>{18, 2, 17, 4}));
  EXPECT_TRUE(gRecordingCalls.empty());
  EXPECT_EQ(GetMainRenderDevice(), device);
  EXPECT_EQ(GetBackendRenderDevice(), device);
  EXPECT_EQ(GetCurrentRenderDevice(), device);
  EXPECT_EQ(gHookSlots, (std::vector<int32_t>{kDeviceFrameHookSlot, kDynamicGeometryFrameHookSlot}));
  EXPECT_EQ(gHooks, (std::vector<void (*)()>{&RunDeviceFrameHook, &RunDynamicGeometryFrameHook}));
  // Destroying the main device must also clear this thread's current device, which would otherwise
  // point at a deleted object.
  DestroyMainRenderDevice();
  EXPECT_FALSE(HasRenderDevice());
  EXPECT_EQ(GetCurrentRenderDevice(), nullptr);
}

TEST_F(DeviceSelection, AllowedKindsGoToTheRecordingCreatorWithTheThreadingFlags) {
  gAllowed = {kRendererOpenGLCore, kRendererNull};
  gSucceedingKind = kRendererNull;
  ASSERT_NE(CreateMainRenderDevice(0), nullptr);
  // Two processors in an interactive run: a worker. The null kind is always created directly.
  EXPECT_EQ(gRecordingCalls, (std::vector<Attempt>{{17, kDeviceCreateWorker}}));
  EXPECT_EQ(gFactoryCalls, (std::vector<int32_t>{4}));
  // The threading state says "worker" while the recording device starts, 0 once it failed.
  EXPECT_EQ(gThreadingStates, (std::vector<int32_t>{1}));
  EXPECT_EQ(GetDeviceThreadingState(), 0);
  DestroyMainRenderDevice();

  // Nothing can be created at all: an error detail for the fatal dialog.
  gSucceedingKind = -1;
  // The second creation has to start from empty lists. The allowed list yields 17 and then 4, and
  // the fallback tries the same two again, so each kind appears twice. The error detail is still
  // added only once, after all four attempts.
  gRecordingCalls.clear();
  gFactoryCalls.clear();
  EXPECT_EQ(CreateMainRenderDevice(0), nullptr);
  EXPECT_EQ(gRecordingCalls, (std::vector<Attempt>{{17, kDeviceCreateWorker}, {17, kDeviceCreateWorker}}));
  EXPECT_EQ(gFactoryCalls, (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(gErrorDetails, 1);
  EXPECT_FALSE(HasRenderDevice());

  // Without a recording creator a recording request makes the back-end device itself.
  SetRecordingDeviceCreator(nullptr);
  gSucceedingKind = kRendererOpenGLCore;
  gFactoryCalls.clear();
  RenderDevice* device = CreateRenderDevice(kRendererOpenGLCore, kDeviceCreateWorker);
  EXPECT_EQ(gFactoryCalls, (std::vector<int32_t>{17}));
  DeleteTagged(device, kMemoryTagDeviceObject);
}

// Where two arguments of a row conflict, the second one holds. A level outlives a change of kind:
// after -renderer-gl1 and -renderer-d3d11 the kind is Direct3D 11 but the level is still 1. The
// adapter number goes to both Direct3D options.
TEST_F(DeviceSelection, CommandLineOptionsChooseKindLevelThreadingAndAdapter) {
  struct Case {
    std::vector<const char*> arguments;
    int32_t kind;
    int32_t level;
    int32_t threading;
    int32_t adapter;
  } cases[] = {
      {{"-renderer-d3d9", "-renderer-vulkan"}, kRendererVulkan, 0, kThreadingAutomatic, -1},
      {{"-renderer-gl9", "-renderer-gl6"}, kRendererOpenGLCore, 6, kThreadingAutomatic, -1},
      {{"-renderer-gl"}, kRendererOpenGLCore, 12, kThreadingAutomatic, -1},
      {{"-renderer-gl6", "-renderer-gl3"}, kRendererOpenGLEmbedded, 3, kThreadingAutomatic, -1},
      {{"-renderer-gles"}, kRendererOpenGLEmbedded, 4, kThreadingAutomatic, -1},
      {{"-renderer-gl1", "-renderer-d3d11"}, kRendererDirect3D11, 1, kThreadingAutomatic, -1},
      {{"-graphics-render-worker", "-graphics-threading-off"}, -1, 0, kThreadingDirect, -1},
      {{"-graphics-render-worker", "-graphics-record-only"}, -1, 0, kThreadingRecordOnly, -1},
      {{"-graphics-render-worker"}, -1, 0, kThreadingWorker, -1},
      {{"-graphics-adapter", "3"}, -1, 0, kThreadingAutomatic, 3},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"game"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    StoreCommandLine(static_cast<int32_t>(argv.size()), argv.data());
    // Parsing must start from the defaults each time. The row with only threading arguments
    // expects kind -1 and level 0 right after a row that set Direct3D 11 and level 1.
    ParseGraphicsOptions();
    const GraphicsOptions& options = GetGraphicsOptions();
    SCOPED_TRACE(c.arguments[0]);
    EXPECT_EQ(options.forcedKind, c.kind);
    EXPECT_EQ(options.openGLLevel, c.level);
    EXPECT_EQ(options.threadingMode, c.threading);
    EXPECT_EQ(options.direct3D11Adapter, c.adapter);
    EXPECT_EQ(options.direct3D12Adapter, c.adapter);
  }
  StoreCommandLine(0, nullptr);
}

// In automatic mode a worker needs both a second processor and an interactive run. Direct mode
// adds its own flag, and the worker flag still follows the processor count. Worker mode ignores
// both conditions, and record-only sets no flag. The last argument just adds the back-end option
// to the result.
TEST(DeviceSelectionRules, ThreadingFlagsAndKindClasses) {
  struct Case {
    int32_t mode;
    int processors;
    bool interactive;
    uint32_t flags;
  } cases[] = {
      {kThreadingAutomatic, 2, true, kDeviceCreateWorker},
      {kThreadingAutomatic, 1, true, 0},
      {kThreadingAutomatic, 8, false, 0},
      {kThreadingDirect, 2, true, kDeviceCreateDirect | kDeviceCreateWorker},
      {kThreadingDirect, 1, true, kDeviceCreateDirect},
      {kThreadingWorker, 1, false, kDeviceCreateWorker},
      {kThreadingRecordOnly, 8, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeThreadingFlags(c.mode, c.processors, c.interactive, false), c.flags) << c.mode << c.processors;
    EXPECT_EQ(ComputeThreadingFlags(c.mode, c.processors, c.interactive, true), c.flags | kDeviceCreateBackendOption);
  }
  // The range runs one past the known kinds at both ends, so unknown numbers are covered as well:
  // they count as direct-only, like 4 and 18.
  for (int32_t kind = -1; kind <= 22; ++kind) {
    const bool recordable = kind == 1 || kind == 2 || kind == 8 || (kind >= 11 && kind <= 14) || kind == 16 ||
                            kind == 17 || kind == 20 || kind == 21;
    EXPECT_EQ(IsDirectOnlyRendererKind(kind), !recordable) << kind;
    EXPECT_EQ(IsOpenGLRendererKind(kind), kind == 8 || kind == 11 || kind == 17) << kind;
  }
  EXPECT_STREQ(GetRendererKindName(4), "null");
  EXPECT_STREQ(GetRendererKindName(99), "unknown");
  // Only the null kind has a factory from the start, and an empty Direct3D slot answers null.
  ResetBackendDeviceFactories();
  EXPECT_EQ(CreateBackendDevice(kRendererDirect3D11, false), nullptr);
  EXPECT_EQ(CreateBackendDevice(3, false), nullptr);
  RenderDevice* null = CreateBackendDevice(kRendererNull, false);
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null->GetRendererKind(), kRendererNull);
  DeleteTagged(null, kMemoryTagDeviceObject);
}

TEST(DeviceRegistry, CurrentDeviceIsPerThreadAndTheFrameHookFlushesUnlessTheDeviceDeclines) {
  RecordingRenderDevice main, other;
  SetMainRenderDevice(&main);
  SetCurrentRenderDevice(&other);
  // Both variables start with the opposite of what is expected, so the checks pass only if the
  // thread really wrote its answers. It has no current device of its own and falls back to the
  // main one.
  RenderDevice* seen = &other;
  RenderDevice* fallback = nullptr;
  std::thread thread([&] {
    seen = GetCurrentRenderDevice();
    fallback = GetCurrentOrMainRenderDevice();
  });
  thread.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(fallback, &main);
  EXPECT_EQ(GetCurrentOrMainRenderDevice(), &other);

  RunDeviceFrameHook();
  EXPECT_EQ(other.Count(kRenderDeviceOperationFlush), 1u);
  // With this answer set to 1 the second run of the hook adds no flush, so the count stays at 1.
  other.SetAnswer(kRenderDeviceOperationShouldFlushAtFrameEnd, 1);
  RunDeviceFrameHook();
  EXPECT_EQ(other.Count(kRenderDeviceOperationFlush), 1u);

  // A back-end device belongs to the thread that registered it.
  EXPECT_TRUE(IsBackendDeviceThread());
  SetBackendRenderDevice(&other);
  bool otherThreadIsOwner = true;
  // The temporary thread is joined within the same statement, so the captured local outlives it
  // and is already written when the next line reads it.
  std::thread([&] { otherThreadIsOwner = IsBackendDeviceThread(); }).join();
  EXPECT_FALSE(otherThreadIsOwner);
  EXPECT_TRUE(IsBackendDeviceThread());
  EXPECT_EQ(GetBackendRenderDevice(), &other);
  SetBackendRenderDevice(nullptr);
  // With no back-end device registered, the query falls back to the main device.
  EXPECT_EQ(GetBackendRenderDevice(), &main);
  SetMainRenderDevice(nullptr);
}
}  // namespace

namespace {
TEST(DeviceRegistry, TheDynamicGeometryHookStartsAFrameAndRecyclesTheMainDevicesChunks) {
  RecordingRenderDevice device;
  SetMainRenderDevice(&device);
  RunDynamicGeometryFrameHook();  // no dynamic vertex buffer yet: none is made for it
  EXPECT_EQ(device.Count(kRenderDeviceOperationRecycleDynamicVertexBuffer), 0u);
  DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
  ChunkHandle handle = kNoChunk;
  ASSERT_TRUE(buffer->AcquireChunk(12, 4, 0, kTopologyTriangles, &handle));
  buffer->ReleaseChunk(&handle, 4, 0);
  RunDynamicGeometryFrameHook();
  EXPECT_FALSE(buffer->IsChunkValid(handle));
  const std::vector<RecordedCall> recycles = device.Only(kRenderDeviceOperationRecycleDynamicVertexBuffer);
  ASSERT_EQ(recycles.size(), 1u);
  // The recycle call carries the number that is still the current frame after the hook has
  // returned, so the chunks are recycled for the new frame and not for the one that ended.
  // Recorded arguments are doubles, hence the cast.
  EXPECT_EQ(recycles[0].numbers[0], static_cast<double>(GetDynamicGeometryFrame()));
  // The device is a local, so the registry must let go of it before the test returns.
  SetMainRenderDevice(nullptr);
}
}  // namespace

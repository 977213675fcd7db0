// Direct3D 9 frames on the in-memory layer: the scene around a frame, the present, the
// frame-latency wait on event queries, the layer's counts in the log, and a lost device: what a
// present does while lost, the cooperative-level answers, the reset with its events and what is
// released and made again around it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"
#include "graphics/device/device_resource_events.h"

namespace {

class D3D9Frames : public D3D9Test {
 protected:
  void Frame() {
    device->BeginFrame();
    const float color[4] = {0.2f, 0.3f, 0.5f, 1.0f};
    device->Clear(1, color, 1.0f, 0);
    device->EndFrame();
    device->PresentFrame(nullptr);
  }
  // The label of the query the nth Query::Issue entry (from 0) names.
  std::string IssuedQuery(int32_t nth) {
    int32_t at = -1;
    for (int32_t i = 0; i <= nth; ++i) {
      at = control->FindEntry("Query::Issue(", at + 1);
      if (at < 0) return "";
    }
    const std::string entry = Entry(at);
    const size_t open = entry.find('(') + 1;
    return entry.substr(open, entry.find(',') - open);
  }
};

TEST_F(D3D9Frames, AFrameOpensAndClosesTheSceneAndPresents) {
  CreateDevice();
  device->BeginFrame();
  EXPECT_TRUE(device->inFrame);
  EXPECT_EQ(control->CountCalls("BeginScene"), 1);
  device->EndFrame();
  EXPECT_EQ(control->CountCalls("EndScene"), 1);
  device->PresentFrame(nullptr);
  EXPECT_EQ(control->CountCalls("Present"), 1);
  // Presenting keeps the picture: the back buffer still holds the last clear.
  Frame();
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(GetD3D9Device()->GetRenderTarget(0, &target), S_OK);
  const uint8_t* bytes = nullptr;
  uint32_t pitch = 0;
  ASSERT_TRUE(control->GetSurfaceBytes(target, &bytes, &pitch));
  target->Release();
  EXPECT_EQ(bytes[0], 128);  // blue 0.5
  EXPECT_EQ(bytes[1], 77);   // green 0.3
  EXPECT_EQ(bytes[2], 51);   // red 0.2
  // What a present shows goes to the window as RGBA rows.
  static std::vector<uint8_t> shown;
  static HWND shownWindow = 0;
  static uint32_t shownWidth = 0, shownHeight = 0;
  control->SetPresenter([](HWND to, const uint8_t* rgba, uint32_t width, uint32_t height) {
    shownWindow = to;
    shownWidth = width;
    shownHeight = height;
    shown.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
  });
  Frame();
  EXPECT_EQ(shownWindow, static_cast<HWND>(window));
  ASSERT_EQ(shownWidth, 320u);
  ASSERT_EQ(shownHeight, 240u);
  for (size_t i = 0; i < shown.size(); i += 4) {
    ASSERT_EQ(shown[i], 51) << i;
    ASSERT_EQ(shown[i + 1], 77) << i;
    ASSERT_EQ(shown[i + 2], 128) << i;
    ASSERT_EQ(shown[i + 3], 255) << i;
  }
}

TEST_F(D3D9Frames, WithLimitTwoTheThirdPresentWaitsForTheFirstQuery) {
  CreateDevice();
  control->SetQuerySignalPolls(3);
  device->SetMaxQueuedFrames(2);
  Frame();
  Frame();
  EXPECT_EQ(control->CountCalls("Query::GetData"), 0);
  const int32_t third = control->GetLogSize();
  Frame();
  const std::string first = IssuedQuery(0);
  ASSERT_FALSE(first.empty());
  // Three unsignalled answers, then the signal; every poll flushes.
  EXPECT_EQ(control->CountEntries(("Query::GetData(" + first + ", 1)").c_str()), 4);
  EXPECT_EQ(control->CountCalls("Query::GetData"), 4);
  EXPECT_GT(control->FindEntry("Query::GetData(", third), control->FindEntry("Present(", third));
  EXPECT_EQ(device->frameQueries.size, 2u);
}

TEST_F(D3D9Frames, LimitZeroWaitsForEachFrameAndANegativeLimitMakesNoQuery) {
  CreateDevice();
  device->SetMaxQueuedFrames(0);
  Frame();
  Frame();
  EXPECT_EQ(control->CountEntries(("Query::GetData(" + IssuedQuery(1) + ",").c_str()), 1);
  EXPECT_EQ(device->frameQueries.size, 0u);
  control->ClearLog();
  device->SetMaxQueuedFrames(-1);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(control->CountCalls("CreateQuery"), 0);
  EXPECT_EQ(control->CountCalls("Present"), 4);
}

TEST_F(D3D9Frames, AQueryThatNeverSignalsIsPolledAThousandTimesAndDropped) {
  CreateDevice();
  control->SetQuerySignalPolls(1 << 20);
  device->SetMaxQueuedFrames(0);
  Frame();
  EXPECT_EQ(control->CountCalls("Query::GetData"), 1000);
  EXPECT_EQ(device->frameQueries.size, 0u);
}

TEST_F(D3D9Frames, TheLayerCountsAreLoggedWhenTheyChange) {
  CreateDevice();
  Frame();
  EXPECT_EQ(device->loggedLayerCounts.frame, 1);
  Frame();
  EXPECT_EQ(device->loggedLayerCounts.frame, 1);  // the same counts again: no line
  device->BeginFrame();
  device->EndFrame();
  device->PresentFrame(nullptr);
  EXPECT_EQ(device->loggedLayerCounts.frame, 3);
  char line[128];
  FormatD3D9LayerFrameLine(device->loggedLayerCounts, line, sizeof line);
  EXPECT_STREQ(line, "Direct3D 9 layer: frame 3: 0 draws (0 rejected), 0 clears, 0 copies");
  FormatD3D9LayerFrameLine(D3D9LayerFrameCounts{12, 5, 2, 1, 3}, line, sizeof line);
  EXPECT_STREQ(line, "Direct3D 9 layer: frame 12: 5 draws (2 rejected), 1 clears, 3 copies");
}

class D3D9DeviceLoss : public D3D9Frames {
 protected:
  void SetUp() override {
    D3D9Frames::SetUp();
    UseTwoMonitors(control);
  }
  void TearDown() override {
    for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
    D3D9Frames::TearDown();
    UseOneMonitor();
    unsetenv(kD3D9LayerLoseAtPresentVariable);
  }
  // A device with a second display open, a dynamic and a static vertex buffer, and its frame queries.
  void CreateLosableDevice() {
    CreateDevice();
    device->OpenDisplayOutput(1);
    ASSERT_NE(device->displayOutputs.data[1].swapChain, nullptr);
    buffers.push_back(device->CreateVertexBuffer());
    device->UpdateBuffer(buffers.back(), kBufferUsageDynamic, 0, 64, nullptr, 0);
    buffers.push_back(device->CreateVertexBuffer());
    const std::vector<uint8_t> bytes(48, 1);
    device->UpdateBuffer(buffers.back(), kBufferUsageStatic, 0, 48, bytes.data(), 0);
    Frame();
    ASSERT_GT(device->frameQueries.size, 0u);
  }
  void Lose() {
    control->FailPresents(1, D3DERR_DEVICELOST);
    Frame();
    ASSERT_FALSE(device->IsDeviceReady());
    DeviceEvents().clear();
    control->ClearLog();
  }
  void AnswerCooperativeLevel(HRESULT answer) { control->SetCooperativeLevels(&answer, 1); }
  std::vector<DeviceBuffer*> buffers;
};

TEST_F(D3D9DeviceLoss, WhileLostAPresentTouchesNothing) {
  CreateLosableDevice();
  Lose();
  device->BeginFrame();
  device->EndFrame();
  device->PresentFrame(nullptr);
  EXPECT_EQ(control->GetLogSize(), 0);
  EXPECT_FALSE(device->IsDeviceReady());
}

TEST_F(D3D9DeviceLoss, AResettableDeviceReleasesTheDefaultPoolResetsAndRebuilds) {
  CreateLosableDevice();
  IUnknown* staticNative = static_cast<D3D9Buffer*>(buffers[1])->native;
  Lose();
  AnswerCooperativeLevel(D3DERR_DEVICENOTRESET);
  int32_t released = 0;
  static int32_t* counter = nullptr;
  counter = &released;
  GetVolatileResourceCallbacks().Add([]() -> int32_t { return ++*counter; });
  EXPECT_TRUE(device->ResetDeviceIfNeeded());
  GetVolatileResourceCallbacks().Remove(GetVolatileResourceCallbacks().entries[0].function);
  EXPECT_GE(released, 1);
  EXPECT_TRUE(device->IsDeviceReady());
  // The reset was accepted: nothing but the device's own surfaces was left in the default pool.
  EXPECT_EQ(control->GetLastReset().result, S_OK);
  ASSERT_EQ(DeviceEvents().size(), 2u);
  EXPECT_EQ(DeviceEvents()[0].event, 2);
  EXPECT_EQ(DeviceEvents()[1].event, 3);
  // The swap chain went before the reset and came back after it.
  const int32_t reset = control->FindEntry("Reset(", 0);
  EXPECT_GE(reset, 0);
  EXPECT_GT(control->FindEntry("CreateAdditionalSwapChain", 0), reset);
  EXPECT_NE(device->displayOutputs.data[1].swapChain, nullptr);
  // The dynamic buffer lost its native buffer, the managed one kept it; the surfaces are back.
  EXPECT_EQ(static_cast<D3D9Buffer*>(buffers[0])->native, nullptr);
  EXPECT_EQ(static_cast<D3D9Buffer*>(buffers[1])->native, staticNative);
  EXPECT_EQ(device->frameQueries.size, 0u);
  EXPECT_NE(device->mainColor.surface, nullptr);
  Frame();
  EXPECT_EQ(control->CountCalls("Present"), 1);
}

TEST_F(D3D9DeviceLoss, TheCooperativeLevelDecidesWhatHappens) {
  CreateLosableDevice();
  // Still lost: nothing is reset.
  Lose();
  AnswerCooperativeLevel(D3DERR_DEVICELOST);
  EXPECT_FALSE(device->ResetDeviceIfNeeded());
  EXPECT_FALSE(device->IsDeviceReady());
  EXPECT_EQ(control->CountCalls("Reset"), 0);
  EXPECT_TRUE(DeviceEvents().empty());
  // D3D_OK while lost: the flag clears without a reset.
  AnswerCooperativeLevel(S_OK);
  EXPECT_TRUE(device->ResetDeviceIfNeeded());
  EXPECT_TRUE(device->IsDeviceReady());
  EXPECT_EQ(control->CountCalls("Reset"), 0);
  // A reset that loses the device again sends event 2 alone and stays lost.
  Lose();
  AnswerCooperativeLevel(D3DERR_DEVICENOTRESET);
  control->FailReset(1, D3DERR_DEVICELOST);
  EXPECT_FALSE(device->ResetDeviceIfNeeded());
  EXPECT_FALSE(device->IsDeviceReady());
  ASSERT_EQ(DeviceEvents().size(), 1u);
  EXPECT_EQ(DeviceEvents()[0].event, 2);
  // Another failure is an error; the next try resets.
  AnswerCooperativeLevel(D3DERR_DEVICENOTRESET);
  control->FailReset(1, D3DERR_INVALIDCALL);
  {
    ReportCapture reports;
    EXPECT_FALSE(device->ResetDeviceIfNeeded());
    EXPECT_EQ(reports.Count(), 1u);
  }
  AnswerCooperativeLevel(D3DERR_DEVICENOTRESET);
  EXPECT_TRUE(device->ResetDeviceIfNeeded());
  EXPECT_TRUE(device->IsDeviceReady());
}

TEST_F(D3D9DeviceLoss, TheEnvironmentLosesTheDeviceAtAPresent) {
  setenv(kD3D9LayerLoseAtPresentVariable, "3", 1);
  control->Reset();
  UseTwoMonitors(control);
  CreateLosableDevice();  // present 1
  Frame();
  EXPECT_TRUE(device->IsDeviceReady());
  Frame();
  EXPECT_FALSE(device->IsDeviceReady());
  EXPECT_FALSE(device->ResetDeviceIfNeeded());
  EXPECT_TRUE(device->ResetDeviceIfNeeded());
  Frame();
  EXPECT_TRUE(device->IsDeviceReady());
  EXPECT_EQ(control->GetPresents(), 4);
}

TEST_F(D3D9DeviceLoss, AResizeReleasesTheDefaultPoolBeforeTheReset) {
  CreateLosableDevice();
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 400, 300, 400, 300, 0, false, 0, 0, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_EQ(control->GetLastReset().result, S_OK);
  EXPECT_EQ(device->mainColor.width, 400);
  EXPECT_EQ(static_cast<D3D9Buffer*>(buffers[0])->native, nullptr);
}

}  // namespace

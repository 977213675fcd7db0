// The capture texture over a fake device layer: the device list's unique names and look-ups, the
// camera authorisation that starting needs, frames copied into the texture and a device error.
#include "audio/video/capture_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/video/capture_device_manager.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "audio/tests/video/video_test_fixture.h"
#include "objects/scripting/user_authorization.h"

namespace {

struct StartCall {
  int32_t device, width, height;
  int64_t interval;
};

class FakeDevices : public CaptureDeviceLayer {
 public:
  int32_t CountDevices() override { return static_cast<int32_t>(names.size()); }
  const char* GetDeviceName(int32_t device) override { return names[static_cast<size_t>(device)].c_str(); }
  bool Start(int32_t device, int32_t width, int32_t height, int64_t interval) override {
    starts.push_back({device, width, height, interval});
    return startSucceeds;
  }
  void Stop(int32_t device) override { stops.push_back(device); }
  int32_t GetFrameWidth(int32_t) override { return 3; }
  int32_t GetFrameHeight(int32_t) override { return 2; }
  int32_t PollFrame(int32_t) override { return poll; }
  bool CopyFrame(int32_t device, uint8_t* buffer, int32_t rowPitch) override {
    pitches.push_back(rowPitch);
    for (int32_t i = 0; i < rowPitch * 2; ++i) buffer[i] = static_cast<uint8_t>(device * 100 + i);
    return true;
  }
  std::vector<std::string> names;
  std::vector<StartCall> starts;
  std::vector<int32_t> stops;
  std::vector<int32_t> pitches;
  bool startSucceeds = true;
  int32_t poll = kCaptureFrameNone;
};

void GrantCamera() {
  UserAuthorizationState* state = GetUserAuthorizationState();
  if (state->IsAuthorized(kAuthorizationVideoCapture)) return;  // granted earlier in this process
  AuthorizationRequest* request = state->Request(kAuthorizationVideoCapture);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(state->Commit(state->Update().answerToken, true));
  request->Release();
  state->Update();
  ASSERT_TRUE(state->IsAuthorized(kAuthorizationVideoCapture));
}

class CaptureTextureTest : public VideoTest {
 protected:
  void SetUp() override {
    SetCaptureDeviceLayer(&devices);
    VideoTest::SetUp();
    ASSERT_NE(GetCaptureDeviceManager(), nullptr);
  }
  void TearDown() override {
    if (texture != nullptr) DestroyObjectNow(texture);
    VideoTest::TearDown();
    EXPECT_EQ(GetCaptureDeviceManager(), nullptr);
    SetCaptureDeviceLayer(nullptr);
  }
  CaptureTexture* NewTexture() {
    texture = static_cast<CaptureTexture*>(
        CreateObjectOfType(FindTypeById(kClassIdCaptureTexture), 0, kMemoryTagDefault, kCreateRegisterLocked));
    return texture;
  }
  static std::vector<std::string> ListedNames(bool refresh) {
    std::vector<CaptureDeviceInfo> list;
    BuildCaptureDeviceList(list, refresh);
    std::vector<std::string> names;
    for (const CaptureDeviceInfo& entry : list) {
      EXPECT_EQ(entry.flags, 1);
      names.emplace_back(entry.name.CStr());
    }
    return names;
  }

  FakeDevices devices;
  CaptureTexture* texture = nullptr;
};

TEST_F(CaptureTextureTest, WithoutCameraAuthorisationPlayReportsAndDoesNotStart) {
  devices.names = {"Cam"};
  ASSERT_NE(NewTexture(), nullptr);
  EXPECT_TRUE(IsA(texture, &VideoTextureBase::typeInfo));
  {
    ReportCapture capture;
    texture->Play();
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("authorised"), std::string::npos) << capture.Last();
  }
  EXPECT_FALSE(texture->IsStarted());
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_TRUE(devices.starts.empty());

  GrantCamera();
  texture->Play();
  EXPECT_TRUE(texture->IsStarted());
  EXPECT_TRUE(texture->IsPlaying());
  ASSERT_EQ(devices.starts.size(), 1u);
  // An empty name opens the first device; no size and no rate leave both to the device.
  EXPECT_EQ(devices.starts[0].device, 0);
  EXPECT_EQ(devices.starts[0].width, 0);
  EXPECT_EQ(devices.starts[0].interval, 0);
  EXPECT_EQ(texture->width, 3);
  EXPECT_EQ(texture->height, 2);
}

TEST_F(CaptureTextureTest, SameNamedDevicesGetAccumulatingSuffixesAndAreFoundByThem) {
  devices.names = {"Cam", "Cam", "Cam", "Other"};
  EXPECT_EQ(ListedNames(false), (std::vector<std::string>{"Cam", "Cam (1)", "Cam (1) (2)", "Other"}));
  EXPECT_EQ(FindCaptureDevice(CoreString("Cam (1) (2)")), 2);
  EXPECT_EQ(FindCaptureDevice(CoreString("")), 0);
  {
    ReportCapture capture;
    EXPECT_EQ(FindCaptureDevice(CoreString("Cam (2)")), -1);
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("'Cam (2)'"), std::string::npos) << capture.Last();
  }
  // The count is kept until a refresh; at most 20 devices are counted.
  devices.names.assign(25, "X");
  EXPECT_EQ(ListedNames(false).size(), 4u);
  const std::vector<std::string> refreshed = ListedNames(true);
  ASSERT_EQ(refreshed.size(), 20u);
  EXPECT_EQ(refreshed[3], "X (1) (2) (3)");

  // Names are cut to the layer's longest.
  devices.names = {std::string(300, 'n')};
  EXPECT_EQ(ListedNames(true), std::vector<std::string>{std::string(kMaxCaptureDeviceNameLength, 'n')});

  devices.names.clear();
  ListedNames(true);
  ReportCapture capture;
  EXPECT_EQ(FindCaptureDevice(CoreString("")), -1);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(CaptureTextureTest, FramesAreCopiedUntilADeviceErrorStopsTheTexture) {
  GrantCamera();
  devices.names = {"Front", "Back"};
  ASSERT_NE(NewTexture(), nullptr);
  texture->SetDeviceName(CoreString("Back"));
  texture->SetRequestedSize(640, 480);
  texture->SetRequestedFrameRate(30.5f);
  texture->Play();
  ASSERT_TRUE(texture->IsPlaying());
  ASSERT_EQ(devices.starts.size(), 1u);
  EXPECT_EQ(devices.starts[0].device, 1);
  EXPECT_EQ(devices.starts[0].width, 640);
  EXPECT_EQ(devices.starts[0].height, 480);
  EXPECT_EQ(devices.starts[0].interval, 10000000 / 30);

  const size_t uploads = device->Count(kRenderDeviceOperationUpdateTextureRegion);
  texture->UpdateFrame();  // no frame waiting
  EXPECT_EQ(device->Count(kRenderDeviceOperationUpdateTextureRegion), uploads);
  devices.poll = kCaptureFrameReady;
  texture->UpdateFrame();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUpdateTextureRegion), uploads + 1);
  EXPECT_EQ(devices.pitches, std::vector<int32_t>{12});
  EXPECT_EQ(reinterpret_cast<uint8_t*>(texture->pixels)[23], 123);

  devices.poll = kCaptureFrameError;
  {
    ReportCapture capture;
    texture->UpdateFrame();
    EXPECT_EQ(capture.Count(), 1u);
  }
  EXPECT_FALSE(texture->IsStarted());
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_EQ(devices.stops, std::vector<int32_t>{1});
  EXPECT_EQ(reinterpret_cast<uint8_t*>(texture->pixels)[23], 123);  // the last picture stays

  // A device that does not start leaves the texture stopped without a device; a later Play retries.
  devices.startSucceeds = false;
  texture->Play();
  EXPECT_FALSE(texture->IsPlaying());
  EXPECT_EQ(texture->GetDeviceIndex(), -1);
  devices.startSucceeds = true;
  texture->Play();
  EXPECT_TRUE(texture->IsPlaying());
  EXPECT_EQ(devices.starts.size(), 3u);
}

}  // namespace

// The capture-device manager and the capture texture over a fake capture layer: the device list,
// format negotiation, the one waiting frame, the freeze reopen and the camera authorisation.
#include "audio/video/capture_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "audio/tests/video/camera_consent.h"
#include "audio/tests/video/video_test_fixture.h"
#include "audio/video/capture_device_manager.h"
#include "audio/video/capture_device_registry.h"
#include "audio/video/capture_format_search.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/scripting/user_authorization.h"

namespace {

// One entry for each Start call the backend receives, refused ones included.
struct StartCall {
  int32_t device, width, height;
  int64_t interval;
};

// A device given this name is still counted, but reading its name fails.
constexpr const char* kUnreadable = "<unreadable>";

// A capture layer that tests steer through its public fields and that records starts, stops and
// input selections. It keeps a single receiver, so frames go to the device started last, whatever
// index it had.
class FakeBackend final : public CaptureBackend {
 public:
  int32_t CountDevices() override { return static_cast<int32_t>(names.size()); }
  bool GetDeviceName(int32_t device, char* name, size_t capacity) override {
    if (device < 0 || device >= CountDevices() || names[static_cast<size_t>(device)] == kUnreadable) return false;
    std::snprintf(name, capacity, "%s", names[static_cast<size_t>(device)].c_str());
    return true;
  }
  // The device index is ignored: every device offers the same capabilities. The count returned is
  // what was copied, never more than the caller's capacity.
  int32_t GetCapabilities(int32_t, CaptureCapability* out, size_t capacity) override {
    size_t n = std::min(capacity, capabilities.size());
    for (size_t i = 0; i < n; ++i) out[i] = capabilities[i];
    return static_cast<int32_t>(n);
  }
  bool GetCurrentSize(int32_t, int32_t* width, int32_t* height) override {
    *width = currentWidth;
    *height = currentHeight;
    return true;
  }
  bool SelectInput(int32_t, int32_t connectorType) override {
    inputs.push_back(connectorType);
    return true;
  }
  bool Start(int32_t device, int32_t width, int32_t height, uint32_t, int64_t interval,
             CaptureSampleReceiver* given) override {
    // Recorded before the success check, so a test can also count attempts that fail.
    starts.push_back({device, width, height, interval});
    if (!startSucceeds) return false;
    // The receiver is borrowed from the caller and dropped again in Stop; frames delivered after
    // that go nowhere.
    receiver = given;
    return true;
  }
  void Stop(int32_t device) override {
    stops.push_back(device);
    receiver = nullptr;
  }
  // A frame of width x height BGRX pixels whose blue byte is seed + pixel index.
  void Deliver(int32_t width, int32_t height, uint8_t seed) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size() / 4; ++i) {
      frame[i * 4 + 0] = static_cast<uint8_t>(seed + i);
      frame[i * 4 + 1] = 100;
      frame[i * 4 + 2] = 200;
      frame[i * 4 + 3] = 7;
    }
    // The sample is handed over on the calling thread, so a test chooses the streaming thread by
    // where it calls Deliver.
    if (receiver != nullptr) receiver->OnSample(frame.data(), static_cast<int32_t>(frame.size()));
  }

  std::vector<std::string> names;
  std::vector<CaptureCapability> capabilities;
  int32_t currentWidth = 3, currentHeight = 2;
  std::vector<StartCall> starts;
  std::vector<int32_t> stops;
  std::vector<int32_t> inputs;
  bool startSucceeds = true;
  CaptureSampleReceiver* receiver = nullptr;
};

// Builds a capability with one fixed size. Intervals are in units of 100 ns, so the defaults span
// 100 down to 5 frames a second. The subtype repeats the width, which lets a test see which
// capability was chosen.
CaptureCapability Discrete(int32_t w, int32_t h, int64_t minInterval = 100000, int64_t maxInterval = 2000000) {
  CaptureCapability c;
  c.minWidth = c.maxWidth = w;
  c.minHeight = c.maxHeight = h;
  c.minFrameInterval = minInterval;
  c.maxFrameInterval = maxInterval;
  c.subtype = static_cast<uint32_t>(w);
  return c;
}

// Puts the fake backend under the capture manager that the video fixture creates. The backend is a
// member of the fixture, so it has to be taken out again before the fixture is destroyed.
class CaptureTest : public VideoTest {
 protected:
  void SetUp() override {
    // Must come before the base set-up, which already lists the platform's devices through the
    // backend.
    SetCaptureBackend(&backend);
    VideoTest::SetUp();
    manager = GetCaptureDeviceManager();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    // The texture goes first, while the manager it plays through still exists. A test that
    // destroys this texture itself would have to clear the pointer.
    if (texture != nullptr) DestroyObjectNow(texture);
    VideoTest::TearDown();
    // The base teardown must have ended the manager before the backend is taken away, so that
    // nothing is left to call it.
    EXPECT_EQ(GetCaptureDeviceManager(), nullptr);
    SetCaptureBackend(nullptr);
  }
  // Only the latest texture is remembered for teardown, so a test should call this once.
  CaptureTexture* NewTexture() {
    texture = static_cast<CaptureTexture*>(
        CreateObjectOfType(FindTypeById(kClassIdCaptureTexture), 0, kMemoryTagDefault, kCreateRegisterLocked));
    return texture;
  }
  // Tests pass true for refresh when they have changed the backend's names after an earlier
  // listing.
  static std::vector<std::string> ListedNames(bool refresh) {
    std::vector<CaptureDeviceInfo> list;
    BuildCaptureDeviceList(list, refresh);
    std::vector<std::string> names;
    for (const CaptureDeviceInfo& entry : list) names.emplace_back(entry.name.CStr());
    return names;
  }

  FakeBackend backend;
  CaptureDeviceManager* manager = nullptr;
  CaptureTexture* texture = nullptr;
};

TEST_F(CaptureTest, FrameRatesConnectorsAndRefusedIndices) {
  backend.names = {"Cam"};
  manager->RequestFrameRate(0, 30);
  // 10,000,000 units of 100 ns divided by 30 frames give 333333.
  EXPECT_EQ(manager->GetDevice(0)->requestedFrameTime, 333333);
  // A rate of zero, a negative rate and an index past the 20 slots must each leave the stored
  // frame time alone.
  manager->RequestFrameRate(0, 0);
  manager->RequestFrameRate(0, -5);
  manager->RequestFrameRate(20, 60);
  EXPECT_EQ(manager->GetDevice(0)->requestedFrameTime, 333333);
  ASSERT_TRUE(manager->OpenDevice(0, 3, 2));
  manager->RequestFrameRate(0, 60);
  EXPECT_EQ(manager->GetDevice(0)->requestedFrameTime, 333333) << "a capturing device keeps its rate";
  EXPECT_FALSE(manager->OpenDevice(0, 3, 2)) << "already capturing";
  EXPECT_FALSE(manager->OpenDevice(20, 3, 2));
  EXPECT_EQ(manager->HasNewFrame(1), kCaptureFrameNone) << "not capturing: 0, never -1";

  // Connector types for the indices 0 to 4. Slot 1 has no camera behind it, as only one name is
  // given, yet it still keeps its setting.
  const int32_t expected[] = {2, 3, 1, 11, 10};
  for (int32_t i = 0; i < 5; ++i) {
    manager->SetConnector(1, i);
    EXPECT_EQ(manager->GetDevice(1)->connectorType, expected[i]) << i;
  }
  manager->SetConnector(1, 5);
  EXPECT_EQ(manager->GetDevice(1)->connectorType, 10) << "other indices change nothing";
  EXPECT_EQ(CaptureDeviceManager::GetListedDeviceName(20), nullptr);
}

TEST_F(CaptureTest, ADeviceWhoseNameCannotBeReadKeepsItsOwnEmptySlot) {
  // If the unreadable device were skipped, "Right" would move to index 1 and choosing it by name
  // would open the wrong camera.
  backend.names = {"Left", kUnreadable, "Right"};
  EXPECT_EQ(CaptureDeviceManager::EnumerateDevices(), 3);
  EXPECT_STREQ(CaptureDeviceManager::GetListedDeviceName(0), "Left");
  EXPECT_STREQ(CaptureDeviceManager::GetListedDeviceName(1), "");
  EXPECT_STREQ(CaptureDeviceManager::GetListedDeviceName(2), "Right") << "names stay with their device index";
}

TEST_F(CaptureTest, FormatSearchPrefersExactThenClosestThenEarlier) {
  std::vector<CaptureCapability> caps = {Discrete(320, 240), Discrete(640, 480), Discrete(648, 480),
                                          Discrete(660, 470), Discrete(640, 460)};
  CaptureFormatChoice exact = FindClosestFormat(caps.data(), caps.size(), 640, 480, -1);
  EXPECT_EQ(exact.width, 640);
  EXPECT_EQ(exact.height, 480);
  EXPECT_EQ(exact.subtype, 640);
  // 650 x 470: 640 x 480 differs by 20, 648 x 480 by 12, 660 x 470 by 10 (least), 640 x 460 by 20.
  CaptureFormatChoice close = FindClosestFormat(caps.data(), caps.size(), 650, 470, -1);
  EXPECT_EQ(close.width, 660);
  EXPECT_EQ(close.height, 470);
  // Both sizes are 10 + 10 = 20 away from 650 x 470, so only their order can decide.
  std::vector<CaptureCapability> tie = {Discrete(640, 480), Discrete(660, 460)};
  CaptureFormatChoice earlier = FindClosestFormat(tie.data(), tie.size(), 650, 470, -1);
  EXPECT_EQ(earlier.width, 640) << "a tie keeps the earlier capability";
  // A wanted size of 0 x 0 takes the first capability's size, even though larger ones follow in
  // the list.
  CaptureFormatChoice any = FindClosestFormat(caps.data(), caps.size(), 0, 0, 333333);
  EXPECT_EQ(any.width, 320);
  EXPECT_EQ(any.height, 240);
  CaptureCapability stepwise;
  stepwise.minWidth = 160;
  stepwise.maxWidth = 1280;
  stepwise.granularityX = 16;
  stepwise.minHeight = 120;
  stepwise.maxHeight = 720;
  stepwise.granularityY = 8;
  stepwise.minFrameInterval = 400000;
  stepwise.maxFrameInterval = 1000000;
  // Widths run from 160 in steps of 16: 640 is 10 away from 650 and 656 only 6. Heights run from
  // 120 in steps of 8: 464 is 6 away from 470 and 472 only 2.
  CaptureFormatChoice stepped = FindClosestFormat(&stepwise, 1, 650, 470, 333333);
  EXPECT_EQ(stepped.width, 656) << "the lattice point nearest 650";
  EXPECT_EQ(stepped.height, 472);
  // The wanted 333333 lies below the minimum of 400000, so 25 frames a second is the fastest this
  // capability allows.
  EXPECT_EQ(stepped.frameTime, 400000) << "raised into the capability's interval range";
  // A step of 0 describes no lattice and could not be divided by. With no other capability to fall
  // back on, the answer is a width of -1.
  stepwise.granularityX = 0;
  EXPECT_EQ(FindClosestFormat(&stepwise, 1, 650, 470, -1).width, -1) << "a granularity below 1 is skipped";
}

TEST_F(CaptureTest, TheWaitingFrameIsKeptUntilReadAndReadWaitsForOne) {
  backend.names = {"Cam"};
  backend.capabilities = {Discrete(2, 2)};
  ASSERT_TRUE(manager->OpenDevice(0, 2, 2));
  EXPECT_EQ(manager->GetFrameWidth(0), 2);
  uint8_t out[2 * 2 * 4];
  // The fill value shows which bytes a read leaves alone: all of them when it fails, and the alpha
  // bytes when it succeeds.
  std::memset(out, 0xEE, sizeof out);
  EXPECT_FALSE(manager->ReadFrame(0, out, 8)) << "no frame within the wait";
  EXPECT_EQ(out[1], 0xEE);
  // The device holds one frame at a time, and the reader gets the one that arrived first. Its blue
  // bytes run from 10 to 13, the dropped frame's from 50.
  backend.Deliver(2, 2, 10);
  backend.Deliver(2, 2, 50);  // dropped: a frame waits
  EXPECT_EQ(manager->HasNewFrame(0), kCaptureFrameReady);
  ASSERT_TRUE(manager->ReadFrame(0, out, 8));
  EXPECT_EQ(out[0], 0xEE) << "alpha kept";
  EXPECT_EQ(out[1], 200);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[3], 10) << "the first frame, not the newer one";
  // Byte 15 is the blue of the fourth and last pixel: 10 + 3.
  EXPECT_EQ(out[15], 13);
  // Reading empties the slot, which lets the next frame in.
  EXPECT_EQ(manager->HasNewFrame(0), kCaptureFrameNone);
  {
    ReportCapture reports;
    // 3 x 2 pixels make 24 bytes where the device expects 16. The frame is reported and not kept:
    // the read below must return 90, not this frame's 0.
    backend.Deliver(3, 2, 0);  // a size that does not match
    EXPECT_EQ(reports.Count(), 1u);
  }
  // A frame from another thread wakes a waiting reader.
  std::thread streaming([this] {
    // The delay lets the reader start waiting first. If it is late, the frame is already there and
    // the read still succeeds, so the test does not hang on timing. The reader's wait has to be
    // longer than this delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    backend.Deliver(2, 2, 90);
  });
  EXPECT_TRUE(manager->ReadFrame(0, out, 8));
  streaming.join();
  EXPECT_EQ(out[3], 90);
}

TEST_F(CaptureTest, AFrozenDeviceIsReopenedAndAFailedReopenAnswersMinusOne) {
  backend.names = {"Cam"};
  backend.capabilities = {Discrete(2, 2)};
  ASSERT_TRUE(manager->OpenDevice(0, 2, 2));
  backend.Deliver(2, 2, 1);
  int32_t answer = 0;
  // These are 402 polls with a single frame delivered before them. The last poll does the
  // reopening, which is why the poll count checked below is still 0.
  for (int32_t poll = 0; poll <= 401; ++poll) answer = manager->HasNewFrame(0);
  EXPECT_EQ(backend.starts.size(), 2u) << "frames stopped for more than 60 polls after 400: reopened";
  EXPECT_EQ(answer, kCaptureFrameReady);
  EXPECT_EQ(manager->GetDevice(0)->pollCount, 0u) << "the fresh record counts from 0";
  EXPECT_EQ(backend.starts[1].width, 2);
  ASSERT_FALSE(backend.inputs.empty()) << "a reopen routes the input again";
  // From here the backend refuses to start, so the next reopen fails after the device has been
  // stopped.
  backend.startSucceeds = false;
  ReportCapture reports;
  // Stops at the first error, because a later poll could overwrite the answer: a device that is
  // not capturing reports no frame rather than an error.
  for (int32_t poll = 0; poll <= 401 && answer != kCaptureFrameError; ++poll) answer = manager->HasNewFrame(0);
  EXPECT_EQ(answer, kCaptureFrameError);
}

TEST_F(CaptureTest, TheDeviceListHasUniqueNamesOfAtMost253Characters) {
  backend.names = {"Cam", "Cam", "Cam", "Other"};
  // A suffix is added to the name as it stands after the previous attempt. The third "Cam" first
  // becomes "Cam (1)", which is taken, and then "Cam (1) (2)".
  EXPECT_EQ(ListedNames(false), (std::vector<std::string>{"Cam", "Cam (1)", "Cam (1) (2)", "Other"}));
  EXPECT_EQ(FindCaptureDevice(CoreString("Cam (1) (2)")), 2);
  {
    ReportCapture capture;
    // That way of adding suffixes never produces "Cam (2)", so the lookup fails with -1 and one
    // report.
    EXPECT_EQ(FindCaptureDevice(CoreString("Cam (2)")), -1);
    EXPECT_EQ(capture.Count(), 1u);
  }
  // Of 25 devices only the first 20 are listed; the rest are left out.
  backend.names.assign(25, "X");
  EXPECT_EQ(ListedNames(true).size(), 20u) << "the name table holds 20";
  backend.names = {std::string(300, 'n')};
  EXPECT_EQ(ListedNames(true), std::vector<std::string>{std::string(253, 'n')});
}

TEST_F(CaptureTest, TheTexturePlaysWithAuthorisationCopiesFramesAndFollowsASizeChange) {
  backend.names = {"Front", "Back"};
  backend.capabilities = {Discrete(3, 2), Discrete(4, 4)};
  ASSERT_NE(NewTexture(), nullptr);
  texture->SetDeviceName(CoreString("Back"));
  texture->SetRequestedSize(3, 2);
  // The fraction is lost on the way to the backend: 30.5 is sent as the interval for 30, which is
  // 333333, and not as 327868.
  texture->SetRequestedFrameRate(30.5f);
  // Consent outlasts a test, so the refusal can only be checked if no earlier test in this process
  // has granted it.
  if (!GetUserAuthorizationState()->IsAuthorized(kAuthorizationVideoCapture)) {
    ReportCapture capture;
    texture->Play();
    EXPECT_FALSE(texture->IsPlaying()) << "no camera without the user's authorisation";
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(backend.starts.empty());
  }
  // A fatal failure inside the helper returns only from the helper. The assertion on IsPlaying
  // below then stops the test.
  GrantCamera();
  texture->Play();
  ASSERT_TRUE(texture->IsPlaying());
  ASSERT_EQ(backend.starts.size(), 1u);
  EXPECT_EQ(backend.starts[0].device, 1);
  EXPECT_EQ(backend.starts[0].interval, 333333);
  EXPECT_EQ(texture->width, 3);
  // Uploads are compared with this count, since creating and starting the texture may already have
  // caused some.
  const size_t uploads = device->Count(kRenderDeviceOperationUpdateTextureRegion);
  texture->UpdateFrame();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUpdateTextureRegion), uploads) << "no frame waiting";
  backend.Deliver(3, 2, 5);
  texture->UpdateFrame();
  EXPECT_EQ(device->Count(kRenderDeviceOperationUpdateTextureRegion), uploads + 1);
  // Byte 3 of a pixel holds blue, so the first pixel carries the seed itself.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(texture->pixels)[3], 5);

  // The device comes back at another size: the texture's pixels follow before the copy (ASan).
  const_cast<CaptureDevice*>(manager->GetDevice(1))->width = 4;
  const_cast<CaptureDevice*>(manager->GetDevice(1))->height = 4;
  CaptureDevice* record = const_cast<CaptureDevice*>(manager->GetDevice(1));
  // 4 x 4 pixels of 4 bytes. The expected size and the receiver's storage have to change along
  // with the width and height, or the larger frame would be rejected as a mismatch.
  record->frameBytes = 64;
  ASSERT_TRUE(record->receiver.AllocatePixels(64));
  backend.Deliver(4, 4, 9);
  texture->UpdateFrame();
  EXPECT_EQ(texture->width, 4);
  EXPECT_EQ(texture->height, 4);
  // The last pixel of the new size, 9 + 15 = 24. It ends at byte 64, well past the 24 bytes of the
  // old 3 x 2 image, so it is only right if the pixels were reallocated before the copy.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(texture->pixels)[15 * 4 + 3], 24);

  texture->Stop();
  EXPECT_FALSE(texture->IsPlaying());
  // Stopping also gives up the pixel memory, so pointers into it must not be kept across Stop.
  EXPECT_EQ(texture->pixels, nullptr);
  EXPECT_EQ(backend.stops.back(), 1);
}

// A runtime whose managed strings are C strings of its own, so that device-list entries can be
// made and read without a managed runtime.
class TextStringRuntime final : public ScriptRuntimeInterface {
 public:
  // The returned object is really a std::string owned by this runtime. It is only valid while the
  // runtime lives, and only this class may look inside it.
  ManagedObject* NewManagedStringFromText(const char* text) override {
    made.push_back(std::make_unique<std::string>(text));
    return reinterpret_cast<ManagedObject*>(made.back().get());
  }
  // The copy comes from strdup, so it has to go back through FreeRuntimeText, which calls free.
  char* CopyManagedStringToUtf8(ManagedObject* string) override {
    return strdup(reinterpret_cast<std::string*>(string)->c_str());
  }
  void FreeRuntimeText(char* text) override { free(text); }
  // Each string has its own allocation, so handles given out earlier stay valid when the vector
  // grows.
  std::vector<std::unique_ptr<std::string>> made;
};

// The factories below capture nothing and reach their texture through this global. They read it
// when they are called, so it can be set after they are registered.
CaptureTexture* gMadeByFactory = nullptr;

TEST_F(CaptureTest, TheRegistryListsItsDevicesOnceAndMakesTheirTextures) {
  TextStringRuntime runtime;
  // The runtime is a local object, so it must be unset before the test returns.
  SetScriptRuntimeInterface(&runtime);
  std::vector<CaptureDeviceEntry> list;
  // Empty: nothing is found, made or appended.
  EXPECT_FALSE(CaptureDeviceRegistry::Contains(CoreString("Extra")));
  EXPECT_EQ(CaptureDeviceRegistry::CreateTexture(CoreString("Extra")), nullptr);
  EXPECT_EQ(CaptureDeviceRegistry::AppendEntries(list), 0);
  EXPECT_TRUE(list.empty());

  list.push_back({runtime.NewManagedStringFromText("Cam"), 1});
  list.push_back({runtime.NewManagedStringFromText("Extra"), 0});
  {
    ReportCapture reports;
    // An entry without a factory could never make a texture, so it is refused with a report.
    EXPECT_FALSE(CaptureDeviceRegistry::Add(CoreString("Broken"), false, nullptr));
    EXPECT_EQ(reports.Count(), 1u);
  }
  ASSERT_TRUE(CaptureDeviceRegistry::Add(CoreString("Extra"), true, [] { return gMadeByFactory; }));
  ASSERT_TRUE(CaptureDeviceRegistry::Add(CoreString("Side"), false, [] { return gMadeByFactory; }));
  EXPECT_TRUE(CaptureDeviceRegistry::Contains(CoreString("Side")));
  EXPECT_FALSE(CaptureDeviceRegistry::Contains(CoreString("Sid")));
  gMadeByFactory = NewTexture();
  EXPECT_EQ(CaptureDeviceRegistry::CreateTexture(CoreString("Side")), gMadeByFactory);
  // "Extra" is listed already (exact names only): only "Side" is appended.
  EXPECT_EQ(CaptureDeviceRegistry::AppendEntries(list), 2);
  // The 2 returned above counts the registered devices, not the entries added: the list grew by
  // one, from two to three.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(CaptureDeviceEntry::NameEquals(list[2], CoreString("Side")));
  EXPECT_EQ(list[2].frontFacing, 0);
  EXPECT_EQ(FindCaptureDeviceEntry(list.data(), list.data() + list.size(), CoreString("Extra")), &list[1]);
  // A name that is not found gives the end of the range, as std::find does, and a prefix does not
  // count as a match.
  EXPECT_EQ(FindCaptureDeviceEntry(list.data(), list.data() + list.size(), CoreString("Ext")), list.data() + 3);
  // The registry is shared by the whole process, so its entries would otherwise still be there for
  // the next test.
  CaptureDeviceRegistry::Clear();
  gMadeByFactory = nullptr;
  SetScriptRuntimeInterface(nullptr);
}

TEST_F(CaptureTest, ATextureWithoutANameGivesTheFirstDeviceOrThePlaceholder) {
  CaptureTexture* capture = NewTexture();
  ASSERT_NE(capture, nullptr);
  // No device has been listed yet, so the placeholder is all there is to give.
  EXPECT_STREQ(capture->GetDeviceNameOrDefault().CStr(), kCaptureDevicePlaceholderName);
  EXPECT_EQ(std::string(kCaptureDevicePlaceholderName).size(), 20u);
  backend.names = {"Front", "Back"};
  // The texture takes its default from the built list, so the new names have to be listed before
  // "Front" can appear.
  ListedNames(true);
  EXPECT_STREQ(capture->GetDeviceNameOrDefault().CStr(), "Front");
  capture->SetDeviceName(CoreString("Back"));
  EXPECT_STREQ(capture->GetDeviceNameOrDefault().CStr(), "Back");
}

// The platform's devices join the registry under their names, once each, with plain capture
// textures as what they make; the class's start lists them, and its cleanup forgets them.
TEST_F(CaptureTest, ThePlatformsDevicesJoinTheRegistryOnceWithPlainTextures) {
  TextStringRuntime runtime;
  SetScriptRuntimeInterface(&runtime);
  backend.names = {"Cam A", "Cam B", "Cam A"};
  // The result counts the platform's devices, including the second "Cam A", while the registry
  // keeps one entry for that name. Listing again returns 3 once more and adds nothing.
  EXPECT_EQ(ListPlatformCaptureDevicesInRegistry(), 3);
  EXPECT_EQ(ListPlatformCaptureDevicesInRegistry(), 3);
  EXPECT_TRUE(CaptureDeviceRegistry::Contains(CoreString("Cam A")));
  EXPECT_TRUE(CaptureDeviceRegistry::Contains(CoreString("Cam B")));
  std::vector<CaptureDeviceEntry> list;
  EXPECT_EQ(CaptureDeviceRegistry::AppendEntries(list), 2) << "one entry a name, however often listed";
  Object* made = CaptureDeviceRegistry::CreateTexture(CoreString("Cam B"));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(IsA(made, &CaptureTexture::typeInfo));
  EXPECT_NE(made, texture);
  // This texture came from the registry and not from NewTexture, so the fixture does not know it
  // and the test must destroy it.
  DestroyObjectNow(made);
  CaptureDeviceRegistry::Clear();
  SetScriptRuntimeInterface(nullptr);
}

// The name has to be in place before the base set-up runs, because the listing under test happens
// during that set-up.
class CaptureStartTest : public CaptureTest {
 protected:
  void SetUp() override {
    backend.names = {"Start cam"};
    CaptureTest::SetUp();
  }
};

TEST_F(CaptureStartTest, TheClassStartListsThePlatformsDevices) {
  // The test lists nothing itself, so the entry can only come from the class's start.
  EXPECT_TRUE(CaptureDeviceRegistry::Contains(CoreString("Start cam")));
}

}  // namespace

/*
 * Runs voice proxies against the fixture's engine double, which logs each call as text and can be
 * scripted to refuse one. A proxy without a voice only caches what is set on it; attaching a voice
 * replays the cache in a fixed order. With a voice, setters reach the engine at once, and a
 * refused position waits for the resource cache's update. The remaining tests cover the weak
 * reference, the end of a voice and calls from a foreign thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

// The sound handle is released before the base teardown, so it does not outlive the system it was
// opened from.
class VoiceProxyTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    Start();
    StreamedDataLocation64 range;
    range.path.Assign("sounds/voice.wav");
    sound = manager->GetResourceCache()->OpenFile(range, 0, 0x212, kSoundShareable, nullptr, false);
    ASSERT_FALSE(sound.IsEmpty());
  }
  void TearDown() override {
    sound.Reset();
    AudioTest::TearDown();
  }
  SoundHandle sound;
};

TEST_F(VoiceProxyTest, CachedPropertiesAreAppliedInTheirOrderWhenAVoiceIsAttached) {
  auto* proxy = new VoiceProxy(sound, true);
  const Float3 position{1, 2, 3}, cone{0, 0, 1};
  VoiceReverbSend reverb;
  reverb.level = -500;
  proxy->SetMute(true);
  proxy->SetLoop(true);
  proxy->SetPositionSamples(77);
  proxy->SetMixGroup(manager->GetFilteredGroup());
  proxy->SetPriority(12);
  proxy->SetReverbProperties(&reverb);
  // The delays are set as 3, 1, 2 but must go out as 1, 2, 3, so the replay follows the delay type
  // and not the order of the calls.
  proxy->SetDelay(3, 0, 30);
  proxy->SetDelay(1, 0, 10);
  proxy->SetDelay(2, 0, 20);
  proxy->SetPan(-0.5f);
  proxy->Set3DAttributes(&position, nullptr);
  proxy->Set3DConeOrientation(&cone);
  proxy->Set3DDopplerLevel(0.5f);
  proxy->Set3DMinMaxDistance(2.0f, 40.0f);
  proxy->Set3DLevel(1.5f);
  proxy->Set3DSpread(90.0f);
  // These fields are written directly, without a setter call; attaching still sends both. The
  // doubled pitch makes 88200 out of a voice frequency of 44100.
  proxy->volumeScaleA = 0.5f;
  proxy->pitch = 2.0f;
  EXPECT_TRUE(engine.CallsOf("VoiceSetMute").empty()) << "without a voice everything is cached";
  // Only calls logged after this mark are compared, so whatever start-up logged does not matter.
  const size_t first = engine.log.size();
  ReportCapture reports;
  proxy->AttachVoice(0x00020001);
  const std::vector<std::string> names = engine.NamesFrom(first);
  const std::vector<std::string> expected = {
      "VoiceSetUserData", "VoiceSetCallback", "VoiceGetFrequency", "VoiceSetMute", "VoiceSetMode",
      "VoiceSetPosition", "VoiceSetMixGroup", "VoiceSetPriority", "VoiceSetReverbSend", "VoiceSetDelay",
      "VoiceSetDelay", "VoiceSetDelay", "VoiceSetPan", "VoiceSet3DPosition", "VoiceSet3DConeDirection",
      "VoiceSet3DDopplerScale", "VoiceSet3DDistanceRange", "VoiceSet3DBlend", "VoiceSet3DSpreadAngle",
      "VoiceSetVolume", "VoiceSetFrequency", "VoiceSetPaused"};
  EXPECT_EQ(names, expected);
  // The log prints handles in decimal: 0x00020001 appears as 131073.
  const std::string h = std::to_string(0x00020001);
  EXPECT_EQ(engine.CallsOf("VoiceSetPosition")[0], "VoiceSetPosition(" + h + ", 77, 2)");
  EXPECT_EQ(engine.CallsOf("VoiceSetMode")[0], "VoiceSetMode(" + h + ", 2)");
  const std::vector<std::string> delays = engine.CallsOf("VoiceSetDelay");
  EXPECT_EQ(delays[0], "VoiceSetDelay(" + h + ", 1, 0, 10)");
  EXPECT_EQ(delays[1], "VoiceSetDelay(" + h + ", 2, 0, 20)");
  EXPECT_EQ(delays[2], "VoiceSetDelay(" + h + ", 3, 0, 30)");
  // A cached level goes out as it was set (and the engine refuses it); volume and frequency follow.
  EXPECT_EQ(engine.CallsOf("VoiceSet3DBlend")[0], "VoiceSet3DBlend(" + h + ", 1.5)");
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("VoiceSet3DBlend"), std::string::npos) << reports.Last();
  EXPECT_EQ(engine.CallsOf("VoiceSetVolume")[0], "VoiceSetVolume(" + h + ", 0.5)");
  EXPECT_EQ(engine.CallsOf("VoiceSetFrequency")[0], "VoiceSetFrequency(" + h + ", 88200)");
  // On an attached voice the level is clamped before it is sent.
  proxy->Set3DLevel(1.5f);
  EXPECT_EQ(engine.CallsOf("VoiceSet3DBlend")[1], "VoiceSet3DBlend(" + h + ", 1)");
  EXPECT_EQ(reports.Count(), 1u);
  delete proxy;
}

TEST_F(VoiceProxyTest, APositionRefusedAsNotReadyIsRetriedWithoutAReport) {
  VoiceProxy* proxy = sound.CreateVoice(0, 0);
  ASSERT_NE(proxy, nullptr);
  // Two refusals are scripted: the direct call uses up the first and the first update the second,
  // so the second update succeeds as the third call.
  engine.Script("VoiceSetPosition", kAudioNotReady, 2);
  ReportCapture reports;
  EXPECT_EQ(proxy->SetPositionSamples(500), kAudioNotReady);
  manager->GetResourceCache()->Update();
  EXPECT_NE(proxy->GetProperties().dirty & kDirtySamplePosition, 0u) << "refused again";
  manager->GetResourceCache()->Update();
  EXPECT_EQ(proxy->GetProperties().dirty & kDirtySamplePosition, 0u);
  EXPECT_EQ(engine.Count("VoiceSetPosition"), 3u);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(VoiceProxyTest, QueriesWithoutAVoiceAndTheWeakReferenceOutlivingTheProxy) {
  auto* proxy = new VoiceProxy(sound, false);
  // Starting from false proves that IsVirtual writes its answer; the true it leaves does the same
  // for IsPlaying.
  bool flag = false;
  proxy->IsVirtual(&flag);
  EXPECT_TRUE(flag);
  proxy->IsPlaying(&flag);
  EXPECT_FALSE(flag);
  VoiceProxyRef* weak = proxy->GetWeakSelf();
  ASSERT_NE(weak, nullptr);
  // This extra reference keeps the weak object alive past the delete, so its cleared proxy pointer
  // can still be read.
  weak->AddReference();
  delete proxy;
  EXPECT_EQ(weak->proxy, nullptr);
  weak->ReleaseOwn();
}

TEST_F(VoiceProxyTest, TheEnginesEndOfAVoiceEndsItsProxyAndForeignUserDataIsIgnored) {
  VoiceProxy* proxy = sound.CreateVoice(0, 0);
  ASSERT_NE(proxy, nullptr);
  const VoiceHandle voice = proxy->GetVoice();
  const size_t live = GetLiveVoiceProxies().Size();
  // The callback must recognise that this user data is no live proxy.
  int foreign[4] = {};
  engine.voices[0x00030001].userData = foreign;
  EXPECT_EQ(VoiceProxy::OnVoiceCallback(0x00030001, 0, 0, 0), 0);
  EXPECT_EQ(GetLiveVoiceProxies().Size(), live);
  // The proxy pointer is not used after this call; only the size of the live set is read.
  engine.EndVoice(voice);
  EXPECT_EQ(GetLiveVoiceProxies().Size(), live - 1);
}

TEST_F(VoiceProxyTest, OffThreadCallsAreReported) {
  // With aborting off, a violation is only reported. The switch outlasts the test, so it is turned
  // back on at the end.
  SetAudioThreadViolationAborts(false);
  auto* proxy = new VoiceProxy(sound, false);
  ReportCapture reports;
  std::thread worker([&] { proxy->SetPan(0.25f); });
  // Joining first makes the worker's report and the new pan visible here without a race.
  worker.join();
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("VoiceProxy::SetPan"), std::string::npos);
  EXPECT_EQ(proxy->GetProperties().pan, 0.25f) << "the operation still runs";
  delete proxy;
  SetAudioThreadViolationAborts(true);
}

}  // namespace

// The audio and video bindings called from C#, registered through the audio module's own binding
// callback, with the audio system running on the silent output: emitter ranges, the start after a
// negative delay, the global pause with and without its exemption, the superseded setters' warning,
// the output's channel check, reverb ranges, sample data bounds, filter slots a kind lacks, the
// mixer cycle, a sound asset's length word, and capture textures over two fake devices (their
// names, pixels, refused start and reconnection).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/components/audio_asset_bindings.h"
#include "audio/components/audio_filters.h"
#include "audio/components/reverb_volume.h"
#include "audio/components/sound_emitter.h"
#include "audio/mixer/mix_group_asset.h"
#include "audio/mixer/mixer_asset.h"
#include "audio/system/audio_api.h"
#include "audio/system/audio_module.h"
#include "audio/system/audio_system_manager.h"
#include "audio/system/sound_asset.h"
#include "audio/video/capture_device_manager.h"
#include "audio/tests/video/camera_consent.h"
#include "audio/video/capture_texture.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "scripting/managed_strings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Two cameras of one base name; this user may not open the first one's device node, the second
// opens while secondOpens is set.
class TwoFakeCameras final : public CaptureBackend {
 public:
  int32_t CountDevices() override { return 2; }
  // Both indices give the same name, so telling the two cameras apart is left to the device list.
  // An index outside 0 to 1 fails and leaves the buffer untouched.
  bool GetDeviceName(int32_t device, char* name, size_t capacity) override {
    if (device < 0 || device > 1) return false;
    std::snprintf(name, capacity, "%s", "Fake Camera");
    return true;
  }
  int32_t GetCapabilities(int32_t, CaptureCapability*, size_t) override { return 0; }
  bool GetCurrentSize(int32_t, int32_t* width, int32_t* height) override {
    *width = 4;
    *height = 2;
    return true;
  }
  bool SelectInput(int32_t, int32_t) override { return true; }
  // Device 0 never starts and device 1 only while secondOpens is set. The count rises after both
  // checks, so a refused start does not show in secondStarts. The receiver is ignored, so no
  // sample ever arrives through this backend.
  bool Start(int32_t device, int32_t, int32_t, uint32_t, int64_t, CaptureSampleReceiver*) override {
    if (device != 1 || !secondOpens) return false;
    ++secondStarts;
    return true;
  }
  // The comparison adds 1 for the second device and 0 for any other, whether or not a start came
  // before.
  void Stop(int32_t device) override { secondStops += device == 1; }
  // Constant, so a false from Start always comes with a refusal as its reason, which the
  // permission report in the two-camera case depends on.
  bool LastOpenWasRefused() const override { return true; }

  bool secondOpens = true;
  int32_t secondStarts = 0;
  int32_t secondStops = 0;
};
// The capture code is handed this object's address, so it lives as long as the process. SetUp
// assigns a fresh value over it, which puts the counters back to 0 and secondOpens back to true
// for each case.
TwoFakeCameras gCameras;

// Fixture that runs C# test methods against live native objects. Cases create objects through the
// helpers, which also list them for TearDown, pass their wrappers to RunManaged, and then check
// the native fields and the captured reports.
class AudioBindings : public BindingTest {
 protected:
  // The backend and the class registration callback have to be in place before the base set-up
  // runs. The callback is cleared straight afterwards, so it serves this one set-up only.
  void SetUp() override {
    gCameras = TwoFakeCameras();
    SetCaptureBackend(&gCameras);
    furtherClasses = &RegisterAudioClasses;
    BindingTest::SetUp();
    furtherClasses = nullptr;
    // The missing-slot report is said once per kind and slot in a process; cases count it.
    ForgetReportedFilterSlots();
    ASSERT_EQ(BindAudioScripts(nullptr), 0);
    audio = static_cast<AudioSystemManager*>(
        CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(audio, nullptr);
    // The manager goes into its global slot before its settings are applied. The engine check
    // follows ApplySettings, and the module is started only once an engine exists.
    SetGlobalSlot(kSlotAudioSystemManager, audio);
    audio->ApplySettings();
    ASSERT_NE(audio->GetEngine(), nullptr);
    StartAudioModule();
  }
  // Users go before what they use: entities in reverse order of creation, then the sounds and
  // mixers, then the textures while their backend is still set. The slot is emptied before the
  // manager is destroyed, so it never holds a dead object, and the backend is withdrawn last.
  void TearDown() override {
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) DestroyEntityHierarchy(*it);
    for (Object* object : assets) DestroyObjectNow(object);
    for (CaptureTexture* texture : textures) DestroyObjectNow(texture);
    StopAudioModule();
    audio->ShutdownAudio();
    SetGlobalSlot(kSlotAudioSystemManager, nullptr);
    DestroyObjectNow(audio);
    BindingTest::TearDown();
    SetCaptureBackend(nullptr);
  }
  // The cast is not checked at run time, so classId has to name the class of T. The check is an
  // EXPECT because gtest's ASSERT macros need a function that returns void.
  template <class T>
  T* AddTo(Entity* entity, ClassId classId) {
    auto* component = static_cast<T*>(AddNewComponentOfClass(entity, classId));
    EXPECT_NE(component, nullptr) << classId;
    return component;
  }
  // The entity is listed for TearDown, which destroys its whole hierarchy; components added to it
  // need no entry of their own.
  Entity* NewEntity() {
    Entity* entity = CreateEntityWithFlags(CoreString("audio"), true, 0, "TransformComponent", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    return entity;
  }
  SoundEmitter* NewEmitter() { return AddTo<SoundEmitter>(NewEntity(), kClassIdSoundEmitter); }
  // Defaults are set before the name. The object joins the assets list, so it outlives every
  // entity of the case and a case must not destroy it itself.
  template <class T>
  T* NewAsset(const char* name) {
    auto* object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(object, nullptr);
    object->ResetToDefaults();
    object->SetName(name);
    assets.push_back(object);
    return object;
  }
  // A stereo sound of 4,800 frames whose samples scripts write.
  SoundAsset* NewTone() {
    auto* asset = NewAsset<SoundAsset>("tone");
    // At 48,000 Hz the 4,800 frames last a tenth of a second, and with two channels they hold
    // 9,600 samples.
    EXPECT_TRUE(asset->CreateUserSound("tone", 4800, 2, 48000, false));
    return asset;
  }
  static ManagedObject* Wrap(Object* object) { return GetOrCreateScriptObject(object); }
  static bool Reported(const ReportCapture& capture, const char* words) {
    for (const CapturedReport& report : capture.reports) {
      if (report.text.find(words) != std::string::npos) return true;
    }
    return false;
  }
  // Counts reports, not occurrences: a report that holds the words twice still adds 1.
  static size_t CountReported(const ReportCapture& capture, const char* words) {
    size_t count = 0;
    for (const CapturedReport& report : capture.reports) count += report.text.find(words) != std::string::npos;
    return count;
  }

  AudioSystemManager* audio = nullptr;
  std::vector<Entity*> entities;
  std::vector<Object*> assets;
  std::vector<CaptureTexture*> textures;
};

TEST_F(AudioBindings, EmitterSettingsKeepTheirRanges) {
  SoundEmitter* emitter = NewEmitter();
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("SoundEmitterTests:SettingsKeepTheirRanges", {Wrap(emitter)}));
  EXPECT_EQ(CountReported(capture, "not a finite number"), 2u) << capture.Last();
  // The fields are read directly after the script has returned, so they show what the bindings
  // stored and not what a getter answered.
  EXPECT_EQ(emitter->priority, 0);
  EXPECT_EQ(emitter->maxDistance, 5.0f);
}

TEST_F(AudioBindings, ANegativeDelayStartsAtOnce) {
  SoundEmitter* emitter = NewEmitter();
  SoundAsset* tone = NewTone();
  EXPECT_TRUE(RunManaged("SoundEmitterTests:ANegativeDelayStartsAtOnce", {Wrap(emitter), Wrap(tone)}));
  // Nothing here calls StartScheduledEmitters, so the voice has to exist by the time the script
  // returns.
  ASSERT_NE(emitter->GetMainVoice(), nullptr);
  EXPECT_EQ(emitter->scheduledDelay, 0.0);  // no delay before the start
}

// With the exemption the voice keeps running through the scripts' pause; without it the voice
// pauses and resumes as the same voice, where it was.
TEST_F(AudioBindings, TheGlobalPauseAndItsExemption) {
  SoundEmitter* exempt = NewEmitter();
  SoundEmitter* plain = NewEmitter();
  SoundAsset* tone = NewTone();
  exempt->SetSound(tone);
  plain->SetSound(tone);
  // Looping keeps the tenth-of-a-second tone from running out before the two voices are compared.
  exempt->SetLoop(true);
  plain->SetLoop(true);
  EXPECT_TRUE(RunManaged("SoundEmitterTests:IgnoreGlobalPause", {Wrap(exempt)}));
  EXPECT_TRUE(RunManaged("SoundEmitterTests:Play", {Wrap(exempt)}));
  EXPECT_TRUE(RunManaged("SoundEmitterTests:Play", {Wrap(plain)}));
  // Starts whatever the scripts' Play left scheduled, so that both emitters have a voice to look
  // at.
  audio->StartScheduledEmitters();
  VoiceProxy* exemptVoice = exempt->GetMainVoice();
  VoiceProxy* plainVoice = plain->GetMainVoice();
  ASSERT_NE(exemptVoice, nullptr);
  ASSERT_NE(plainVoice, nullptr);
  EXPECT_FALSE(plainVoice->paused);

  EXPECT_TRUE(RunManaged("SoundEmitterTests:PauseAll"));
  EXPECT_FALSE(exemptVoice->paused);
  EXPECT_TRUE(plainVoice->paused);
  uint32_t pausedAt = 0;
  ASSERT_EQ(AudioApi::VoiceGetPosition(plainVoice->GetVoice(), &pausedAt, 2), kAudioOk);

  EXPECT_TRUE(RunManaged("SoundEmitterTests:ResumeAll"));
  EXPECT_EQ(plain->GetMainVoice(), plainVoice);  // the same voice, not a new start
  EXPECT_FALSE(plainVoice->paused);
  uint32_t resumedAt = 0;
  ASSERT_EQ(AudioApi::VoiceGetPosition(plainVoice->GetVoice(), &resumedAt, 2), kAudioOk);
  // Not a strict comparison: the output need not have advanced between the resume and this query.
  EXPECT_GE(resumedAt, pausedAt);
}

TEST_F(AudioBindings, ASupersededSetterWarnsEvenWhenItSucceeds) {
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioSystemTests:ASupersededSetterStillApplies"));
  EXPECT_EQ(CountReported(capture, "SetSpeakerMode is superseded"), 1u) << capture.Last();
  // The warning flag has to be on the very report that names the superseded call, so each match is
  // tested. The test is by bit, since a report may carry other flags as well.
  for (const CapturedReport& report : capture.reports) {
    if (report.text.find("superseded") != std::string::npos) {
      EXPECT_NE(report.flags & kReportWarning, 0u);
    }
  }
  EXPECT_NE(audio->GetEngine(), nullptr);
}

TEST_F(AudioBindings, OutputSamplesNeedAChannelOfTheOutput) {
  int32_t outputs = 0;
  // The channel count is asked of the engine, so the case does not depend on how many channels the
  // output has.
  ASSERT_EQ(AudioApi::EngineGetMixFormat(audio->GetEngine(), nullptr, nullptr, &outputs, nullptr, nullptr, nullptr),
            kAudioOk);
  ASSERT_GT(outputs, 0);
  ReportCapture capture;
  // RunManaged takes managed objects, so the number travels as a decimal string, "2" for a stereo
  // output.
  EXPECT_TRUE(RunManaged("AudioSystemTests:OutputSamplesNeedAChannelOfTheOutput",
                         {NewManagedStringFromCString(std::to_string(outputs).c_str())}));
  // Only the 100 bands (200 points) are refused, by the engine call's name.
  EXPECT_EQ(CountReported(capture, "failed"), 1u) << capture.Last();
  EXPECT_TRUE(Reported(capture, "MixGroupGetFrequencyBands failed")) << capture.Last();
}

TEST_F(AudioBindings, WithoutAnEngineGettersGiveDefaults) {
  SoundEmitter* emitter = NewEmitter();
  // The emitter is made while the engine still runs and loses it before the script starts.
  // TearDown then calls ShutdownAudio a second time, which has to be harmless.
  audio->ShutdownAudio();
  ASSERT_EQ(audio->GetEngine(), nullptr);
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioSystemTests:WithoutAnEngine", {Wrap(emitter)}));
  // Each start that cannot happen warns, naming the emitter; none raises.
  EXPECT_EQ(CountReported(capture, "cannot play its sound: audio is not running"), 2u) << capture.Last();
}

TEST_F(AudioBindings, ReverbRangesAndSampleDataBounds) {
  auto* volume = AddTo<ReverbVolume>(NewEntity(), kClassIdReverbVolume);
  EXPECT_TRUE(RunManaged("AudioAssetTests:RoomAndReverbKeepTheirRanges", {Wrap(volume)}));
  // 2000 is the top of the range from -10000 to 2000 that a reverb level is kept in.
  EXPECT_EQ(volume->reverbLevel, 2000);
  // Equal distances are the edge of the rule that maxDistance is not below minDistance.
  EXPECT_EQ(volume->maxDistance, volume->minDistance);

  SoundAsset* tone = NewTone();
  EXPECT_TRUE(RunManaged("AudioAssetTests:SetDataAtTheEndRaises", {Wrap(tone)}));
  ReportCapture capture;  // the refused reads report; none reaches outside (the sanitizer build checks)
  EXPECT_TRUE(RunManaged("AudioAssetTests:DataAccessStaysInsideTheSamples", {Wrap(tone)}));
}

TEST_F(AudioBindings, TheLengthWordIsTheStoredLengthUnconverted) {
  auto* asset = NewAsset<SoundAsset>("silence");
  // Both fields are set by hand and no samples are made. Scaled by this frequency, 1.5 would
  // become 72,000, so a converted length could not pass for the stored one.
  asset->frequency = 48000;
  asset->length = 1.5f;
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioAssetTests:TheLengthWordKeepsTheStoredLength", {Wrap(asset)}));
  // Only an accepted write shows here; the three refused ones leave the field alone and are seen
  // in the reports.
  EXPECT_EQ(asset->length, 2.0f);
  EXPECT_EQ(CountReported(capture, "cannot take the length word"), 3u) << capture.Last();
  EXPECT_TRUE(Reported(capture, "0x49742400")) << capture.Last();
}

TEST_F(AudioBindings, FilterSlotsOnlyWhereTheKindHasThem) {
  Entity* entity = NewEntity();
  auto* reverb = AddTo<ReverbFilter>(entity, kClassIdReverbFilter);
  // The user preset keeps the fields as they are, so the room level set next is a value of this
  // case's own, and a preset written over it would show.
  reverb->SetPreset(kUserReverbPresetIndex);
  reverb->roomLevel = -123.0f;
  // Slots 1 to 15 are read as raw 32-bit words, so the later comparison is by bits and not by
  // float equality.
  auto slots = [reverb] {
    std::vector<uint32_t> values;
    for (int32_t slot = 1; slot <= 15; ++slot) values.push_back(*FilterSlotAddress(*reverb, slot));
    return values;
  };
  const std::vector<uint32_t> before = slots();
  EXPECT_TRUE(RunManaged("AudioAssetTests:APresetOutsideTheTableChangesNoSlot", {Wrap(reverb)}));
  // The number 30 itself is stored although the table has no such row; only the fields a row would
  // fill stay unchanged.
  EXPECT_EQ(reverb->reverbPreset, 30);
  EXPECT_EQ(slots(), before);

  auto* distortion = AddTo<DistortionFilter>(NewEntity(), kClassIdDistortionFilter);
  // The whole object, and what lies after its one slot, stays as it was (its wrapper made first: the
  // object keeps it).
  ManagedObject* wrapper = Wrap(distortion);
  std::vector<unsigned char> image(sizeof(DistortionFilter));
  std::memcpy(image.data(), static_cast<void*>(distortion), image.size());
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioAssetTests:ASlotTheKindLacksIsNotWritten", {wrapper}));
  EXPECT_EQ(CountReported(capture, "has no parameter 8"), 1u) << capture.Last();
  EXPECT_EQ(distortion->distortionLevel, 0.75f);
  // Taken from two addresses because offsetof is not guaranteed for a class that is not of
  // standard layout.
  const size_t slotOffset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&distortion->distortionLevel) -
                                                reinterpret_cast<const unsigned char*>(static_cast<void*>(distortion)));
  // Puts the old level back into the object, so the one permitted change drops out and memcmp
  // fails on any other byte that differs.
  std::memcpy(&distortion->distortionLevel, image.data() + slotOffset, sizeof(float));
  EXPECT_EQ(std::memcmp(image.data(), static_cast<void*>(distortion), image.size()), 0);
}

TEST_F(AudioBindings, ALowPassCutoffReadsBackAsSet) {
  auto* lowPass = AddTo<LowPassFilter>(NewEntity(), kClassIdLowPassFilter);
  auto* distortion = AddTo<DistortionFilter>(NewEntity(), kClassIdDistortionFilter);
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioAssetTests:TheCutoffReadsBackAsSet", {Wrap(lowPass), Wrap(distortion)}));
  // A single cutoff is held as a curve of one key.
  EXPECT_EQ(lowPass->cutoffCurve.keys.size, 1u);
  EXPECT_TRUE(Reported(capture, "has no parameter 1")) << capture.Last();
}

TEST_F(AudioBindings, ALowPassCutoffCurveIsCopiedInAndOut) {
  auto* lowPass = AddTo<LowPassFilter>(NewEntity(), kClassIdLowPassFilter);
  auto* distortion = AddTo<DistortionFilter>(NewEntity(), kClassIdDistortionFilter);
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioAssetTests:TheCutoffCurveIsCopiedBothWays", {Wrap(lowPass), Wrap(distortion)}));
  ASSERT_EQ(lowPass->cutoffCurve.keys.size, 2u);
  EXPECT_EQ(lowPass->cutoffCurve.keys.data[1].time, 1.0f);
  EXPECT_EQ(lowPass->cutoffCurve.keys.data[1].value, 0.25f);
  EXPECT_TRUE(Reported(capture, "has no parameter 1")) << capture.Last();
  // The filter still holds the two keys from the first script, so the empty curve below is a real
  // change.
  EXPECT_TRUE(RunManaged("AudioAssetTests:ANullCutoffCurveClearsIt", {Wrap(lowPass)}));
  EXPECT_EQ(lowPass->cutoffCurve.keys.size, 0u);
}

TEST_F(AudioBindings, AMixerCannotOutputIntoItsOwnGroup) {
  auto* mixer = NewAsset<MixerAsset>("Music");
  auto* group = NewAsset<MixGroupAsset>("Music group");
  // The group names its mixer by object id, not by pointer. This link alone makes the group one of
  // the mixer's own.
  group->mixer = mixer->GetObjectId();
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("AudioAssetTests:OutputIntoOwnGroup", {Wrap(mixer), Wrap(group)}));
  EXPECT_TRUE(Reported(capture, "cannot output into that group")) << capture.Last();
  // 0 stands for no output group: the refused call left nothing behind.
  EXPECT_EQ(mixer->outputGroup, 0);
}

TEST_F(AudioBindings, CaptureTexturesOverTwoFakeCameras) {
  std::vector<CaptureDeviceInfo> listed;
  BuildCaptureDeviceList(listed, true);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_NE(listed[0].name, listed[1].name);
  // Consent is given first, so the refusal expected below comes from the device and not from a
  // missing grant.
  GrantCamera();
  ReportCapture capture;
  // The empty name selects device 0, the one whose Start always fails, which gives the permission
  // report checked below.
  EXPECT_TRUE(RunManaged("VideoTextureTests:TheEmptyNameIsTheFirstDevice"));
  EXPECT_TRUE(Reported(capture, "holds 5 colours")) << capture.Last();
  EXPECT_TRUE(Reported(capture, "no permission to open its device")) << capture.Last();
}

TEST_F(AudioBindings, ACaptureTextureReconnectsItsCamera) {
  GrantCamera();
  // Each texture asks for 4 by 2, the size the fake cameras give as their current one, and is
  // listed for TearDown.
  auto makeTexture = [this](const char* device) {
    auto* texture = static_cast<CaptureTexture*>(
        CreateObjectOfType(&CaptureTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    EXPECT_NE(texture, nullptr);
    texture->ResetToDefaults();
    texture->SetDeviceName(CoreString(device));
    texture->SetRequestedSize(4, 2);
    textures.push_back(texture);
    return texture;
  };
  CaptureTexture* idle = makeTexture("Fake Camera");
  // The suffix is what tells the second camera from the first, as both report the same base name.
  CaptureTexture* second = makeTexture("Fake Camera (1)");
  EXPECT_TRUE(RunManaged("VideoTextureTests:AnAttachedCameraReconnects", {Wrap(idle), Wrap(second)}));
  // Opened, then closed and opened again.
  EXPECT_EQ(gCameras.secondStarts, 2);
  EXPECT_EQ(gCameras.secondStops, 1);

  // The second camera is open at this point. From here Start returns false for it too, so the
  // script's reconnection closes it and cannot open it again.
  gCameras.secondOpens = false;
  ReportCapture capture;
  EXPECT_TRUE(RunManaged("VideoTextureTests:AReconnectThatFailsStops", {Wrap(second)}));
  EXPECT_EQ(CountReported(capture, "could not be opened again"), 1u) << capture.Last();
  // A failed reconnection leaves no pixel buffer, so an old picture is not kept.
  EXPECT_EQ(second->pixels, nullptr);
}

}  // namespace

/*
 * Drives the audio system manager against the recording engine and judges it mostly by the calls
 * that reach the log. A typical test sets manager fields or scripts an engine answer, calls Start
 * or ApplySettings, then compares the log; clearing it in between separates startup calls from
 * those of the step under test. Stored settings instead go through StoredObject, and the static
 * memory, file and system callbacks are called directly. Tests that change global state, such as
 * the pause state, the event list or the file system, put it back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/loop/shell_state.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "files/archives/archive_mount_point.h"
#include "files/tests/archives/pack_test_writer.h"
#include "files/tests/temp_files.h"
#include "foundation/files/file_system.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/engine_event_lists.h"
#include "serialization/tests/stored_object.h"

namespace {

using AudioSystemManagerTest = AudioTest;

// Every engine result code names its own cause, and codes outside the range share the default.
TEST(AudioResultTextTest, EveryCodeHasItsOwnText) {
  std::set<std::string> seen;
  // insert().second is false when the text is already in the set, so a failure names the second
  // code that uses it. The count itself is the first code past the range, and -1 checks the other
  // side.
  for (int32_t code = 0; code < kAudioResultCodeCount; ++code) {
    const char* text = GetAudioResultText(code);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text[0], '\0') << code;
    EXPECT_TRUE(seen.insert(text).second) << "code " << code << " repeats \"" << text << "\"";
  }
  const std::string unknown = GetAudioResultText(kAudioResultCodeCount);
  EXPECT_EQ(seen.count(unknown), 0u);
  EXPECT_EQ(GetAudioResultText(-1), unknown);
}

// Counts are pushed past one end at a time: 0 real voices rise to 1, 5000 virtual ones fall to
// 4095, and a rate of 100000 falls to 96000. The second pass tries the upper end of the real
// voices, 300 to 255.
TEST_F(AudioSystemManagerTest, ClampSettingsBoundsEveryCount) {
  manager->realVoiceCount = 0;
  manager->virtualVoiceCount = 5000;
  manager->sampleRate = 100000;
  manager->speakerMode = 0;
  manager->ClampSettings();
  EXPECT_EQ(manager->realVoiceCount, 1);
  EXPECT_EQ(manager->virtualVoiceCount, 4095);
  EXPECT_EQ(manager->sampleRate, 96000);
  EXPECT_EQ(manager->speakerMode, 1);
  manager->realVoiceCount = 300;
  // NaN compares false with both bounds, so a range check alone would not catch it; it has to end
  // as the default 1, not as a limit.
  manager->volume = std::numeric_limits<float>::quiet_NaN();
  manager->rolloffScale = -1.0f;
  manager->dopplerFactor = 1e9f;
  manager->ClampSettings();
  EXPECT_EQ(manager->realVoiceCount, 255);
  EXPECT_EQ(manager->volume, 1.0f) << "a stored NaN takes the default";
  EXPECT_EQ(manager->rolloffScale, 0.0f);
  EXPECT_EQ(manager->dopplerFactor, kMaxAudioFactor);
}

// The layout is three floats (bytes 0 to 11), six 32-bit integers (12 to 35) and four single bytes
// (36 to 39). The last integer is the plug-in name's length; at 0 no characters follow, which is
// why the single bytes begin at 36. A longer name would move them.
TEST_F(AudioSystemManagerTest, AResetManagerStoresFortyBytes) {
  manager->ResetSettings();
  StoredObject stored;
  stored.Store(*manager, "AudioSystemManager");
  const std::vector<uint8_t> bytes = stored.Bytes();
  ASSERT_EQ(bytes.size(), 40u);
  float floats[3];
  std::memcpy(floats, bytes.data(), 12);
  EXPECT_EQ(floats[0], 1.0f);
  EXPECT_EQ(floats[1], 1.0f);
  EXPECT_EQ(floats[2], 1.0f);
  int32_t ints[6];
  std::memcpy(ints, bytes.data() + 12, 24);
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], 0);
  EXPECT_EQ(ints[2], 0);
  EXPECT_EQ(ints[3], 512);
  EXPECT_EQ(ints[4], 32);
  EXPECT_EQ(ints[5], 0) << "the plug-in name's length";
  EXPECT_EQ(bytes[36], 0);
  EXPECT_EQ(bytes[37], 1);
  EXPECT_EQ(bytes[38], 0);
  EXPECT_EQ(bytes[39], 0);
}

TEST_F(AudioSystemManagerTest, DamagedStoredSettingsAreReportedAndChangeNothing) {
  manager->realVoiceCount = 77;
  StoredObject stored;
  stored.Store(*manager, "AudioSystemManager");
  const std::vector<uint8_t> whole = stored.Bytes();
  std::vector<std::vector<uint8_t>> damaged;
  // Takes each proper prefix of the data, from 0 bytes up to one short of the whole. The extra
  // case keeps the full size but claims a name of 0x7FFFFFFF bytes in the length word at offset
  // 32.
  for (size_t cut = 0; cut < whole.size(); ++cut) damaged.emplace_back(whole.begin(), whole.begin() + cut);
  std::vector<uint8_t> hugeName = whole;
  const uint32_t length = 0x7FFFFFFF;
  std::memcpy(hugeName.data() + 32, &length, 4);
  damaged.push_back(hugeName);
  for (const std::vector<uint8_t>& bytes : damaged) {
    stored.SetBytes(bytes);
    auto* read = static_cast<AudioSystemManager*>(
        CreateObjectOfType(&AudioSystemManager::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // 9 differs from the stored 77 and from the reset value 32, so a read that fails halfway but
    // still writes the field would show.
    read->realVoiceCount = 9;
    // The guard destroys the object at the end of each pass, including the passes that leave
    // through `continue`.
    struct Destroy {
      Object* object;
      ~Destroy() { DestroyObjectNow(object); }
    } destroy{read};
    ReportCapture reports;
    const uint32_t end = stored.ReadBinary<BinaryReader>(*read);
    // With 40 bytes in the whole, this takes the lengths 38 and 39. The copy with the huge name
    // length is a full 40 bytes, so it goes on to the checks below.
    if (bytes.size() + 2 >= whole.size() && bytes.size() < whole.size()) {
      // Only the closing padding is missing: the reader's end position, which the object file
      // checks, lies past the data.
      EXPECT_GT(end, bytes.size());
      continue;
    }
    EXPECT_GE(reports.Count(), 1u) << bytes.size();
    EXPECT_EQ(read->realVoiceCount, 9) << bytes.size();
  }
}

TEST_F(AudioSystemManagerTest, SpeakerModeSixOnATwoChannelDeviceSetsStereoAndKeepsSixApplied) {
  manager->speakerMode = 6;
  Start();
  ASSERT_EQ(engine.CallsOf("EngineSetSpeakerLayout").size(), 1u);
  EXPECT_EQ(engine.CallsOf("EngineSetSpeakerLayout")[0], "EngineSetSpeakerLayout(engine, 2)");
  // The applied mode records the request (6), not the layout the device was given (2). The second
  // apply therefore meets an unchanged setting, and neither a close nor an init may follow.
  EXPECT_EQ(manager->appliedSpeakerMode, 6);
  engine.ClearLog();
  manager->ApplySettings();
  EXPECT_EQ(engine.Count("EngineClose"), 0u) << "a second apply does not restart";
  EXPECT_EQ(engine.Count("EngineInit"), 0u);
}

// Both branches are two groups deep: the master, then Filtered or Unfiltered, then that group's
// own Volume group. The inner groups are the ones that carry the manager's volume, as the next
// test shows.
TEST_F(AudioSystemManagerTest, StartMakesTheFourGroupsUnderTheMasterGroup) {
  Start();
  const std::vector<std::string> made = engine.CallsOf("EngineCreateMixGroup");
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0], "EngineCreateMixGroup(engine, \"Filtered\", *)");
  EXPECT_EQ(made[1], "EngineCreateMixGroup(engine, \"Filtered Volume\", *)");
  EXPECT_EQ(made[2], "EngineCreateMixGroup(engine, \"Unfiltered\", *)");
  EXPECT_EQ(made[3], "EngineCreateMixGroup(engine, \"Unfiltered Volume\", *)");
  const std::vector<std::string> linked = engine.CallsOf("MixGroupAddGroup");
  ASSERT_EQ(linked.size(), 4u);
  EXPECT_EQ(linked[0], "MixGroupAddGroup(master, Filtered)");
  EXPECT_EQ(linked[1], "MixGroupAddGroup(Filtered, Filtered Volume)");
  EXPECT_EQ(linked[2], "MixGroupAddGroup(master, Unfiltered)");
  EXPECT_EQ(linked[3], "MixGroupAddGroup(Unfiltered, Unfiltered Volume)");
  // The clock effect sits on the master group; the engine's 3D reverb now feeds the unit below the head.
  EXPECT_EQ(engine.CallsOf("MixGroupAddEffectUnit")[0], "MixGroupAddEffectUnit(master, Mix Clock, null)");
  EXPECT_EQ(engine.CallsOf("EffectUnitAddInput").at(0), "EffectUnitAddInput(below, reverb, null)");
  EXPECT_NE(manager->GetResourceCache(), nullptr);
}

TEST_F(AudioSystemManagerTest, VolumeAloneReappliesGroupsAndScalesWithoutARestart) {
  // Both factors are set before Start, so the volume is the one setting that differs at the later
  // apply. Their values are unequal so that swapped arguments would show in the logged scales.
  manager->dopplerFactor = 0.5f;
  manager->rolloffScale = 2.0f;
  Start();
  engine.ClearLog();
  manager->volume = 0.25f;
  manager->ApplySettings();
  // Comparing the whole list of names, not single counts, makes any extra call a failure, a close
  // or an init among them.
  EXPECT_EQ(engine.NamesFrom(0),
            (std::vector<std::string>{"MixGroupSetVolume", "MixGroupSetVolume", "EngineSet3DScales"}));
  EXPECT_EQ(engine.log[0], "MixGroupSetVolume(Filtered Volume, 0.25)");
  EXPECT_EQ(engine.log[1], "MixGroupSetVolume(Unfiltered Volume, 0.25)");
  EXPECT_EQ(engine.log[2], "EngineSet3DScales(engine, 0.5, 1, 2)");
}

TEST_F(AudioSystemManagerTest, RealVoicesAloneRestartAndReloadEveryAsset) {
  Start();
  SoundAsset* first = NewAsset("sounds/a.wav");
  SoundAsset* second = NewAsset("sounds/b.wav");
  first->LoadAudioData();
  second->LoadAudioData();
  // The first opening of both assets is dropped from the log here, so the two creations counted
  // below are the reopenings after the restart.
  engine.ClearLog();
  manager->realVoiceCount = 64;
  manager->ApplySettings();
  EXPECT_EQ(engine.Count("EngineClose"), 1u);
  ASSERT_EQ(engine.CallsOf("EngineSetMixerChannelCount").size(), 1u);
  EXPECT_EQ(engine.CallsOf("EngineSetMixerChannelCount")[0], "EngineSetMixerChannelCount(engine, 64)");
  EXPECT_EQ(engine.Count("EngineInit"), 1u);
  const std::vector<std::string> opened = engine.CallsOf("EngineCreateSoundResource");
  ASSERT_EQ(opened.size(), 2u) << "both assets open again";
  EXPECT_TRUE(first->IsReadyToPlay());
  EXPECT_TRUE(second->IsReadyToPlay());
  DestroyObjectNow(first);
  DestroyObjectNow(second);
}

TEST_F(AudioSystemManagerTest, AFailedInitRetriesOnTheSilentOutputThenDisablesAudio) {
  // One scripted failure hits the first init; the retry then succeeds on output kind 2.
  engine.Script("EngineInit", 59);
  Start();
  EXPECT_EQ(engine.CallsOf("EngineSelectOutputKind").back(), "EngineSelectOutputKind(engine, 2)");
  // Cycling the fixture by hand gives the second case a new start, and this SetUp is matched by
  // the framework's TearDown at the end. Two scripted failures now use up the silent retry as
  // well, leaving no engine and disableAudio set.
  TearDown();
  SetUp();
  engine.Script("EngineInit", 59, 2);
  ReportCapture reports;
  manager->ApplySettings();
  EXPECT_EQ(manager->GetEngine(), nullptr);
  EXPECT_TRUE(manager->disableAudio);
  engine.ClearLog();
  manager->ApplySettings();
  EXPECT_TRUE(engine.log.empty()) << "the latch keeps audio off for the run";
}

TEST_F(AudioSystemManagerTest, ABadRateIsRetriedOnceWithTheEnginesRate) {
  manager->sampleRate = 96000;
  // Script defaults to one answer, so the 96000 request is refused and the next call goes through.
  // The second rate, 48000, is the recording engine's default.
  engine.Script("EngineSetMixFormat", kAudioInvalidArgument);
  Start();
  const std::vector<std::string> formats = engine.CallsOf("EngineSetMixFormat");
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0], "EngineSetMixFormat(engine, 96000, 2, 0, 8, 1)");
  EXPECT_EQ(formats[1], "EngineSetMixFormat(engine, 48000, 2, 0, 8, 1)");
}

TEST_F(AudioSystemManagerTest, EachUpdateMarksTheMixStatusWithTheApplicationsRunningState) {
  Start();
  const int32_t saved = GetPauseState();
  SetPauseStateValue(kPauseRunning);
  // Bit 1 is expected after both updates and bit 2 while the application runs, which gives 1 + 2 =
  // 3. Going from 3 to 1 shows that the paused update clears bit 2 instead of merely adding bits.
  GetAudioMixStatus().flags = 0;
  manager->Update();
  EXPECT_EQ(GetAudioMixStatus().flags, 3u);
  SetPauseStateValue(kPausePaused);
  manager->Update();
  EXPECT_EQ(GetAudioMixStatus().flags, 1u);
  EXPECT_EQ(GetAudioMixStatus().outputSampleRate, 48000);
  SetPauseStateValue(saved);
}

TEST_F(AudioSystemManagerTest, NoDeviceSelectsTheSilentOutput) {
  engine.deviceCount = 0;
  Start();
  // A single selection means kind 2 is chosen straight away, without a failed init before it.
  ASSERT_EQ(engine.CallsOf("EngineSelectOutputKind").size(), 1u);
  EXPECT_EQ(engine.CallsOf("EngineSelectOutputKind")[0], "EngineSelectOutputKind(engine, 2)");
}

TEST(AudioMemoryTest, EngineMemoryTypesMapToTheirLabels) {
  const struct {
    uint32_t type;
    MemoryTag tag;
  } cases[] = {{1, 31}, {2, 31}, {4, 32}, {8, 33}, {3, 30}, {16, 30}, {0x10001, 31}};
  for (const auto& c : cases) EXPECT_EQ(AudioMemoryTagForType(c.type), c.tag) << c.type;
  void* block = AudioSystemManager::EngineAllocate(100, 4, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  block = AudioSystemManager::EngineReallocate(block, 400, 4, 0);
  ASSERT_NE(block, nullptr);
  AudioSystemManager::EngineFree(block, 4, 0);
}

TEST_F(AudioSystemManagerTest, NotificationsNestedDeeperThanTwoAreDropped) {
  // The handler must convert to a plain function pointer, so it cannot capture; statics carry the
  // manager and the count to it.
  static AudioSystemManager* current = nullptr;
  static int calls = 0;
  current = manager;
  calls = 0;
  auto handler = [](bool) {
    ++calls;
    // The flag is raised again so that the nested call has a change to announce. The outer call
    // runs the handler once, the handler's own call runs it a second time, and the third level is
    // dropped with one report, which gives calls == 2.
    current->deviceChangePending = true;
    current->NotifyScripts();
  };
  void (*plain)(bool) = handler;
  GetEngineEventList(kEventListAudioIntegration).Add(reinterpret_cast<CallbackFunction>(plain), nullptr, nullptr);
  ReportCapture reports;
  manager->deviceChangePending = true;
  manager->NotifyScripts();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(manager->notificationDepth, 0);
  // The list is global; a handler left in it would later run with a pointer to this test's
  // manager.
  GetEngineEventList(kEventListAudioIntegration).Remove(reinterpret_cast<CallbackFunction>(plain));
}

}  // namespace

namespace {

TEST_F(AudioSystemManagerTest, FileCallbacksReadThroughTheFileLayer) {
  const bool madeFileSystem = !HasFileSystem();
  if (madeFileSystem) {
    ASSERT_NE(CreateFileSystem(), nullptr);
  }
  // Destroys the file system if this test made it, even when an ASSERT returns early. Being
  // declared before the temporary folder, it runs after the folder's own cleanup.
  struct Undo {
    bool made;
    ~Undo() {
      if (made) DestroyFileSystem();
    }
  } undo{madeFileSystem};
  const std::string path = ::testing::TempDir() + "audio_file_callbacks.bin";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite("0123456789", 1, 10, file);
  std::fclose(file);
  void* handle = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(AudioSystemManager::FileOpen(path.c_str(), false, &size, &handle, nullptr), 0);
  EXPECT_EQ(size, 10u);
  char buffer[16] = {};
  uint32_t read = 0;
  // Seeking to 4 and reading 4 bytes leaves the position at 8. Of the 8 bytes asked for next, just
  // "89" remain, so the read gives 2 along with the end-of-data result.
  EXPECT_EQ(AudioSystemManager::FileSeek(handle, 4, nullptr), 0);
  EXPECT_EQ(AudioSystemManager::FileRead(handle, buffer, 4, &read, nullptr), 0);
  EXPECT_EQ(std::string(buffer, read), "4567");
  EXPECT_EQ(AudioSystemManager::FileRead(handle, buffer, 8, &read, nullptr), kAudioEndOfData) << "a short read";
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(AudioSystemManager::FileClose(handle, nullptr), 0);
  EXPECT_EQ(AudioSystemManager::FileRead(nullptr, buffer, 4, &read, nullptr), kAudioInternal);
  EXPECT_EQ(AudioSystemManager::FileSeek(nullptr, 0, nullptr), kAudioInternal);
  // The variable still holds the closed handle; clearing it keeps that old value out of the check
  // after the failed open.
  handle = nullptr;
  EXPECT_EQ(AudioSystemManager::FileOpen((path + ".missing").c_str(), false, &size, &handle, nullptr),
            kAudioFileNotFound);
  EXPECT_EQ(handle, nullptr);
  std::remove(path.c_str());

  // A member of a mounted pack opens like a plain file.
  TempFolder folder;
  const std::string packPath = folder.Write("sounds.pack", pack_test::BuildPack({{"sounds", {}, kPackEntryFolder},
                                                                               {"sounds/tone.raw", {9, 8, 7, 6}}}));
  auto* archive = NewTagged<PackArchive>(kMemoryTagArchiveStream);
  ASSERT_EQ(archive->Open(packPath.c_str(), 0), 0);
  archive->ReleaseFile();
  ASSERT_TRUE(GetArchiveMountPoint()->MountArchive(archive));
  const std::string member = std::string(kArchiveMountPrefix) + "/sounds/tone.raw";
  ASSERT_EQ(AudioSystemManager::FileOpen(member.c_str(), false, &size, &handle, nullptr), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(AudioSystemManager::FileRead(handle, buffer, 4, &read, nullptr), 0);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[3], 6);
  EXPECT_EQ(AudioSystemManager::FileClose(handle, nullptr), 0);
  // The mount point goes first, so the archive is no longer mounted when the test releases it.
  DestroyArchiveMountPoint();
  archive->ReleaseOwn();
}

TEST_F(AudioSystemManagerTest, TheDeviceListChangingReselectsTheDeviceAndTellsScripts) {
  Start();
  EXPECT_EQ(AudioSystemManager::SystemCallback(manager->GetEngine(), 0, nullptr, nullptr), 0);
  EXPECT_TRUE(manager->deviceChangePending);
  EXPECT_EQ(engine.CallsOf("EngineSelectDevice").back(), "EngineSelectDevice(engine, 0)") << "no identifier: device 0";
  // The reselection now fails once: the callback reports it and asks for a restart.
  engine.Script("EngineSelectDevice", kAudioDeviceFailed);
  ReportCapture reports;
  AudioSystemManager::SystemCallback(manager->GetEngine(), 0, nullptr, nullptr);
  EXPECT_TRUE(manager->restartRequested);
  EXPECT_EQ(reports.Count(), 1u);
  int argument = 0;
  EXPECT_EQ(AudioSystemManager::SystemCallback(manager->GetEngine(), 7, nullptr, &argument), kAudioInvalidArgument);
  // With the log emptied here, the single EngineClose is known to come from Update and not from
  // the callback.
  engine.ClearLog();
  manager->Update();
  EXPECT_FALSE(manager->restartRequested);
  EXPECT_EQ(engine.Count("EngineClose"), 1u) << "the requested restart ran";
  EXPECT_FALSE(manager->deviceChangePending) << "scripts were told";
}

}  // namespace

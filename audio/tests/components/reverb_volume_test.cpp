/*
 * These tests check a reverb volume's clamping, its presets, its engine area and its stored form.
 * The fixture makes one registered volume for each test and destroys it before the audio base is
 * torn down. Tests write fields directly or through setters, then read back the fields, the calls
 * recorded by the engine, or the stored bytes. Start() has to come before ActivateArea wherever an
 * engine area is expected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "audio/components/reverb_volume.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

class ReverbVolumeTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    volume = static_cast<ReverbVolume*>(
        CreateObjectOfType(&ReverbVolume::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(volume, nullptr);
  }
  void TearDown() override {
    if (volume != nullptr) DestroyObjectNow(volume);
    AudioTest::TearDown();
  }
  ReverbVolume* volume = nullptr;
};

// Copies the bits instead of converting the number, so a float can be compared exactly with one
// word of a copied record; 1.0f gives 0x3F800000.
uint32_t FloatWord(float value) {
  uint32_t word;
  std::memcpy(&word, &value, 4);
  return word;
}

TEST_F(ReverbVolumeTest, ClampsCompareBoundsAndKeepDistancesOrdered) {
  // These direct writes bypass the setters, so the values stay out of range until SetMinDistance
  // runs. That one call has to clamp every field checked below, not just the distance.
  volume->reverbLevel = 3000;
  volume->reflectionsLevel = -20000;
  volume->roomLevel = 5;
  volume->decayTime = 0.0f;
  volume->reverbDelay = 1.0f;
  volume->lowFrequencyReference = 5000.0f;
  volume->SetMinDistance(-1.0f);
  EXPECT_EQ(volume->minDistance, 0.0f);
  EXPECT_EQ(volume->reverbLevel, 2000);
  EXPECT_EQ(volume->reflectionsLevel, -10000);
  EXPECT_EQ(volume->roomLevel, 0);
  EXPECT_EQ(volume->decayTime, static_cast<float>(kMinTime));
  EXPECT_EQ(volume->reverbDelay, static_cast<float>(kMinTime));
  EXPECT_EQ(volume->lowFrequencyReference, static_cast<float>(kMinHighReference));
  volume->SetMinDistance(8.0f);
  volume->SetMaxDistance(3.0f);
  EXPECT_EQ(volume->maxDistance, 8.0f) << "max below min becomes min";
}

TEST_F(ReverbVolumeTest, UserPresetRecordAndPresetChanges) {
  volume->SetPreset(kUserReverbPreset);
  volume->roomLevel = -500;
  const ReverbProperties user = volume->GetProperties(kUserReverbPreset);
  uint32_t words[20];
  // Viewing the record as twenty 4-byte words pins each value to its position, which named fields
  // would not show.
  std::memcpy(words, &user, sizeof words);
  EXPECT_EQ(static_cast<int32_t>(words[0]), 0);
  EXPECT_EQ(static_cast<int32_t>(words[1]), -1);
  EXPECT_EQ(words[2], FloatWord(1.0f));
  EXPECT_EQ(static_cast<int32_t>(words[3]), -500);
  EXPECT_EQ(words[8], FloatWord(1.0f));
  EXPECT_EQ(words[13], FloatWord(kReverbWord13));
  EXPECT_EQ(words[14], FloatWord(0.0f));
  EXPECT_EQ(words[19], 0x33Fu);

  Start();
  volume->SetPreset(5);
  volume->ActivateArea();
  ASSERT_NE(volume->GetArea(), nullptr);
  EXPECT_EQ(engine.Count("EngineCreateReverbArea"), 1u);
  EXPECT_EQ(engine.CallsOf("ReverbAreaSetActive").back(), "ReverbAreaSetActive(area, true)");
  const ReverbProperties& five = GetReverbPreset(5);
  EXPECT_EQ(volume->roomHighFrequencyLevel, five.roomHighFrequencyLevel);
  // A value that differs from the 0 expected after the switch, so the check shows that the user
  // preset resets this factor while the decay time carries over.
  volume->roomRolloffFactor = 3.0f;
  volume->SetPreset(kUserReverbPreset);
  EXPECT_EQ(volume->decayTime, five.decayTime) << "a user preset keeps the previous preset's values";
  EXPECT_EQ(volume->roomRolloffFactor, 0.0f);
  uint32_t expected[20];
  std::memcpy(expected, &five, sizeof expected);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(engine.lastReverbWords[i], expected[i]) << "word " << i;
  volume->ReleaseArea();
  EXPECT_EQ(volume->GetArea(), nullptr);
  EXPECT_EQ(engine.Count("ReverbAreaRelease"), 1u);
}

TEST_F(ReverbVolumeTest, AFailedAreaIsReportedAndLeavesNone) {
  Start();
  // The refused call still counts as one engine call. The final count of 1 therefore means the
  // second ActivateArea, made with audio disabled, never reached the engine.
  engine.Script("EngineCreateReverbArea", kAudioOutOfMemory);
  ReportCapture reports;
  volume->ActivateArea();
  EXPECT_EQ(volume->GetArea(), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  manager->disableAudio = true;
  volume->ActivateArea();
  EXPECT_EQ(engine.Count("EngineCreateReverbArea"), 1u) << "nothing while audio is disabled";
}

TEST_F(ReverbVolumeTest, StoresSeventeenFieldsAfterTheSwitch) {
  volume->SetPreset(kUserReverbPreset);
  volume->roomLowFrequencyLevel = -77;
  StoredObject stored;
  stored.Store(*volume, "ReverbVolume");
  const std::vector<uint8_t> bytes = stored.Bytes();
  ASSERT_GE(bytes.size(), 17u * 4);
  int32_t last;
  std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(last, -77) << "the room LF level is the last field";
  // Cut short: a clear error and no change.
  auto* copy = static_cast<ReverbVolume*>(
      CreateObjectOfType(&ReverbVolume::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ReportCapture reports;
  // Dropping six bytes removes the whole last field and half of the one before it, so the data
  // ends inside a field. The copy must keep the values of preset 1.
  stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 6));
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(copy->preset, 1);
  EXPECT_EQ(copy->roomLowFrequencyLevel, GetReverbPreset(1).roomLowFrequencyLevel);
  EXPECT_NE(reports.Last().find("cut short"), std::string::npos) << reports.Last();
  DestroyObjectNow(copy);
}

}  // namespace

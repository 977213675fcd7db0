/*
 * Checks how a 3D voice turns its place into a distance gain, a cone gain and a Doppler factor,
 * and how mode changes reach a playing voice. Play starts a looping voice with a distance model
 * and range; PlaceAt moves it and runs Update, which works out the factors the tests then read.
 * The first listener stays at the origin, so a voice's coordinates give its distance directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"
#include "audio/engine/tests/core/voice_test_support.h"

namespace {

class Voice3DTest : public VoiceTest {
 protected:
  // A playing 3D voice of the given distance model, range 1..100 unless said.
  Voice* Play(uint32_t model, float minimum = 1.0f, float maximum = 100.0f) {
    // Made on the first call, so a test can set engine_ beforehand with other channel counts, and
    // repeated calls share one engine.
    if (engine_ == nullptr) engine_ = MakeEngine(4);
    SoundResource* sound = MakeSound(engine_, 48000);
    sound->mode = kSound3D | kSoundLoopNormal | model;
    VoiceHandle handle = 0;
    EXPECT_EQ(engine_->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
    Voice* voice = VoiceOf(handle);
    EXPECT_EQ(voice->Set3DDistanceRange(minimum, maximum), kAudioOk);
    return voice;
  }
  // The null velocity keeps the one set earlier, which the Doppler test relies on.
  static void PlaceAt(Voice* voice, float x, float y, float z) {
    const float where[3] = {x, y, z};
    ASSERT_EQ(voice->Set3DPosition(where, nullptr), kAudioOk);
    ASSERT_EQ(voice->Update(0), kAudioOk);
  }
  AudioEngine* engine_ = nullptr;
};

TEST_F(Voice3DTest, DistanceModels) {
  struct Case {
    uint32_t model;
    float minimum;
    float distance;
    float gain;
  };
  // With the maximum at 100, inverse gives minimum / distance, 1 / 10 = 0.1. Linear gives (100 -
  // 25) / (100 - 0) = 0.75 and its square 0.5625. At the minimum the gain is full, and past the
  // maximum linear gives 0.
  const Case cases[] = {
      {kSoundRolloffInverse, 1.0f, 10.0f, 0.1f},      {kSoundRolloffLinear, 0.0f, 25.0f, 0.75f},
      {kSoundRolloffLinearSquare, 0.0f, 25.0f, 0.5625f}, {kSoundRolloffInverse, 1.0f, 1.0f, 1.0f},
      {kSoundRolloffLinear, 1.0f, 1.0f, 1.0f},        {kSoundRolloffLinear, 0.0f, 150.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // Six looping voices on an engine of four: later ones take over earlier voices, so each is
    // checked before the next starts.
    Voice* voice = Play(c.model, c.minimum);
    PlaceAt(voice, 0.0f, 0.0f, c.distance);
    EXPECT_NEAR(voice->distanceGain, c.gain, 1e-5f);
  }
}

TEST_F(Voice3DTest, RolloffPointsInterpolate) {
  Voice* voice = Play(kSoundRolloffCustom);
  const RolloffPoint points[] = {{0.0f, 1.0f, 0.0f}, {10.0f, 0.5f, 0.0f}, {20.0f, 0.0f, 0.0f}};
  voice->rolloffPoints = points;
  voice->rolloffCount = 3;
  // 15 lies midway between the points at 10 and 20, so the gain is midway between 0.5 and 0. Past
  // the last point its gain holds.
  const float expected[][2] = {{15.0f, 0.25f}, {5.0f, 0.75f}, {20.0f, 0.0f}, {35.0f, 0.0f}};
  for (const auto& e : expected) {
    PlaceAt(voice, e[0], 0.0f, 0.0f);
    EXPECT_NEAR(voice->distanceGain, e[1], 1e-5f) << e[0];
  }
  // The voice holds a pointer to the local array, so it is cleared before the array goes out of
  // scope.
  voice->rolloffPoints = nullptr;
  voice->rolloffCount = 0;
}

TEST_F(Voice3DTest, ConeGainInsideBetweenAndOutside) {
  Voice* voice = Play(kSoundRolloffInverse, 1.0f, 100.0f);
  ASSERT_EQ(voice->Set3DCone(90.0f, 180.0f, 0.2f), kAudioOk);
  EXPECT_EQ(voice->Set3DCone(190.0f, 180.0f, 0.2f), kAudioInvalidArgument);
  const float facing[3] = {0.0f, 0.0f, 1.0f};
  ASSERT_EQ(voice->Set3DConeDirection(facing), kAudioOk);
  // The listener stays at the origin; the voice moves around it.
  PlaceAt(voice, 0.0f, 0.0f, -10.0f);
  EXPECT_NEAR(voice->coneGain, 1.0f, 1e-5f);
  PlaceAt(voice, 0.0f, 0.0f, 10.0f);
  EXPECT_NEAR(voice->coneGain, 0.2f, 1e-5f);
  // The cone angles are full widths, so the gain falls between 45 and 90 degrees off axis. 67.5 is
  // halfway, which gives (1 + 0.2) / 2 = 0.6.
  const float off = 67.5f * 3.14159265f / 180.0f;
  PlaceAt(voice, -10.0f * std::sin(off), 0.0f, -10.0f * std::cos(off));
  EXPECT_NEAR(voice->coneGain, 0.6f, 1e-4f);
}

TEST_F(Voice3DTest, NearestListenerDecidesAndDopplerNeedsOneListener) {
  Voice* voice = Play(kSoundRolloffInverse, 1.0f, 100.0f);
  const float speed[3] = {0.0f, 0.0f, -34.0f};
  ASSERT_EQ(voice->Set3DPosition(nullptr, speed), kAudioOk);
  PlaceAt(voice, 0.0f, 0.0f, 10.0f);
  // Moving towards the listener at a tenth of the speed of sound.
  EXPECT_GT(voice->dopplerFactor, 1.0f);
  // The factor is 1 + 34 / 340.
  EXPECT_NEAR(voice->dopplerFactor, 1.1f, 1e-4f);

  engine_->listenerCount = 2;
  engine_->listeners[1].position[2] = 8.0f;
  engine_->listeners[1].moved = true;
  ASSERT_EQ(voice->Update(0), kAudioOk);
  // The second listener is 10 - 8 = 2 away and nearer than the first, so the gain is 1 / 2.
  EXPECT_NEAR(voice->distanceGain, 0.5f, 1e-5f);
  EXPECT_NEAR(voice->nearestDistance, 2.0f, 1e-5f);
  EXPECT_EQ(voice->dopplerFactor, 1.0f);
  engine_->listenerCount = 1;
}

TEST_F(Voice3DTest, NothingMovedKeepsTheResults) {
  Voice* voice = Play(kSoundRolloffInverse, 1.0f, 100.0f);
  PlaceAt(voice, 0.0f, 0.0f, 10.0f);
  ASSERT_EQ(engine_->UpdateVoices(0), kAudioOk);
  // A planted value that the model would not give here (1 / 10 = 0.1): if it survives Update, the
  // calculation was skipped.
  voice->distanceGain = 0.33f;
  ASSERT_EQ(voice->Update(0), kAudioOk);
  EXPECT_EQ(voice->distanceGain, 0.33f);
  engine_->listeners[0].moved = true;
  ASSERT_EQ(voice->Update(0), kAudioOk);
  EXPECT_NEAR(voice->distanceGain, 0.1f, 1e-5f);
}

TEST_F(Voice3DTest, SettingsRefuseBadValuesAndTwoDimensionalVoices) {
  Voice* voice = Play(kSoundRolloffInverse);
  EXPECT_EQ(voice->Set3DDistanceRange(5.0f, 2.0f), kAudioInvalidArgument);
  EXPECT_EQ(voice->Set3DSpreadAngle(361.0f), kAudioInvalidArgument);
  EXPECT_EQ(voice->Set3DBlend(1.5f), kAudioInvalidArgument);
  EXPECT_EQ(voice->Set3DDopplerScale(-1.0f), kAudioInvalidArgument);
  SoundResource* flat = MakeSound(engine_, 1000);
  VoiceHandle handle = 0;
  ASSERT_EQ(engine_->PlaySoundResource(-1, flat, false, &handle), kAudioOk);
  const float where[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(VoiceOf(handle)->Set3DPosition(where, nullptr), kAudioNeeds3D);
}

TEST_F(Voice3DTest, SwitchingToTwoDimensionsResetsTheFactorsAndPansAgain) {
  engine_ = MakeEngine(4, 1);
  Voice* voice = Play(kSoundRolloffInverse);
  PlaceAt(voice, 0.0f, 0.0f, 10.0f);
  ASSERT_NEAR(voice->distanceGain, 0.1f, 1e-5f);
  ASSERT_EQ(voice->SetPan(0.25f), kAudioOk);
  auto* channel = static_cast<RecordingChannel*>(voice->channels[0]);
  // Drops the call made by SetPan, so that a pan found below must come from SetMode.
  channel->calls.clear();
  ASSERT_EQ(voice->SetMode(kSound2D), kAudioOk);
  EXPECT_FALSE(voice->Is3D());
  EXPECT_EQ(voice->distanceGain, 1.0f);
  ASSERT_NE(channel->Last("pan"), nullptr);
  EXPECT_EQ(channel->Last("pan")->values[0], 0.25f);
  ASSERT_EQ(voice->SetMode(kSound3D), kAudioOk);
  EXPECT_TRUE(voice->Is3D());
  // No new position is given: the voice kept its old one, and the mode change alone makes Update
  // calculate again.
  ASSERT_EQ(voice->Update(0), kAudioOk);
  EXPECT_NEAR(voice->distanceGain, 0.1f, 1e-5f);
}

}  // namespace

namespace {

// The sample playback reads the voice's loop mode: switching the loop off after the start must
// reach it, or a one-shot voice of a looping sound plays for ever.
TEST_F(VoiceTest, ALoopSwitchedOffAfterTheStartReachesThePlayback) {
  AudioEngine* engine = MakeEngine(4);
  SoundResource* sound = MakeSound(engine, 48000);
  sound->mode = kSound2D | kSoundLoopNormal;
  VoiceHandle handle = 0;
  ASSERT_EQ(engine->PlaySoundResource(-1, sound, false, &handle), kAudioOk);
  Voice* voice = VoiceOf(handle);
  EXPECT_EQ(voice->loopMode, kSoundLoopNormal);
  // Changes the voice alone; the sound's own mode still says loop.
  ASSERT_EQ(voice->SetMode(kSoundLoopOff), kAudioOk);
  EXPECT_EQ(voice->loopMode, 0u);
  ASSERT_EQ(voice->SetMode(kSoundLoopNormal), kAudioOk);
  EXPECT_EQ(voice->loopMode, kSoundLoopNormal);
}

}  // namespace

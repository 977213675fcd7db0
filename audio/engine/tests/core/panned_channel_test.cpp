#include "audio/engine/core/panned_channel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/engine/core/panning_constants.h"
#include "audio/engine/core/speaker_layout.h"
#include "audio/engine/tests/core/channel_test_support.h"

namespace {

constexpr float kHalfSqrt2 = 0.70710678f;

// One listener at the origin looking along +z, speakers of a standard 5.1 set-up with the ring built
// here from their positions (front left, centre, front right, rear right, rear left).
class PannedChannelTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    SpeakerPlacement& placement = engine_.speakerPlacement;
    struct Spot {
      float x, y;
    };
    const Spot spots[8] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {0, 0}, {0, 0}};
    for (int32_t i = 0; i < 8; ++i) {
      SpeakerRecord& s = placement.speakers[i];
      s.id = i;
      s.x = spots[i].x;
      s.y = spots[i].y;
      const float length = std::sqrt(s.x * s.x + s.y * s.y);
      s.direction[0] = length > 0 ? s.x / length : 0;
      s.direction[2] = length > 0 ? s.y / length : 0;
      s.angle = SpeakerPseudoAngle(s.direction[0], s.direction[2]);
      s.active = i < 6;
      s.wideGap = false;
    }
    const int32_t ring[5] = {0, 2, 1, 5, 4};
    for (SpeakerRecord*& entry : placement.sorted) entry = nullptr;
    for (int32_t i = 0; i < 5; ++i) placement.sorted[i] = &placement.speakers[ring[i]];
    voice_.speakerMode = 5;
    voice_.frequency = 22050.0f;
    voice_.volume = 0.75f;
    channel_.mode = 0x10;
    channel_.passLevelsToBase = false;
  }
  // Levels per row for each "input" call of the last update, as matrix[row][column].
  std::vector<std::vector<float>> Rows() const {
    std::vector<std::vector<float>> rows;
    for (const ChannelCall& call : channel_.calls)
      if (call.name == "input") rows.emplace_back(call.values.begin() + 1, call.values.end());
    return rows;
  }
};

TEST(PseudoAngleTest, QuartersOfTheCircle) {
  EXPECT_EQ(SpeakerPseudoAngle(0, 1), 1.0f);
  EXPECT_EQ(SpeakerPseudoAngle(1, 0), 3.0f);
  EXPECT_EQ(SpeakerPseudoAngle(0, -1), 5.0f);
  EXPECT_EQ(SpeakerPseudoAngle(-1, 0), 7.0f);
  EXPECT_EQ(SpeakerPseudoAngle(0, 0), 0.0f);
  EXPECT_EQ(SpeakerPseudoAngle(-1, 1), 0.0f);
}

TEST_F(PannedChannelTest, SourceAtTheListenerIsSharedEqually) {
  channel_.sound = MakeSound(2, 2, 100);
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  EXPECT_EQ(channel_.Names(), (std::vector<std::string>{"frequency", "input", "input", "input", "input", "input",
                                                        "input", "volume"}));
  const auto rows = Rows();
  for (int32_t row : {0, 1, 2, 4, 5})
    for (int32_t column = 0; column < 2; ++column)
      EXPECT_FLOAT_EQ(rows[row][column], kPanEqualShare / 5.0f) << row;
  EXPECT_EQ(rows[3][0], 0.0f);  // the low-frequency level of the voice is 0
  EXPECT_FLOAT_EQ(channel_.Last("frequency")->values[0], 22050.0f);
  EXPECT_FLOAT_EQ(channel_.Last("volume")->values[0], 0.75f);
}

TEST_F(PannedChannelTest, StereoSpreadPlacesTheChannelsOnTheFrontSpeakers) {
  channel_.sound = MakeSound(2, 2, 100);
  voice_.position[2] = 3.0f;
  voice_.spread = 90.0f;
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  EXPECT_NEAR(channel_.listenerAngle, 0.0f, 1e-3f);
  const auto rows = Rows();
  // Channel 0 45 degrees left: all on front left; channel 1 all on front right.
  EXPECT_NEAR(rows[0][0], 1.0f, 1e-5f);
  EXPECT_NEAR(rows[2][0], 0.0f, 1e-5f);
  EXPECT_NEAR(rows[1][1], 1.0f, 1e-5f);
  EXPECT_NEAR(rows[2][1], 0.0f, 1e-5f);
  EXPECT_NEAR(rows[4][0] + rows[5][0] + rows[4][1] + rows[5][1], 0.0f, 1e-5f);
}

TEST_F(PannedChannelTest, PairPanningKeepsPowerBetweenNeighbours) {
  // A mono source halfway between centre and front right (22.5 degrees right).
  channel_.sound = MakeSound(2, 1, 100);
  voice_.position[0] = std::sin(0.3926991f);
  voice_.position[2] = std::cos(0.3926991f);
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const ChannelCall* levels = channel_.Last("levels");
  ASSERT_NE(levels, nullptr);
  EXPECT_NEAR(levels->values[2], levels->values[1], 1e-5f);
  EXPECT_NEAR(levels->values[1] * levels->values[1] + levels->values[2] * levels->values[2], 1.0f, 1e-5f);
  EXPECT_EQ(levels->values[0], 0.0f);
  // A direction on a ring speaker belongs to the pair that starts there.
  voice_.position[0] = 1.0f;
  voice_.position[2] = 1.0f;
  channel_.UpdateSpeakerLevels();
  levels = channel_.Last("levels");
  EXPECT_NEAR(levels->values[1], 1.0f, 1e-5f);
  EXPECT_NEAR(levels->values[5], 0.0f, 1e-5f);
  EXPECT_NEAR(channel_.listenerAngle, 45.0f, 1e-3f);
}

TEST_F(PannedChannelTest, WidePairsUseConstantPower) {
  for (SpeakerRecord* s : engine_.speakerPlacement.sorted)
    if (s != nullptr) s->wideGap = true;
  channel_.sound = MakeSound(2, 1, 100);
  voice_.position[0] = std::sin(0.3926991f);
  voice_.position[2] = std::cos(0.3926991f);
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const ChannelCall* levels = channel_.Last("levels");
  // c = centre . direction; gains (c + w) / 2 and (w - c) / 2 with w = sqrt(2 - c^2).
  const float c = std::cos(0.3926991f);
  const float w = std::sqrt(2.0f - c * c);
  EXPECT_NEAR(levels->values[2], (c + w) / 2, 1e-5f);
  EXPECT_NEAR(levels->values[1], (w - c) / 2, 1e-5f);
}

TEST_F(PannedChannelTest, MonoSpreadIsFoldedBackToOneColumn) {
  channel_.sound = MakeSound(2, 1, 100);
  voice_.position[2] = 1.0f;
  voice_.spread = 90.0f;
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const ChannelCall* levels = channel_.Last("levels");
  ASSERT_NE(levels, nullptr);
  EXPECT_NEAR(levels->values[0], 0.5f, 1e-5f);
  EXPECT_NEAR(levels->values[1], 0.5f, 1e-5f);
  EXPECT_NEAR(levels->values[2], 0.0f, 1e-5f);
}

TEST_F(PannedChannelTest, BadAxesAndMissingSourcesChangeNothing) {
  channel_.sound = MakeSound(2, 1, 100);
  voice_.position[2] = 1.0f;
  for (float& value : engine_.listeners[0].forward) value *= 2.0f;
  for (float& value : engine_.listeners[0].right) value *= 2.0f;
  EXPECT_EQ(channel_.UpdateSpeakerLevels(), kAudioListenerAxes);
  EXPECT_TRUE(channel_.calls.empty());
  channel_.sound = nullptr;
  EXPECT_EQ(channel_.UpdateSpeakerLevels(), kAudioInvalidHandle);
  channel_.mode = 0x8;
  EXPECT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  EXPECT_TRUE(channel_.calls.empty());
}

TEST_F(PannedChannelTest, PurelyTwoDimensionalSkipsTheRingAndNeverBlendsTheLowRow) {
  channel_.sound = MakeSound(2, 2, 100);
  voice_.position[0] = 5.0f;  // hard right in 3D
  voice_.panLevel3D = 0.0f;
  voice_.levelMode = kVoiceLevelsBySpeaker;
  const float levels[8] = {0.1f, 0.2f, 0.3f, 0.9f, 0.4f, 0.5f, 0, 0};
  for (int32_t i = 0; i < 8; ++i) voice_.speakerLevels[i] = levels[i];
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 6u);
  // The low-frequency row carries the voice's level times L (0) for channel 0.
  EXPECT_EQ(rows[3][0], 0.0f);
  // Stereo by pairs: left speakers carry channel 0 only, right ones channel 1 only.
  EXPECT_FLOAT_EQ(rows[0][0], 0.1f);
  EXPECT_FLOAT_EQ(rows[1][1], 0.2f);
  EXPECT_FLOAT_EQ(rows[4][0], 0.4f);
  EXPECT_EQ(rows[1][0], 0.0f);

  // L = 1: the 2D settings have no effect.
  voice_.panLevel3D = 1.0f;
  channel_.calls.clear();
  channel_.UpdateSpeakerLevels();
  const auto full = Rows();
  EXPECT_NEAR(full[0][0], 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(full[3][0], 0.9f);
}

TEST_F(PannedChannelTest, HalfwayBlendsWeighBothPanners) {
  channel_.sound = MakeSound(2, 2, 100);
  voice_.position[2] = 2.0f;  // ahead: the 3D rows put both channels on the centre
  voice_.panLevel3D = 0.5f;
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 6u);
  // A plain stereo pan at 0 has no centre: half the 3D share stays there.
  EXPECT_NEAR(rows[2][0], 0.5f, 1e-5f);
  EXPECT_NEAR(rows[2][1], 0.5f, 1e-5f);
  // The 2D half keeps the sides apart.
  EXPECT_GT(rows[0][0], 0.0f);
  EXPECT_EQ(rows[0][1], 0.0f);
  EXPECT_GT(rows[1][1], 0.0f);
  EXPECT_EQ(rows[1][0], 0.0f);
}

TEST_F(PannedChannelTest, SeveralListenersShareEverySource) {
  engine_.listenerCount = 2;
  channel_.listenerAngle = 33.0f;
  channel_.sound = MakeSound(2, 1, 100);
  voice_.position[0] = 5.0f;
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const ChannelCall* levels = channel_.Last("levels");
  for (int32_t row : {0, 1, 2, 4, 5}) EXPECT_FLOAT_EQ(levels->values[row], kPanEqualShare / 5.0f);
  EXPECT_EQ(channel_.listenerAngle, 33.0f);
}

TEST_F(PannedChannelTest, VirtualArraysWeighTheNearestSpeakers) {
  channel_.sound = MakeSound(2, 1, 100);
  voice_.speakerMode = 12;
  voice_.position[2] = 4.0f;  // straight ahead: the front face centre
  ASSERT_EQ(channel_.UpdateSpeakerLevels(), kAudioOk);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 14u);
  float sum = 0.0f;
  int32_t best = 0;
  for (int32_t k = 0; k < 14; ++k) {
    sum += rows[k][0];
    if (rows[k][0] > rows[best][0]) best = k;
  }
  EXPECT_NEAR(sum, voice_.volume, 1e-5f);
  EXPECT_EQ(kPanArraySpeakers[best].z, 1.0f);
  EXPECT_EQ(kPanArraySpeakers[best].x, 0.0f);
  EXPECT_EQ(rows[9][0], 0.0f);  // the back face gets nothing
}

}  // namespace

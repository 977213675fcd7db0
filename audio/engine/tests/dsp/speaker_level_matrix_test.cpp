/*
 * Checks the matrices that spread eight speaker levels over a sound's input channels, the channel
 * count reported for a layout, and the packed peak codes of the level meter. Matrix tests list
 * their cases as tables of expected rows, and Expect builds each matrix and compares it cell by
 * cell. A row stands for an output speaker and a column for an input channel. A combination
 * without a matrix still succeeds but reports zero columns, which is written here as an empty row
 * list.
 */
#include "audio/engine/dsp/speaker_level_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/level_meter.h"
#include "audio/engine/dsp/mix_matrix.h"
#include "audio/engine/dsp/mixer_constants.h"

namespace {

// Short names keep the tables readable. W serves in two ways: as a factor on a squared level
// inside the square roots, and as a plain factor on a level in single cells.
constexpr float W = kSpeakerWeightW, V = kSpeakerWeightV, N = kSpeakerWeightN, X = kSpeakerWeightX;
// Distinct levels, so that a swapped index shows.
constexpr float kLevels[8] = {0.11f, 0.23f, 0.37f, 0.41f, 0.53f, 0.67f, 0.79f, 0.83f};
// The positions are the order in which BuildSpeakerLevelMatrix reads its level array. All
// expectations below depend on it.
constexpr float FL = kLevels[0], FR = kLevels[1], C = kLevels[2], LFE = kLevels[3], RL = kLevels[4], RR = kLevels[5],
                SL = kLevels[6], SR = kLevels[7];

// One call and the matrix it must give. The name only labels failures.
struct MatrixCase {
  const char* name;
  int32_t layout;
  int32_t inputs;
  int32_t convention;
  std::vector<std::vector<float>> rows;  // empty: nothing written
};

// Builds one matrix and checks its size before its cells. An ASSERT here leaves only this
// function, so the remaining cases of a table still run.
void Expect(const MatrixCase& c, const float* levels) {
  SCOPED_TRACE(c.name);
  // Room for eight speakers by sixteen inputs. No expected cell is negative, so -7 marks a slot
  // that was not written.
  std::vector<float> matrix(8 * 16, -7.0f);
  // Starts at -1 so that the zero expected for an empty case must have been stored by the call.
  int32_t columns = -1;
  ASSERT_EQ(BuildSpeakerLevelMatrix(levels, c.layout, c.inputs, c.convention, matrix.data(), &columns), kAudioOk);
  if (c.rows.empty()) {
    EXPECT_EQ(columns, 0);
    for (float value : matrix) EXPECT_EQ(value, -7.0f) << "nothing may be written";
    return;
  }
  ASSERT_EQ(columns, c.inputs);
  ASSERT_EQ(static_cast<int32_t>(c.rows.size()), SpeakerLayoutRows(c.layout));
  for (size_t row = 0; row < c.rows.size(); ++row) {
    ASSERT_EQ(static_cast<int32_t>(c.rows[row].size()), c.inputs);
    // The rows are packed with the input count as their stride, not a fixed width: with six
    // inputs, row 1 column 2 is element 8.
    for (int32_t column = 0; column < c.inputs; ++column)
      EXPECT_NEAR(matrix[row * static_cast<size_t>(c.inputs) + static_cast<size_t>(column)], c.rows[row][static_cast<size_t>(column)], 1e-6f)
          << "row " << row << " column " << column;
  }
}

// With only the front levels set to 1, one input reaches both front speakers at 1 and the rear
// ones at 0. The three empty cases are not errors. The input count alone does not rule a case out:
// three inputs on stereo have no matrix under convention 0 but do have one under convention 1, as
// the next test shows.
TEST(SpeakerLevelMatrixTest, EdgeCasesOfTheRules) {
  const float front[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  Expect({"mono sound on stereo", 2, 1, 0, {{1.0f}, {1.0f}}}, front);
  Expect({"mono sound on quad", 3, 1, 0, {{1.0f}, {1.0f}, {0.0f}, {0.0f}}}, front);
  Expect({"three inputs, convention 0", 2, 3, 0, {}}, kLevels);
  Expect({"unknown layout", 12, 2, 0, {}}, kLevels);
  Expect({"mono layout, three inputs", 1, 3, 0, {}}, kLevels);
}

// Convention 1 sends each input to each speaker at that speaker's level. Convention 2 sends even
// columns to the left speakers and odd ones to the right, with centre and low frequency fed by all
// inputs at W. Under convention 0 the input count decides: one input acts as convention 1, and two
// or ten as convention 2.
TEST(SpeakerLevelMatrixTest, ConventionsOneAndTwo) {
  // Stereo folds the other speakers in by power: weighted squares are summed and the root taken,
  // so a lone FL comes back as FL. The centre counts on both sides and LFE on neither. Quad and
  // the 5.1 layout instead add side to rear directly: 0.53 + 0.79 = 1.32 on the left.
  const float stereoL = std::sqrt(FL * FL + W * C * C + V * (RL * RL + SL * SL));
  const float stereoR = std::sqrt(FR * FR + W * C * C + V * (RR * RR + SR * SR));
  const MatrixCase cases[] = {
      {"stereo, one input", 2, 1, 0, {{stereoL}, {stereoR}}},
      {"linear stereo, convention 1 with three inputs", 1000, 3, 1, {{stereoL, stereoL, stereoL}, {stereoR, stereoR, stereoR}}},
      {"quad, convention 1", 3, 1, 1, {{FL + N * C}, {FR + N * C}, {RL + SL}, {RR + SR}}},
      {"surround, convention 1", 4, 1, 0, {{FL}, {FR}, {C}, {RL + SL}, {RR + SR}}},
      {"5.1, convention 1", 5, 1, 0, {{FL}, {FR}, {C}, {LFE}, {RL + SL}, {RR + SR}}},
      {"7.1, convention 1", 6, 1, 0, {{FL}, {FR}, {C}, {LFE}, {RL}, {RR}, {SL}, {SR}}},
      {"stereo, two inputs", 2, 2, 0, {{stereoL, 0}, {0, stereoR}}},
      {"quad, two inputs", 3, 2, 0, {{FL, 0}, {0, FR}, {RL + SL, 0}, {0, RR + SR}}},
      {"surround, convention 2 with four inputs", 4, 4, 2,
       {{FL, 0, FL, 0}, {0, FR, 0, FR}, {C * W, C * W, C * W, C * W}, {RL + SL, 0, RL + SL, 0}, {0, RR + SR, 0, RR + SR}}},
      {"layout 8, two inputs", 8, 2, 0, {{FL, 0}, {0, FR}, {C * W, C * W}, {LFE * W, LFE * W}, {RL + SL, 0}, {0, RR + SR}}},
      {"layout 9, two inputs", 9, 2, 0,
       {{FL, 0}, {0, FR}, {C * W, C * W}, {LFE * W, LFE * W}, {RL, 0}, {0, RR}, {SL, 0}, {0, SR}}},
      {"ten inputs take convention 2", 2, 10, 0,
       {{stereoL, 0, stereoL, 0, stereoL, 0, stereoL, 0, stereoL, 0}, {0, stereoR, 0, stereoR, 0, stereoR, 0, stereoR, 0, stereoR}}},
  };
  for (const MatrixCase& c : cases) Expect(c, kLevels);
}

// Sounds with 4, 6 or 8 inputs have a matrix of their own that keeps each input in its place. The
// columns run FL, FR, RL, RR for four inputs, and FL, FR, C, LFE, RL, RR, then SL, SR for six and
// eight. Convention 3 reorders six inputs to FL, C, FR, RL, RR, LFE.
TEST(SpeakerLevelMatrixTest, FixedMatrices) {
  // Inputs without a speaker are folded into others: on stereo the rears go in at W and the sides
  // at X, and on quad LFE goes to all four speakers at V. Where speakers outnumber the inputs, one
  // input feeds several: on 7.1 a four-channel sound's rear input feeds rear and side at W each,
  // and a six-channel one feeds both at full level.
  const MatrixCase cases[] = {
      {"stereo, 4", 2, 4, 0, {{FL, 0, RL * W, 0}, {0, FR, 0, RR * W}}},
      {"stereo, 6", 2, 6, 0, {{FL, 0, C * W, LFE * W, RL * W, 0}, {0, FR, C * W, LFE * W, 0, RR * W}}},
      {"stereo, 6, convention 3", 2, 6, 3, {{FL, C * W, 0, RL * W, 0, LFE * W}, {0, C * W, FR, 0, RR * W, LFE * W}}},
      {"stereo, 8", 1000, 8, 0,
       {{FL, 0, C * W, LFE * W, RL * W, 0, SL * X, 0}, {0, FR, C * W, LFE * W, 0, RR * W, 0, SR * X}}},
      {"quad, 4", 3, 4, 0, {{FL, 0, 0, 0}, {0, FR, 0, 0}, {0, 0, RL * W, 0}, {0, 0, 0, RR * W}}},
      {"quad, 6", 3, 6, 0,
       {{FL, 0, C * W, LFE * V, 0, 0}, {0, FR, C * W, LFE * V, 0, 0}, {0, 0, 0, LFE * V, RL, 0}, {0, 0, 0, LFE * V, 0, RR}}},
      {"quad, 6, convention 3", 3, 6, 3,
       {{FL, C * W, 0, 0, 0, LFE * V}, {0, C * W, FR, 0, 0, LFE * V}, {0, 0, 0, RL, 0, LFE * V}, {0, 0, 0, 0, RR, LFE * V}}},
      {"quad, 8", 3, 8, 0,
       {{FL, 0, C * W, LFE * V, 0, 0, 0, 0},
        {0, FR, C * W, LFE * V, 0, 0, 0, 0},
        {0, 0, 0, LFE * V, RL, 0, SL, 0},
        {0, 0, 0, LFE * V, 0, RR, 0, SR}}},
      {"surround, 4", 4, 4, 0, {{FL, 0, 0, 0}, {0, FR, 0, 0}, {C * W, C * W, 0, 0}, {0, 0, RL, 0}, {0, 0, 0, RR}}},
      {"surround, 6 drops the low frequency", 4, 6, 0,
       {{FL, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0}, {0, 0, 0, 0, RL, 0}, {0, 0, 0, 0, 0, RR}}},
      {"surround, 6, convention 3", 4, 6, 3,
       {{FL, 0, 0, 0, 0, 0}, {0, 0, FR, 0, 0, 0}, {0, C, 0, 0, 0, 0}, {0, 0, 0, RL, 0, 0}, {0, 0, 0, 0, RR, 0}}},
      {"surround, 8 drops the low frequency", 4, 8, 0,
       {{FL, 0, 0, 0, 0, 0, 0, 0},
        {0, FR, 0, 0, 0, 0, 0, 0},
        {0, 0, C, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, RL, 0, SL, 0},
        {0, 0, 0, 0, 0, RR, 0, SR}}},
      {"5.1, 4", 5, 4, 0,
       {{FL, 0, 0, 0}, {0, FR, 0, 0}, {C * W, C * W, 0, 0}, {LFE * W, LFE * W, 0, 0}, {0, 0, RL, 0}, {0, 0, 0, RR}}},
      {"layout 7, 6", 7, 6, 0,
       {{FL, 0, 0, 0, 0, 0}, {0, FR, 0, 0, 0, 0}, {0, 0, C, 0, 0, 0}, {0, 0, 0, LFE, 0, 0}, {0, 0, 0, 0, RL, 0}, {0, 0, 0, 0, 0, RR}}},
      {"5.1, 6, convention 3", 5, 6, 3,
       {{FL, 0, 0, 0, 0, 0}, {0, 0, FR, 0, 0, 0}, {0, C, 0, 0, 0, 0}, {0, 0, 0, 0, 0, LFE}, {0, 0, 0, RL, 0, 0}, {0, 0, 0, 0, RR, 0}}},
      {"layout 8, 8", 8, 8, 0,
       {{FL, 0, 0, 0, 0, 0, 0, 0},
        {0, FR, 0, 0, 0, 0, 0, 0},
        {0, 0, C, 0, 0, 0, 0, 0},
        {0, 0, 0, LFE, 0, 0, 0, 0},
        {0, 0, 0, 0, RL, 0, SL, 0},
        {0, 0, 0, 0, 0, RR, 0, SR}}},
      {"7.1, 4", 6, 4, 0,
       {{FL, 0, 0, 0},
        {0, FR, 0, 0},
        {C * W, C * W, 0, 0},
        {LFE * W, LFE * W, 0, 0},
        {0, 0, RL * W, 0},
        {0, 0, 0, RR * W},
        {0, 0, SL * W, 0},
        {0, 0, 0, SR * W}}},
      {"7.1, 6", 6, 6, 0,
       {{FL, 0, 0, 0, 0, 0},
        {0, FR, 0, 0, 0, 0},
        {0, 0, C, 0, 0, 0},
        {0, 0, 0, LFE, 0, 0},
        {0, 0, 0, 0, RL, 0},
        {0, 0, 0, 0, 0, RR},
        {0, 0, 0, 0, SL, 0},
        {0, 0, 0, 0, 0, SR}}},
      {"layout 9, 6, convention 3", 9, 6, 3,
       {{FL, 0, 0, 0, 0, 0},
        {0, 0, FR, 0, 0, 0},
        {0, C, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, LFE},
        {0, 0, 0, RL, 0, 0},
        {0, 0, 0, 0, RR, 0},
        {0, 0, 0, SL, 0, 0},
        {0, 0, 0, 0, SR, 0}}},
      {"7.1, 8", 6, 8, 0,
       {{FL, 0, 0, 0, 0, 0, 0, 0},
        {0, FR, 0, 0, 0, 0, 0, 0},
        {0, 0, C, 0, 0, 0, 0, 0},
        {0, 0, 0, LFE, 0, 0, 0, 0},
        {0, 0, 0, 0, RL, 0, 0, 0},
        {0, 0, 0, 0, 0, RR, 0, 0},
        {0, 0, 0, 0, 0, 0, SL, 0},
        {0, 0, 0, 0, 0, 0, 0, SR}}},
  };
  for (const MatrixCase& c : cases) Expect(c, kLevels);
}

// A mono layout has a single row, and the convention does not change it: the six-input case passes
// 3 and still has its columns in the plain order.
TEST(SpeakerLevelMatrixTest, MonoLayoutGoesByTheInputCount) {
  // The power fold again, this time over both sides at once. The centre enters once and LFE is
  // left out. With two inputs each side is folded separately and scaled by N.
  const float mono = std::sqrt(FL * FL + FR * FR + W * C * C + V * (RL * RL + RR * RR + SL * SL + SR * SR));
  const float left = N * std::sqrt(FL * FL + W * C * C + V * (RL * RL + SL * SL));
  const float right = N * std::sqrt(FR * FR + W * C * C + V * (RR * RR + SR * SR));
  const MatrixCase cases[] = {
      {"one input", 1, 1, 2, {{mono}}},
      {"two inputs", 1, 2, 1, {{left, right}}},
      // A quad sound keeps its right half on one speaker: the right-hand levels take columns 1 and 3.
      {"four inputs", 1, 4, 0, {{FL, FR, RL * W, RR * W}}},
      {"six inputs", 1, 6, 3, {{FL, FR, C, LFE, RL, RR}}},
      {"eight inputs", 1, 8, 0, {{FL, FR, C, LFE, RL, RR, SL, SR}}},
  };
  for (const MatrixCase& c : cases) Expect(c, kLevels);
}

// Null levels, a negative input count and a null column count are refused with an error code,
// unlike the unsupported combinations above, which succeed with zero columns.
TEST(SpeakerLevelMatrixTest, BadArgumentsAndLayoutChannelCounts) {
  float matrix[16];
  int32_t columns = 0;
  EXPECT_EQ(BuildSpeakerLevelMatrix(nullptr, 2, 1, 0, matrix, &columns), kAudioInvalidArgument);
  EXPECT_EQ(BuildSpeakerLevelMatrix(kLevels, 2, -1, 0, matrix, &columns), kAudioInvalidArgument);
  EXPECT_EQ(BuildSpeakerLevelMatrix(kLevels, 2, 1, 0, matrix, nullptr), kAudioInvalidArgument);
  // These layouts report two channels even when six are passed in, although layouts 7, 8 and 9
  // have matrices of six or eight rows. The row count therefore cannot stand in for the channel
  // count.
  const int32_t twoChannelLayouts[] = {2, 7, 8, 9, 1000};
  for (int32_t layout : twoChannelLayouts) {
    int32_t count = 0;
    ASSERT_EQ(GetLayoutChannelCount(layout, 6, &count), kAudioOk);
    EXPECT_EQ(count, 2) << layout;
  }
  int32_t count = 0;
  GetLayoutChannelCount(5, 6, &count);
  EXPECT_EQ(count, 6);
  AudioEngine engine;
  engine.outputChannels = 6;
  ASSERT_EQ(engine.GetLayoutChannelCount(7, &count), kAudioOk);
  EXPECT_EQ(count, 2) << "layout 7 mixes 6 channels before its fold-down";
  ASSERT_EQ(engine.GetLayoutChannelCount(kSpeakerLayout51, &count), kAudioOk);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(GetLayoutChannelCount(5, 6, nullptr), kAudioInvalidArgument);
}

// Codes run backwards: 0 is full scale and 31 is silence. The same meter takes the silent block
// and then the loud one, so the second call must replace the earlier codes.
TEST(LevelMeterTest, CodesPackedPerChannel) {
  constexpr int32_t kFrames = 37;
  const int32_t channelCounts[] = {1, 2, 3, 6, 8, 16};
  for (int32_t channels : channelCounts) {
    SCOPED_TRACE(channels);
    std::vector<float> silence(static_cast<size_t>(kFrames * channels), 0.0f);
    std::vector<float> full(silence.size(), 0.0f);
    // One full-scale sample per channel in frame 5, negative on odd channels, so a meter that
    // ignored the sign or missed a single frame would fail.
    for (int32_t c = 0; c < channels; ++c) full[static_cast<size_t>(5 * channels + c)] = c % 2 == 0 ? 1.0f : -1.0f;
    LevelMeter meter;
    MeterBlock(&meter, silence.data(), kFrames, channels);
    EXPECT_EQ(meter.channels, channels);
    for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(meter.Code(c), 31) << c;
    MeterBlock(&meter, full.data(), kFrames, channels);
    for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(meter.Code(c), 0) << c;
  }
  // Between the ends: one peak per channel at its own level, read back in its own slot.
  const float peaks[4] = {0.5f, 0.1f, 0.01f, 1e-4f};
  std::vector<float> block(4 * 10, 0.0f);
  for (int32_t c = 0; c < 4; ++c) block[static_cast<size_t>(3 * 4 + c)] = peaks[c];
  LevelMeter meter;
  MeterBlock(&meter, block.data(), 10, 4);
  for (int32_t c = 0; c < 4; ++c) {
    // The expected code is the distance below full scale in decibels, times half of kMeterScale,
    // rounded to nearest. The four peaks lie about 6, 20, 40 and 80 dB down.
    const float decibels = -20.0f * std::log10(peaks[c]);
    const long expected = std::lround(decibels * kMeterScale * 0.5f);
    // Code 0 is kept for full scale, so a quieter peak whose code rounds to 0 is raised to 1.
    EXPECT_EQ(meter.Code(c), expected < 1 ? 1 : expected) << c;
  }
  EXPECT_EQ(PeakToMeterCode(0.9999f), 1) << "a value that rounds to 0 becomes 1";
  // A null block leaves the meter with no channels, so the four from the call before must not
  // linger.
  MeterBlock(&meter, nullptr, 10, 4);
  EXPECT_EQ(meter.channels, 0);
}

}  // namespace

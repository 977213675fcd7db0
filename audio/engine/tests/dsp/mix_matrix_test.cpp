/*
 * Checks the mixing matrix on its own: pan law gains, the ramp that carries a gain change over 64
 * frames, the identity check, argument handling, the mixing sum and copying. The fixture owns one
 * matrix, its storage and a source unit, and Make reshapes the matrix for each test. Setters write
 * target rows and may start a ramp; Mix moves the current gains towards scale times target while
 * it adds input to output. A test that needs steady gains therefore runs SettleRamp between a
 * setter and the step it measures.
 */
#include "audio/engine/dsp/mix_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/tests/dsp/graph_test_support.h"

namespace {

class MixMatrixTest : public GraphTest {
 protected:
  // SetPan looks for an engine behind the matrix's source, so the engine is made first and the
  // unit that serves as source after it.
  void SetUp() override {
    GraphTest::SetUp();
    MakeEngine();
    source_ = MakeUnit();
  }
  // A matrix over storage of its own, on a connection from source_.
  MixMatrix& Make(int32_t outputs, int32_t inputs) {
    // Init receives a bare pointer into storage_, so the vector is sized first and must not be
    // resized while the matrix is in use. Each call reuses the same matrix_, so a reference from
    // an earlier Make names the newly shaped matrix afterwards.
    storage_.assign(static_cast<size_t>(MixMatrix::StorageFloats(outputs, inputs)), 0.0f);
    matrix_.Init(outputs, inputs, storage_.data());
    matrix_.Clear();
    matrix_.source = source_;
    return matrix_;
  }
  // Lets a ramp started by a setter run out.
  void SettleRamp() {
    // Both blocks are sized for kMixMaxChannels so that every shape fits. Input is silent and the
    // output is thrown away; what counts is that 64 frames use up a whole ramp.
    std::vector<float> in(64 * kMixMaxChannels, 0.0f), out(64 * kMixMaxChannels, 0.0f);
    matrix_.Mix(out.data(), in.data(), matrix_.outputs, matrix_.columns, 64);
  }

  EffectUnit* source_ = nullptr;
  std::vector<float> storage_;
  MixMatrix matrix_;
};

TEST_F(MixMatrixTest, PanLawGivesTheDefaultLevels) {
  struct Case {
    int32_t layout;
    int32_t inputs;
    float pan;
    std::vector<std::vector<float>> rows;
  };
  // The stereo layout keeps the power constant: at the centre h * h + h * h = 1. The linear layout
  // keeps the sum of the gains at 1 instead, so pan -0.5 gives (1 + 0.5) / 2 = 0.75 on the left
  // and 0.25 on the right.
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {kSpeakerLayoutStereo, 1, -1.0f, {{1.0f}, {0.0f}}},
      {kSpeakerLayoutStereo, 1, 0.0f, {{h}, {h}}},
      {kSpeakerLayoutStereo, 1, 1.0f, {{0.0f}, {1.0f}}},
      {kSpeakerLayoutStereoLinear, 1, 0.0f, {{0.5f}, {0.5f}}},
      {kSpeakerLayoutStereoLinear, 1, -0.5f, {{0.75f}, {0.25f}}},
      // The balance of two inputs: the far side falls, the near side stays at 1.
      {kSpeakerLayoutStereo, 2, -0.5f, {{1.0f, 0.0f}, {0.0f, 0.5f}}},
      {kSpeakerLayoutStereo, 2, 0.5f, {{0.5f, 0.0f}, {0.0f, 1.0f}}},
      {kSpeakerLayoutMono, 3, 0.0f, {{1.0f, 1.0f, 1.0f}}},
      {kSpeakerLayoutRaw, 2, 0.7f, {{1.0f, 0.0f}, {0.0f, 1.0f}}},
      {kSpeakerLayout51, 1, 0.0f, {{h}, {h}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " inputs " << c.inputs << " pan " << c.pan);
    // The row count of a case doubles as its output count, so the 5.1 case runs with two outputs
    // rather than six.
    MixMatrix& matrix = Make(static_cast<int32_t>(c.rows.size()), c.inputs);
    ASSERT_EQ(matrix.SetPan(c.pan, static_cast<int32_t>(c.rows.size()), c.inputs, c.layout), kAudioOk);
    EXPECT_EQ(matrix.levelsSet, 1);
    for (size_t row = 0; row < c.rows.size(); ++row)
      for (size_t column = 0; column < c.rows[row].size(); ++column)
        EXPECT_NEAR(matrix.target[row][column], c.rows[row][column], 1e-6f) << row << "," << column;
  }
}

TEST_F(MixMatrixTest, PanLawFoldsSixInputsAndDropsTheLowFrequencyInput) {
  MixMatrix& matrix = Make(2, 6);
  ASSERT_EQ(matrix.SetPan(0.0f, 2, 6, kSpeakerLayoutStereo), kAudioOk);
  // Column 3 is 0 in both rows, so that input is lost in the fold, while the centre reaches both
  // sides equally. The surround factors have separate constants for each output row, so the right
  // row can't be assumed to mirror the left one exactly.
  const float left[6] = {1, 0, kFoldCentre, 0, kFoldSurroundSame, kFoldSurroundOpposite};
  const float right[6] = {0, 1, kFoldCentre, 0, kFoldSurroundOpposite2, kFoldSurroundSame2};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(matrix.target[0][i], left[i]) << i;
    EXPECT_FLOAT_EQ(matrix.target[1][i], right[i]) << i;
  }
}

TEST_F(MixMatrixTest, PanNeedsASourceWithAnEngine) {
  MixMatrix& matrix = Make(2, 1);
  matrix.source = nullptr;
  EXPECT_EQ(matrix.SetPan(0.0f, 2, 1, kSpeakerLayoutStereo), kAudioInternal);
  // A default-constructed unit belongs to no engine, and that has to fail with the same code as a
  // missing source.
  EffectUnit detached;
  matrix.source = &detached;
  EXPECT_EQ(matrix.SetPan(0.0f, 2, 1, kSpeakerLayoutStereo), kAudioInternal);
}

TEST_F(MixMatrixTest, ScaleRampsOverSixtyFourFrames) {
  MixMatrix& matrix = Make(2, 2);
  // What Mix applies is scale times target. With scale 0 the rows below are stored, but the
  // product stays 0 as after Clear, so neither SetRow call has anything to ramp to.
  ASSERT_EQ(matrix.SetScale(0.0f), kAudioOk);
  const float row0[2] = {1.0f, 0.25f}, row1[2] = {0.5f, 1.0f};
  ASSERT_EQ(matrix.SetRow(0, row0, 2), kAudioOk);
  ASSERT_EQ(matrix.SetRow(1, row1, 2), kAudioOk);
  EXPECT_EQ(matrix.rampFrames, 0) << "scale 0 x new target is what is in effect already";

  ASSERT_EQ(matrix.SetScale(1.0f), kAudioOk);
  EXPECT_EQ(matrix.rampFrames, kMixRampFrames);
  // With every input at 1, an output sample is the sum of its row's gains: 1 + 0.25 = 1.25 for row
  // 0 once the ramp is over.
  std::vector<float> in(2 * 64, 1.0f), out(2 * 64, 0.0f);
  matrix.Mix(out.data(), in.data(), 2, 2, 32);
  EXPECT_EQ(matrix.rampFrames, 32);
  // Frame 0 mixes with the gains of scale 0, frame 31 with 31/64 of the way.
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[2 * 31], 31.0f / 64.0f * 1.25f, 1e-5f);
  // This adds to what out already holds, so the checks after it look at the matrix and no longer
  // at the samples.
  matrix.Mix(out.data(), in.data(), 2, 2, 32);
  EXPECT_EQ(matrix.rampFrames, 0);
  // Compared exactly, because a finished ramp has to land on the targets and not merely near them.
  EXPECT_EQ(matrix.current[0][0], 1.0f);
  EXPECT_EQ(matrix.current[0][1], 0.25f);
  EXPECT_EQ(matrix.current[1][0], 0.5f);
  EXPECT_EQ(matrix.current[1][1], 1.0f);

  ASSERT_EQ(matrix.SetScale(1.0f), kAudioOk);
  EXPECT_EQ(matrix.rampFrames, 0) << "the same scale twice starts nothing";
  ASSERT_EQ(matrix.SetScale(0.5f), kAudioOk);
  // 64 - 20 = 44 frames of the ramp are left.
  matrix.Mix(out.data(), in.data(), 2, 2, 20);
  EXPECT_EQ(matrix.rampFrames, 44) << "a short block leaves the ramp running";
}

TEST_F(MixMatrixTest, ChangesBelowTheThresholdStartNoRamp) {
  MixMatrix& matrix = Make(2, 2);
  matrix.SetIdentity();
  const float nudged[2] = {1.0f + 1e-8f, 0.0f};
  ASSERT_EQ(matrix.SetRow(0, nudged, 2), kAudioOk);
  EXPECT_EQ(matrix.rampFrames, 0);
  EXPECT_EQ(matrix.current[0][0], 1.0f) << "the current rows stay until a later ramp ends";
}

TEST_F(MixMatrixTest, ZeroScaleMixesNothingAfterTheRamp) {
  MixMatrix& matrix = Make(2, 1);
  const float row[1] = {1.0f};
  matrix.SetRow(0, row, 1);
  matrix.SetRow(1, row, 1);
  // The gains must first arrive at 1, otherwise scale 0 would have nothing to fade out and the
  // test would pass without a ramp.
  SettleRamp();
  matrix.SetScale(0.0f);
  SettleRamp();
  std::vector<float> in(100, 1.0f), out(200, 0.0f);
  matrix.Mix(out.data(), in.data(), 2, 1, 100);
  for (float value : out) EXPECT_EQ(value, 0.0f);
}

TEST_F(MixMatrixTest, IsIdentityTellsCountMismatchFromOtherGains) {
  MixMatrix& matrix = Make(2, 2);
  matrix.SetIdentity();
  EXPECT_EQ(matrix.IsIdentity(2, 2), kAudioOk);
  EXPECT_EQ(matrix.IsIdentity(2, 1), kAudioInvalidArgument);
  // The scale counts as soon as it is set: the matrix stops being an identity while the ramp is
  // still running, and stays so after it.
  matrix.SetScale(0.5f);
  EXPECT_EQ(matrix.IsIdentity(2, 2), kAudioNotIdentity);
  SettleRamp();
  EXPECT_EQ(matrix.IsIdentity(2, 2), kAudioNotIdentity) << "scale 0.5";
  matrix.SetScale(1.0f);
  SettleRamp();
  // The scale is back at 1 and settled, so the one off-diagonal 0.5 is the sole reason for the
  // last refusal.
  const float row[2] = {1.0f, 0.5f};
  matrix.SetRow(0, row, 2);
  SettleRamp();
  EXPECT_EQ(matrix.IsIdentity(2, 2), kAudioNotIdentity);
}

TEST_F(MixMatrixTest, SettersRefuseBadArgumentsAndClampCounts) {
  MixMatrix& matrix = Make(2, 2);
  // The size is two rows of 16, and the last 16 values are 0. SetLevels is told of 16 rows below
  // but may read just the matrix's two; a third would begin at index 32, past the end.
  const float values[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(matrix.SetRow(0, nullptr, 2), kAudioInvalidArgument);
  EXPECT_EQ(matrix.SetRow(2, values, 2), kAudioNoSuchSpeaker);
  EXPECT_EQ(matrix.SetRow(0, values, 0), kAudioOk);
  EXPECT_EQ(matrix.levelsSet, 0) << "count 0 changes nothing";
  // Counts above the column count write no further than the row.
  EXPECT_EQ(matrix.SetRow(1, values, 16), kAudioOk);
  EXPECT_EQ(matrix.target[1][0], 1.0f);
  EXPECT_EQ(matrix.target[1][1], 2.0f);
  EXPECT_EQ(matrix.SetLevels(nullptr, 2, 2), kAudioInvalidArgument);
  // The stride is the input count passed in, not the clamped column count. Row 1 thus starts at
  // values[16], which is 0, and replaces the 1 that SetRow left there; a stride of 2 would have
  // given 3.
  EXPECT_EQ(matrix.SetLevels(values, 16, 16), kAudioOk);
  EXPECT_EQ(matrix.target[0][1], 2.0f);
  EXPECT_EQ(matrix.target[1][0], values[16]) << "row 1 starts 16 values in";
}

TEST_F(MixMatrixTest, LevelsOfSixOutputsWithOneValuePerRowKeepTheOtherColumns) {
  MixMatrix& matrix = Make(6, 6);
  matrix.SetIdentity();
  const float values[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  // One value per row replaces column 0 alone, so the identity's diagonal survives in columns 1 to
  // 5.
  ASSERT_EQ(matrix.SetLevels(values, 6, 1), kAudioOk);
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(matrix.target[row][0], 0.5f);
    for (int column = 1; column < 6; ++column) EXPECT_EQ(matrix.target[row][column], row == column ? 1.0f : 0.0f);
  }
  MixMatrix& general = Make(3, 3);
  general.SetIdentity();
  // One row is given to a matrix of three, so the identity's 1 at [1][1] must be gone afterwards,
  // unlike the columns kept in the case above.
  ASSERT_EQ(general.SetLevels(values, 1, 2), kAudioOk);
  EXPECT_EQ(general.target[0][0], 0.5f);
  EXPECT_EQ(general.target[0][1], 0.5f);
  EXPECT_EQ(general.target[1][1], 0.0f) << "rows not given are cleared";
}

TEST_F(MixMatrixTest, MixEqualsATripleLoop) {
  struct Shape {
    int32_t outputs;
    int32_t inputs;
    // Sets every gain off the diagonal to 0, so that square shapes are tried both with full rows
    // and with one input per output.
    bool diagonal;
  };
  const Shape shapes[] = {{2, 1, false}, {2, 2, false}, {6, 1, false}, {6, 6, false}, {8, 1, false},
                          {8, 8, false}, {6, 6, true},  {8, 8, true},  {12, 2, false}, {14, 14, false},
                          {3, 5, false}, {5, 16, false}};
  // A fixed seed gives the same gains and samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  constexpr int32_t kFrames = 1024;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.outputs << "x" << shape.inputs << (shape.diagonal ? " diagonal" : ""));
    MixMatrix& matrix = Make(shape.outputs, shape.inputs);
    std::vector<float> gains(static_cast<size_t>(shape.outputs * shape.inputs));
    for (int32_t o = 0; o < shape.outputs; ++o)
      for (int32_t i = 0; i < shape.inputs; ++i)
        gains[static_cast<size_t>(o * shape.inputs + i)] = shape.diagonal && o != i ? 0.0f : value(random);
    ASSERT_EQ(matrix.SetLevels(gains.data(), shape.outputs, shape.inputs), kAudioOk);
    // The reference loop uses constant gains, so the ramp from the cleared matrix must be over
    // before the measured Mix.
    SettleRamp();
    // One float past an aligned start, so that both blocks begin unaligned.
    std::vector<float> source(static_cast<size_t>(kFrames * shape.inputs + 4));
    std::vector<float> destination(static_cast<size_t>(kFrames * shape.outputs + 4));
    for (float& sample : source) sample = value(random);
    for (float& sample : destination) sample = value(random);
    // The reference starts from the destination's random contents because Mix adds to its output
    // instead of overwriting it. Skipping one float lines index 0 up with the shifted block.
    std::vector<double> expected(destination.begin() + 1, destination.end());
    std::vector<double> magnitude(expected.size(), 0.0);
    for (int32_t frame = 0; frame < kFrames; ++frame)
      for (int32_t o = 0; o < shape.outputs; ++o) {
        size_t at = static_cast<size_t>(frame * shape.outputs + o);
        // Sums the absolute terms beside the signed ones. Large terms can cancel to a small result
        // that still carries their rounding error, so the tolerance follows this sum and not the
        // result.
        magnitude[at] = std::fabs(expected[at]);
        for (int32_t i = 0; i < shape.inputs; ++i) {
          double term = static_cast<double>(gains[static_cast<size_t>(o * shape.inputs + i)]) *
                        source[1 + static_cast<size_t>(frame * shape.inputs + i)];
          expected[at] += term;
          magnitude[at] += std::fabs(term);
        }
      }
    matrix.Mix(destination.data() + 1, source.data() + 1, shape.outputs, shape.inputs, kFrames);
    for (size_t at = 0; at < static_cast<size_t>(kFrames * shape.outputs); ++at)
      ASSERT_NEAR(destination[1 + at], expected[at], 1e-6 * std::max(1.0, magnitude[at])) << at;
  }
}

TEST_F(MixMatrixTest, CopyTakesRowsRampAndFlags) {
  MixMatrix& matrix = Make(2, 2);
  const float row[2] = {0.25f, 0.75f};
  // No SettleRamp follows, so the copy is taken in the middle of a ramp and has to carry the steps
  // and remaining frames as well as the targets.
  matrix.SetRow(1, row, 2);
  std::vector<float> otherStorage(static_cast<size_t>(MixMatrix::StorageFloats(2, 2)));
  MixMatrix copy;
  copy.Init(2, 2, otherStorage.data());
  copy.Clear();
  copy.CopyFrom(matrix);
  EXPECT_EQ(copy.target[1][1], 0.75f);
  EXPECT_EQ(copy.step[1][0], matrix.step[1][0]);
  EXPECT_EQ(copy.rampFrames, matrix.rampFrames);
  EXPECT_EQ(copy.levelsSet, 1);
}

}  // namespace

/*
 * Builds the level matrix that carries a sound's input channels to the speakers of a layout. The
 * layout is first reduced to a group with a fixed list of rows. The cells then come from one of
 * three sources: one value for a whole row, one value for a row's left or right columns, or a
 * table of fixed matrices for four, six and eight inputs. Mono output has rules of its own and
 * bypasses the groups. Cells derive from the caller's eight levels and constant weights, and no
 * state is kept.
 */
#include "audio/engine/dsp/speaker_level_matrix.h"

#include <algorithm>
#include <cmath>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/mix_matrix.h"
#include "audio/engine/dsp/mixer_constants.h"

namespace {

enum LayoutGroup { kGroupNone = -1, kGroupStereo, kGroupQuad, kGroupSurround, kGroupSix, kGroupEight, kGroupCount };

// Layouts with the same speaker rows share a group, so 7 and 8 are built like 5, and 9 like 6.
// Mono has no group: callers test for it first, or it would look like a layout without a matrix.
LayoutGroup GroupOf(int32_t layout) {
  switch (layout) {
    case 2: case 1000: return kGroupStereo;
    case 3: return kGroupQuad;
    case 4: return kGroupSurround;
    case 5: case 7: case 8: return kGroupSix;
    case 6: case 9: return kGroupEight;
    default: return kGroupNone;
  }
}

// Indexed by LayoutGroup, so the order here and in kRowSpeaker must follow the enum.
constexpr int32_t kGroupRows[kGroupCount] = {2, 4, 5, 6, 8};

// The speaker of each row, per group.
constexpr int8_t kRowSpeaker[kGroupCount][8] = {
    {kSpeakerFrontLeft, kSpeakerFrontRight},
    {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerRearLeft, kSpeakerRearRight},
    {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerCentre, kSpeakerRearLeft, kSpeakerRearRight},
    {kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerCentre, kSpeakerLowFrequency, kSpeakerRearLeft, kSpeakerRearRight},
    {0, 1, 2, 3, 4, 5, 6, 7},
};

enum Weight : int8_t { kOne, kW, kV, kX };
constexpr int8_t kRowLevel = -1;  // the level of the row's own speaker

float WeightValue(int8_t weight) {
  switch (weight) {
    case kW: return kSpeakerWeightW;
    case kV: return kSpeakerWeightV;
    case kX: return kSpeakerWeightX;
    default: return 1.0f;
  }
}

// One nonzero matrix entry: the input that feeds the row, the level it takes, and the weight that
// multiplies that level.
struct Cell {
  int8_t input;  // -1 ends the row
  int8_t level;  // a speaker index, or kRowLevel
  int8_t weight;
};
// The longest rows, eight inputs folded to stereo, fill all five cells and carry no end mark, so a
// reader must stop at the array's bound as well as at -1.
constexpr int32_t kCellsPerRow = 5;
using Row = Cell[kCellsPerRow];

// Looked up by group, inputs and centreSecond together. Rows past the group's count are
// zero-filled, and a zero cell means input 0 rather than an end, so a reader may walk only the
// first kGroupRows rows.
struct FixedMatrix {
  int8_t group;
  int8_t inputs;
  bool centreSecond;  // six inputs in convention 3's order
  Row rows[8];
};

constexpr int8_t FL = kSpeakerFrontLeft, FR = kSpeakerFrontRight, C = kSpeakerCentre, LFE = kSpeakerLowFrequency,
                 RL = kSpeakerRearLeft, RR = kSpeakerRearRight, SL = kSpeakerSideLeft, SR = kSpeakerSideRight,
                 ROW = kRowLevel;
constexpr Cell E = {-1, 0, 0};

// The fixed matrices of four, six and eight inputs: each row lists its nonzero cells.
constexpr FixedMatrix kFixedMatrices[] = {
    {kGroupStereo, 4, false, {{{0, FL, kOne}, {2, RL, kW}, E}, {{1, FR, kOne}, {3, RR, kW}, E}}},
    {kGroupStereo, 6, false,
     {{{0, FL, kOne}, {2, C, kW}, {3, LFE, kW}, {4, RL, kW}, E}, {{1, FR, kOne}, {2, C, kW}, {3, LFE, kW}, {5, RR, kW}, E}}},
    {kGroupStereo, 6, true,
     {{{0, FL, kOne}, {1, C, kW}, {3, RL, kW}, {5, LFE, kW}, E}, {{1, C, kW}, {2, FR, kOne}, {4, RR, kW}, {5, LFE, kW}, E}}},
    {kGroupStereo, 8, false,
     {{{0, FL, kOne}, {2, C, kW}, {3, LFE, kW}, {4, RL, kW}, {6, SL, kX}},
      {{1, FR, kOne}, {2, C, kW}, {3, LFE, kW}, {5, RR, kW}, {7, SR, kX}}}},

    {kGroupQuad, 4, false, {{{0, FL, kOne}, E}, {{1, FR, kOne}, E}, {{2, RL, kW}, E}, {{3, RR, kW}, E}}},
    {kGroupQuad, 6, false,
     {{{0, FL, kOne}, {2, C, kW}, {3, LFE, kV}, E},
      {{1, FR, kOne}, {2, C, kW}, {3, LFE, kV}, E},
      {{3, LFE, kV}, {4, RL, kOne}, E},
      {{3, LFE, kV}, {5, RR, kOne}, E}}},
    {kGroupQuad, 6, true,
     {{{0, FL, kOne}, {1, C, kW}, {5, LFE, kV}, E},
      {{1, C, kW}, {2, FR, kOne}, {5, LFE, kV}, E},
      {{3, RL, kOne}, {5, LFE, kV}, E},
      {{4, RR, kOne}, {5, LFE, kV}, E}}},
    {kGroupQuad, 8, false,
     {{{0, FL, kOne}, {2, C, kW}, {3, LFE, kV}, E},
      {{1, FR, kOne}, {2, C, kW}, {3, LFE, kV}, E},
      {{3, LFE, kV}, {4, RL, kOne}, {6, SL, kOne}, E},
      {{3, LFE, kV}, {5, RR, kOne}, {7, SR, kOne}, E}}},

    {kGroupSurround, 4, false,
     {{{0, FL, kOne}, E}, {{1, FR, kOne}, E}, {{0, C, kW}, {1, C, kW}, E}, {{2, RL, kOne}, E}, {{3, RR, kOne}, E}}},
    {kGroupSurround, 6, false,
     {{{0, FL, kOne}, E}, {{1, FR, kOne}, E}, {{2, C, kOne}, E}, {{4, RL, kOne}, E}, {{5, RR, kOne}, E}}},
    {kGroupSurround, 6, true,
     {{{0, FL, kOne}, E}, {{2, FR, kOne}, E}, {{1, C, kOne}, E}, {{3, RL, kOne}, E}, {{4, RR, kOne}, E}}},
    {kGroupSurround, 8, false,
     {{{0, FL, kOne}, E},
      {{1, FR, kOne}, E},
      {{2, C, kOne}, E},
      {{4, RL, kOne}, {6, SL, kOne}, E},
      {{5, RR, kOne}, {7, SR, kOne}, E}}},

    {kGroupSix, 4, false,
     {{{0, FL, kOne}, E},
      {{1, FR, kOne}, E},
      {{0, C, kW}, {1, C, kW}, E},
      {{0, LFE, kW}, {1, LFE, kW}, E},
      {{2, RL, kOne}, E},
      {{3, RR, kOne}, E}}},
    {kGroupSix, 6, false,
     {{{0, ROW, kOne}, E}, {{1, ROW, kOne}, E}, {{2, ROW, kOne}, E}, {{3, ROW, kOne}, E}, {{4, ROW, kOne}, E},
      {{5, ROW, kOne}, E}}},
    {kGroupSix, 6, true,
     {{{0, ROW, kOne}, E}, {{2, ROW, kOne}, E}, {{1, ROW, kOne}, E}, {{5, ROW, kOne}, E}, {{3, ROW, kOne}, E},
      {{4, ROW, kOne}, E}}},
    {kGroupSix, 8, false,
     {{{0, ROW, kOne}, E},
      {{1, ROW, kOne}, E},
      {{2, ROW, kOne}, E},
      {{3, ROW, kOne}, E},
      {{4, RL, kOne}, {6, SL, kOne}, E},
      {{5, RR, kOne}, {7, SR, kOne}, E}}},

    {kGroupEight, 4, false,
     {{{0, FL, kOne}, E},
      {{1, FR, kOne}, E},
      {{0, C, kW}, {1, C, kW}, E},
      {{0, LFE, kW}, {1, LFE, kW}, E},
      {{2, RL, kW}, E},
      {{3, RR, kW}, E},
      {{2, SL, kW}, E},
      {{3, SR, kW}, E}}},
    {kGroupEight, 6, false,
     {{{0, ROW, kOne}, E}, {{1, ROW, kOne}, E}, {{2, ROW, kOne}, E}, {{3, ROW, kOne}, E}, {{4, ROW, kOne}, E},
      {{5, ROW, kOne}, E}, {{4, SL, kOne}, E}, {{5, SR, kOne}, E}}},
    {kGroupEight, 6, true,
     {{{0, ROW, kOne}, E}, {{2, ROW, kOne}, E}, {{1, ROW, kOne}, E}, {{5, ROW, kOne}, E}, {{3, ROW, kOne}, E},
      {{4, ROW, kOne}, E}, {{3, ROW, kOne}, E}, {{4, ROW, kOne}, E}}},
    {kGroupEight, 8, false,
     {{{0, ROW, kOne}, E}, {{1, ROW, kOne}, E}, {{2, ROW, kOne}, E}, {{3, ROW, kOne}, E}, {{4, ROW, kOne}, E},
      {{5, ROW, kOne}, E}, {{6, ROW, kOne}, E}, {{7, ROW, kOne}, E}}},
};

float Square(float x) { return x * x; }

// The stereo fold of a side: front, centre, rear and side of that side.
float StereoSide(const float* l, bool left) {
  const float front = left ? l[FL] : l[FR];
  const float rear = left ? l[RL] : l[RR];
  const float side = left ? l[SL] : l[SR];
  // Levels are joined as weighted powers, so the weights act on squares here, while in the fixed
  // matrices they multiply the level itself. A front level of 0.6 with the others at 0 comes out
  // as 0.6.
  return std::sqrt(Square(front) + kSpeakerWeightW * Square(l[C]) + kSpeakerWeightV * (Square(rear) + Square(side)));
}

// A row's value with every column alike (convention 1).
float AllColumnsValue(LayoutGroup group, int32_t row, const float* l) {
  const int8_t speaker = kRowSpeaker[group][row];
  switch (group) {
    case kGroupStereo: return StereoSide(l, row == 0);
    // Quad has no centre speaker, so both fronts take a share of the centre level, and each rear
    // adds the side level of its own side. The low-frequency level is not used.
    case kGroupQuad:
      switch (speaker) {
        case FL: return l[FL] + kSpeakerWeightN * l[C];
        case FR: return l[FR] + kSpeakerWeightN * l[C];
        case RL: return l[RL] + l[SL];
        default: return l[RR] + l[SR];
      }
    case kGroupSurround:
    case kGroupSix:
      // These groups have no side rows, so the rear rows take the side levels on top of their own.
      if (speaker == RL) return l[RL] + l[SL];
      if (speaker == RR) return l[RR] + l[SR];
      return l[speaker];
    default: return l[speaker];
  }
}

// A row's value and side with left and right interleaved (convention 2): side -1 even columns,
// 1 odd columns, 0 every column.
float PairsValue(LayoutGroup group, int32_t row, const float* l, int32_t* side) {
  const int8_t speaker = kRowSpeaker[group][row];
  if (group == kGroupStereo) {
    *side = row == 0 ? -1 : 1;
    return StereoSide(l, row == 0);
  }
  switch (speaker) {
    case FL: case SL: *side = -1; return l[speaker];
    case FR: case SR: *side = 1; return l[speaker];
    // Only the eight-speaker group has side rows; in the others the side level would be lost if
    // the rear row did not add it.
    case RL: *side = -1; return group == kGroupEight ? l[RL] : l[RL] + l[SL];
    case RR: *side = 1; return group == kGroupEight ? l[RR] : l[RR] + l[SR];
    default: *side = 0; return l[speaker] * kSpeakerWeightW;  // centre and low frequency
  }
}

// Fills the single row of a mono layout. An input count without a rule returns false and leaves
// the matrix untouched, which the caller reports as a column count of 0.
bool BuildMono(const float* l, int32_t inputs, float* matrix) {
  const float W = kSpeakerWeightW, V = kSpeakerWeightV, N = kSpeakerWeightN;
  switch (inputs) {
    case 1:
      matrix[0] = std::sqrt(Square(l[FL]) + Square(l[FR]) + W * Square(l[C]) +
                            V * (Square(l[RL]) + Square(l[RR]) + Square(l[SL]) + Square(l[SR])));
      return true;
    case 2:
      // The left input collects the left speakers and the right input the right ones; the centre
      // counts in both.
      matrix[0] = N * std::sqrt(Square(l[FL]) + W * Square(l[C]) + V * (Square(l[RL]) + Square(l[SL])));
      matrix[1] = N * std::sqrt(Square(l[FR]) + W * Square(l[C]) + V * (Square(l[RR]) + Square(l[SR])));
      return true;
    case 4:
      // The right-hand inputs reach the one speaker as the left-hand ones do, so that a quad sound
      // keeps its right half on a mono set-up.
      matrix[0] = l[FL];
      matrix[1] = l[FR];
      matrix[2] = l[RL] * W;
      matrix[3] = l[RR] * W;
      return true;
    case 6:
      for (int32_t i = 0; i < 6; ++i) matrix[i] = l[i];
      return true;
    case 8:
      for (int32_t i = 0; i < 8; ++i) matrix[i] = l[i];
      return true;
    default: return false;
  }
}

}  // namespace

int32_t SpeakerLayoutRows(int32_t layout) {
  if (layout == kSpeakerLayoutMono) return 1;
  LayoutGroup group = GroupOf(layout);
  return group == kGroupNone ? 0 : kGroupRows[group];
}

int32_t BuildSpeakerLevelMatrix(const float levels[8], int32_t layout, int32_t inputs, int32_t convention,
                                float* matrix, int32_t* columnCount) {
  if (levels == nullptr || matrix == nullptr || columnCount == nullptr || inputs < 0) return kAudioInvalidArgument;
  *columnCount = 0;
  // The column count is already 0 here and is raised only once the matrix is written. kAudioOk
  // alone therefore does not mean that a matrix was built; callers have to look at the count.
  if (inputs == 0) return kAudioOk;
  if (layout == kSpeakerLayoutMono) {
    if (!BuildMono(levels, inputs, matrix)) return kAudioOk;
    *columnCount = inputs;
    return kAudioOk;
  }
  const LayoutGroup group = GroupOf(layout);
  if (group == kGroupNone) return kAudioOk;

  // Changes the result only for six inputs; four or eight use the ordinary table entry under this
  // convention.
  const bool centreSecond = convention == kChannelConventionCentreSecond;
  // Holds either an input count or a convention code, and the two overlap usefully: one input
  // equals kChannelConventionAll and two equal kChannelConventionPairs, so they take those paths
  // by count alone. Three, five or seven inputs match no case unless one of those conventions is
  // requested. Above eight inputs the pairs rule takes over, as the table ends at eight.
  int32_t settled = inputs;
  if (convention == kChannelConventionAll)
    settled = kChannelConventionAll;
  else if (convention == kChannelConventionPairs || inputs > 8)
    settled = kChannelConventionPairs;

  const int32_t rows = kGroupRows[group];
  switch (settled) {
    case kChannelConventionAll:
      for (int32_t row = 0; row < rows; ++row) std::fill_n(matrix + row * inputs, inputs, AllColumnsValue(group, row, levels));
      break;
    case kChannelConventionPairs:
      for (int32_t row = 0; row < rows; ++row) {
        int32_t side = 0;
        const float value = PairsValue(group, row, levels, &side);
        for (int32_t column = 0; column < inputs; ++column) {
          const bool even = column % 2 == 0;
          // For four inputs, side 1 gives 0, value, 0, value, and side 0 gives the value in all
          // four columns.
          matrix[row * inputs + column] = side == 0 || (side < 0) == even ? value : 0.0f;
        }
      }
      break;
    case 4:
    case 6:
    case 8: {
      const FixedMatrix* fixed = nullptr;
      for (const FixedMatrix& candidate : kFixedMatrices)
        if (candidate.group == group && candidate.inputs == settled && candidate.centreSecond == (centreSecond && settled == 6))
          fixed = &candidate;
      if (fixed == nullptr) return kAudioOk;
      // The table lists nonzero cells only, so the rest must be cleared first.
      std::fill_n(matrix, rows * inputs, 0.0f);
      // For quad with six inputs in the ordinary order, row 2 writes the low-frequency level times
      // kV's weight at index 15 and the rear-left level at 16; its other four cells stay 0.
      for (int32_t row = 0; row < rows; ++row)
        for (const Cell& cell : fixed->rows[row]) {
          if (cell.input < 0) break;
          const float level = cell.level == kRowLevel ? levels[kRowSpeaker[group][row]] : levels[cell.level];
          matrix[row * inputs + cell.input] = level * WeightValue(cell.weight);
        }
      break;
    }
    default: return kAudioOk;
  }
  *columnCount = inputs;
  return kAudioOk;
}

// Not the number of matrix rows: layout 9 has eight rows but gives 2 here, so a matrix sized from
// this result would be too small.
int32_t GetLayoutChannelCount(int32_t layout, int32_t engineOutputChannels, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  switch (layout) {
    case 2: case 7: case 8: case 9: case 1000: *out = 2; break;
    default: *out = engineOutputChannels; break;
  }
  return kAudioOk;
}

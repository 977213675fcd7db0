/*
 * Holds a table of gains from input channels to output channels and adds a block of audio through
 * it, gliding from old gains to new ones. Each output row has three lists: the target gains, the
 * current gains in use, and the step added per frame while a ramp runs. The setters write targets
 * or the scale and then call UpdateRamp, which works out the steps and may start a ramp; Mix
 * spends the ramp frames first and sends the rest of the block to the quickest loop that fits.
 * Init must attach storage, and Clear or SetIdentity must fill it, before gains are used.
 */
#include "audio/engine/dsp/mix_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/dsp/mix_kernels.h"

namespace {

using GainTable = float[kMixMaxChannels][kMixMaxChannels];

// Fixed counts let the compiler unroll the channel loops and keep the gains in registers.
template <int O, int I>
void MixFixed(float* __restrict destination, const float* __restrict source, const GainTable& gains,
              int32_t frames) {
  float g[O][I];
  for (int o = 0; o < O; ++o)
    for (int i = 0; i < I; ++i) g[o][i] = gains[o][i];
  for (int32_t frame = 0; frame < frames; ++frame) {
    const float* in = source + frame * I;
    float* out = destination + frame * O;
    for (int o = 0; o < O; ++o) {
      float sum = 0.0f;
      for (int i = 0; i < I; ++i) sum += g[o][i] * in[i];
      out[o] += sum;
    }
  }
}

// As many inputs as outputs and only the diagonal set: each channel onto itself.
template <int O>
void MixDiagonal(float* __restrict destination, const float* __restrict source, const GainTable& gains,
                 int32_t frames) {
  float g[O];
  for (int o = 0; o < O; ++o) g[o] = gains[o][o];
  for (int32_t frame = 0; frame < frames; ++frame)
    for (int o = 0; o < O; ++o) destination[frame * O + o] += g[o] * source[frame * O + o];
}

// Takes whatever channel counts have no unrolled loop. Inputs are summed in fours, then singly:
// with 7 inputs, wide is 4 and the last three go through the second loop.
void MixGeneral(float* __restrict destination, const float* __restrict source, const GainTable& gains,
                int32_t outputs, int32_t inputs, int32_t frames) {
  const int32_t wide = inputs & ~3;
  for (int32_t frame = 0; frame < frames; ++frame) {
    const float* in = source + frame * inputs;
    float* out = destination + frame * outputs;
    for (int32_t o = 0; o < outputs; ++o) {
      const float* g = gains[o];
      float sum = 0.0f;
      int32_t i = 0;
      for (; i < wide; i += 4) sum += g[i] * in[i] + g[i + 1] * in[i + 1] + g[i + 2] * in[i + 2] + g[i + 3] * in[i + 3];
      for (; i < inputs; ++i) sum += g[i] * in[i];
      out[o] += sum;
    }
  }
}

// Looks only at the channels x channels corner. The diagonal itself may hold any gains, zero
// included, while a cross term of any size, however small, makes this false.
bool IsDiagonal(const GainTable& gains, int32_t channels) {
  for (int32_t o = 0; o < channels; ++o)
    for (int32_t i = 0; i < channels; ++i)
      if (o != i && gains[o][i] != 0.0f) return false;
  return true;
}

template <int O>
void MixSquare(float* destination, const float* source, const GainTable& gains, int32_t frames) {
  if (IsDiagonal(gains, O))
    MixDiagonal<O>(destination, source, gains, frames);
  else
    MixFixed<O, O>(destination, source, gains, frames);
}

// False tells MixBlock that nothing was mixed and the general loop has to run. Since every path
// adds to the destination, a path that returned false after mixing would double the sound.
template <int O>
bool MixWide(float* destination, const float* source, const GainTable& gains, int32_t inputs, int32_t frames) {
  if (inputs == O) {
    MixSquare<O>(destination, source, gains, frames);
    return true;
  }
  switch (inputs) {
    case 1: MixFixed<O, 1>(destination, source, gains, frames); return true;
    case 2: MixFixed<O, 2>(destination, source, gains, frames); return true;
    default: return false;
  }
}

// The SSE kernels take the common layouts without cross terms: mono into two, six or eight channels,
// and two, six or eight channels each onto itself. False when none applies or the processor lacks SSE.
bool MixWithKernel(float* destination, const float* source, const GainTable& gains, int32_t outputs,
                   int32_t inputs, int32_t frames) {
  static const bool hasSse = AudioHasSse();
  if (!hasSse || (outputs != 2 && outputs != 6 && outputs != 8)) return false;
  // A single input cannot have cross terms in this sense, so mono needs no diagonal test;
  // otherwise the counts must match and the table be diagonal.
  if (inputs != 1 && (inputs != outputs || !IsDiagonal(gains, outputs))) return false;
  float g[8];
  // Mono takes column 0 of every row, the square layouts their diagonal.
  for (int32_t o = 0; o < outputs; ++o) g[o] = gains[o][inputs == 1 ? 0 : o];
  const uint32_t count = static_cast<uint32_t>(frames);
  // The six gains repeat every two frames: (g0..g3), (g4, g5, g0, g1), (g2..g5).
  const float b[4] = {g[4], g[5], g[0], g[1]};
  switch (outputs) {
    case 2:
      if (inputs == 1) {
        AudioMixMonoToStereoSse(source, destination, count, g[0], g[1]);
      } else {
        AudioMixStereoToStereoSse(source, destination, count, g[0], g[1]);
      }
      return true;
    case 6:
      if (inputs == 1) {
        // The kernel loads four floats from each pointer, so g + 2 serves as (g2, g3, g4, g5)
        // without another array.
        AudioMixMonoToSixSse(source, destination, count, g, b, g + 2);
      } else {
        AudioMixSixToSixSse(source, destination, count, g, b, g + 2);
      }
      return true;
    default:
      if (inputs == 1) {
        AudioMixMonoToEightSse(source, destination, count, g, g + 4);
      } else {
        AudioMixEightToEightSse(source, destination, count, g, g + 4);
      }
      return true;
  }
}

// Tries the paths from narrowest to widest: SSE kernel, unrolled loop, general loop. Eight inputs
// into two outputs, for example, fail the kernel's test and MixWide's switch, and end in
// MixGeneral.
void MixBlock(float* destination, const float* source, const GainTable& gains, int32_t outputs, int32_t inputs,
              int32_t frames) {
  if (MixWithKernel(destination, source, gains, outputs, inputs, frames)) return;
  bool done = false;
  switch (outputs) {
    case 2: done = MixWide<2>(destination, source, gains, inputs, frames); break;
    case 6: done = MixWide<6>(destination, source, gains, inputs, frames); break;
    case 8: done = MixWide<8>(destination, source, gains, inputs, frames); break;
    case 12: done = MixWide<12>(destination, source, gains, inputs, frames); break;
    case 14: done = MixWide<14>(destination, source, gains, inputs, frames); break;
    default: break;
  }
  if (!done) MixGeneral(destination, source, gains, outputs, inputs, frames);
}

// Entries past the matrix are dropped. Only the upper bounds are tested, so indices must not be
// negative.
void SetEntry(MixMatrix* matrix, int32_t row, int32_t column, float value) {
  if (row < matrix->outputs && column < matrix->columns) matrix->target[row][column] = value;
}

}  // namespace

// Three lists per output row, each as long as the larger count, so that a square identity always
// fits. Two outputs and six inputs need 3 x 2 x 6 = 36 floats, six outputs and one input 3 x 6 x 6
// = 108. The row length must agree with columns in Init.
int32_t MixMatrix::StorageFloats(int32_t outputs, int32_t inputs) {
  return 3 * outputs * std::max(outputs, inputs);
}

// Keeps pointers into the caller's storage, which must outlive their use, and writes no gains
// there. The lists lie row by row as target, current, step: with 6 columns, row 1 has them at
// floats 18, 24 and 30. Null storage leaves all rows null, which Clear, SetIdentity and UpdateRamp
// skip.
void MixMatrix::Init(int32_t outputCount, int32_t inputCount, float* storage) {
  outputCount = std::clamp(outputCount, 1, kMixMaxChannels);
  inputCount = std::clamp(inputCount, 0, kMixMaxChannels);
  outputs = static_cast<int16_t>(outputCount);
  columns = static_cast<int16_t>(std::max(inputCount, outputCount));
  for (int32_t row = 0; row < kMixMaxChannels; ++row) {
    bool used = row < outputs && storage != nullptr;
    target[row] = used ? storage + (3 * row) * columns : nullptr;
    current[row] = used ? storage + (3 * row + 1) * columns : nullptr;
    step[row] = used ? storage + (3 * row + 2) * columns : nullptr;
  }
}

void MixMatrix::Clear() {
  for (int32_t row = 0; row < outputs; ++row) {
    if (target[row] == nullptr) continue;
    std::fill_n(target[row], columns, 0.0f);
    std::fill_n(current[row], columns, 0.0f);
    std::fill_n(step[row], columns, 0.0f);
  }
  scale = 1.0f;
  rampFrames = 0;
  levelsSet = 0;
  automaticLevels = 0;
}

// Takes effect at once: current equals target and the steps are zero, so there is nothing to ramp.
// Unlike Clear, it leaves levelsSet and automaticLevels as they were.
void MixMatrix::SetIdentity() {
  for (int32_t row = 0; row < outputs; ++row) {
    if (target[row] == nullptr) continue;
    for (int32_t column = 0; column < columns; ++column) {
      float value = row == column ? 1.0f : 0.0f;
      target[row][column] = value;
      current[row][column] = value;
      step[row][column] = 0.0f;
    }
  }
  scale = 1.0f;
  rampFrames = 0;
}

// Steps are measured from the gains reached so far, so a change in mid-ramp carries on from there
// without a jump. Call it after every change to target or scale.
void MixMatrix::UpdateRamp() {
  float sum = 0.0f;
  for (int32_t row = 0; row < outputs; ++row) {
    if (target[row] == nullptr) continue;
    for (int32_t column = 0; column < columns; ++column) {
      float difference = (scale * target[row][column] - current[row][column]) * kRampStep;
      step[row][column] = difference;
      sum += std::fabs(difference);
    }
  }
  // A total step below the threshold starts no ramp and leaves current as it is. Because the
  // difference is taken from current and not from the last target, small changes add up until one
  // of them crosses the threshold. A ramp already running keeps its frame count and uses the new
  // steps.
  if (sum >= kRampThreshold) rampFrames = kMixRampFrames;
}

// Sets the gains outright instead of trusting the summed steps, whose rounding would leave a gain
// just off 1 and defeat the exact identity test in Mix.
void MixMatrix::FinishRamp() {
  rampFrames = 0;
  for (int32_t row = 0; row < outputs; ++row)
    for (int32_t column = 0; column < columns; ++column) current[row][column] = scale * target[row][column];
}

int32_t MixMatrix::SetScale(float value) {
  // Clamping would let a NaN through, and it would then spread to every gain.
  if (std::isnan(value)) return kAudioInvalidArgument;
  value = std::clamp(value, kMinSignedLevel, kMaxVoiceVolume);
  if (value == scale) return kAudioOk;
  scale = value;
  UpdateRamp();
  return kAudioOk;
}

// Replaces the whole row: columns beyond count become zero and surplus values are ignored. A count
// of zero or less succeeds without touching anything, even for a row that does not exist.
int32_t MixMatrix::SetRow(int32_t row, const float* values, int32_t count) {
  if (values == nullptr) return kAudioInvalidArgument;
  if (count <= 0) return kAudioOk;
  if (row < 0 || row >= outputs) return kAudioNoSuchSpeaker;
  count = std::min<int32_t>(count, columns);
  for (int32_t column = 0; column < columns; ++column) target[row][column] = column < count ? values[column] : 0.0f;
  levelsSet = 1;
  UpdateRamp();
  return kAudioOk;
}

int32_t MixMatrix::SetLevels(const float* values, int32_t rowsGiven, int32_t perRow) {
  if (values == nullptr || rowsGiven < 0 || perRow < 0) return kAudioInvalidArgument;
  if (perRow == 0) return kAudioOk;
  const int32_t rows = std::min<int32_t>(rowsGiven, outputs);
  // Only the copied width is limited; the source stride stays perRow. With perRow 8 and 6 columns,
  // row 1 still starts at values[8].
  const int32_t given = std::min<int32_t>(perRow, columns);
  // Only the given rows are read: the caller's array holds rowsGiven x perRow values.
  const bool partial = (outputs == 8 || outputs == 6) && (perRow == 1 || perRow == 2);
  for (int32_t row = 0; row < outputs; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      bool inside = row < rows && column < given;
      // With 6 or 8 outputs and one or two values per row, entries not given keep their targets,
      // so a 2 x 2 set leaves rows 2 and up alone. In other cases they are zeroed.
      if (inside)
        target[row][column] = values[row * perRow + column];
      else if (!partial)
        target[row][column] = 0.0f;
    }
  }
  levelsSet = 1;
  UpdateRamp();
  return kAudioOk;
}

int32_t MixMatrix::SetPan(float pan, int32_t outputCount, int32_t inputs, int32_t layout) {
  if (source == nullptr || source->GetEngine() == nullptr) return kAudioInternal;
  if (std::isnan(pan)) return kAudioInvalidArgument;
  pan = std::clamp(pan, -1.0f, 1.0f);
  outputCount = std::clamp<int32_t>(outputCount, 0, outputs);
  inputs = std::clamp<int32_t>(inputs, 0, columns);
  // The layouts below write only a few entries, so old gains in this block must go first. Entries
  // outside outputCount x inputs keep their targets.
  for (int32_t row = 0; row < outputCount; ++row) std::fill_n(target[row], inputs, 0.0f);

  // Pan -1 gives b = 0, and pan 0 gives b = kPanHalf, the point where the stereo gains below
  // change over.
  const float b = (pan + 1.0f) * kPanHalf;
  const bool linear = layout == kSpeakerLayoutStereoLinear;
  // One input is split between the sides: the squares of the two gains add up to 1, or with the
  // linear layout the gains themselves do.
  const float monoLeft = linear ? 1.0f - b : std::sqrt(1.0f - b);
  const float monoRight = linear ? b : std::sqrt(b);
  // Two inputs are balanced, not moved across: the side panned towards stays at 1 while the other
  // falls in a straight line, so at b = 0 left is 1 and right is 0.
  const float left = b <= kPanHalf ? 1.0f : 2.0f * (1.0f - b);
  const float right = b <= kPanHalf ? 2.0f * b : 1.0f;
  auto identity = [&] {
    for (int32_t i = 0; i < std::min(outputCount, inputs); ++i) target[i][i] = 1.0f;
  };
  auto stereoOne = [&] {
    SetEntry(this, 0, 0, monoLeft);
    SetEntry(this, 1, 0, monoRight);
  };
  auto stereoTwo = [&] {
    SetEntry(this, 0, 0, left);
    SetEntry(this, 1, 1, right);
  };

  if (layout == kSpeakerLayoutMono) {
    if (outputCount > 0)
      for (int32_t i = 0; i < inputs; ++i) target[0][i] = 1.0f;
  } else if ((layout == kSpeakerLayoutStereo || linear) && outputCount >= 2) {
    switch (inputs) {
      case 1: stereoOne(); break;
      case 2: stereoTwo(); break;
      case 4:
        stereoTwo();
        SetEntry(this, 0, 2, left * kFoldInput2);
        SetEntry(this, 0, 3, left * kFoldInput3);
        SetEntry(this, 1, 2, right * kFoldInput2);
        SetEntry(this, 1, 3, right * kFoldInput3);
        break;
      case 6:
      case 8:
        // Input 3 gets no entry and so stays at the zero written above. Inputs 4 and 5 reach both
        // sides with different gains; with eight inputs, 6 goes only left and 7 only right.
        stereoTwo();
        SetEntry(this, 0, 2, left * kFoldCentre);
        SetEntry(this, 0, 4, left * kFoldSurroundSame);
        SetEntry(this, 0, 5, left * kFoldSurroundOpposite);
        SetEntry(this, 1, 2, right * kFoldCentre);
        SetEntry(this, 1, 4, right * kFoldSurroundOpposite2);
        SetEntry(this, 1, 5, right * kFoldSurroundSame2);
        if (inputs == 8) {
          SetEntry(this, 0, 6, left);
          SetEntry(this, 1, 7, right);
        }
        break;
      default: identity(); break;
    }
  } else if (layout >= 3 && layout <= 9 && outputCount >= 2 && (inputs == 1 || inputs == 2)) {
    // Only the first two outputs receive sound here. Other input counts in these layouts fall to
    // the identity below, where pan has no effect.
    if (inputs == 1)
      stereoOne();
    else
      stereoTwo();
  } else {
    identity();
  }
  levelsSet = 1;
  UpdateRamp();
  return kAudioOk;
}

// Answers with a result code, so compare it with kAudioOk and do not use it as a truth value. A
// ramp in progress or a scale other than 1 rules identity out before any gain is read.
int32_t MixMatrix::IsIdentity(int32_t outputCount, int32_t inputs) const {
  if (outputCount != inputs) return kAudioInvalidArgument;
  if (rampFrames > 0 || scale != 1.0f) return kAudioNotIdentity;
  outputCount = std::min<int32_t>(outputCount, outputs);
  inputs = std::min<int32_t>(inputs, columns);
  for (int32_t row = 0; row < outputCount; ++row)
    for (int32_t column = 0; column < inputs; ++column)
      if (target[row][column] != (row == column ? 1.0f : 0.0f)) return kAudioNotIdentity;
  return kAudioOk;
}

// Copies only the rows and columns both matrices have, and the rest here keep their values. Steps
// and rampFrames travel together, so a ramp under way goes on from the same point. Both matrices
// need storage for the shared rows.
void MixMatrix::CopyFrom(const MixMatrix& other) {
  scale = other.scale;
  const int32_t rows = std::min(outputs, other.outputs);
  const int32_t count = std::min(columns, other.columns);
  for (int32_t row = 0; row < rows; ++row) {
    std::copy_n(other.target[row], count, target[row]);
    std::copy_n(other.current[row], count, current[row]);
    std::copy_n(other.step[row], count, step[row]);
  }
  rampFrames = other.rampFrames;
  levelsSet = other.levelsSet;
  automaticLevels = other.automaticLevels;
}

void MixMatrix::Mix(float* destination, const float* sourceBlock, int32_t outputCount, int32_t inputs,
                    int32_t frames) {
  if (destination == nullptr || sourceBlock == nullptr || frames <= 0) return;
  // The limited counts also serve as the frame strides below, so the buffers must be interleaved
  // with no more channels than the matrix has.
  outputCount = std::min<int32_t>(outputCount, outputs);
  inputs = std::min<int32_t>(inputs, columns);
  if (outputCount <= 0 || inputs <= 0) return;

  // One table of gains serves the ramp and the steady mix: the mixer runs deep in the unit graph on
  // a thread of small stack, so this frame holds no more than one.
  GainTable gains;
  if (rampFrames > 0) {
    // With 30 ramp frames left and a block of 100, 30 frames are mixed here and 70 by the steady
    // path.
    const int32_t ramped = std::min<int32_t>(frames, rampFrames);
    // The gains in locals for the ramp's frames (the rows behind the pointers would be read again
    // after every store), copied back after it.
    const int32_t rows = outputs;
    // All entries advance, even those this call does not mix, because rampFrames is shared by the
    // whole matrix.
    const int32_t width = columns;
    for (int32_t row = 0; row < rows; ++row) std::copy_n(current[row], width, gains[row]);
    for (int32_t frame = 0; frame < ramped; ++frame) {
      const float* in = sourceBlock + frame * inputs;
      float* out = destination + frame * outputCount;
      for (int32_t o = 0; o < outputCount; ++o) {
        float sum = 0.0f;
        for (int32_t i = 0; i < inputs; ++i) sum += gains[o][i] * in[i];
        out[o] += sum;
      }
      for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < width; ++column) gains[row][column] += step[row][column];
    }
    for (int32_t row = 0; row < rows; ++row) std::copy_n(gains[row], width, current[row]);
    rampFrames = static_cast<int16_t>(rampFrames - ramped);
    if (rampFrames == 0) FinishRamp();
    destination += ramped * outputCount;
    sourceBlock += ramped * inputs;
    frames -= ramped;
  }
  // Tested after the ramp, so a fade down to silence is still heard to its end.
  if (frames == 0 || std::fabs(scale) < kSilentScale) return;

  bool identity = inputs == outputCount;
  for (int32_t o = 0; o < outputCount; ++o) {
    // The copy runs for every row even once identity is false, since MixBlock needs the full
    // table; only the comparison stops early. The gains compared include the scale, so an identity
    // at scale 0.5 does not take the plain sum.
    std::copy_n(current[o], inputs, gains[o]);
    for (int32_t i = 0; i < inputs && identity; ++i) identity = gains[o][i] == (o == i ? 1.0f : 0.0f);
  }
  if (identity) {
    // The common case of a plain sum: one add per sample.
    const int32_t count = frames * inputs;
    for (int32_t k = 0; k < count; ++k) destination[k] += sourceBlock[k];
    return;
  }
  MixBlock(destination, sourceBlock, gains, outputCount, inputs, frames);
}

// Counts the object alone; the floats handed to Init are not in this figure.
void MixMatrix::ReportMemory(MemoryReport* report) const {
  MemoryReport::Add(report, false, kMemoryCategoryConnections, sizeof(MixMatrix));
}

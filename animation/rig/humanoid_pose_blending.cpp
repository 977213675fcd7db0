/*
 * Combines humanoid poses part by part: channels and offsets as plain numbers, the root and goal
 * transforms as positions with quaternions. A weighted mix takes three steps on one pose:
 * ClearForAccumulation, one AccumulateWeightedPose per input, then CompleteWeightedPose, before
 * which its rotations are not normalised. The layer calls instead work on a finished output and
 * depend on the order they are applied in, since each starts from what the last one left.
 * SubtractHumanoidPose yields a difference that ScaleHumanoidPose can weaken and AddHumanoidPose
 * can put back on a base.
 */
#include "animation/rig/humanoid_pose_blending.h"

#include <utility>

#include "animation/rig/rig_simd_math.h"

namespace {

using rig_constants::kChannelMirrorTable;
using rig_constants::kFootMirrorCorrection;
using rig_constants::kFullWeight;
using rig_constants::kFullWeightDouble;
using rig_constants::kHandMirrorCorrection;
using rig_constants::kMinimumLayerWeight;
using rig_constants::kMirrorPositionFactors;
using rig_constants::kMirrorRotationFactors;
// The default scale of subtracted, scaled and layered transforms.
constexpr Vector4f kDefaultScale = kUnitScale;
constexpr int kFirstTableMirroredChannel = 6;
// Channels of the spine and chest whose sign flips: 1, 2, 4, 5 (0 and 3 bend forward and stay).
constexpr int kNegatedChannels[4] = {1, 2, 4, 5};
// The left and right limb channel groups: legs 18..25 / 26..33, arms 34..42 / 43..51.
constexpr int kLeftLegFirst = 18, kRightLegFirst = 26, kLegChannels = 8;
constexpr int kLeftArmFirst = 34, kRightArmFirst = 43, kArmChannels = 9;
// The translation-offset pairs that swap sides.
constexpr int kMirroredOffsetPairs[2][2] = {{5, 6}, {3, 4}};


// The product of two widened floats is exact in double, so precision is lost only in the sum and
// the final rounding.
inline float MultiplyAdd(float a, double w, float b) { return static_cast<float>(static_cast<double>(a) * w + b); }

// acc[i] = w * src[i] + acc[i] in double precision, rounded to single; four channels at a time in
// two double lanes each (both arrays are 16-byte aligned and hold a multiple of four).
void MultiplyAddChannels(float* acc, const float* src, double w, int count) {
  const __m128d wd = _mm_set1_pd(w);
  for (int i = 0; i < count; i += 4) {
    const __m128 s = _mm_load_ps(src + i);
    const __m128 a = _mm_load_ps(acc + i);
    const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(s), wd), _mm_cvtps_pd(a));
    // The conversion to double reads only the two lower lanes, so movehl first brings lanes 2 and
    // 3 down; movelh then joins both halves in their old order.
    const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s, s)), wd), _mm_cvtps_pd(_mm_movehl_ps(a, a)));
    _mm_store_ps(acc + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
  }
}
static_assert(kHumanoidBodyChannelCount % 4 == 0 && kHandChannelCount % 4 == 0);

// (w x, w y, w z, w) of q, normalised.
inline SimdFloat4 WeightScaleRotation(SimdFloat4 q, float w) {
  return NormalizeQuaternion(q * MakeFloat4(w, w, w, 1.0f));
}

// Every channel of the pose in one loop: the 52 body channels then each hand's 20.
template <class F>
void ForEachChannelGroup(HumanoidPose* out, const HumanoidPose* a, const HumanoidPose* b, F f) {
  f(out->bodyChannels, a->bodyChannels, b->bodyChannels, kHumanoidBodyChannelCount);
  for (int h = 0; h < 2; ++h) f(out->hands[h].channels, a->hands[h].channels, b->hands[h].channels, kHandChannelCount);
}

// The root and the four goal transforms.
template <class F>
void ForEachTransform(HumanoidPose* out, const HumanoidPose* a, const HumanoidPose* b, F f) {
  f(out->root, a->root, b->root);
  for (int g = 0; g < kHumanoidGoalCount; ++g) f(out->goals[g].transform, a->goals[g].transform, b->goals[g].transform);
}

// The override blend of one channel: W - w formed in double precision and rounded to single.
inline float BlendChannel(float source, float output, double w) {
  const double rest = static_cast<float>(kFullWeightDouble - w);
  return static_cast<float>(static_cast<double>(source) * w + static_cast<double>(output) * rest);
}

}  // namespace

void AccumulateWeightedPose(HumanoidPose* accumulator, const HumanoidPose* source, float weight) {
  const double w = weight;
  ForEachChannelGroup(accumulator, source, accumulator,
                      [w](float* acc, const float* src, const float*, int n) { MultiplyAddChannels(acc, src, w, n); });
  const SimdFloat4 lanes = PoseComputedLanes();
  const SimdFloat4 ws = Splat(weight);
  ForEachTransform(accumulator, source, accumulator, [&](PoseTransform& acc, const PoseTransform& src, const PoseTransform&) {
    const SimdFloat4 position = Load(acc.position);
    // Lanes outside PoseComputedLanes keep what the accumulator held.
    Store(acc.position, Select(lanes, ws * Load(src.position) + position, position));
    const SimdFloat4 rotation = Load(acc.rotation);
    // q and -q are the same rotation, so the source takes the accumulator's sign before it is
    // added. Without this, (0, 0, 0, 1) and (0, 0, 0, -1) at equal weights would cancel to zero
    // and leave nothing to normalise.
    Store(acc.rotation, rotation + ws * AlignSign(Load(src.rotation), rotation));
  });
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    const SimdFloat4 offset = Load(accumulator->translationOffsets[o]);
    Store(accumulator->translationOffsets[o],
          Select(lanes, ws * Load(source->translationOffsets[o]) + offset, offset));
  }
}

void CompleteWeightedPose(HumanoidPose* pose, float weightSum) {
  // A weight sum of 0.75 leaves 0.25, which acts as an identity rotation of that weight in the
  // mix. A sum above 1 leaves 0: the normalisation then evens out the rotations, while positions
  // and channels keep their larger sums.
  float rest = static_cast<float>(kFullWeightDouble - static_cast<double>(weightSum));
  if (rest < 0.0f) rest = 0.0f;
  if (rest > kFullWeight) rest = kFullWeight;
  const SimdFloat4 shortfall = MakeFloat4(0, 0, 0, rest);
  ForEachTransform(pose, pose, pose, [&](PoseTransform& t, const PoseTransform&, const PoseTransform&) {
    Store(t.rotation, NormalizeQuaternion(Load(t.rotation) + shortfall));
  });
}

void BlendPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask) {
  // Written as a negated comparison so that a NaN weight also returns here.
  if (!(weight > kMinimumLayerWeight)) return;
  // At full weight or above the source is copied outright, so a larger weight cannot overshoot it
  // and no rounding creeps in.
  const bool full = !(weight < kFullWeight);
  const double w = weight;
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    if (!HumanoidPoseMask::Test(mask, kPoseMaskFirstChannelBit + c)) continue;
    output->bodyChannels[c] = full ? source->bodyChannels[c] : BlendChannel(source->bodyChannels[c], output->bodyChannels[c], w);
  }
  for (int h = 0; h < 2; ++h) {
    if (!HumanoidPoseMask::Test(mask, kPoseMaskFirstHandBit + h)) continue;
    float* out = output->hands[h].channels;
    const float* src = source->hands[h].channels;
    for (int i = 0; i < kHandChannelCount; ++i) out[i] = full ? src[i] : BlendChannel(src[i], out[i], w);
  }
  const SimdFloat4 ws = Splat(weight);
  auto blendTransform = [&](PoseTransform& out, const PoseTransform& src) {
    if (full) {
      out = src;
      return;
    }
    const SimdFloat4 position = Load(out.position);
    Store(out.position, (Load(src.position) - position) * ws + position);
    const SimdFloat4 rotation = Load(out.rotation);
    // Blends in a straight line between the two quaternions after bringing them to the same sign,
    // so the turn goes the short way round; the line passes inside the unit sphere, hence the
    // normalisation.
    Store(out.rotation, NormalizeQuaternion(rotation + (AlignSign(Load(src.rotation), rotation) - rotation) * ws));
    const SimdFloat4 scale = Load(out.scale);
    Store(out.scale, (Load(src.scale) - scale) * ws + scale);
  };
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstGoalBit + g)) blendTransform(output->goals[g].transform, source->goals[g].transform);
  }
  if (HumanoidPoseMask::Test(mask, kPoseMaskRootBit)) blendTransform(output->root, source->root);
  // Offsets use the same two-product form as BlendChannel, with the remainder rounded to single
  // once for all of them.
  const SimdFloat4 rest = Splat(static_cast<float>(kFullWeightDouble - w));
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    if (!HumanoidPoseMask::Test(mask, kPoseMaskFirstOffsetBit + o)) continue;
    if (full) {
      output->translationOffsets[o] = source->translationOffsets[o];
    } else {
      Store(output->translationOffsets[o],
            Load(source->translationOffsets[o]) * ws + Load(output->translationOffsets[o]) * rest);
    }
  }
}

// Has no full-weight shortcut and no upper limit: weight 2 adds the source twice over.
void AddPoseLayer(HumanoidPose* output, const HumanoidPose* source, float weight, const HumanoidPoseMask* mask) {
  if (!(weight > kMinimumLayerWeight)) return;
  const double w = weight;
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstChannelBit + c)) {
      output->bodyChannels[c] = MultiplyAdd(source->bodyChannels[c], w, output->bodyChannels[c]);
    }
  }
  for (int h = 0; h < 2; ++h) {
    if (!HumanoidPoseMask::Test(mask, kPoseMaskFirstHandBit + h)) continue;
    for (int i = 0; i < kHandChannelCount; ++i) {
      output->hands[h].channels[i] = MultiplyAdd(source->hands[h].channels[i], w, output->hands[h].channels[i]);
    }
  }
  const SimdFloat4 ws = Splat(weight);
  auto addTransform = [&](PoseTransform& out, const PoseTransform& src) {
    const SimdFloat4 rotation = Load(out.rotation);
    const SimdFloat4 scale = Load(out.scale);
    // The source's position counts as a move in the output's own frame, so it takes the output's
    // scale and rotation as they were before this layer. For an output turned 180 degrees about y,
    // a source move of (1, 0, 0) at weight 0.5 adds (-0.5, 0, 0).
    Store(out.position, Load(out.position) + RotateVector(rotation, scale * (ws * Load(src.position))));
    // The weighted turn stands on the right, so it happens about the output's own axes; swapping
    // the factors would turn it about the parent's axes.
    Store(out.rotation, QuaternionMultiply(rotation, WeightScaleRotation(Load(src.rotation), weight)));
    // The source's scale is not read.
    Store(out.scale, scale * Load(kDefaultScale));
  };
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    if (HumanoidPoseMask::Test(mask, kPoseMaskFirstGoalBit + g)) addTransform(output->goals[g].transform, source->goals[g].transform);
  }
  if (HumanoidPoseMask::Test(mask, kPoseMaskRootBit)) addTransform(output->root, source->root);
  const SimdFloat4 lanes = PoseComputedLanes();
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    if (!HumanoidPoseMask::Test(mask, kPoseMaskFirstOffsetBit + o)) continue;
    const SimdFloat4 offset = Load(output->translationOffsets[o]);
    Store(output->translationOffsets[o], Select(lanes, Load(source->translationOffsets[o]) * ws + offset, offset));
  }
}

void AddHumanoidPose(HumanoidPose* output, const HumanoidPose* a, const HumanoidPose* b) {
  ForEachTransform(output, a, b, [](PoseTransform& out, const PoseTransform& ta, const PoseTransform& tb) {
    const SimdFloat4 rotation = Load(ta.rotation);
    const SimdFloat4 scale = Load(ta.scale);
    // Position b is expressed in the frame of a: with a at x = 2, scale 2 and no turn, b at x = 3
    // ends at 2 + 2 * 3 = 8.
    const SimdFloat4 position = Load(ta.position) + RotateVector(rotation, scale * Load(tb.position));
    const SimdFloat4 product = QuaternionMultiply(rotation, Load(tb.rotation));
    const SimdFloat4 scaled = scale * Load(tb.scale);
    // The stores wait until all three results exist, because out may be the same transform as ta
    // or tb.
    Store(out.position, position);
    Store(out.rotation, product);
    Store(out.scale, scaled);
  });
  ForEachChannelGroup(output, a, b, [](float* out, const float* ca, const float* cb, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(ca[i]) + cb[i]);
  });
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    Store(output->translationOffsets[o], Load(a->translationOffsets[o]) + Load(b->translationOffsets[o]));
  }
}

// Undoes AddHumanoidPose on the left: adding the result to b gives a again, apart from scale, as
// long as b has unit rotations and unit scale.
void SubtractHumanoidPose(HumanoidPose* output, const HumanoidPose* a, const HumanoidPose* b) {
  ForEachTransform(output, a, b, [](PoseTransform& out, const PoseTransform& ta, const PoseTransform& tb) {
    // The conjugate equals the inverse only for a unit quaternion, so b has to be normalised.
    const SimdFloat4 inverse = Conjugate(Load(tb.rotation));
    const SimdFloat4 position = RotateVector(inverse, Load(ta.position) - Load(tb.position));
    const SimdFloat4 rotation = QuaternionMultiply(inverse, Load(ta.rotation));
    Store(out.position, position);
    Store(out.rotation, rotation);
    // A difference carries no scale; neither input's scale is read.
    out.scale = kDefaultScale;
  });
  ForEachChannelGroup(output, a, b, [](float* out, const float* ca, const float* cb, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(ca[i]) - cb[i]);
  });
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    Store(output->translationOffsets[o], Load(a->translationOffsets[o]) - Load(b->translationOffsets[o]));
  }
}

// Weight 0 gives zero positions, channels and offsets, and rotations whose x, y and z are zero.
void ScaleHumanoidPose(HumanoidPose* output, const HumanoidPose* source, float weight) {
  const SimdFloat4 ws = Splat(weight);
  ForEachTransform(output, source, source, [&](PoseTransform& out, const PoseTransform& src, const PoseTransform&) {
    Store(out.position, ws * Load(src.position));
    Store(out.rotation, WeightScaleRotation(Load(src.rotation), weight));
    out.scale = kDefaultScale;
  });
  const double w = weight;
  ForEachChannelGroup(output, source, source, [w](float* out, const float* src, const float*, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(w * src[i]);
  });
  for (int o = 0; o < kHumanoidTranslationOffsetCount; ++o) {
    Store(output->translationOffsets[o], ws * Load(source->translationOffsets[o]));
  }
}

void MirrorHumanoidPose(HumanoidPose* pose) {
  // The steps below split the 52 channels into 0 to 5, of which four change sign, 6 to 17, which
  // take factors from a table, and 18 to 51, which swap sides.
  float* c = pose->bodyChannels;
  for (int i : kNegatedChannels) c[i] = static_cast<float>(static_cast<double>(c[i]) * -1.0);
  // Entry i belongs to channel 6 + i, so the twelve entries end at 17, just before the left leg's
  // group.
  for (int i = 0; i < 12; ++i) {
    const int channel = kFirstTableMirroredChannel + i;
    c[channel] = static_cast<float>(static_cast<double>(c[channel]) * kChannelMirrorTable[i]);
  }
  // Limb channels change sides without a change of sign: 34 trades with 43, and so on up to 42
  // with 51.
  for (int i = 0; i < kArmChannels; ++i) std::swap(c[kLeftArmFirst + i], c[kRightArmFirst + i]);
  for (int i = 0; i < kLegChannels; ++i) std::swap(c[kLeftLegFirst + i], c[kRightLegFirst + i]);
  // Only the transforms trade places; each goal keeps its own weights and hint.
  std::swap(pose->goals[0].transform, pose->goals[1].transform);
  std::swap(pose->goals[2].transform, pose->goals[3].transform);
  const SimdFloat4 positionFactors = Load(kMirrorPositionFactors);
  const SimdFloat4 rotationFactors = Load(kMirrorRotationFactors);
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    PoseTransform& t = pose->goals[g].transform;
    Store(t.position, Load(t.position) * positionFactors);
    Store(t.rotation, Load(t.rotation) * rotationFactors);
  }
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    // Goals 0 and 1 take the foot correction, 2 and 3 the hand correction. It is multiplied on the
    // right, in the goal's own frame, and has to come after the sign factors, which would
    // otherwise change the correction too.
    const Vector4f& correction = g < 2 ? kFootMirrorCorrection : kHandMirrorCorrection;
    PoseTransform& t = pose->goals[g].transform;
    Store(t.rotation, NormalizeQuaternion(QuaternionMultiply(Load(t.rotation), Load(correction))));
  }
  // The root has no partner to trade with and gets no correction.
  Store(pose->root.position, Load(pose->root.position) * positionFactors);
  Store(pose->root.rotation, Load(pose->root.rotation) * rotationFactors);
  for (int i = 0; i < kHandChannelCount; ++i) std::swap(pose->hands[0].channels[i], pose->hands[1].channels[i]);
  // Offsets 0 to 2 are only reflected. The reflection and the swap below could run in either
  // order, as every offset takes the same factors.
  for (Vector4f& offset : pose->translationOffsets) Store(offset, Load(offset) * positionFactors);
  for (const auto& pair : kMirroredOffsetPairs) std::swap(pose->translationOffsets[pair[0]], pose->translationOffsets[pair[1]]);
}

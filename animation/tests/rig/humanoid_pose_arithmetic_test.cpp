// Humanoid pose arithmetic, mirroring, the humanoid tables, the curve names and the clip pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "animation/rig/clip_humanoid_pose.h"
#include "animation/rig/humanoid_curve_names.h"
#include "animation/rig/humanoid_description_setup.h"
#include "animation/rig/humanoid_pose_blending.h"
#include "animation/rig/humanoid_tables.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/tests/clip_runtime_fixture.h"
#include "foundation/hashes/crc32.h"

namespace {

// Divides four draws by their length. The sign of w is left as drawn, so both q and -q forms
// occur, and a test that compares such rotations has to keep the sign or take the absolute value
// of the dot product.
Vector4f UnitQuaternion(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-1, 1);
  float q[4] = {d(rng), d(rng), d(rng), d(rng)};
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return Vector4f{q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

PoseTransform RandomTransform(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-2, 2);
  std::uniform_real_distribution<float> s(0.5f, 2);
  // The draws stand in braces, which C++ evaluates from left to right, so one seed gives one
  // transform. Arguments in parentheses would leave that order open. The position's fourth lane is
  // random too, and scales stay between 0.5 and 2, so none is zero.
  return PoseTransform{{d(rng), d(rng), d(rng), d(rng)}, UnitQuaternion(rng), {s(rng), s(rng), s(rng), 1}};
}

HumanoidPose RandomPose(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1, 1);
  HumanoidPose pose;
  // The random fill below leaves out the goals' weights and the hands' transforms, among others.
  // Setting the identity first gives them fixed values, which the whole-record memcmp in the layer
  // tests relies on.
  HumanoidPose::InitIdentity(&pose);
  pose.root = RandomTransform(rng);
  for (HumanoidGoal& goal : pose.goals) goal.transform = RandomTransform(rng);
  for (float& c : pose.bodyChannels) c = d(rng);
  for (HandPose& hand : pose.hands) {
    for (float& c : hand.channels) c = d(rng);
  }
  for (Vector4f& o : pose.translationOffsets) o = Vector4f{d(rng), d(rng), d(rng), d(rng)};
  return pose;
}

HumanoidPoseMask RandomMask(uint32_t seed) {
  std::mt19937 rng(seed);
  // The mask has 66 bits: two full words and the two low bits of the third, hence the & 3u. The
  // casts are needed because the generator's result type may be wider than 32 bits, and narrowing
  // inside braces is an error.
  HumanoidPoseMask mask{{static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()) & 3u}};
  return mask;
}

// A tolerance of 0 asks for equal values, with 0 and -0 counting as equal.
void ExpectVector(const Vector4f& v, float x, float y, float z, float w, float tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
  EXPECT_NEAR(v.w, w, tolerance);
}

void ExpectSameVector(const Vector4f& a, const Vector4f& b, float tolerance) { ExpectVector(a, b.x, b.y, b.z, b.w, tolerance); }

// The transforms of a pose, root first.
const PoseTransform& TransformOf(const HumanoidPose& pose, int i) { return i == 0 ? pose.root : pose.goals[i - 1].transform; }

}  // namespace

TEST(HumanoidPoseArithmetic, SubtractingAPoseFromItselfGivesTheRestPose) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    HumanoidPose p = RandomPose(seed);
    // A rotation of length other than 1 shows the |q|^2 of the w component.
    p.goals[2].transform.rotation = Vector4f{0.2f, 0.4f, -0.6f, 1.1f};
    HumanoidPose out = p;
    SubtractHumanoidPose(&out, &p, &p);
    for (int i = 0; i < 5; ++i) {
      const PoseTransform& t = TransformOf(out, i);
      const Vector4f& q = TransformOf(p, i).rotation;
      // For goal 2 this is 0.04 + 0.16 + 0.36 + 1.21 = 1.77, so w must come out near 1.77. The
      // subtraction multiplies by the conjugate and does not normalise; with unit rotations alone
      // the result would be 1 either way.
      const float length2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
      ExpectVector(t.position, 0, 0, 0, 0, 1e-6f);
      ExpectVector(t.rotation, 0, 0, 0, length2, 1e-5f);
      ExpectVector(t.scale, 1, 1, 1, 1, 0);
    }
    for (float c : out.bodyChannels) EXPECT_EQ(c, 0.0f);
    for (const HandPose& hand : out.hands) {
      for (float c : hand.channels) EXPECT_EQ(c, 0.0f);
    }
    for (const Vector4f& o : out.translationOffsets) ExpectVector(o, 0, 0, 0, 0, 0);
    // In place (output = a) gives the same.
    SubtractHumanoidPose(&p, &p, &p);
    EXPECT_EQ(std::memcmp(p.bodyChannels, out.bodyChannels, sizeof p.bodyChannels), 0);
  }
}

TEST(HumanoidPoseArithmetic, ScalingByZeroKeepsOnlyTheSignOfW) {
  HumanoidPose p = RandomPose(7);
  // These two rotations fix one case of each sign whatever the seed gives: the root's w of 0.5
  // must end as 1 and goal 0's w of -0.5 as -1. Both results are the identity rotation, but a
  // later weighted sum would tell them apart.
  p.root.rotation = Vector4f{0.5f, 0.5f, 0.5f, 0.5f};
  p.goals[0].transform.rotation = Vector4f{0.5f, -0.5f, 0.5f, -0.5f};
  HumanoidPose out;
  ScaleHumanoidPose(&out, &p, 0.0f);
  for (int i = 0; i < 5; ++i) {
    const float sign = TransformOf(p, i).rotation.w < 0 ? -1.0f : 1.0f;
    ExpectVector(TransformOf(out, i).rotation, 0, 0, 0, sign, 1e-3f);
    ExpectVector(TransformOf(out, i).position, 0, 0, 0, 0, 0);
  }
  for (float c : out.bodyChannels) EXPECT_EQ(c, 0.0f);
  for (const Vector4f& o : out.translationOffsets) ExpectVector(o, 0, 0, 0, 0, 0);
}

TEST(HumanoidPoseArithmetic, LayersAtOrBelowTheMinimumWeightChangeNothing) {
  const HumanoidPose source = RandomPose(11);
  // Zero, negative zero and negative weights share one outcome, so the limit itself counts as no
  // layer; a negative weight does not subtract the source.
  for (float w : {0.0f, -0.0f, -0.5f, -2.0f}) {
    for (uint32_t seed : {1u, 2u}) {
      HumanoidPoseMask masks[2] = {RandomMask(seed), {}};
      HumanoidPoseMask::SetAll(&masks[1]);
      for (const HumanoidPoseMask& mask : masks) {
        const HumanoidPose before = RandomPose(seed + 20);
        HumanoidPose blended = before, added = before;
        BlendPoseLayer(&blended, &source, w, &mask);
        AddPoseLayer(&added, &source, w, &mask);
        // The comparison covers the bytes of the whole record, so even normalising a rotation
        // again, or turning a -0 into 0, would fail it.
        EXPECT_EQ(std::memcmp(&blended, &before, sizeof before), 0) << w;
        EXPECT_EQ(std::memcmp(&added, &before, sizeof before), 0) << w;
      }
    }
  }
}

// At weight 1 a selected goal must match the source byte for byte, which a blend followed by a
// normalisation would not ensure. Parts outside the mask keep the destination's values, whereas
// CopyHumanoidPoseMasked resets the parts it does not select.
TEST(HumanoidPoseArithmetic, FullLayerCopiesMaskedPartsExactlyAndKeepsTheOthers) {
  const HumanoidPose source = RandomPose(3);
  const HumanoidPose before = RandomPose(4);
  const HumanoidPoseMask mask = RandomMask(9);
  HumanoidPose out = before;
  BlendPoseLayer(&out, &source, 1.0f, &mask);
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    // Bit 0 belongs to the root, so channel c sits at bit 1 + c: channel 40 is bit 41, which is
    // bit 9 of the second word.
    const bool set = HumanoidPoseMask::Test(&mask, kPoseMaskFirstChannelBit + c);
    EXPECT_EQ(out.bodyChannels[c], set ? source.bodyChannels[c] : before.bodyChannels[c]) << c;
  }
  for (int g = 0; g < kHumanoidGoalCount; ++g) {
    const bool set = HumanoidPoseMask::Test(&mask, kPoseMaskFirstGoalBit + g);
    const PoseTransform& expected = set ? source.goals[g].transform : before.goals[g].transform;
    EXPECT_EQ(std::memcmp(&out.goals[g].transform, &expected, sizeof expected), 0) << g;
  }
}

TEST(HumanoidPoseArithmetic, HalfLayerMixesChannelsAndOffsets) {
  const HumanoidPose source = RandomPose(5);
  const HumanoidPose before = RandomPose(6);
  HumanoidPoseMask mask;
  HumanoidPoseMask::SetAll(&mask);
  HumanoidPose blended = before, added = before;
  // Both layers run at a weight of 0.25. A blend gives w * source + (1 - w) * before and an added
  // layer gives w * source + before. With a source of 0.8 over 0.4, the blend is 0.2 + 0.3 = 0.5
  // and the sum is 0.2 + 0.4 = 0.6.
  BlendPoseLayer(&blended, &source, 0.25f, &mask);
  AddPoseLayer(&added, &source, 0.25f, &mask);
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) {
    EXPECT_NEAR(blended.bodyChannels[c], 0.25 * source.bodyChannels[c] + 0.75 * before.bodyChannels[c], 1e-6);
    EXPECT_NEAR(added.bodyChannels[c], 0.25 * source.bodyChannels[c] + before.bodyChannels[c], 1e-6);
  }
  // The blend weights the offsets' fourth lane like the other three, which sets it apart from the
  // additive layer checked next.
  EXPECT_NEAR(blended.translationOffsets[2].w, 0.25 * source.translationOffsets[2].w + 0.75 * before.translationOffsets[2].w, 1e-6);
  // The additive offsets keep their fourth lane.
  EXPECT_EQ(added.translationOffsets[2].w, before.translationOffsets[2].w);
  // The blended root rotation is a unit quaternion between the two.
  const Vector4f q = blended.root.rotation;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
}

TEST(HumanoidPoseArithmetic, CompletingFillsTheShortfall) {
  HumanoidPose pose;
  HumanoidPose::ClearForAccumulation(&pose);
  // A cleared accumulator has rotations of all zeros, which cannot be normalised. Completing adds
  // the identity at the missing weight, here 1 - 0 = 1, and so ends at (0, 0, 0, 1).
  CompleteWeightedPose(&pose, 0.0f);
  for (int i = 0; i < 5; ++i) ExpectVector(TransformOf(pose, i).rotation, 0, 0, 0, 1, 1e-5f);
  // A sum above the full weight adds nothing and only normalises.
  pose.root.rotation = Vector4f{0, 0, 0, 3};
  pose.goals[1].transform.rotation = Vector4f{0, 2, 0, 0};
  // The shortfall would be 1 - 1.5 = -0.5 and must count as none. If it were added, goal 1 would
  // go from (0, 2, 0, 0) to (0, 2, 0, -0.5) and normalise to about (0, 0.97, 0, -0.24) instead of
  // (0, 1, 0, 0).
  CompleteWeightedPose(&pose, 1.5f);
  ExpectVector(pose.root.rotation, 0, 0, 0, 1, 1e-4f);
  ExpectVector(pose.goals[1].transform.rotation, 0, 1, 0, 0, 1e-4f);

  // One source at the full weight through a cleared accumulator comes back.
  const HumanoidPose source = RandomPose(13);
  HumanoidPose acc;
  HumanoidPose::ClearForAccumulation(&acc);
  // The order is clear, accumulate each source, then complete once with the sum of the weights.
  // The rotations are compared lane by lane below, so a source added to an empty accumulator must
  // also keep its sign.
  AccumulateWeightedPose(&acc, &source, 1.0f);
  CompleteWeightedPose(&acc, 1.0f);
  for (int i = 0; i < 5; ++i) {
    ExpectSameVector(TransformOf(acc, i).rotation, TransformOf(source, i).rotation, 1e-4f);
    const Vector4f& p = TransformOf(acc, i).position;
    const Vector4f& s = TransformOf(source, i).position;
    // The source's fourth position lane is random, yet 0 is expected: accumulation carries only x,
    // y and z of a position.
    ExpectVector(p, s.x, s.y, s.z, 0, 0);
  }
  EXPECT_EQ(std::memcmp(acc.bodyChannels, source.bodyChannels, sizeof acc.bodyChannels), 0);
}

TEST(HumanoidPoseArithmetic, AddingTheRelativePoseRestoresThePose) {
  const HumanoidPose a = RandomPose(21);
  HumanoidPose b = RandomPose(22);
  // The round trip is checked for a base of unit scale only. The const_cast is valid because b
  // itself is not const; writing through it to a const pose such as a would be undefined
  // behaviour.
  for (int i = 0; i < 5; ++i) const_cast<PoseTransform&>(TransformOf(b, i)).scale = kUnitScale;
  HumanoidPose relative, back;
  SubtractHumanoidPose(&relative, &a, &b);
  AddHumanoidPose(&back, &b, &relative);
  for (int i = 0; i < 5; ++i) {
    const Vector4f& p = TransformOf(back, i).position;
    const Vector4f& e = TransformOf(a, i).position;
    // Passing p.w as its own expected value leaves the fourth lane out of the check.
    ExpectVector(p, e.x, e.y, e.z, p.w, 1e-4f);
    ExpectSameVector(TransformOf(back, i).rotation, TransformOf(a, i).rotation, 1e-4f);
  }
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) EXPECT_NEAR(back.bodyChannels[c], a.bodyChannels[c], 1e-6f);
}

TEST(HumanoidPoseMirroring, ExchangesSidesAndFlipsLateralChannels) {
  const HumanoidPose p = RandomPose(31);
  HumanoidPose m = p;
  // Mirroring works in place, so p stays untouched as the reference for the checks below.
  MirrorHumanoidPose(&m);
  EXPECT_EQ(m.bodyChannels[0], p.bodyChannels[0]);
  EXPECT_EQ(m.bodyChannels[3], p.bodyChannels[3]);
  // Channels 0 to 5 have no partner on the other side, so mirroring shows in their sign alone: 0
  // and 3 keep it, the other four change it.
  for (int c : {1, 2, 4, 5}) EXPECT_EQ(m.bodyChannels[c], -p.bodyChannels[c]) << c;
  for (int i = 0; i < 9; ++i) {
    // Limb channels trade places with their sign unchanged: 34..42 with 43..51 here, and 18..25
    // with 26..33 below.
    EXPECT_EQ(m.bodyChannels[34 + i], p.bodyChannels[43 + i]);
    EXPECT_EQ(m.bodyChannels[43 + i], p.bodyChannels[34 + i]);
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(m.bodyChannels[18 + i], p.bodyChannels[26 + i]);
    EXPECT_EQ(m.bodyChannels[26 + i], p.bodyChannels[18 + i]);
  }
  // Only the size of channels 6 to 17 is checked; which of them change sign is not pinned down
  // here.
  for (int c = 6; c < 18; ++c) EXPECT_EQ(std::fabs(m.bodyChannels[c]), std::fabs(p.bodyChannels[c])) << c;
  EXPECT_EQ(std::memcmp(m.hands[0].channels, p.hands[1].channels, sizeof m.hands[0].channels), 0);
  EXPECT_EQ(std::memcmp(m.hands[1].channels, p.hands[0].channels, sizeof m.hands[1].channels), 0);
  // Goals exchange in pairs; positions reflect across the x plane.
  const int partner[4] = {1, 0, 3, 2};
  for (int g = 0; g < 4; ++g) {
    const Vector4f& s = p.goals[partner[g]].transform.position;
    ExpectVector(m.goals[g].transform.position, -s.x, s.y, s.z, s.w, 0);
  }
  ExpectVector(m.root.position, -p.root.position.x, p.root.position.y, p.root.position.z, p.root.position.w, 0);
  // Offsets reflect, then 5 <-> 6 and 3 <-> 4.
  const int offsetPartner[7] = {0, 1, 2, 4, 3, 6, 5};
  for (int o = 0; o < 7; ++o) {
    const Vector4f& s = p.translationOffsets[offsetPartner[o]];
    ExpectVector(m.translationOffsets[o], -s.x, s.y, s.z, s.w, 0);
  }
  // Mirroring twice gives the pose back (the corrections are half turns or none).
  MirrorHumanoidPose(&m);
  for (int i = 0; i < 5; ++i) {
    const Vector4f a = TransformOf(m, i).rotation;
    const Vector4f b = TransformOf(p, i).rotation;
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A half turn applied twice is a full turn, which as a quaternion is -1, so a rotation may
    // come back as -q. The absolute value accepts both forms. The channels only swap and change
    // sign, so they must return bit for bit.
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << i;
  }
  EXPECT_EQ(std::memcmp(m.bodyChannels, p.bodyChannels, sizeof m.bodyChannels), 0);
}

TEST(HumanoidTables, OutOfRangeLookupsAndRoundTrips) {
  // The first index past each table's end gives -1 (or false for the required flag): 24 bones, 3
  // axes, 52 channels and 7 offsets.
  EXPECT_EQ(GetBodyBoneChannel(24, 0), -1);
  EXPECT_EQ(GetBodyBoneChannel(0, 3), -1);
  EXPECT_EQ(GetHumanoidChannelEntry(52), -1);
  EXPECT_EQ(GetTranslationOffsetBone(7), -1);
  EXPECT_FALSE(IsBodyBoneRequired(24));
  int seen[kHumanoidBodyChannelCount] = {};
  for (int32_t bone = 0; bone < kBodyBoneCount; ++bone) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t c = GetBodyBoneChannel(bone, axis);
      // Some bones lack a channel on some axis, and the table marks those with -1. Skipping them
      // also keeps -1 from being used as an index into seen.
      if (c == -1) continue;
      EXPECT_EQ(GetHumanoidChannelEntry(c), bone) << bone << " " << axis;
      ++seen[c];
    }
  }
  // A count of 1 means the channel belongs to one bone and axis pair: 0 would be a channel no bone
  // drives, 2 a channel shared by two pairs.
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) EXPECT_EQ(seen[c], 1) << c;
  int handSeen[kHandChannelCount] = {};
  for (int32_t f = 0; f < kHandBoneCount; ++f) {
    for (int32_t axis = 0; axis < 3; ++axis) {
      const int32_t c = GetFingerBoneChannel(f, axis);
      if (c == -1) continue;
      // GetHumanoidTableEntry is the inverse for hand channels, as GetHumanoidChannelEntry is for
      // body channels.
      EXPECT_EQ(GetHumanoidTableEntry(c), f);
      ++handSeen[c];
    }
  }
  for (int c = 0; c < kHandChannelCount; ++c) EXPECT_EQ(handSeen[c], 1) << c;
  // The mirrored ranges hold mirror bones: left leg 18..25 against right leg 26..33, arms 34..42 / 43..51.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetHumanoidChannelEntry(18 + i) + 1, GetHumanoidChannelEntry(26 + i)) << i;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(GetHumanoidChannelEntry(34 + i) + 1, GetHumanoidChannelEntry(43 + i)) << i;
}

TEST(HumanoidTables, FoldingUnmappedWeightsMovesThemAndKeepsTheTotal) {
  TestBlobAllocator allocator;
  HumanoidDescription* d = HumanoidDescription::Build(nullptr, nullptr, 0, 0, allocator);
  ASSERT_NE(d, nullptr);
  // With null skeletons no bone is mapped to a real node, so any index other than -1 can stand for
  // a mapped bone. The four bones set to -1 next are the unmapped ones.
  for (int i = 0; i < kBodyBoneCount; ++i) d->boneNodes[i] = i;
  for (int bone : {8, 9, 11, 12}) d->boneNodes[bone] = -1;
  float before[kBodyBoneCount];
  // Folding rewrites the weights in place, so the old ones are saved first.
  std::memcpy(before, d->boneWeights, sizeof before);
  FoldUnmappedBoneWeights(d);
  double total = 0, expectedTotal = 0;
  for (int i = 0; i < kBodyBoneCount; ++i) {
    total += d->boneWeights[i];
    expectedTotal += before[i];
  }
  EXPECT_NEAR(total, expectedTotal, 1e-6);
  // All four weights end on bone 7, which is mapped. The folded bones must drop to exactly 0, or
  // their share would count twice in the total, and bone 5 keeps its weight untouched.
  EXPECT_NEAR(d->boneWeights[7], before[7] + before[8] + before[9] + before[11] + before[12], 1e-6);
  for (int bone : {8, 9, 11, 12}) EXPECT_EQ(d->boneWeights[bone], 0.0f);
  EXPECT_EQ(d->boneWeights[5], before[5]);
  FreeHumanoidDescription(d, allocator);
}

TEST(HumanoidCurveNames, LookupByHashAndNameLengths) {
  // The tables must be filled before a lookup by hash.
  InitHumanoidCurveTables();
  const char* name = GetHumanoidCurveName(42);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(FindHumanoidCurveIndex(Crc32(name, std::strlen(name))), 42);
  const char* unknown = "not a humanoid curve";
  EXPECT_EQ(FindHumanoidCurveIndex(Crc32(unknown, std::strlen(unknown))), -1);
  for (int32_t c = 0; c < kHumanoidCurveCount; ++c) {
    const char* n = GetHumanoidCurveName(c);
    EXPECT_LE(std::strlen(n), 127u);
    EXPECT_GT(std::strlen(n), 0u);
    // The hash covers the name without its terminator. Two names with the same hash could not both
    // find their own index, so this loop also shows that the hashes are distinct.
    EXPECT_EQ(FindHumanoidCurveIndex(Crc32(n, std::strlen(n))), c) << n;
  }
}

TEST(ClipHumanoidPose, NoPoseCurvesGiveTheRestPose) {
  DenseClipBlock block(1, {0.5f, 0.5f}, 1.0f);
  // The pose starts with random values, so any part the read failed to reset would show. No pose
  // slot is bound to the clip's one curve, and its 0.5 must not turn up anywhere.
  HumanoidPose pose = RandomPose(40);
  const float values[1] = {0.5f};
  ReadHumanoidPoseFromValues(block.clip, values, &pose);
  for (int i = 0; i < 5; ++i) {
    ExpectVector(TransformOf(pose, i).position, 0, 0, 0, 0, 0);
    ExpectVector(TransformOf(pose, i).rotation, 0, 0, 0, 1, 1e-6f);
  }
  for (float c : pose.bodyChannels) EXPECT_EQ(c, 0.0f);
  for (const HandPose& hand : pose.hands) {
    for (float c : hand.channels) EXPECT_EQ(c, 0.0f);
  }
  for (const Vector4f& o : pose.translationOffsets) ExpectVector(o, 0, 0, 0, 0, 0);
}

TEST(ClipHumanoidPose, GoalsAreComposedWithTheBodyRootAndMirrorsCancel) {
  // Curves: goal 0 position (3), goal 0 rotation (4), body channel 1, start and stop frames differ.
  constexpr uint32_t kCurves = 8;
  std::vector<float> frames = {1, 2, 3, 0, 0, 0.38268343f, 0.9238795f, 0.25f,
                               5, 6, 7, 0, 0, 0, 1, 0.75f};
  DenseClipBlock block(kCurves, frames, 1.0f);
  // The table maps a pose slot to a curve index. Slots 14 to 20 hold goal 0's position and
  // rotation, taken from curves 0 to 6, and slot 43 feeds body channel 1 from curve 7.
  for (int k = 0; k < 7; ++k) block.clip->indexTable[14 + k] = k;
  block.clip->indexTable[43] = 7;
  std::mt19937 rng(5);
  RootMotionOutput motion{};
  motion.bodyRoot = RandomTransform(rng);
  motion.bodyRoot.scale = kUnitScale;
  ClipMotionParams params{};
  params.currentTime = 0.3f;
  params.speed = 1.0f;
  for (bool loop : {false, true}) {
    // The expected values are the same with the flag on or off, although channel 1 runs from 0.25
    // in the first frame to 0.75 in the last.
    block.clip->flags[kClipOptionLoopTime] = loop ? 1 : 0;
    HumanoidPose pose;
    HumanoidPose::InitIdentity(&pose);
    // The frames lie one after another, so the start of the array serves as the sampled values:
    // the first frame's eight numbers, whatever currentTime says.
    EvaluateClipHumanoidPose(block.clip, &params, frames.data(), &motion, &pose);
    PoseTransform goal{{1, 2, 3, 0}, {0, 0, 0.38268343f, 0.9238795f}, kUnitScale};
    const PoseTransform expected = ComposeTransforms(motion.bodyRoot, goal);
    ExpectSameVector(pose.goals[0].transform.position, expected.position, 1e-5f);
    ExpectSameVector(pose.goals[0].transform.rotation, expected.rotation, 1e-5f);
    EXPECT_EQ(std::memcmp(&pose.root, &motion.bodyRoot, sizeof motion.bodyRoot), 0);
    EXPECT_EQ(pose.bodyChannels[1], 0.25f);
  }
  // A mirrored clip played with the caller's mirror set is not mirrored; either alone mirrors.
  for (int clipMirror = 0; clipMirror < 2; ++clipMirror) {
    for (int callerMirror = 0; callerMirror < 2; ++callerMirror) {
      block.clip->flags[kClipOptionMirror] = static_cast<uint8_t>(clipMirror);
      params.mirror = static_cast<uint8_t>(callerMirror);
      HumanoidPose pose;
      HumanoidPose::InitIdentity(&pose);
      EvaluateClipHumanoidPose(block.clip, &params, frames.data(), &motion, &pose);
      // Mirroring only changes the sign of channel 1, so the sign tells whether it ran. The two
      // flags combine as exclusive or: one set gives -0.25, none or both give 0.25.
      EXPECT_EQ(pose.bodyChannels[1], clipMirror != callerMirror ? -0.25f : 0.25f);
    }
  }
  // Start values take each curve's first frame.
  HumanoidPose start;
  ReadHumanoidPoseFromStartValues(block.clip, block.clip->floatPairs.Elements(), &start);
  // The goal comes back as stored, 1, 2, 3, without the body root that the evaluation composes in.
  // Taking the stop values instead would give 5, 6, 7 and 0.75.
  ExpectVector(start.goals[0].transform.position, 1, 2, 3, 0, 0);
  EXPECT_EQ(start.bodyChannels[1], 0.25f);
}

TEST(HumanoidTables, BuildRefusedMemoryKeepsNothing) {
  // Each pass refuses a different allocation of the build. A build that fails late must release
  // what it already took, so no block may stay live.
  for (int64_t failAt = 0; failAt < 3; ++failAt) {
    TestBlobAllocator allocator;
    allocator.failAt = failAt;
    EXPECT_EQ(HumanoidDescription::Build(nullptr, nullptr, 2, 3, allocator), nullptr) << failAt;
    EXPECT_EQ(allocator.live, 0) << failAt;
  }
  TestBlobAllocator allocator;
  HumanoidDescription* d = HumanoidDescription::Build(nullptr, nullptr, 2, 3, allocator);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->indexedTransforms.count, 2u);
  EXPECT_EQ(d->indexedTransforms.Elements()[1].first, 0xFFFFFFFFu);
  EXPECT_EQ(d->weightedTransforms.Elements()[2].indices[0], 1u);
  double sum = 0;
  for (float w : d->boneWeights) sum += w;
  // The default bone weights sum to 1, the total that folding has to preserve.
  EXPECT_NEAR(sum, 1.0, 1e-6);
  FreeHumanoidDescription(d, allocator);
  EXPECT_EQ(allocator.live, 0);
}

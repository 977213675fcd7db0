/*
 * Converts poses of the human skeleton to a humanoid pose and back, and solves look-at and limb
 * goals on such poses. Encoding shifts twist and swing between neighbouring limb bones, passes the
 * result through the channels, and derives the root from a pose rebuilt from them; decoding
 * rebuilds it the same way and hangs the hips under that root. The solvers share a pattern: change
 * a global rotation, convert it to a local one, then recompute globals further down. They leave
 * some globals stale, so the order of calls matters.
 */
#include "animation/rig/humanoid_retargeting.h"

#include <cmath>

#include "animation/rig/humanoid_pose_conversion.h"
#include "animation/rig/humanoid_reference_geometry.h"
#include "animation/rig/rig_math_constants.h"
#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"

using namespace rig_constants;

namespace {

// Each row names a limb's goal bone and its upper, middle and end bones. Rows 0 and 1 are the
// legs, 2 and 3 the arms; the g < 2 tests below rely on this order for the foot length and the
// softness.
constexpr LimbRow kLimbRows[kHumanoidGoalCount] = {{5, 1, 3, 5}, {6, 2, 4, 6}, {17, 13, 15, 17}, {18, 14, 16, 18}};
constexpr int32_t kHips = 0;
constexpr int32_t kHead = 10;
constexpr int32_t kLeftEye = 21;
constexpr int32_t kRightEye = 22;

const Skeleton* SkeletonOf(const HumanoidDescription* d) { return d->GetSkeleton(); }
int32_t NodeOf(const HumanoidDescription* d, int32_t bone, const SkeletonPose* pose) {
  return UsableBodyBoneNode(d, bone, pose->count);
}
int32_t ParentNode(const HumanoidDescription* d, int32_t node) { return SkeletonOf(d)->Nodes()[node].parent; }
const JointAxes* AxesOf(const HumanoidDescription* d, int32_t node) {
  const Skeleton* s = SkeletonOf(d);
  const int32_t index = s->Nodes()[node].axesIndex;
  return index >= 0 && static_cast<uint32_t>(index) < s->axesCount ? &s->Axes()[index] : nullptr;
}

SimdFloat4 Position(const SkeletonPose* pose, int32_t node) { return Load(pose->Transforms()[node].position); }
SimdFloat4 Rotation(const SkeletonPose* pose, int32_t node) { return Load(pose->Transforms()[node].rotation); }
void SetRotation(SkeletonPose* pose, int32_t node, SimdFloat4 q) { Store(pose->Transforms()[node].rotation, q); }
SimdFloat4 Xyz(SimdFloat4 v) { return And4(v, LaneMask(true, true, true, false)); }
float Length3(SimdFloat4 v) { return std::sqrt(FirstLane(Dot3(v, v))); }
SimdFloat4 WithW(SimdFloat4 xyz, float w) { return Select(LaneMask(true, true, true, false), xyz, Splat(w)); }

// The shortest arc taking m onto n: (m x n, |m||n| + m.n) normalised; the identity when undefined.
SimdFloat4 ShortestArc(SimdFloat4 m, SimdFloat4 n) {
  // Adding |m||n| to the dot product gives the half angle without trigonometry, for vectors of any
  // length. (1, 0, 0) onto (0, 1, 0) has the cross product (0, 0, 1) and w = 1, normalised to (0,
  // 0, 0.707, 0.707), a quarter turn about Z.
  const float w = FirstLane(Sqrt4(Dot3(m, m) * Dot3(n, n))) + FirstLane(Dot3(m, n));
  return NormalizeQuat4(WithW(Cross3(m, n), w));
}

SimdFloat4 AxisAngleQuat(SimdFloat4 axis, float angle) {
  SimdFloat4 sine, cosine;
  SinCos4(Splat(angle * 0.5f), &sine, &cosine);
  return WithW(Xyz(axis) * sine, FirstLane(cosine));
}

// t = the joint rotation's vector over its w (guarded), and its swing-twist split s: the rotation
// is proportional to swing(0, s.y, s.z) . twist(s.x).
void SplitJointRotation(SimdFloat4 joint, SimdFloat4* t, SimdFloat4* s) {
  // Near a half turn w approaches 0 and the division would blow up, so its magnitude is held at
  // kSmallW or above with the sign kept.
  float w = LaneOf(joint, 3);
  if (std::fabs(w) < kSmallW) w = w < 0 ? -kSmallW : kSmallW;
  *t = Xyz(joint) * Splat(1.0f / w);
  // Solves swing times twist for s, whose product has the vector (sx, sy + sz * sx, sz - sy * sx)
  // at w = 1. For t = (1, 1, 0), e is 2 and s is (1, 0.5, 0.5); multiplying back gives 0.5 + 0.5 =
  // 1 and 0.5 - 0.5 = 0.
  const float tx = LaneOf(*t, 0), ty = LaneOf(*t, 1), tz = LaneOf(*t, 2);
  const float e = 1 + tx * tx;
  *s = MakeFloat4(tx, (ty - tz * tx) / e, (tz + ty * tx) / e, 0);
}

float FoldAngle(float tangent) { return std::fabs(std::atan(tangent) * kAtanLaneFactor * kFoldAngleScale); }

// The preparation of the fold and twist passes: the first bone's parent gets the identity in the
// scratch pose, and the scratch globals of the pair are computed.
void PreparePair(const HumanoidDescription* d, const SkeletonPose* local, SkeletonPose* scratch, int32_t first,
                 int32_t second) {
  // With the parent at the identity, first's rotation in scratch equals its local one.
  // CarryIntoFirst depends on this when it multiplies a difference of global rotations straight
  // into a local rotation.
  const int32_t parent = ParentNode(d, first);
  if (parent >= 0) SetRotation(scratch, parent, MakeFloat4(0, 0, 0, 1));
  GlobalRotationUpTo(SkeletonOf(d), local, scratch, second, first);
}

// Gives node back its global rotation remembered after its chain up to first changed.
void RestoreGlobal(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch, int32_t first,
                   int32_t node, SimdFloat4 remembered) {
  GlobalRotationUpTo(SkeletonOf(d), local, scratch, node, first);
  SetRotation(scratch, node, remembered);
  LocalRotationsFromGlobalChain(SkeletonOf(d), scratch, local, node, node);
}

// Turns first's local rotation so that node's global rotation becomes remembered again, then
// restores first's bone direction from its remembered local rotation.
void CarryIntoFirst(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch, int32_t first,
                    int32_t node, SimdFloat4 remembered, const Vector4f& firstRemembered) {
  GlobalRotationUpTo(SkeletonOf(d), local, scratch, node, first);
  // delta turns node's current global rotation into the remembered one. Applied to first from the
  // left, it carries the chain below along, so first takes over what was removed from node.
  const SimdFloat4 delta = QuaternionMultiply(remembered, Conjugate(Rotation(scratch, node)));
  SetRotation(local, first, NormalizeQuaternion(QuaternionMultiply(delta, Rotation(local, first))));
  // Only the twist about first's bone should remain of that turn, since a swing would move the
  // joint at its end. The alignment disturbs node's global rotation again, hence the final
  // RestoreGlobal.
  AlignBoneAxis(SkeletonOf(d), firstRemembered, local->Transforms()[first].rotation, first);
  RestoreGlobal(d, local, scratch, first, node, remembered);
}

SimdFloat4 Lerp(SimdFloat4 a, SimdFloat4 b, float t) { return a + (b - a) * Splat(t); }

// The head pivot, with the eyes' midpoint when both are mapped.
SimdFloat4 HeadPivot(const HumanoidDescription* d, const SkeletonPose* global, int32_t head, bool withEyes) {
  SimdFloat4 p = Position(global, head);
  if (!withEyes) return p;
  const SkeletonPose* humanPose = d->GetSkeletonPose();
  const int32_t left = NodeOf(d, kLeftEye, humanPose);
  const int32_t right = NodeOf(d, kRightEye, humanPose);
  if (left < 0 || right < 0 || static_cast<uint32_t>(left) >= global->count ||
      static_cast<uint32_t>(right) >= global->count) {
    return p;
  }
  const SimdFloat4 middle = (Position(humanPose, left) + Position(humanPose, right)) * Splat(0.5f);
  const PoseTransform& h = global->Transforms()[head];
  return p + RotateVector(Load(h.rotation), Load(h.scale) * Xyz(middle));
}

void AimBone(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* global, int32_t node, SimdFloat4 pivot,
             SimdFloat4 pivotRotation, SimdFloat4 axis, SimdFloat4 target, float weight) {
  // Updates node in both poses but nothing below it: the globals of its descendants are out of
  // date until the caller recomputes them.
  const SimdFloat4 q = WeightedAimRotation(Position(global, node), pivot, pivotRotation, axis, target, weight);
  SetRotation(global, node, NormalizeQuaternion(QuaternionMultiply(q, Rotation(global, node))));
  LocalRotationsFromGlobalChain(SkeletonOf(d), global, local, node, node);
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// log2 of x > 0: exponent plus a polynomial of the mantissa in [1, 2) (error below 1e-4).
float Log2Polynomial(float x) {
  // frexp returns a mantissa in [0.5, 1), so doubling it costs one in the exponent. For x = 8 it
  // gives 0.5 and 4, u is 0 and the result is 3.
  int exponent = 0;
  const float m = std::frexp(x, &exponent) * 2.0f;  // [1, 2)
  const float u = m - 1.0f;
  const float p = u * (1.4425449f + u * (-0.7181452f + u * (0.4575485f + u * (-0.2779042f + u * (0.1217970f + u * -0.0258411f)))));
  return static_cast<float>(exponent - 1) + p;
}
// 2^y: the whole part by ldexp, the fraction by a polynomial (error below 1e-5).
float Exp2Polynomial(float y) {
  // floor keeps the fraction in [0, 1) for negative y too: -1.5 splits into -2 and 0.5, and 1.4142
  // times 2^-2 is 0.3536.
  const float whole = std::floor(y);
  const float f = y - whole;
  const float p = 1.0f + f * (0.6931472f + f * (0.2402265f + f * (0.0555041f + f * (0.0096181f + f * 0.0013333f))));
  return std::ldexp(p, static_cast<int>(whole));
}

}  // namespace

const LimbRow& GetLimbRow(int32_t goal) { return kLimbRows[goal]; }

// Raises 1 - weight to the power kLimbBlendExponent, as the share of the original upper rotation
// that SolveTwoBoneLimb keeps. Weight 0 gives a logarithm of 0 and so 1; weight 1, or a NaN, gives
// 0.
float LimbBlendFactor(float weight) {
  const float base = 1.0f - weight;
  if (!(base > 0)) return 0.0f;
  float exponent = kLimbBlendExponent * Log2Polynomial(base);
  if (exponent < kLimbBlendLogMinimum) exponent = kLimbBlendLogMinimum;
  return Exp2Polynomial(exponent);
}

SimdFloat4 ComputeBodyFrameRotation(const HumanoidDescription* d, const SkeletonPose* global) {
  const SimdFloat4 half = Splat(0.5f);
  auto at = [&](int32_t bone) {
    const int32_t node = NodeOf(d, bone, global);
    return node >= 0 ? Xyz(Position(global, node)) : Zero4();
  };
  const SimdFloat4 up = NormalizeQuat4(Xyz((at(13) + at(14)) * half - (at(1) + at(2)) * half));
  const SimdFloat4 side = NormalizeQuat4(Xyz((at(2) - at(1)) + (at(14) - at(13))));
  const SimdFloat4 forward = Cross3(side, up);
  // side and up need not be perpendicular, so the first axis is built anew from up and forward.
  // The conjugate then measures the frame against rootTransform's rotation: a body in exactly that
  // frame gives the identity.
  const SimdFloat4 frame = QuaternionFromAxes(Cross3(up, forward), up, forward);
  return NormalizeQuat4(QuaternionMultiply(frame, Conjugate(Load(d->rootTransform.rotation))));
}

void ScaleBoneTwist(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch, int32_t bone,
                    int32_t childBone, float factor) {
  const int32_t node = NodeOf(d, bone, local);
  const int32_t child = NodeOf(d, childBone, local);
  if (node < 0 || child < 0 || static_cast<uint32_t>(node) >= scratch->count) return;
  const JointAxes* axes = AxesOf(d, node);
  if (axes == nullptr) return;
  PreparePair(d, local, scratch, node, child);
  // Remembered before the bone changes, so that the twist taken from it ends up in the child's
  // local rotation while the child keeps its global one.
  const SimdFloat4 childGlobal = Rotation(scratch, child);
  const Vector4f previous = local->Transforms()[node].rotation;
  SimdFloat4 values = JointAxes::RotationToValues(Load(previous), *axes);
  // Lane 0 of the joint values is the twist: a factor of 0.5 turns (0.6, 0.2, 0.1) into (0.3, 0.2,
  // 0.1).
  values = Select(LaneMask(true, false, false, false), values * Splat(factor), values);
  SetRotation(local, node, JointAxes::ValuesToRotation(values, *axes));
  AlignBoneAxis(SkeletonOf(d), previous, local->Transforms()[node].rotation, node);
  RestoreGlobal(d, local, scratch, node, child, childGlobal);
}

void DistributeLimbTwists(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch) {
  const float s2 = d->twistFactors[0], s3 = d->twistFactors[1], s4 = d->twistFactors[2], s5 = d->twistFactors[3];
  // In each limb the lower bone comes before the upper one. The upper step pushes the twist it
  // removes into the lower bone's local rotation; in the other order the lower step would scale
  // that share as well.
  const struct {
    int32_t bone, child;
    float factor;
  } steps[8] = {{15, 17, s3}, {13, 15, s2}, {16, 18, s3}, {14, 16, s2}, {3, 5, s5}, {1, 3, s4}, {4, 6, s5}, {2, 4, s4}};
  for (const auto& step : steps) ScaleBoneTwist(d, local, scratch, step.bone, step.child, step.factor);
}

void AimBoneAt(const HumanoidDescription* d, const SkeletonPose* target, SkeletonPose* global, SkeletonPose* local,
               int32_t endBone, int32_t rootBone) {
  const int32_t end = NodeOf(d, endBone, global);
  const int32_t root = NodeOf(d, rootBone, global);
  if (end < 0 || root < 0 || static_cast<uint32_t>(end) >= target->count) return;
  // Both directions start at root's current position, so only the direction to the end bone is
  // corrected and a difference in length remains.
  const SimdFloat4 from = Xyz(Position(global, end) - Position(global, root));
  const SimdFloat4 to = Xyz(Position(target, end) - Position(global, root));
  SetRotation(global, root, NormalizeQuaternion(QuaternionMultiply(ShortestArc(from, to), Rotation(global, root))));
  GlobalToLocalChain(SkeletonOf(d), global, local, root, root);
  LocalToGlobalUpTo(SkeletonOf(d), local, global, end, root);
}

void FoldMiddleSwingIntoUpper(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch,
                              int32_t upperBone, int32_t middleBone, float threshold, int32_t iterations) {
  const int32_t upper = NodeOf(d, upperBone, local);
  const int32_t middle = NodeOf(d, middleBone, local);
  if (upper < 0 || middle < 0 || static_cast<uint32_t>(upper) >= scratch->count) return;
  const JointAxes* axes = AxesOf(d, middle);
  if (axes == nullptr) return;
  PreparePair(d, local, scratch, upper, middle);
  const Vector4f upperRemembered = local->Transforms()[upper].rotation;
  const SimdFloat4 middleRemembered = Rotation(scratch, middle);
  float previous = kFoldFirstPrevious;
  // One pass may not be enough: CarryIntoFirst realigns the upper bone and restores the middle's
  // global rotation, which can bring back part of the swing just removed.
  for (int32_t i = 0; i < iterations; ++i) {
    SimdFloat4 t, s;
    SplitJointRotation(ToJointSpace(Rotation(local, middle), *axes), &t, &s);
    const float swing = FoldAngle(LaneOf(s, 1));
    // Stops when the swing is under the threshold, or when it is close to it and has begun to
    // grow, so that passes that no longer help are not repeated.
    if (swing < threshold || (swing < threshold * kFoldStopFactor && swing > previous)) break;
    previous = swing;
    const float sx = LaneOf(s, 0), sz = LaneOf(s, 2);
    // The joint rotation with sy set to 0: swing sz times twist sx has the vector (sx, sx * sz,
    // sz). For sx = 0.5 and sz = 0.2 that is (0.5, 0.1, 0.2) before normalising.
    SetRotation(local, middle, FromJointSpace(NormalizeQuaternion(MakeFloat4(sx, sx * sz, sz, 1)), *axes));
    CarryIntoFirst(d, local, scratch, upper, middle, middleRemembered, upperRemembered);
  }
}

void FoldEndTwistIntoMiddle(const HumanoidDescription* d, SkeletonPose* local, SkeletonPose* scratch,
                            int32_t middleBone, int32_t endBone, float threshold, int32_t iterations) {
  const int32_t middle = NodeOf(d, middleBone, local);
  const int32_t end = NodeOf(d, endBone, local);
  if (middle < 0 || end < 0 || static_cast<uint32_t>(middle) >= scratch->count) return;
  const JointAxes* middleAxes = AxesOf(d, middle);
  const JointAxes* endAxes = AxesOf(d, end);
  if (middleAxes == nullptr || endAxes == nullptr) return;
  PreparePair(d, local, scratch, middle, end);
  const Vector4f middleRemembered = local->Transforms()[middle].rotation;
  const SimdFloat4 endRemembered = Rotation(scratch, end);
  const SimdFloat4 middleNeutral = JointAxes::ValuesToRotation(Zero4(), *middleAxes);
  const SimdFloat4 endNeutral = JointAxes::ValuesToRotation(Zero4(), *endAxes);
  float previous = kFoldFirstPrevious;
  for (int32_t i = 0; i < iterations; ++i) {
    SimdFloat4 t, s;
    SplitJointRotation(ToJointSpace(Rotation(local, end), *endAxes), &t, &s);
    const float twist = FoldAngle(LaneOf(t, 0));
    // The comparison with previous waits for the third pass, because the first one starts over
    // from neutral joints and its twist says little about the second's. A twist under the
    // threshold at the outset leaves local unchanged.
    if (twist < threshold || (i >= 2 && twist > previous)) break;
    previous = twist;
    // From neutral joints CarryIntoFirst rebuilds both bones out of the remembered rotations
    // alone. Later passes take only the twist out of the end bone and keep its swing.
    if (i == 0) {
      SetRotation(local, middle, middleNeutral);
      SetRotation(local, end, endNeutral);
    } else {
      SetRotation(local, end,
                  FromJointSpace(NormalizeQuaternion(MakeFloat4(0, LaneOf(s, 1), LaneOf(s, 2), 1)), *endAxes));
    }
    CarryIntoFirst(d, local, scratch, middle, end, endRemembered, middleRemembered);
  }
}

void ApplyLimbGoalRotation(const HumanoidDescription* d, SimdFloat4 rotation, int32_t goal, SkeletonPose* local,
                           SkeletonPose* global, SkeletonPose* scratch) {
  const LimbRow& row = kLimbRows[goal];
  const int32_t node = NodeOf(d, row.goalBone, local);
  if (node < 0) return;
  const int32_t parent = ParentNode(d, node);
  // rotation is global and without the joint post-rotation. The parent's entry in global has to be
  // current, since the node's local rotation is derived from it.
  const SimdFloat4 parentRotation = parent >= 0 ? Rotation(global, parent) : MakeFloat4(0, 0, 0, 1);
  SetRotation(local, node, NormalizeQuaternion(QuaternionMultiply(Conjugate(parentRotation), rotation)));
  FoldEndTwistIntoMiddle(d, local, scratch, row.middle, row.end, kIkTolerance, 1);
}

SimdFloat4 WeightedAimRotation(SimdFloat4 b, SimdFloat4 p, SimdFloat4 r, SimdFloat4 a, SimdFloat4 target, float u) {
  const float distance = Length3(Xyz(target - p));
  // The minus means that a points away from the viewing side. The aim point lies as far from the
  // pivot as the target does, and both are measured from the bone b, about which the turn takes
  // place.
  const SimdFloat4 aim = Xyz(p - RotateVector(r, Xyz(a) * Splat(distance)));
  const SimdFloat4 q = ShortestArc(Xyz(aim - b), Xyz(target - b));
  // Scales the tangent of the half angle, not the angle: a quarter turn at u = 0.5 has its tangent
  // of 1 halved, which is a turn of about 53 degrees. u = 0 gives the identity, u = 1 the full
  // arc.
  return NormalizeQuat4(Select(LaneMask(true, true, true, false), q * Splat(u), q));
}

void StretchLimbToGoal(const HumanoidDescription* d, int32_t upperBone, int32_t middleBone, int32_t endBone,
                       SimdFloat4 goal, float softness, SkeletonPose* local, const SkeletonPose* global) {
  const int32_t upper = NodeOf(d, upperBone, local), middle = NodeOf(d, middleBone, local), end = NodeOf(d, endBone, local);
  if (upper < 0 || middle < 0 || end < 0) return;
  const float reach = Length3(Position(global, end) - Position(global, middle)) +
                      Length3(Position(global, middle) - Position(global, upper));
  if (!(reach > 0)) return;
  const float r = Length3(Xyz(goal - Position(global, upper))) / reach;
  // Stretching sets in before the goal is out of reach, at a ratio of 1 - softness. A softness of
  // 0 or less returns here, ahead of the division by it.
  if (!(r > 1 - softness) || !(softness > 0)) return;
  const float t = Clamp01((r - (1 - softness)) / (kStretchRange * softness));
  // The square of t makes the stretch begin gently and end at 1 + softness; softness 0.1 and t =
  // 0.5 give 1.025. Scaling the local positions lengthens both bones, and global is left as it
  // was.
  const SimdFloat4 factor = WithW(Splat(t * softness * t + 1), 1.0f);
  for (int32_t node : {middle, end}) {
    Vector4f& position = local->Transforms()[node].position;
    Store(position, Load(position) * factor);
  }
}

void TurnLimbToHint(const HumanoidDescription* d, int32_t upperBone, int32_t middleBone, int32_t endBone,
                    SimdFloat4 hint, float weight, SkeletonPose* local, SkeletonPose* global, float tolerance) {
  const int32_t upper = NodeOf(d, upperBone, local), middle = NodeOf(d, middleBone, local), end = NodeOf(d, endBone, local);
  if (upper < 0 || middle < 0 || end < 0) return;
  const SimdFloat4 u = Position(global, upper);
  const SimdFloat4 line = Xyz(Position(global, end) - u);
  const float lineLength = Length3(line);
  if (!(lineLength > 0)) return;
  const SimdFloat4 a = line * Splat(1.0f / lineLength);
  const SimdFloat4 m = Xyz(Position(global, middle) - u);
  const SimdFloat4 h = Xyz(hint - u);
  // D and H are the parts of the middle joint and the hint perpendicular to the line from upper to
  // end. Turning one towards the other is a turn about that line, so the end bone stays in place.
  const SimdFloat4 D = m - a * Dot3(m, a);
  const SimdFloat4 H = h - a * Dot3(h, a);
  const float dLength = Length3(D), hLength = Length3(H);
  const float L = tolerance * (Length3(Xyz(Position(global, end) - Position(global, middle))) + Length3(m));
  if (!(dLength > 0) || !(hLength > 0) || !(dLength > L)) return;
  // At L or less the limb is almost straight and the hint was ignored above; from there to
  // kHintFalloff * L its pull fades in linearly, which avoids a jump.
  const float f = dLength > kHintFalloff * L ? 1.0f : (dLength - L) / (kHintFalloff * L - L);
  const SimdFloat4 q = WithW(Cross3(D, H) * Splat(weight * f), dLength * hLength + FirstLane(Dot3(D, H)));
  SetRotation(global, upper, NormalizeQuaternion(QuaternionMultiply(q, Rotation(global, upper))));
  GlobalToLocalChain(SkeletonOf(d), global, local, upper, upper);
}

void SolveTwoBoneLimb(const HumanoidDescription* d, int32_t upperBone, int32_t middleBone, int32_t endBone,
                      const HumanoidGoal& goal, float p, SkeletonPose* local, SkeletonPose* global) {
  const int32_t upper = NodeOf(d, upperBone, local), middle = NodeOf(d, middleBone, local), end = NodeOf(d, endBone, local);
  if (upper < 0 || middle < 0 || end < 0) return;
  const Skeleton* skeleton = SkeletonOf(d);
  const SimdFloat4 upperRemembered = Rotation(local, upper);
  const SimdFloat4 middleRemembered = Rotation(local, middle);
  SetNodeRotationFromValues(skeleton, local, GetNodeValues(skeleton, local, middle) * Load(kLimbMiddleValueFactors),
                            middle);
  LocalToGlobalUpTo(skeleton, local, global, end, middle);
  const SimdFloat4 target = Xyz(Load(goal.transform.position));
  const SimdFloat4 up = Xyz(Position(global, upper)), mid = Xyz(Position(global, middle)), en = Xyz(Position(global, end));
  const float a = Length3(mid - up), b = Length3(en - mid), c = Length3(en - up), wanted = Length3(target - up);
  const SimdFloat4 angles = TriangleAngle(Splat(a), Splat(b), MakeFloat4(c, wanted, c, wanted));
  SimdFloat4 bendAxis = Cross3(mid - up, en - mid);
  // A straight limb gives no bend plane: it bends in the plane that holds the goal.
  if (!(Length3(bendAxis) > kStraightLimbSine * a * b)) bendAxis = Cross3(mid - up, target - up);
  const float axisLength = Length3(bendAxis);
  if (axisLength > 0 && a > 0 && b > 0) {
    // The middle joint's angle for the present span c minus that for the wanted span, so a nearer
    // goal bends the limb further. For a = b = 1, c = 1.414 and wanted = 1 the angles are 90 and
    // 60 degrees, and the joint bends by another 30.
    const float turn = LaneOf(angles, 0) - LaneOf(angles, 1);
    const SimdFloat4 q = AxisAngleQuat(bendAxis * Splat(1.0f / axisLength), turn);
    SetRotation(global, middle, NormalizeQuaternion(QuaternionMultiply(q, Rotation(global, middle))));
    GlobalToLocalChain(skeleton, global, local, middle, middle);
  }
  const SimdFloat4 solved = AlignSign(Rotation(local, middle), middleRemembered);
  SetRotation(local, middle, NormalizeQuaternion(Lerp(middleRemembered, solved, p)));
  LocalToGlobalUpTo(skeleton, local, global, end, middle);
  // With the bend settled, the limb only has to swing about upper until its end lies in the goal's
  // direction. At a partial p the end may still miss the goal in distance.
  const SimdFloat4 arc = ShortestArc(Xyz(Position(global, end) - up), target - up);
  SetRotation(global, upper, NormalizeQuaternion(QuaternionMultiply(arc, Rotation(global, upper))));
  GlobalToLocalChain(skeleton, global, local, upper, upper);
  const SimdFloat4 current = Rotation(local, upper);
  const float f = LimbBlendFactor(p);
  // Here the weight runs the other way: f is the share of the remembered rotation, 1 at p = 0 and
  // 0 at p = 1. Only local gets this last change, so callers have to recompute the globals.
  SetRotation(local, upper, NormalizeQuaternion(Lerp(current, AlignSign(upperRemembered, current), f)));
}

void ApplyHumanPoseIK(const HumanoidDescription* d, const HumanoidPose* pose, SkeletonPose* local, SkeletonPose* global,
                      SkeletonPose* scratch) {
  const Skeleton* skeleton = SkeletonOf(d);
  const float w[4] = {Clamp01(pose->lookAtWeights.x), Clamp01(pose->lookAtWeights.y), Clamp01(pose->lookAtWeights.z),
                      Clamp01(pose->lookAtWeights.w)};
  const float t = kLookAtThreshold;
  SimdFloat4 target = Xyz(Load(pose->lookAtPosition));
  const int32_t head = NodeOf(d, kHead, local);
  const int32_t spine = NodeOf(d, 7, local);
  const SimdFloat4 headAxis = Load(kHeadLookAxis), eyeAxis = Load(kEyeLookAxis);
  auto headRotation = [&] { return Load(ApplyJointPostRotation(d, head, global->Transforms()[head].rotation)); };
  auto refresh = [&](int32_t node) {
    if (node >= 0 && spine >= 0) LocalToGlobalUpTo(skeleton, local, global, node, spine);
  };
  if (head >= 0) {
    if (w[0] > t) {
      const SimdFloat4 p = HeadPivot(d, global, head, true);
      const SimdFloat4 toTarget = Xyz(target - p);
      const float distance = Length3(toTarget);
      const SimdFloat4 mask = LaneMask(kLookLaneMask[0], kLookLaneMask[1], kLookLaneMask[2], kLookLaneMask[3]);
      const SimdFloat4 J = Select(mask, Zero4(), Splat(-distance));
      const SimdFloat4 E = RotateVector(headRotation(), Xyz(J));
      SimdFloat4 q = ShortestArc(E, toTarget);
      if (LaneOf(q, 3) < t) q = Xor4(q, SignMask4());
      SimdFloat4 sine, cosine;
      SinCos4(Splat((1 - w[0]) * kLookLimitAngle * kLookLimitHalf), &sine, &cosine);
      const float bound = FirstLane(cosine);
      // A smaller q.w means a wider turn. Beyond the bound the turn is shrunk progressively, not
      // cut off: for a bound of 0.8 and q.w = 0.4, f is 0.5, the vector is halved and w becomes
      // 0.9. A target straight behind, with q.w = 0, ends at no turn.
      if (LaneOf(q, 3) < bound && bound > 0) {
        const float f = (bound - LaneOf(q, 3)) / bound;
        q = WithW(Xyz(q) * Splat(1 - f), bound + (1 - bound) * f);
      }
      target = p + RotateVector(q, E);
    }
    if (w[1] > t) {
      const int32_t chest = NodeOf(d, 8, local);
      if (spine >= 0) {
        // The spine takes half the weight when a chest bone follows, and all of it otherwise.
        AimBone(d, local, global, spine, HeadPivot(d, global, head, false), headRotation(), headAxis, target,
                chest >= 0 ? 0.5f * w[1] : w[1]);
      }
      if (chest >= 0) {
        // The spine's turn moved the head and its pivot, so the chest has to aim from recomputed
        // globals.
        refresh(head);
        AimBone(d, local, global, chest, HeadPivot(d, global, head, false), headRotation(), headAxis, target, w[1]);
      }
    }
    if (w[2] > t) {
      refresh(head);
      const int32_t neck = NodeOf(d, 9, local);
      if (neck >= 0) AimBone(d, local, global, neck, HeadPivot(d, global, head, true), headRotation(), headAxis, target, 0.5f * w[2]);
      // The pivot between the eyes moves as the head turns, so the aim is repeated, each time from
      // the head's recomputed global transform.
      for (int i = 0; i < 3; ++i) {
        AimBone(d, local, global, head, HeadPivot(d, global, head, true), headRotation(), headAxis, target, w[2] * w[2]);
        LocalToGlobalUpTo(skeleton, local, global, head, head);
      }
    }
    if (w[3] > 0) {
      for (int32_t eyeBone : {kLeftEye, kRightEye}) {
        const int32_t eye = NodeOf(d, eyeBone, local);
        if (eye < 0) continue;
        refresh(eye);
        const SimdFloat4 eyeRotation = Load(ApplyJointPostRotation(d, eye, global->Transforms()[eye].rotation));
        AimBone(d, local, global, eye, Position(global, eye), eyeRotation, eyeAxis, target, w[3]);
      }
    }
  }
  const int32_t hips = NodeOf(d, kHips, local);
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    const LimbRow& row = kLimbRows[g];
    const HumanoidGoal& goal = pose->goals[g];
    const int32_t upper = NodeOf(d, row.upper, local), end = NodeOf(d, row.end, local);
    if (upper < 0 || end < 0 || hips < 0) continue;
    const float p = Clamp01(goal.positionWeight);
    if (p > 0) {
      // The look-at steps may have turned the spine, so the chain is rebuilt from the hips before
      // the limb's present end position is read.
      LocalToGlobalUpTo(skeleton, local, global, end, hips);
      const SimdFloat4 current = Position(global, end);
      const SimdFloat4 reach = Lerp(current, Load(goal.transform.position), p);
      const float softness = p * (g < 2 ? d->settings67[1] : d->settings67[0]);
      // The stretch gets the blended goal, so its onset follows p; the solver gets the full goal
      // and applies p itself. In between the globals are recomputed, because the stretch alters
      // local positions only.
      StretchLimbToGoal(d, row.upper, row.middle, row.end, reach, softness, local, global);
      LocalToGlobalUpTo(skeleton, local, global, end, upper);
      SolveTwoBoneLimb(d, row.upper, row.middle, row.end, goal, p, local, global);
    }
    const float h = Clamp01(goal.hintWeight);
    if (h > 0) {
      LocalToGlobalUpTo(skeleton, local, global, end, upper);
      TurnLimbToHint(d, row.upper, row.middle, row.end, Load(goal.hintPosition), h, local, global, kIkTolerance);
    }
  }
  // Rotations need a second loop after the positions and hints, because solving those turns the
  // end bones along with their limbs.
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    const LimbRow& row = kLimbRows[g];
    const float r = Clamp01(pose->goals[g].rotationWeight);
    const int32_t goalNode = NodeOf(d, row.goalBone, local), end = NodeOf(d, row.end, local);
    if (!(r > 0) || goalNode < 0 || end < 0 || hips < 0) continue;
    LocalToGlobalUpTo(skeleton, local, global, end, hips);
    const SimdFloat4 c = Load(ApplyJointPostRotation(d, goalNode, global->Transforms()[goalNode].rotation));
    // The blend takes place with the joint post-rotation applied, as the goal's rotation is
    // stored; it is removed again before the result goes to the node.
    const SimdFloat4 wanted = AlignSign(Load(pose->goals[g].transform.rotation), c);
    const Vector4f blended = ToVector(NormalizeQuaternion(Lerp(c, wanted, r)));
    ApplyLimbGoalRotation(d, Load(RemoveJointPostRotation(d, goalNode, blended)), g, local, global, scratch);
  }
}

namespace {

// The root of an encoded pose: body frame and centre of mass of A, carried from A's hips onto G's.
PoseTransform EncodedRoot(const HumanoidDescription* d, const SkeletonPose* A, const SkeletonPose* G, int32_t hips) {
  const SimdFloat4 rotation = ComputeBodyFrameRotation(d, A);
  const SimdFloat4 position = Load(ComputeCenterOfMass(d, A));
  const PoseTransform& ha = A->Transforms()[hips];
  const PoseTransform& hg = G->Transforms()[hips];
  const SimdFloat4 inverseScale = ScaleReciprocal(Load(ha.scale));
  const SimdFloat4 relativePosition =
      RotateVector(Conjugate(Load(ha.rotation)), Xyz(position - Load(ha.position))) * inverseScale;
  const SimdFloat4 relativeRotation = QuaternionMultiply(Conjugate(Load(ha.rotation)), rotation);
  PoseTransform root;
  Store(root.position, Load(hg.position) + RotateVector(Load(hg.rotation), Xyz(Load(hg.scale) * relativePosition)));
  Store(root.rotation, NormalizeQuaternion(QuaternionMultiply(Load(hg.rotation), relativeRotation)));
  root.scale = kUnitScale;
  return root;
}

// position, rotation and scale carried into T.
void CarryInto(const PoseTransform& T, Vector4f& position, Vector4f& rotation, Vector4f* scale) {
  const SimdFloat4 p = Xyz(Load(position));
  Store(position, Load(T.position) + RotateVector(Load(T.rotation), Xyz(Load(T.scale) * p)));
  Store(rotation, QuaternionMultiply(Load(T.rotation), Load(rotation)));
  if (scale != nullptr) Store(*scale, Load(T.scale) * Load(*scale));
}

SimdFloat4 ScaleXyz(SimdFloat4 v, float factor) { return Select(LaneMask(true, true, true, false), v * Splat(factor), v); }

}  // namespace

void HumanPoseFromSkeletonPose(const HumanoidDescription* d, const SkeletonPose* local, HumanoidPose* pose,
                               SkeletonPose* G, SkeletonPose* A, SkeletonPose* B, SkeletonPose* scratch,
                               const Vector4f* references) {
  const Skeleton* skeleton = SkeletonOf(d);
  const SkeletonPose* humanPose = d->GetSkeletonPose();
  const int32_t hips = NodeOf(d, kHips, local);
  if (skeleton == nullptr || humanPose == nullptr || hips < 0) return;
  // G keeps the input's globals throughout as the pose to match, while A (global) and B (local)
  // hold the working version.
  PoseLocalToGlobal(skeleton, local, G);
  CopyPose(G, A);
  CopyPose(local, B);
  // A node without joint axes has no channels, so it takes the description's rotation. Nodes with
  // axes keep their input global rotation in A, and the conversion below moves the difference into
  // their locals. Parents must come before children, since each node reads its parent's updated
  // rotation.
  for (uint32_t n = 1; n < skeleton->nodeCount; ++n) {
    if (skeleton->Nodes()[n].axesIndex >= 0) continue;
    const int32_t parent = skeleton->Nodes()[n].parent;
    if (parent < 0) continue;
    SetRotation(A, n, NormalizeQuaternion(QuaternionMultiply(Rotation(A, parent), Rotation(humanPose, n))));
  }
  PoseGlobalToLocalRotations(skeleton, A, B);
  if (d->flag != 0 && references != nullptr) {
    B->Transforms()[0] = PoseTransform::Identity();
    B->Transforms()[hips] = G->Transforms()[hips];
    ComputeTranslationOffsets(d, G, references, pose, B, A);
  }
  auto mapped = [&](int32_t bone) { return NodeOf(d, bone, local) >= 0; };
  // Each pair is a bone and the stop bone up to which locals are recomputed. Bones nearer the
  // trunk come first; where 11 or 12 is unmapped, the arm bone below it becomes its own stop.
  const int32_t pairs[10][2] = {{11, 11}, {12, 12}, {13, mapped(11) ? 11 : 13}, {14, mapped(12) ? 12 : 14}, {1, 1},
                                {2, 2},   {15, 13}, {16, 14},                   {3, 1},                    {4, 2}};
  for (int i = 0; i < 10; ++i) {
    if (i < 2 && !mapped(pairs[i][0])) continue;
    ReexpressBodyBone(d, G, pose, A, B, pairs[i][0], pairs[i][1]);
  }
  for (const auto& pair : {std::pair{13, 15}, std::pair{14, 16}, std::pair{1, 3}, std::pair{2, 4}}) {
    FoldMiddleSwingIntoUpper(d, B, scratch, pair.first, pair.second, kEncodingThreshold, 10);
  }
  // Through the channels and back: B and A now show what the channels can hold, including any
  // loss, and the next steps correct that against G.
  SkeletonPoseToChannels(d, B, pose);
  ChannelsToSkeletonPose(d, pose, B);
  PoseLocalToGlobal(skeleton, B, A);
  for (const auto& pair : {std::pair{5, 1}, std::pair{6, 2}, std::pair{17, 13}, std::pair{18, 14}}) {
    AimBoneAt(d, G, A, B, pair.first, pair.second);
  }
  for (int32_t bone : {17, 18, 5, 6, 10}) {
    const int32_t node = NodeOf(d, bone, local);
    if (node < 0) continue;
    // Done after the aiming, which recomputes the end bones' globals and would overwrite these
    // rotations in A.
    SetRotation(A, node, Rotation(G, node));
    LocalRotationsFromGlobalChain(skeleton, A, B, node, node);
  }
  for (const auto& pair : {std::pair{15, 17}, std::pair{16, 18}, std::pair{3, 5}, std::pair{4, 6}}) {
    FoldEndTwistIntoMiddle(d, B, scratch, pair.first, pair.second, kEncodingThreshold, 5);
  }
  SkeletonPoseToChannels(d, B, pose);
  // A is rebuilt from the description's pose just as HumanPoseToSkeletonPose does it, because the
  // root rests on A's body frame and centre of mass. A root measured on G would misplace the hips
  // on decoding wherever the channels lost something.
  CopyPose(humanPose, B);
  ChannelsToSkeletonPose(d, pose, B);
  PoseLocalToGlobal(skeleton, B, A);
  const PoseTransform root = EncodedRoot(d, A, G, hips);
  pose->root = root;
  const SimdFloat4 rootRotation = Load(root.rotation);
  const float height = d->rootHeight != 0 ? d->rootHeight : 1.0f;
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    HumanoidGoal& goal = pose->goals[g];
    const int32_t node = NodeOf(d, kLimbRows[g].goalBone, local);
    if (node < 0) continue;
    SimdFloat4 position = Position(G, node);
    const SimdFloat4 rotation = Load(ApplyJointPostRotation(d, node, G->Transforms()[node].rotation));
    // A foot goal lies one joint length along the rotated X axis from its node;
    // HumanPoseToSkeletonPose takes that length off again.
    if (g < 2) position = position + RotateVector(rotation, MakeFloat4(GetFootJointLength(d, g == 0), 0, 0, 0));
    Store(goal.transform.rotation, NormalizeQuaternion(QuaternionMultiply(Conjugate(rootRotation), rotation)));
    const SimdFloat4 relative = RotateVector(Conjugate(rootRotation), Xyz(position - Load(root.position)));
    Store(goal.transform.position, ScaleXyz(WithW(relative, LaneOf(position, 3)), 1.0f / height));
    goal.transform.scale = kUnitScale;
  }
  // Dividing by the height makes the pose independent of body size: at a height of 2, a root at y
  // = 1.8 is stored as 0.9, and decoding multiplies by the receiving body's height.
  Store(pose->root.position, ScaleXyz(Load(pose->root.position), 1.0f / height));
}

void HumanPoseToSkeletonPose(const HumanoidDescription* d, const HumanoidPose* pose, const HumanoidPose* secondPose,
                             const PoseTransform& T, HumanoidPose* out, SkeletonPose* local, SkeletonPose* global) {
  const Skeleton* skeleton = SkeletonOf(d);
  const SkeletonPose* humanPose = d->GetSkeletonPose();
  if (out != pose) HumanoidPose::Copy(out, pose, false);
  const float height = d->rootHeight;
  Store(out->root.position, ScaleXyz(Load(out->root.position), height));
  CarryInto(T, out->root.position, out->root.rotation, &out->root.scale);
  for (int32_t g = 0; g < kHumanoidGoalCount; ++g) {
    PoseTransform& goal = out->goals[g].transform;
    Store(goal.position, ScaleXyz(Load(goal.position), height));
    CarryInto(T, goal.position, goal.rotation, &goal.scale);
    if (g < 2) {
      const SimdFloat4 back = Load(goal.scale) * MakeFloat4(-GetFootJointLength(d, g == 0), 0, 0, 0);
      Store(goal.position, Load(goal.position) + RotateVector(Load(goal.rotation), back));
    }
  }
  const int32_t hips = NodeOf(d, kHips, local);
  // By now out's root and goals have been converted, while local and global are still untouched.
  if (skeleton == nullptr || humanPose == nullptr || hips < 0) return;
  CopyPose(humanPose, local);
  FoldUnmappedBoneChannels(d, out);
  ChannelsToSkeletonPose(d, out, local);
  PoseLocalToGlobal(skeleton, local, global);
  const SimdFloat4 q = ComputeBodyFrameRotation(d, global);
  const SimdFloat4 c = Load(ComputeCenterOfMass(d, global));
  const PoseTransform& hg = global->Transforms()[hips];
  PoseTransform& hl = local->Transforms()[hips];
  // Places the hips relative to the centre of mass and body frame, so that setting node 0 to out's
  // root brings both there. Without rotation, hips at y = 1 and a centre at 1.1 give a local y of
  // -0.1, and a root at 1.1 puts the hips back at 1.
  Store(hl.position, RotateVector(Conjugate(q), Xyz(Load(hg.position) - c)));
  Store(hl.rotation, NormalizeQuaternion(QuaternionMultiply(Conjugate(q), Load(hg.rotation))));
  hl.scale = hg.scale;
  if (secondPose != nullptr) {
    HumanoidPose::Copy(out, secondPose, true);
    FoldUnmappedBoneChannels(d, out);
    // The hips were placed for the first pose's body frame, so the second pose's channels must not
    // replace them.
    const PoseTransform kept = hl;
    ChannelsToSkeletonPose(d, out, local);
    local->Transforms()[hips] = kept;
  }
  // global serves as scratch here and was computed before the hips were moved, so a caller cannot
  // take it for the globals of local.
  if (d->flag != 0) ApplyTranslationOffsets(d, out, local, global);
  local->Transforms()[0] = out->root;
}

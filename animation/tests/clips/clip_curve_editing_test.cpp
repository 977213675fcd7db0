// Run-time editing of legacy clips: float curves routed into the transform and float tracks by the
// property they animate, the rejected edits with their report lines, and copies of a time span.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/clips/clip_asset.h"
#include "foundation/tests/report_capture.h"

namespace {

// The class id helps choose the track list. A position name under 224 ends up in the float tracks,
// while rotation and Euler names reach their transform tracks under either id.
constexpr int32_t kTransformClass = 4;
constexpr int32_t kOtherTransformClass = 224;

// The hook is a plain function pointer with no user data, so the count has to live in static
// storage. It outlives a single test, which is why SetUp sets it back to zero.
struct Notifications {
  static void Count(ClipAsset* clip, ClipPlaybackLink&) {
    if (clip != nullptr) ++changed;
  }
  static inline int changed = 0;
};

// Each test edits one legacy clip through Set, then reads three results: the clip's track lists,
// the captured reports and the notification count. The clip starts without tracks, so sizes can be
// compared with absolute numbers.
class ClipCurveEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetCurve rejects a clip that is not legacy, so this must come before any edit.
    clip.SetLegacy(true);
    Notifications::changed = 0;
    SetClipChangedHook(&Notifications::Count);
    // Both values are exact in binary floating point and differ from each other, so tests can
    // compare with EXPECT_EQ and tell which key was read.
    component.AddKey(CurveKey{0, 0.5f, 0, 0});
    component.AddKey(CurveKey{1, 0.25f, 0, 0});
  }
  // The hook is not tied to this clip. Left installed, it would go on counting in tests that run
  // later without this fixture.
  void TearDown() override { SetClipChangedHook(nullptr); }

  // A null curve asks for a removal. Setting takes a property name with a component suffix, such
  // as ".x", while removing a transform track takes the bare property name.
  void Set(const char* path, int32_t classId, const char* attribute, const AnimationCurve* curve,
           bool notify = true) {
    clip.SetCurve(CoreString(path), classId, 0, CoreString(attribute), curve, notify);
  }
  // Summing all five lists means that even an empty track left behind in the wrong list makes a
  // rejected edit fail its test.
  size_t TrackCount() const {
    return clip.rotationCurves.size + clip.eulerCurves.size + clip.positionCurves.size + clip.scaleCurves.size +
           clip.floatCurves.size;
  }

  ClipAsset clip{kMemoryTagDefault, 0};
  AnimationCurve component;
  ReportCapture reports;
};

TEST_F(ClipCurveEditing, RejectedCallsReportTheirLineAndChangeNothing) {
  const std::string rotationX = std::string(kRotationName) + ".x";
  // Row one fails on the legacy flag and row two on the class id. The other four pass a null curve
  // with a component suffix, which is refused because a removal addresses the whole track. The
  // line is the number carried by the report, so a change to the reported numbers must be repeated
  // here.
  struct Case {
    bool legacy;
    int32_t classId;
    std::string attribute;
    bool withCurve;
    int32_t line;
  } cases[] = {
      {false, kTransformClass, rotationX, true, 1032},
      {true, -1, rotationX, true, 1048},
      {true, kTransformClass, rotationX, false, 1079},
      {true, kTransformClass, std::string(kEulerScriptName) + ".y", false, 1134},
      {true, kTransformClass, std::string(kPositionName) + ".z", false, 1187},
      {true, kTransformClass, std::string(kScaleScriptName) + ".x", false, 1240},
  };
  for (const Case& c : cases) {
    // All rows share the fixture's clip, and the first row turns legacy off, so the flag has to be
    // set again for each row.
    clip.SetLegacy(c.legacy);
    reports.Clear();
    Set("hips", c.classId, c.attribute.c_str(), c.withCurve ? &component : nullptr);
    // This has to be an ASSERT because the next lines read element 0, which does not exist when
    // nothing was reported.
    ASSERT_EQ(reports.Count(), 1u) << c.line;
    EXPECT_EQ(reports.reports[0].line, c.line);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
    EXPECT_NE(reports.reports[0].text.find(c.attribute), std::string::npos) << reports.reports[0].text;
    EXPECT_EQ(TrackCount(), 0u);
    EXPECT_EQ(Notifications::changed, 0);
  }
}

// Curves for single components are combined by path and key time. The two calls carry keys at the
// same times, 0 and 1, so the second fills in w on the existing keys and the track still has two
// keys, not four.
TEST_F(ClipCurveEditing, ComponentCurvesMergeIntoOneTransformTrack) {
  AnimationCurve w;
  w.AddKey(CurveKey{0, 0.9f, 0, 0});
  w.AddKey(CurveKey{1, 0.7f, 0, 0});
  Set("hips/spine", kTransformClass, (std::string(kRotationName) + ".x").c_str(), &component);
  // This call uses the other rotation name on purpose: both names must find the same track,
  // otherwise a second record would appear.
  Set("hips/spine", kTransformClass, (std::string(kRotationScriptName) + ".w").c_str(), &w);
  ASSERT_EQ(clip.rotationCurves.size, 1u);
  const QuaternionCurve& rotation = clip.rotationCurves[0].curve;
  ASSERT_EQ(rotation.keys.size, 2u);
  for (int i = 0; i < 2; ++i) {
    // Key 0 should read (0.5, 0, 0, 0.9) and key 1 (0.25, 0, 0, 0.7). The second call must leave
    // the x written by the first alone.
    EXPECT_EQ(rotation.keys[i].value.x, component.keys[i].value);
    EXPECT_EQ(rotation.keys[i].value.y, 0.0f);
    EXPECT_EQ(rotation.keys[i].value.z, 0.0f);
    EXPECT_EQ(rotation.keys[i].value.w, w.keys[i].value);
  }
  EXPECT_EQ(Notifications::changed, 2);

  // Unset components take vector A for positions and Euler angles, vector B for scales.
  Set("hips", kTransformClass, (std::string(kPositionName) + ".y").c_str(), &component);
  Set("hips", kTransformClass, (std::string(kScaleName) + ".z").c_str(), &component);
  // The second transform class id is used here, and the Euler curve still lands in the Euler list.
  Set("hips", kOtherTransformClass, (std::string(kEulerName) + ".x").c_str(), &component);
  ASSERT_EQ(clip.positionCurves.size, 1u);
  EXPECT_EQ(clip.positionCurves[0].curve.keys[0].value.x, kClipDefaultVectorA.x);
  // Only y was supplied, so key 0 holds 0.5 there while x keeps the default.
  EXPECT_EQ(clip.positionCurves[0].curve.keys[0].value.y, 0.5f);
  ASSERT_EQ(clip.scaleCurves.size, 1u);
  EXPECT_EQ(clip.scaleCurves[0].curve.keys[1].value.x, kClipDefaultVectorB.x);
  EXPECT_EQ(clip.scaleCurves[0].curve.keys[1].value.z, 0.25f);
  ASSERT_EQ(clip.eulerCurves.size, 1u);
}

// Unlike the rejected calls above, a bad letter is reported when the track already exists: an
// empty record stays in the list and the change hook still fires.
TEST_F(ClipCurveEditing, ABadComponentLetterKeepsTheNewEmptyTrackAndNotifies) {
  Set("arm", kTransformClass, (std::string(kRotationName) + ".q").c_str(), &component);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, 1106);
  ASSERT_EQ(clip.rotationCurves.size, 1u);
  EXPECT_EQ(clip.rotationCurves[0].curve.keys.size, 0u);
  EXPECT_EQ(Notifications::changed, 1);
  // Three ways to miss a component: w, which rotations accept but Euler angles do not, a last
  // character that is no letter, and an upper-case letter.
  const std::string badLetters[] = {std::string(kEulerName) + ".w", std::string(kPositionName) + "!",
                                    std::string(kScaleName) + ".W"};
  const int32_t lines[] = {1158, 1211, 1264};
  for (int i = 0; i < 3; ++i) {
    // Without clearing, the count would include the reports of earlier passes.
    reports.Clear();
    Set("arm", kTransformClass, badLetters[i].c_str(), &component);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].line, lines[i]);
  }
}

TEST_F(ClipCurveEditing, PositionsNeedClassFourWhileRotationsTakeEitherTransformClass) {
  const std::string position = std::string(kPositionName) + ".x";
  Set("hips", kOtherTransformClass, position.c_str(), &component);
  EXPECT_EQ(clip.positionCurves.size, 0u);
  ASSERT_EQ(clip.floatCurves.size, 1u);
  // The float track keeps the full name including ".x", and a later Set with that same name finds
  // it again.
  EXPECT_EQ(clip.floatCurves[0].attribute, position.c_str());
  EXPECT_EQ(clip.floatCurves[0].classId, kOtherTransformClass);
  EXPECT_EQ(clip.floatCurves[0].curve.keys.size, 2u);
  Set("hips", kOtherTransformClass, (std::string(kRotationName) + ".y").c_str(), &component);
  EXPECT_EQ(clip.rotationCurves.size, 1u);
  EXPECT_EQ(clip.floatCurves.size, 1u);
  // Setting the same float property again replaces its curve.
  AnimationCurve single;
  // One key at time 3, away from the old keys at 0 and 1: merging would give three keys, replacing
  // gives one.
  single.AddKey(CurveKey{3, 1, 0, 0});
  Set("hips", kOtherTransformClass, position.c_str(), &single);
  ASSERT_EQ(clip.floatCurves.size, 1u);
  EXPECT_EQ(clip.floatCurves[0].curve.keys.size, 1u);
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(ClipCurveEditing, RemovalsDropTheRecordAndNotifyOnlyWhenSomethingWent) {
  Set("a", kTransformClass, (std::string(kRotationName) + ".x").c_str(), &component);
  Set("b", kTransformClass, (std::string(kRotationName) + ".x").c_str(), &component);
  Set("c", kTransformClass, (std::string(kEulerName) + ".x").c_str(), &component);
  Set("d", 114, "weight", &component);
  // The four edits above have already notified, so the count restarts here to cover removals
  // alone.
  Notifications::changed = 0;
  Set("missing", kTransformClass, kRotationName, nullptr);
  Set("missing", 114, "weight", nullptr);
  EXPECT_EQ(Notifications::changed, 0);
  // The track was created through the other rotation name. Only the record for "a" goes, which
  // moves "b" to index 0.
  Set("a", kTransformClass, kRotationScriptName, nullptr);
  ASSERT_EQ(clip.rotationCurves.size, 1u);
  EXPECT_EQ(clip.rotationCurves[0].path, "b");
  EXPECT_EQ(Notifications::changed, 1);
  // An Euler-angle removal notifies even when not asked to.
  Set("c", kTransformClass, kEulerName, nullptr, false);
  EXPECT_EQ(clip.eulerCurves.size, 0u);
  EXPECT_EQ(Notifications::changed, 2);
  // In contrast to the Euler removal, a float removal respects the false flag, so the count stays
  // at 2.
  Set("d", 114, "weight", nullptr, false);
  EXPECT_EQ(clip.floatCurves.size, 0u);
  EXPECT_EQ(Notifications::changed, 2);
  EXPECT_TRUE(reports.reports.empty());
}

// A quaternion and its negation are the same rotation, but interpolating from one to the other
// passes near zero. With keys q, -q, q the middle one must be negated. The last must then be
// judged against the corrected middle key, since judging it against the old one would flip it to
// -q.
TEST_F(ClipCurveEditing, ContinuityPutsEveryRotationKeyOnItsPredecessorsSide) {
  QuaternionCurveRecord track;
  const Quat q{0.1f, 0.2f, -0.3f, 0.927f};
  track.curve.AddKey(QuaternionCurveKey{0, q, {}, {}});
  track.curve.AddKey(QuaternionCurveKey{1, {-q.x, -q.y, -q.z, -q.w}, {}, {}});
  track.curve.AddKey(QuaternionCurveKey{2, q, {}, {}});
  // Pushing the record directly bypasses SetCurve, so the single notification counted below comes
  // from the continuity call.
  clip.rotationCurves.PushBack(track);
  clip.EnsureQuaternionContinuity();
  for (const QuaternionCurveKey& key : clip.rotationCurves[0].curve.keys) EXPECT_EQ(key.value.w, q.w);
  EXPECT_EQ(Notifications::changed, 1);
}

// A clip with a rotation track, a position track and a float track keyed every 1/30 s over 0..3.
void FillSource(ClipAsset& source) {
  // The rate matches the key spacing, so one frame of a looped copy is 1/30 s.
  source.sampleRate = 30;
  QuaternionCurveRecord rotation;
  rotation.path = "hips";
  // The hash here and the script and auxMode values below are markers. The copy test looks for
  // them to show that a record's other fields travel with its keys.
  rotation.bindingHash = 77;
  Vector3CurveRecord position;
  position.path = "hips";
  FloatCurveRecord weight;
  weight.path = "hips";
  weight.attribute = "weight";
  weight.classId = 114;
  weight.script = 9;
  for (int i = 0; i <= 90; ++i) {
    const float t = float(i) / 30;
    // A turn by angle a about z is (0, 0, sin(a/2), cos(a/2)), hence the half. Over 0..3 the half
    // angle runs from 0.1 to 2.2, far enough for w to become negative.
    const float half = 0.5f * (0.2f + 1.4f * t);  // a quarter turn and more about z
    rotation.curve.AddKey(QuaternionCurveKey{t, {0, 0, std::sin(half), std::cos(half)}, {}, {}});
    position.curve.AddKey(Vector3CurveKey{t, {t, 2 * t, 0}, {1, 2, 0}, {1, 2, 0}});
    // The slopes are the exact derivative, 2t for t squared, so the curve also follows the
    // parabola between keys.
    weight.curve.AddKey(CurveKey{t, t * t, 2 * t, 2 * t});
  }
  weight.curve.auxMode = 6;
  source.rotationCurves.PushBack(rotation);
  source.positionCurves.PushBack(position);
  source.floatCurves.PushBack(weight);
}

// The copy moves the span to start at time zero. Swapped bounds must give the same keys as ordered
// ones, which the test compares without tolerance for values.
TEST(ClipCurveCopy, CopiesASpanInEitherOrderAndClosesLoops) {
  ClipAsset source(kMemoryTagDefault, 0);
  FillSource(source);
  ClipAsset forward(kMemoryTagDefault, 0), backward(kMemoryTagDefault, 0);
  ClipAsset::CopyCurvesInRange(source, forward, 1, 2, false);
  ClipAsset::CopyCurvesInRange(source, backward, 2, 1, false);
  ASSERT_EQ(forward.rotationCurves.size, 1u);
  ASSERT_EQ(forward.positionCurves.size, 1u);
  ASSERT_EQ(forward.floatCurves.size, 1u);
  ASSERT_EQ(backward.floatCurves.size, 1u);
  const AnimationCurve& a = forward.floatCurves[0].curve;
  const AnimationCurve& b = backward.floatCurves[0].curve;
  ASSERT_EQ(a.keys.size, b.keys.size);
  for (size_t i = 0; i < a.keys.size; ++i) EXPECT_EQ(a.keys[i].value, b.keys[i].value);
  const QuaternionCurve& ra = forward.rotationCurves[0].curve;
  const QuaternionCurve& rb = backward.rotationCurves[0].curve;
  ASSERT_EQ(ra.keys.size, rb.keys.size);
  for (size_t i = 0; i < ra.keys.size; ++i) {
    EXPECT_EQ(ra.keys[i].time, rb.keys[i].time);
    EXPECT_EQ(ra.keys[i].value.z, rb.keys[i].value.z);
  }
  EXPECT_EQ(forward.positionCurves[0].curve.keys.size, backward.positionCurves[0].curve.keys.size);
  // The source value at t = 1 is 1, and the last key sits at 2 - 1 = 1 instead of 2, which shows
  // the shift.
  EXPECT_NEAR(a.keys[0].value, 1.0f, 1e-5);
  EXPECT_NEAR(a.keys[a.keys.size - 1].time, 1.0f, 1e-5);
  EXPECT_EQ(forward.floatCurves[0].script, 9);
  EXPECT_EQ(forward.floatCurves[0].curve.auxMode, 6);
  EXPECT_EQ(forward.rotationCurves[0].bindingHash, 77u);
  EXPECT_EQ(forward.rotationCurves[0].curve.preWrapMode, kCurveWrapClamp);

  // Looping: each track ends one frame after the span on its first key's value; the rotation is
  // on the side of the key before it.
  ClipAsset looped(kMemoryTagDefault, 0);
  // The span is 2.7 s long, so the closing key is expected one frame later, at about 2.7333.
  ClipAsset::CopyCurvesInRange(source, looped, 0.2f, 2.9f, true);
  const QuaternionCurve& rotation = looped.rotationCurves[0].curve;
  const size_t n = rotation.keys.size;
  ASSERT_GE(n, 3u);
  EXPECT_NEAR(rotation.keys[n - 1].time, 2.7f + 1.0f / 30, 1e-5);
  // The span turns by more than a half turn of the quaternion's sphere: the copy had to flip.
  EXPECT_LT(rotation.keys[0].value.w * rotation.keys[n - 2].value.w + rotation.keys[0].value.z * rotation.keys[n - 2].value.z, 0.0f);
  const Quat first = rotation.keys[0].value;
  const Quat last = rotation.keys[n - 1].value;
  const Quat before = rotation.keys[n - 2].value;
  // The closing key may be the first key or its negation, so only the size of the dot product must
  // be 1. The half angle is 0.24 at 0.2 s and 2.13 at 2.9 s, and cos(1.89) is about -0.31, so the
  // unnegated first key would lie on the wrong side of its neighbour. x and y are zero and can be
  // left out.
  const float sign = first.w * last.w + first.z * last.z;
  EXPECT_NEAR(std::fabs(sign), 1.0f, 1e-6) << "the first key's rotation";
  EXPECT_GT(before.x * last.x + before.y * last.y + before.z * last.z + before.w * last.w, 0.0f);
  const Vector3Curve& position = looped.positionCurves[0].curve;
  EXPECT_EQ(position.keys[position.keys.size - 1].value.y, position.keys[0].value.y);
}

}  // namespace

// One clip sampled straight onto an entity without a controller: the curves' values at the wrapped
// time reach the child transform and the float field, against the keys' cubic written out here;
// curves whose target does not bind are skipped.
#include <gtest/gtest.h>

#include "animation/clips/clip_player_constants.h"
#include "animation/controller/entity_clip_sampling.h"
#include "animation/tests/clips/clip_player_fixture.h"

namespace {

// The two-key curve of the fixture's clips (flat tangents) at fraction u of its length.
float FlatCubic(float from, float to, double u) { return static_cast<float>(from + (to - from) * (3 * u * u - 2 * u * u * u)); }

using EntityClipSampling = ClipPlayerTest;

TEST_F(EntityClipSampling, CurvesAreEvaluatedAtTheWrappedTimeOnTheirTargets) {
  ClipAsset* clip = NewClip("reach", kClipWrapModeLoop, 2.0f, 4.0f, 1.0f);
  // A track on a transform that does not exist binds nothing and changes nothing.
  Vector3CurveRecord* missing = clip->positionCurves.PushBack(Vector3CurveRecord());
  missing->path = "nobody";
  missing->curve.AddKey({0, Float3{9, 9, 9}, Float3{0, 0, 0}, Float3{0, 0, 0}});

  struct Case {
    float time;
    int32_t wrap;
    double fraction;  // of the clip's length, after wrapping
  };
  for (const Case& c : {Case{0.5f, kClipWrapModeLoop, 0.25}, Case{2.5f, kClipWrapModeLoop, 0.25},
                        Case{3.0f, kClipWrapClampForever, 1.0}, Case{1.5f, kClipWrapOnce, 0.75}}) {
    SampleClipOnEntity(root, clip, c.time, c.wrap);
    EXPECT_NEAR(ArmX(), FlatCubic(0, 4, c.fraction), 1e-5f) << c.time;
    EXPECT_NEAR(holder->value, FlatCubic(0, 1, c.fraction), 1e-6f) << c.time;
  }
  // Nothing to sample with: no change, no failure.
  const float before = ArmX();
  SampleClipOnEntity(nullptr, clip, 1.0f, kClipWrapModeLoop);
  SampleClipOnEntity(root, nullptr, 1.0f, kClipWrapModeLoop);
  EXPECT_EQ(ArmX(), before);
}

}  // namespace

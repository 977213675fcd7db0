// The sample clip as the content tool writes it, read back through the object-file registry with the
// game's clip classes: a legacy looping clip of two seconds whose root turns 40 degrees either way
// about y and moves 0.3 either way along x about the second entity's start, (1, 0.5, -1) unturned,
// one key per thirtieth of a second.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "animation/clips/clip_asset.h"
#include "files/tests/objectfiles/object_file_test_support.h"
#include "foundation/tests/report_capture.h"
#include "program/tests/sample_scene_file_fixture.h"

namespace {

class SampleClip : public SampleSceneFileTest {};

TEST_F(SampleClip, TheWrittenSceneHoldsSwayWithItsTwoTracks) {
  ASSERT_NO_FATAL_FAILURE(LoadScene(MAKE_SCENE_PATH, "sample-clip", "--animation", [] { RegisterClipAssetClasses(); },
                                    &ClipAsset::typeInfo));
  // Sway, and the sample controller's compiled clips Bob and Turn.
  ASSERT_EQ(found.size, 3u);
  ClipAsset* clip = nullptr;
  std::set<std::string> names;
  for (Object* object : found) {
    auto* each = static_cast<ClipAsset*>(object);
    names.insert(each->GetName());
    if (std::string(each->GetName()) == "Sway") clip = each;
    else EXPECT_FALSE(each->IsLegacy()) << each->GetName();
  }
  EXPECT_EQ(names, (std::set<std::string>{"Bob", "Sway", "Turn"}));
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->IsLegacy());
  EXPECT_TRUE(clip->IsLooping());
  EXPECT_EQ(clip->sampleRate, 30.0f);
  EXPECT_EQ(clip->GetRange(), std::make_pair(0.0f, 2.0f));
  ASSERT_EQ(clip->rotationCurves.size, 1u);
  ASSERT_EQ(clip->positionCurves.size, 1u);
  const DynamicArray<QuaternionCurveKey>& turns = clip->rotationCurves[0].curve.keys;
  const DynamicArray<Vector3CurveKey>& moves = clip->positionCurves[0].curve.keys;
  ASSERT_EQ(turns.size, 61u);
  ASSERT_EQ(moves.size, 61u);
  // A quarter of the way through, the swing is at its widest.
  const double widest = 40.0 * 3.14159265358979323846 / 180.0;
  EXPECT_NEAR(turns[15].value.y, std::sin(widest / 2), 1e-5);
  EXPECT_NEAR(turns[45].value.y, -std::sin(widest / 2), 1e-5);
  EXPECT_NEAR(moves[15].value.x, 1.3, 1e-5);
  EXPECT_NEAR(moves[45].value.x, 0.7, 1e-5);
  EXPECT_NEAR(moves[60].value.x, 1.0, 1e-5);
  EXPECT_EQ(moves[15].value.y, 0.5f);
  EXPECT_EQ(moves[15].value.z, -1.0f);
  // Only the clip classes are registered here: the controller and its component are other tests'.
  // The Entity's components of those classes are not loaded, and the load's repair drops its slots.
  for (const CapturedReport& report : ReportCapture::Reports()) {
    if (report.text.find("is not known") == std::string::npos &&
        report.text.find("cannot be loaded; it is removed from the Entity") == std::string::npos) {
      ADD_FAILURE() << report.text;
    }
  }
}

}  // namespace

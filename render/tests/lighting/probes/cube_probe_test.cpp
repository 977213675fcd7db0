// The cube probe: its check after loading, its stored form read back by every reader, the upgrade
// of a version-1 store, the texture each mode supplies, the setters that mark it dirty and its box.
#include <cmath>
#include <tuple>
#include <vector>

#include "foundation/math/color_space.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/tests/loose_objects.h"
#include "render/textures/tests/texture_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// Tests probes as bare objects: none is activated and no manager is created, so nothing is
// captured, and fields can be set to any value before the call under test.
class CubeProbeTest : public TextureTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCubeProbeClass());
    TextureTest::SetUp();
  }
  void TearDown() override {
    // The probes are destroyed before the base class shuts down and before their class is
    // undefined.
    for (Object* object : loose) DestroyObjectNow(object);
    TextureTest::TearDown();
    UndefineCubeProbeClass();
  }
  CubeProbe* NewProbe() {
    return NewLooseObject<CubeProbe>(loose);
  }
  std::vector<Object*> loose;
};

TEST_F(CubeProbeTest, TheCheckKeepsEveryValueInItsRange) {
  // resolution in, out; far (near 1) in, out; importance in, out.
  const std::vector<std::tuple<int32_t, int32_t, float, float, int16_t, int16_t>> cases = {
      {1, 2, 1.0f, 1.0f + kProbeMinClipRange, -3, 0},
      {3, 3, 5.0f, 5.0f, 2, 2},
      {-7, 2, NAN, 1.0f + kProbeMinClipRange, 0, 0},
  };
  // Sizes of 1 and -7 both rise to 2, while 3 stays, so the check sets a lower limit and doesn't
  // round to a power of two. NaN compares false with every number, so the far distance must be
  // tested in a way that also catches it; it ends just beyond the near distance of 1.
  for (const auto& [resolution, wantResolution, far, wantFar, importance, wantImportance] : cases) {
    CubeProbe* probe = NewProbe();
    probe->resolution = resolution;
    probe->nearClip = 1.0f;
    probe->farClip = far;
    probe->importance = importance;
    probe->intensity = -1.0f;
    probe->spareInt = -4;
    // Zero is inside the range for the shadow distance and has to stay as it is, unlike the
    // negative values above.
    probe->shadowDistance = 0.0f;
    probe->CheckConsistency();
    EXPECT_EQ(probe->resolution, wantResolution);
    EXPECT_FLOAT_EQ(probe->farClip, wantFar);
    EXPECT_EQ(probe->importance, wantImportance);
    EXPECT_EQ(probe->intensity, 0.0f);
    EXPECT_EQ(probe->spareInt, 0);
    EXPECT_EQ(probe->shadowDistance, 0.0f);
  }
  CubeProbe* probe = NewProbe();
  // The near distance has a lower limit of its own, so zero is raised.
  probe->nearClip = 0.0f;
  probe->CheckConsistency();
  EXPECT_EQ(probe->nearClip, kMinNearClip);
}

TEST_F(CubeProbeTest, EveryReaderGivesBackTheStoredProbe) {
  CubeProbe* probe = NewProbe();
  probe->probeType = kProbeTypePlanar;
  probe->probeMode = kProbeModeRealtime;
  probe->refreshMode = 1;
  probe->resolution = 64;
  probe->boxSize = {1, 2, 3};
  probe->boxOffset = {-1, 0.5f, 4};
  probe->cullingMask = 0x00F0F00Fu;
  probe->intensity = 0.5f;
  probe->boxProjection = true;
  probe->importance = 5;
  StoredObject stored;
  stored.Store(*probe, "CubeProbe");
  EXPECT_EQ(stored.tree.Root().Node().version, 2);
  // One round reads by layout and the other by field name. Each fills a new probe, so a field that
  // one reader missed can't be hidden by what the other read.
  for (const bool named : {false, true}) {
    CubeProbe* back = NewProbe();
    if (named) {
      stored.ReadNamed(*back, "CubeProbe");
    } else {
      stored.ReadBinary<BinaryReader>(*back);
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(back->probeType, kProbeTypePlanar);
    EXPECT_EQ(back->probeMode, kProbeModeRealtime);
    EXPECT_EQ(back->resolution, 64);
    EXPECT_EQ(back->boxSize.z, 3.0f);
    EXPECT_EQ(back->boxOffset.y, 0.5f);
    EXPECT_EQ(back->cullingMask, 0x00F0F00Fu);
    EXPECT_EQ(back->intensity, 0.5f);
    EXPECT_TRUE(back->boxProjection);
    EXPECT_EQ(back->importance, 5);
  }
}

TEST_F(CubeProbeTest, AVersionOneStoreHasItsIntensityEncoded) {
  CubeProbe* probe = NewProbe();
  probe->intensity = 0.5f;
  StoredObject stored;
  stored.Store(*probe, "CubeProbe");
  // Only the version number is changed, which is enough to send the read through the upgrade.
  stored.tree.Root().Node().version = 1;  // version 1 held the same fields
  CubeProbe* back = NewProbe();
  stored.ReadNamed(*back, "CubeProbe");
  EXPECT_FALSE(stored.failed);
  // The sRGB encoding of one half.
  EXPECT_NEAR(back->intensity, 1.055 * std::pow(0.5, 1.0 / 2.4) - 0.055, 1e-4);
  // Worked out: 0.5 to the power 1 / 2.4 is about 0.7492, and 0.7492 * 1.055 - 0.055 is about
  // 0.7354. The fixed number guards against a mistake in the formula above.
  EXPECT_NEAR(back->intensity, 0.7354f, 1e-4);
}

TEST_F(CubeProbeTest, EachModeSuppliesItsTextureAndAnUnknownModeNone) {
  CubeProbe* probe = NewProbe();
  Texture* baked = NewTexture2D();
  Texture* custom = NewTexture2D();
  probe->SetBakedTexture(baked->GetObjectId());
  probe->SetCustomTexture(custom->GetObjectId());
  // No mode has been set yet, so this also shows that a new probe starts out as baked.
  EXPECT_EQ(probe->GetCurrentTexture(), baked);
  probe->SetMode(kProbeModeCustom);
  EXPECT_EQ(probe->GetCurrentTexture(), custom);
  probe->SetMode(kProbeModeRealtime);
  EXPECT_EQ(probe->GetCurrentTexture(), baked);  // nothing captured yet
  // Written directly to get a value outside the known modes. The result is then null, with one
  // report that contains the number.
  probe->probeMode = 7;
  ReportCapture reports;
  EXPECT_EQ(probe->GetCurrentTexture(), nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("7"), std::string::npos);
}

TEST_F(CubeProbeTest, SettersMarkDirtyOnlyOnAChangeAndNegativeImportanceIsLogged) {
  CubeProbe* probe = NewProbe();
  // Cleared by hand, so that a later true can only come from a setter.
  probe->dirty = false;
  // Baked is already the mode of a new probe, so this is no change and must not ask for a capture.
  probe->SetMode(kProbeModeBaked);
  EXPECT_FALSE(probe->dirty);
  probe->SetRefreshMode(2);
  EXPECT_TRUE(probe->dirty);
  ReportCapture reports;
  probe->SetImportance(-2);
  EXPECT_EQ(probe->importance, 0);
  EXPECT_EQ(reports.Count(), 1u);
  // A request is finished when the last finished frame is at least its number: 119 is too early
  // for 120, and 120 itself is enough.
  probe->lastFinishedFrame = 119;
  EXPECT_FALSE(probe->IsFinishedRendering(120));
  probe->lastFinishedFrame = 120;
  EXPECT_TRUE(probe->IsFinishedRendering(120));
}

TEST_F(CubeProbeTest, TheWorldBoxTakesTheAbsoluteSizeAroundTheOffset) {
  CubeProbe* probe = NewProbe();
  // The half size is half the absolute size, {1, 2, 3}. In x the box runs from 1 - 1 = 0 to 1 + 1
  // = 2; with the sign kept, the minimum and maximum would change places.
  probe->boxSize = {-2, 4, 6};
  probe->boxOffset = {1, 0, 0};
  const MinMaxBox box = probe->GetWorldBounds();
  EXPECT_EQ(box.minimum.x, 0.0f);
  EXPECT_EQ(box.maximum.x, 2.0f);
  EXPECT_EQ(box.minimum.y, -2.0f);
  EXPECT_EQ(box.maximum.z, 3.0f);
}

}  // namespace

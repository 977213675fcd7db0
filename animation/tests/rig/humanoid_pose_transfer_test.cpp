// The humanoid pose transfer over the synthetic humanoid's transforms: a pose written and read back,
// scales and unbound transforms left alone, and the refusals of an asset without a human
// description and of a transfer whose description was replaced.
#include "animation/rig/humanoid_pose_transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/rig/humanoid_pose.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/humanoid_asset_test.h"
#include "foundation/tests/report_capture.h"

namespace {

class HumanoidPoseTransferTest : public HumanoidAssetTest {
 protected:
  void Channels(float values[kPoseTransferChannelCount]) const {
    for (int i = 0; i < kPoseTransferChannelCount; ++i) values[i] = 0.0f;
    // Knees, elbows, legs, arms, spine and head a little off their rest: inside every limit.
    const struct {
      int32_t channel;
      float value;
    } set[] = {{0, 0.2f}, {11, 0.3f}, {18, 0.3f}, {21, 0.5f}, {26, -0.2f}, {29, 0.4f},
               {36, 0.3f}, {39, 0.5f}, {40, 0.2f}, {45, -0.2f}, {48, 0.4f}, {41, 0.2f}};
    for (const auto& c : set) values[c.channel] = c.value;
  }
  // Every transform of the tree below top, in pre-order.
  void Collect(TransformComponent* t, std::vector<TransformComponent*>& out) const {
    out.push_back(t);
    for (size_t i = 0; i < t->GetChildCount(); ++i) Collect(t->GetChild(i), out);
  }
};

TEST_F(HumanoidPoseTransferTest, APoseWrittenReadsBackAndOnlyBoundRotationsAndPositionsChange) {
  // A transform the skeleton does not know, and a scale the pose must keep.
  Entity* prop = NewNode("Prop", top);
  T(prop)->SetLocalPosition(Float3{0.5f, 0.25f, 0.125f});
  HumanoidPoseTransfer* transfer = HumanoidPoseTransfer::Create(asset, *T(top));
  ASSERT_NE(transfer, nullptr);
  std::vector<TransformComponent*> all;
  Collect(T(top), all);
  // The end bones scaled: a pose never writes scales.
  for (TransformComponent* t : all) {
    if (t->GetChildCount() == 0 && t != T(prop)) t->SetLocalScale(Float3{1.25f, 1.25f, 1.25f});
  }
  std::vector<Float3> scales;
  for (TransformComponent* t : all) scales.push_back(t->GetLocalScale());

  float values[kPoseTransferChannelCount];
  Channels(values);
  const Float3 rootPosition{0.0f, 1.0f, 0.0f};
  const float half = 0.2f;
  const Quat rootRotation{0.0f, std::sin(half), 0.0f, std::cos(half)};
  ASSERT_TRUE(transfer->ApplyPose(rootPosition, rootRotation, values));
  for (size_t i = 0; i < all.size(); ++i) {
    const Float3 s = all[i]->GetLocalScale();
    EXPECT_EQ(s.x, scales[i].x) << i;
    EXPECT_EQ(s.y, scales[i].y) << i;
    EXPECT_EQ(s.z, scales[i].z) << i;
  }
  const Float3 propPosition = T(prop)->GetLocalPosition();
  EXPECT_EQ(propPosition.x, 0.5f);
  EXPECT_EQ(propPosition.y, 0.25f);
  EXPECT_EQ(propPosition.z, 0.125f);

  Float3 readPosition{};
  Quat readRotation{};
  float readValues[kPoseTransferChannelCount];
  ASSERT_TRUE(transfer->ReadPose(&readPosition, &readRotation, readValues));
  EXPECT_NEAR(readPosition.x, rootPosition.x, 1e-3f);
  EXPECT_NEAR(readPosition.y, rootPosition.y, 1e-3f);
  EXPECT_NEAR(readPosition.z, rootPosition.z, 1e-3f);
  const float dot = readRotation.x * rootRotation.x + readRotation.y * rootRotation.y +
                    readRotation.z * rootRotation.z + readRotation.w * rootRotation.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-3f);
  for (int c = 0; c < kHumanoidBodyChannelCount; ++c) EXPECT_NEAR(readValues[c], values[c], 1e-3f) << c;
  HumanoidPoseTransfer::Destroy(transfer);
  DestroyTree(prop);
}

TEST_F(HumanoidPoseTransferTest, AnAssetWithoutHumanDescriptionOrAReplacedOneIsRefused) {
  SkeletonAsset empty(kMemoryTagDefault, 0);
  {
    ReportCapture reports;
    EXPECT_EQ(HumanoidPoseTransfer::Create(empty, *T(top)), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
  }
  HumanoidPoseTransfer* transfer = HumanoidPoseTransfer::Create(asset, *T(top));
  ASSERT_NE(transfer, nullptr);
  EXPECT_TRUE(transfer->IsCurrent());
  // The asset takes a new description: the old blob, which the transfer pointed into, is freed.
  ASSERT_TRUE(asset.SetRigDescription(asset.GetRigDescription(), nullptr));
  EXPECT_FALSE(transfer->IsCurrent());
  float values[kPoseTransferChannelCount] = {};
  Float3 position{};
  Quat rotation{};
  ReportCapture reports;
  EXPECT_FALSE(transfer->ApplyPose(Float3{0, 1, 0}, Quat{0, 0, 0, 1}, values));
  EXPECT_FALSE(transfer->ReadPose(&position, &rotation, values));
  EXPECT_EQ(reports.Count(), 2u);
  HumanoidPoseTransfer::Destroy(transfer);
}

}  // namespace

// The sample's arm skeleton as the content tool stores it: built from its transform hierarchy, so
// its node ids are the paths below the shoulder and it reads back whole.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/rig/skeleton_asset.h"
#include "foundation/hashes/crc32.h"
#include "serialization/tests/stored_object.h"
#include "tools/content/sample_skeleton.h"

namespace {

uint32_t Crc(const char* text) { return Crc32(text, std::strlen(text)); }

TEST(SampleArmSkeleton, IsBuiltFromTheArmsTransformsAndReadsBack) {
  bool ok = false;
  const StoredObjectData data = StoreSampleArmSkeleton(7, false, &ok);
  ASSERT_TRUE(ok);
  StoredObject stored;
  stored.SetBytes(data.data);
  SkeletonAsset read(kMemoryTagDefault, 0);
  stored.ReadBinary<BinaryReader>(read);
  ASSERT_FALSE(stored.failed);
  const RigDescription* rig = read.GetRigDescription();
  ASSERT_NE(rig, nullptr);
  const Skeleton* skeleton = rig->GetSkeleton();
  ASSERT_EQ(skeleton->nodeCount, 3u);
  const char* const paths[3] = {"", "Forearm", "Forearm/Hand"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(skeleton->Identifiers()[i], Crc(paths[i])) << i;
    EXPECT_EQ(skeleton->Nodes()[i].parent, static_cast<int32_t>(i) - 1);
    EXPECT_FLOAT_EQ(rig->GetReferencePose()->Transforms()[i].position.x, i == 0 ? 0.0f : 0.5f);
    ASSERT_NE(read.GetNameTable().Find(Crc(paths[i])), nullptr);
  }
  EXPECT_EQ(rig->rootNodeIndex, 0);
  EXPECT_STREQ(read.GetName(), "Arm Skeleton");
}

}  // namespace
